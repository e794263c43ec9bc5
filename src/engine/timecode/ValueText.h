#pragma once

#include "timecode/LtcDate.h"

#include <optional>

//==============================================================================
/**
    Values as a user types them, read alike by the command line and the app's dialogs,
    so the same text gets the same answer in both. Text is taken as it is: surrounding
    spaces are refused, as a shell passes none by chance.

    Each reader that can refuse gives either the value or the reason, which quotes what
    was typed and says what is allowed: "\"2x\" is not a whole number; allowed: 1 to 99".
*/
namespace ValueText
{
    template <typename Value>
    struct Reading
    {
        std::optional<Value> value;
        juce::String problem;      // empty when there is a value
    };

    /** The longest text quoted() shows whole. */
    constexpr int longestShown = 80;

    /** Text between double quotes; a very long one keeps its start and end around "...",
        with its length, so the reason after it is still seen.
    */
    juce::String quoted (const juce::String& text);

    /** True for one or more decimal digits and nothing else. */
    bool isDigits (const juce::String& text);

    /** Decimal digits only, no sign, that fit an int. */
    std::optional<int> wholeNumber (const juce::String& text);

    /** A plain decimal number with an optional sign: no exponent, no "inf" or "nan". */
    std::optional<double> decimal (const juce::String& text);

    /** A whole number from `lowest` to `highest`. */
    Reading<int> wholeNumberIn (const juce::String& text, int lowest, int highest);

    /** A level in dBFS from 0 down to one step at `bitDepth`; `where` names the depth in
        the reason ("at 16 bits").
    */
    Reading<double> level (const juce::String& text, int bitDepth, const juce::String& where);

    /** Eight hexadecimal digits, binary group 1 first. */
    Reading<UserBits> userBits (const juce::String& text);

    /** YYYY-MM-DD of a real day, with an optional zone +HHMM or -HHMM whose code exists. */
    Reading<LtcDate> date (const juce::String& text);

    /** The word that stands for the day a file is made or a clock reads. */
    inline const char* const todayWord = "today";

    /** As date(), or `todayWord`: the date of `now` in its local zone (UTC when `utc`). */
    Reading<LtcDate> dateOrToday (const juce::String& text, juce::Time now, bool utc = false);
}
