#pragma once

#include "timecode/LtcFrameWord.h"

#include <juce_core/juce_core.h>

#include <array>
#include <optional>

//==============================================================================
/**
    The 32 user bits of an LTC frame: eight 4-bit binary groups, group 1 first (the
    group sent first in each frame).

    Written as eight hexadecimal digits, one per group in that order, so "12345678"
    puts 1 in group 1 and 8 in group 8.
*/
struct UserBits
{
    std::array<uint8_t, 8> groups {};

    /** Eight hexadecimal digits, either case; anything else gives nothing. */
    static std::optional<UserBits> fromHex (const juce::String& text);

    /** Eight upper-case hexadecimal digits, group 1 first. */
    juce::String toHex() const;

    /** Puts the groups into user1..user8; the rest of the word is left as it is. */
    void applyTo (LtcFrameWord& word) const noexcept;

    /** The groups a frame word carries, as a reader finds them. */
    static UserBits of (const LtcFrameWord& word) noexcept;

    bool operator== (const UserBits& other) const noexcept   { return groups == other.groups; }
    bool operator!= (const UserBits& other) const noexcept   { return groups != other.groups; }
};
