#pragma once

#include "timecode/Timecode.h"

#include <array>
#include <cstdint>

//==============================================================================
/**
    The 80-bit word of one LTC frame, field by field in transmission order, so code
    reads like the standard's table. Multi-bit fields go out least significant bit first.
*/
struct LtcFrameWord
{
    uint8_t frameUnits = 0;         // bits 0-3
    uint8_t user1 = 0;              // bits 4-7
    uint8_t frameTens = 0;          // bits 8-9
    bool dropFrameFlag = false;     // bit 10
    bool colourFrameFlag = false;   // bit 11
    uint8_t user2 = 0;              // bits 12-15
    uint8_t secondsUnits = 0;       // bits 16-19
    uint8_t user3 = 0;              // bits 20-23
    uint8_t secondsTens = 0;        // bits 24-26
    bool flagBit27 = false;         // polarity correction at 30 frames, binary group flag at 25
    uint8_t user4 = 0;              // bits 28-31
    uint8_t minutesUnits = 0;       // bits 32-35
    uint8_t user5 = 0;              // bits 36-39
    uint8_t minutesTens = 0;        // bits 40-42
    bool flagBit43 = false;         // binary group flag
    uint8_t user6 = 0;              // bits 44-47
    uint8_t hoursUnits = 0;         // bits 48-51
    uint8_t user7 = 0;              // bits 52-55
    uint8_t hoursTens = 0;          // bits 56-57
    bool flagBit58 = false;         // binary group flag
    bool flagBit59 = false;         // binary group flag at 30 frames, polarity correction at 25
    uint8_t user8 = 0;              // bits 60-63
    // bits 64-79: the sync word, the same in every frame

    /** The binary group flags, which say what the user bits hold (100 as BGF2 BGF1 BGF0:
        a date and time zone).
    */
    struct BinaryGroupFlags
    {
        bool bgf0 = false, bgf1 = false, bgf2 = false;
    };

    /** The flags as this word carries them at a base rate: BGF0 and BGF2 sit at bits 27
        and 43 at 25 frames, at bits 43 and 59 at 24 and 30; BGF1 is bit 58 at every rate.
    */
    BinaryGroupFlags getBinaryGroupFlags (int baseRate) const noexcept;
    void setBinaryGroupFlags (int baseRate, BinaryGroupFlags flags) noexcept;

    static constexpr int numBits = 80;
    using Bits = std::array<int, numBits>;

    /** The label and drop-frame flag in BCD; user bits and the other flags stay zero.
        No polarity correction is computed: the level at a frame's start simply follows
        from the frame before.
    */
    static LtcFrameWord forLabel (const Timecode& label, bool dropFrame) noexcept;

    /** The 80 bits, each 0 or 1, element 0 sent first. */
    void toBits (Bits& bits) const noexcept;

    /** The fields of a word from its 64 data bits, bit i of the word in bit i: the inverse of toBits. */
    static LtcFrameWord fromDataBits (uint64_t bits) noexcept;

    /** Bits 64-79: lets a reader find frame boundaries and the direction of play. */
    static constexpr std::array<int, 16> syncWord { 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1 };
};
