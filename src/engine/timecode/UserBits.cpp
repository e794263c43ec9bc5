/*
 * Converts user bits between eight hexadecimal digits and eight 4-bit groups, and copies the
 * groups into a frame word's user fields.
 */
#include "timecode/UserBits.h"

std::optional<UserBits> UserBits::fromHex (const juce::String& text)
{
    // Exactly eight hex characters are accepted, so each character becomes one group and every
    // stored value fits in 4 bits.
    if (text.length() != 8 || ! text.containsOnly ("0123456789abcdefABCDEF"))
        return std::nullopt;

    UserBits bits;

    for (size_t i = 0; i < bits.groups.size(); ++i)
        bits.groups[i] = (uint8_t) juce::CharacterFunctions::getHexDigitValue (text[(int) i]);

    return bits;
}

juce::String UserBits::toHex() const
{
    juce::String text;

    // A group below 16 gives one hex digit, which keeps the text eight characters long.
    for (auto group : groups)
        text << juce::String::toHexString ((int) group).toUpperCase();

    return text;
}

void UserBits::applyTo (LtcFrameWord& word) const noexcept
{
    word.user1 = groups[0];
    word.user2 = groups[1];
    word.user3 = groups[2];
    word.user4 = groups[3];
    word.user5 = groups[4];
    word.user6 = groups[5];
    word.user7 = groups[6];
    word.user8 = groups[7];
}
