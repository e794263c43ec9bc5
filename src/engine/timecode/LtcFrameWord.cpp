#include "timecode/LtcFrameWord.h"

namespace
{
    // Binary-coded decimal of each digit, least significant bit first.
    constexpr int bcdTable[10][4] = {
        { 0, 0, 0, 0 }, { 1, 0, 0, 0 }, { 0, 1, 0, 0 }, { 1, 1, 0, 0 }, { 0, 0, 1, 0 },
        { 1, 0, 1, 0 }, { 0, 1, 1, 0 }, { 1, 1, 1, 0 }, { 0, 0, 0, 1 }, { 1, 0, 0, 1 },
    };

    /** Writes `value` into `numBits` bits from `firstBit` on, least significant first. */
    void putField (LtcFrameWord::Bits& bits, int firstBit, int numBits, int value) noexcept
    {
        for (int i = 0; i < numBits; ++i)
            bits[(size_t) (firstBit + i)] = (value >> i) & 1;
    }

    void putDigit (LtcFrameWord::Bits& bits, int firstBit, int digit) noexcept
    {
        for (int i = 0; i < 4; ++i)
            bits[(size_t) (firstBit + i)] = bcdTable[digit][i];
    }
}

LtcFrameWord LtcFrameWord::forLabel (const Timecode& label, bool dropFrame) noexcept
{
    LtcFrameWord word;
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
    putDigit (bits, 0, frameUnits);
    putField (bits, 4, 4, user1);
    putField (bits, 8, 2, frameTens);
    putField (bits, 10, 1, dropFrameFlag);
    putField (bits, 11, 1, colourFrameFlag);
    putField (bits, 12, 4, user2);
    putDigit (bits, 16, secondsUnits);
    putField (bits, 20, 4, user3);
    putField (bits, 24, 3, secondsTens);
    putField (bits, 27, 1, flagBit27);
    putField (bits, 28, 4, user4);
    putDigit (bits, 32, minutesUnits);
    putField (bits, 36, 4, user5);
    putField (bits, 40, 3, minutesTens);
    putField (bits, 43, 1, flagBit43);
    putField (bits, 44, 4, user6);
    putDigit (bits, 48, hoursUnits);
    putField (bits, 52, 4, user7);
    putField (bits, 56, 2, hoursTens);
    putField (bits, 58, 1, flagBit58);
    putField (bits, 59, 1, flagBit59);
    putField (bits, 60, 4, user8);

    for (size_t i = 0; i < syncWord.size(); ++i)
        bits[64 + i] = syncWord[i];
}
