/*
 * Turns typed text into checked values for a timecode job. The plain readers isDigits, wholeNumber
 * and decimal only answer yes or no. The readers that return a Reading build on them and give
 * either the value or a reason. Every reason goes through refusal(), so it quotes the input via
 * quoted() and then says what is allowed. dateOrToday layers the today word over date(), working
 * out the day of a clock reading itself.
 */
#include "timecode/ValueText.h"

#include "timecode/SignalLevel.h"

namespace
{
    juce::String shortened (const juce::String& text)
    {
        if (text.length() <= ValueText::longestShown)
            return text;

        // A 200-character text shows as its first 48 characters, "...", its last 16, then " (200
        // characters)". Texts of 80 or fewer come back whole.
        constexpr int headLength = 48, tailLength = 16;
        return text.substring (0, headLength) + "..." + text.substring (text.length() - tailLength)
             + " (" + juce::String (text.length()) + " characters)";
    }

    /** The date of `now` in its local zone, or in UTC. */
    ValueText::Reading<LtcDate> dateOf (juce::Time now, bool utc)
    {
        // The zone is kept in whole minutes, so an offset of 3600 seconds gives 60, and utc forces
        // 0.
        const int zone = utc ? 0 : now.getUTCOffsetSeconds() / 60;

        // A zone the date code cannot carry is refused rather than rounded, so the today word
        // never yields a date whose zone has no code.
        if (! LtcDate::zoneCode (zone).has_value())
            return { std::nullopt, "the local time zone " + LtcDate::zoneText (zone) + " has no code; allowed: YYYY-MM-DD with a zone of "
                                       + LtcDate::describeCodedZones() };

        // Whole days since 1970-01-01 at the zone's midnight.
        constexpr juce::int64 millisecondsPerDay = 86400000;
        const auto sinceEpoch = now.toMilliseconds() + (juce::int64) zone * 60000;
        // Integer division rounds toward zero, so a moment before the epoch would land a day late.
        // Subtracting one when the remainder is negative floors it instead: -1 ms gives day -1,
        // not day 0.
        const auto days = sinceEpoch / millisecondsPerDay - (sinceEpoch % millisecondsPerDay < 0 ? 1 : 0);
        return { LtcDate { CalendarDate { 1970, 1, 1 }.plusDays ((int) days), zone }, {} };
    }

    template <typename Value>
    ValueText::Reading<Value> refusal (const juce::String& text, const juce::String& reason)
    {
        // The reason follows the quoted text after one space, as in "2x" is not a whole number.
        return { std::nullopt, ValueText::quoted (text) + " " + reason };
    }
}

namespace ValueText
{
    // Not juce::String::quoted(), which adds no quote to a text that already starts with one.
    juce::String quoted (const juce::String& text)
    {
        return "\"" + shortened (text) + "\"";
    }

    bool isDigits (const juce::String& text)
    {
        return text.isNotEmpty() && text.containsOnly ("0123456789");
    }

    std::optional<int> wholeNumber (const juce::String& text)
    {
        if (! isDigits (text))
            return std::nullopt;

        // Leading zeros are cut before the length check, so the thirteen digits 0000000000012
        // still read as 12.
        const auto digits = text.trimCharactersAtStart ("0");

        // Ten digits may still overflow; more always do.
        if (digits.length() > 10 || digits.getLargeIntValue() > std::numeric_limits<int>::max())
            return std::nullopt;

        return digits.getIntValue();
    }

    std::optional<double> decimal (const juce::String& text)
    {
        const auto digits = text.trimCharactersAtStart ("+-");
        // The text needs at most one leading sign, at least one digit, only digits and dots, and
        // no second dot. The first and last dot index match only when there is one dot or none. So
        // "-.5" passes, while "+-1", "1e3" and "1.2.3" do not.
        const bool isNumber = text.length() - digits.length() <= 1 && digits.containsAnyOf ("0123456789")
                           && digits.containsOnly ("0123456789.") && digits.indexOfChar ('.') == digits.lastIndexOfChar ('.');

        if (! isNumber)
            return std::nullopt;

        return text.getDoubleValue();
    }

    Reading<int> wholeNumberIn (const juce::String& text, int lowest, int highest)
    {
        const auto allowed = "; allowed: " + juce::String (lowest) + " to " + juce::String (highest);
        const auto value = wholeNumber (text);

        // Digits only, so a count too large for an int is out of range rather than no number.
        if (! isDigits (text))
            return refusal<int> (text, "is not a whole number" + allowed);

        // Both bounds are inclusive: with 1 to 99, 99 passes and 100 is refused.
        if (! value.has_value() || *value < lowest || *value > highest)
            return refusal<int> (text, "is out of range" + allowed);

        return { value, {} };
    }

    Reading<double> level (const juce::String& text, int bitDepth, const juce::String& where)
    {
        const auto allowed = "; allowed: a level in dBFS from " + juce::String (SignalLevel::lowestLevel (bitDepth), 1)
                             + " to 0 " + where + " (-18 is the usual line-up level)";
        const auto value = decimal (text);

        if (! value.has_value())
            return refusal<double> (text, "is not a number" + allowed);

        // Zero dBFS is full scale and allowed; any positive level, even 0.1, is refused.
        if (*value > 0.0)
            return refusal<double> (text, "is above full scale" + allowed);

        // Also a number too long for a double, which reads as minus infinity.
        if (SignalLevel::peakSample (*value, bitDepth) < 1)
            return refusal<double> (text, "is below one step" + allowed);

        return { value, {} };
    }

    Reading<UserBits> userBits (const juce::String& text)
    {
        // fromHex alone decides what counts as valid, and any text it rejects gets this same
        // reason.
        if (const auto bits = UserBits::fromHex (text))
            return { bits, {} };

        return refusal<UserBits> (text, "is not eight hexadecimal digits; allowed: HEX8, binary group 1 first, as 0123ABCD");
    }

    Reading<LtcDate> date (const juce::String& text)
    {
        const auto parsed = LtcDate::parse (text);

        if (! parsed.has_value())
            return refusal<LtcDate> (text, "is not a date; allowed: YYYY-MM-DD of a real day, then optionally +HHMM or -HHMM");

        // A date that parses is still refused when its zone offset has no code. The reason then
        // names the zone instead of calling the text no date.
        if (! LtcDate::zoneCode (parsed->zoneMinutes).has_value())
            return refusal<LtcDate> (text, "has the time zone " + LtcDate::zoneText (parsed->zoneMinutes)
                                               + ", which has no code; allowed: " + LtcDate::describeCodedZones());
        return { parsed, {} };
    }

    Reading<LtcDate> dateOrToday (const juce::String& text, juce::Time now, bool utc)
    {
        // Only the exact, case-sensitive word counts: "Today" goes on to date() and is refused
        // there.
        if (text == todayWord)
            return dateOf (now, utc);

        auto reading = date (text);

        // A refused date's reason gains ", or today" at its end, so the allowed list names the
        // word too. A successful reading is returned unchanged.
        if (! reading.value.has_value())
            reading.problem << ", or " << todayWord;

        return reading;
    }
}
