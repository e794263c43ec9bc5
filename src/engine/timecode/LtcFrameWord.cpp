/*
 * Packs a timecode label into the 80-bit LTC frame word and unpacks a word from its 64 data bits.
 * One table of field positions, forEachField, drives both directions, so writing and reading share
 * a single layout. forLabel fills in the BCD digits. toBits emits the data bits least significant
 * first and then appends the fixed sync word, and fromDataBits masks each field back out. The
 * binary group flag accessors map BGF0 to BGF2 onto physical flag bits, and those positions depend
 * on whether the base rate is 25.
 */
#include "timecode/LtcFrameWord.h"

#include <type_traits>

namespace
{
    /** Calls visit (firstBit, numBits, field) for every field in transmission order: the one
        place that knows the word's layout, for writing it and for reading it back.
    */
    template <typename Word, typename Visit>
    void forEachField (Word& word, Visit&& visit)
    {
        // Each field starts where the one before it ends, with no gaps. The last field ends at bit
        // 63, which leaves bits 64-79 for the sync word.
        visit (0, 4, word.frameUnits);
        visit (4, 4, word.user1);
        visit (8, 2, word.frameTens);
        visit (10, 1, word.dropFrameFlag);
        visit (11, 1, word.colourFrameFlag);
        visit (12, 4, word.user2);
        visit (16, 4, word.secondsUnits);
        visit (20, 4, word.user3);
        visit (24, 3, word.secondsTens);
        visit (27, 1, word.flagBit27);
        visit (28, 4, word.user4);
        visit (32, 4, word.minutesUnits);
        visit (36, 4, word.user5);
        visit (40, 3, word.minutesTens);
        visit (43, 1, word.flagBit43);
        visit (44, 4, word.user6);
        visit (48, 4, word.hoursUnits);
        visit (52, 4, word.user7);
        visit (56, 2, word.hoursTens);
        visit (58, 1, word.flagBit58);
        visit (59, 1, word.flagBit59);
        visit (60, 4, word.user8);
    }
}

LtcFrameWord LtcFrameWord::forLabel (const Timecode& label, bool dropFrame) noexcept
{
    LtcFrameWord word;
    // Each number is split into tens and units in BCD: frame 27 gives frameUnits 7 and frameTens
    // 2. toBits keeps only as many bits as a field is wide, so a value too large for a tens field
    // loses its high bits.
    word.frameUnits = (uint8_t) (label.frames % 10);
    word.frameTens = (uint8_t) (label.frames / 10);
    word.dropFrameFlag = dropFrame;
    word.secondsUnits = (uint8_t) (label.seconds % 10);
    word.secondsTens = (uint8_t) (label.seconds / 10);
    word.minutesUnits = (uint8_t) (label.minutes % 10);
    word.minutesTens = (uint8_t) (label.minutes / 10);
    word.hoursUnits = (uint8_t) (label.hours % 10);
    word.hoursTens = (uint8_t) (label.hours / 10);
    return word;
}

void LtcFrameWord::toBits (Bits& bits) const noexcept
{
    // Least significant bit first; a BCD digit is its own binary value.
    forEachField (*this, [&bits] (int firstBit, int width, auto value)
    {
        // Bit i of the value goes to word bit firstBit + i. For example, seconds 45 puts units 5
        // (binary 0101) at bits 16-19 as 1, 0, 1, 0; a bool flag converts to 0 or 1.
        for (int i = 0; i < width; ++i)
            bits[(size_t) (firstBit + i)] = ((int) value >> i) & 1;
    });

    // The sync word fills elements 64-79 in the order it is stored, after all data fields.
    for (size_t i = 0; i < syncWord.size(); ++i)
        bits[64 + i] = syncWord[i];
}

LtcFrameWord LtcFrameWord::fromDataBits (uint64_t bits) noexcept
{
    LtcFrameWord word;

    forEachField (word, [bits] (int firstBit, int width, auto& field)
    {
        // The mask is width ones, so width 3 gives 0b111 and secondsTens takes only bits 24-26.
        // The cast to the field's own type makes a bool for 1-bit flags and a uint8_t otherwise;
        // no width exceeds 4, so nothing is lost.
        const auto value = (bits >> firstBit) & ((uint64_t { 1 } << width) - 1);
        field = static_cast<std::remove_reference_t<decltype (field)>> (value);
    });

    return word;
}

LtcFrameWord::BinaryGroupFlags LtcFrameWord::getBinaryGroupFlags (int baseRate) const noexcept
{
    // At 25 frames, BGF0 is bit 27 and BGF2 is bit 43. Any other base rate takes the 24/30 layout,
    // where BGF0 is bit 43 and BGF2 is bit 59. The braces follow the order bgf0, bgf1, bgf2.
    if (baseRate == 25)
        return { flagBit27, flagBit58, flagBit43 };

    return { flagBit43, flagBit58, flagBit59 };
}

void LtcFrameWord::setBinaryGroupFlags (int baseRate, BinaryGroupFlags flags) noexcept
{
    // BGF1 is bit 58 at every rate, so it is set before the split. The bit that is not a flag at
    // this rate (59 at 25, 27 otherwise) keeps its value.
    flagBit58 = flags.bgf1;

    if (baseRate == 25)
    {
        flagBit27 = flags.bgf0;
        flagBit43 = flags.bgf2;
    }
    else
    {
        flagBit43 = flags.bgf0;
        flagBit59 = flags.bgf2;
    }
}
