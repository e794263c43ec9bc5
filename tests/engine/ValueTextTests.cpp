/*
 * Checks how ValueText turns typed text into values, and how it explains rejected input. Each
 * reading is an optional value paired with a problem string that quotes the text and says what is
 * allowed. Every test passes all its input, including a fixed clock, so none depends on the
 * machine's time except through its own time zone. The last test ties SignalLevel's default level
 * to the same figure for files, for float outputs and for the shown text.
 */
#include <gtest/gtest.h>

#include "timecode/SignalLevel.h"
#include "timecode/ValueText.h"

// Only ASCII digits are accepted, with any number of leading zeros. Whitespace, signs, decimals
// and trailing letters are rejected, and a value above 2147483647 gives no value instead of
// wrapping.
TEST (ValueText, WholeNumbersAreDigitsOnlyAndFitAnInt)
{
    struct Case { const char* text; std::optional<int> value; };
    const Case cases[] = {
        { "7", 7 }, { "07", 7 }, { "000002", 2 }, { "0", 0 }, { "2147483647", 2147483647 },
        { "00000000002147483647", 2147483647 }, { "2147483648", std::nullopt }, { "99999999999999999999", std::nullopt },
        { "", std::nullopt }, { " 2 ", std::nullopt }, { "  42", std::nullopt }, { "+5", std::nullopt }, { "-1", std::nullopt },
        { "2x", std::nullopt }, { "048000abc", std::nullopt }, { "1.5", std::nullopt }, { "1 2", std::nullopt },
    };

    for (const auto& c : cases)
        EXPECT_EQ (ValueText::wholeNumber (c.text), c.value) << '"' << c.text << '"';
}

TEST (ValueText, ReasonsQuoteTheTextAndSayWhatIsAllowed)
{
    // 400 nines make a number far outside any range. With the minus it is far below one step, and
    // without it (substring(1)) it is far above full scale, so oversized numbers are judged by
    // range and not refused as non-numbers.
    const juce::String nines = "-" + juce::String::repeatedString ("9", 400);
    const juce::String longCount = juce::String::repeatedString ("7", 5000);

    struct Case { ValueText::Reading<double> level; const char* problem; };
    // The lower bound is one step at the given depth: -48.0 dBFS at 8 bits and -96.3 at 16 bits.
    // Surrounding spaces are not trimmed, and exponent notation such as -1e3 is not a number here.
    const Case levels[] = {
        { ValueText::level ("-18", 16, "at 16 bits"), "" },
        { ValueText::level ("0", 8, "at 8 bits"), "" },
        { ValueText::level (" -18 ", 16, "at 16 bits"), "\" -18 \" is not a number; allowed: a level in dBFS from -96.3 to 0 at 16 bits" },
        { ValueText::level ("   ", 16, "at 16 bits"), "\"   \" is not a number;" },
        { ValueText::level ("-1e3", 16, "at 16 bits"), "\"-1e3\" is not a number;" },
        { ValueText::level ("0.1", 16, "at 16 bits"), "\"0.1\" is above full scale;" },
        { ValueText::level ("-60", 8, "at 8 bits"), "\"-60\" is below one step; allowed: a level in dBFS from -48.0 to 0 at 8 bits" },
        { ValueText::level (nines, 24, "at 24 bits"), "is below one step;" },
        { ValueText::level (nines.substring (1), 24, "at 24 bits"), "is above full scale;" },
    };

    for (const auto& c : levels)
    {
        // A value is present exactly when the problem is empty. For rows whose expected problem is
        // empty, contains() always holds, so those rows only check the value.
        EXPECT_EQ (c.level.value.has_value(), juce::String (c.problem).isEmpty()) << c.problem;
        EXPECT_TRUE (c.level.problem.contains (c.problem)) << c.level.problem;
    }

    // 5000 characters of text are shortened in the message, which ends with the character count,
    // so the message stays within about longestShown plus the reason.
    const auto count = ValueText::wholeNumberIn (longCount, 1, 8);
    EXPECT_FALSE (count.value.has_value());
    EXPECT_TRUE (count.problem.endsWith ("(5000 characters)\" is out of range; allowed: 1 to 8")) << count.problem;
    EXPECT_LT (count.problem.length(), ValueText::longestShown + 60) << "the reason must not drown in the text";

    EXPECT_EQ (ValueText::wholeNumberIn ("9", 1, 8).problem, "\"9\" is out of range; allowed: 1 to 8");
    EXPECT_EQ (ValueText::wholeNumberIn ("two", 1, 8).problem, "\"two\" is not a whole number; allowed: 1 to 8");
    // The part before the semicolon is the reason alone, without the allowed list. The text is
    // quoted with its spaces.
    EXPECT_EQ (ValueText::userBits (" 0000A001 ").problem.upToFirstOccurrenceOf (";", false, false),
               "\" 0000A001 \" is not eight hexadecimal digits");
}

TEST (ValueText, TodayIsTheDateOfTheClockInItsZone)
{
    // 2024-03-01 00:30 UTC: still the last day of February west of UTC.
    const juce::Time now (juce::int64 (1709253000000));
    // true asks for the date in UTC rather than in the clock's local zone.
    const auto utc = ValueText::dateOrToday ("today", now, true);
    ASSERT_TRUE (utc.value.has_value()) << utc.problem;
    EXPECT_EQ (utc.value->toString(), "2024-03-01+0000");

    const auto local = ValueText::dateOrToday ("today", now);
    // The machine's offset in minutes at that instant, which the local reading must carry.
    const int zone = now.getUTCOffsetSeconds() / 60;

    // Only zones with a code can be represented, so the local check is skipped elsewhere.
    if (LtcDate::zoneCode (zone).has_value())
    {
        ASSERT_TRUE (local.value.has_value()) << local.problem;
        EXPECT_EQ (local.value->zoneMinutes, zone);
        // The instant is 30 minutes past midnight UTC. Adding the zone offset moves the local date
        // back a day when the sum is negative (e.g. -300 minutes gives -270) and forward a day
        // when it reaches 1440.
        EXPECT_EQ (local.value->date, CalendarDate ({ 2024, 3, 1 }).plusDays ((30 + zone) < 0 ? -1 : (30 + zone) >= 1440 ? 1 : 0));
    }

    // An explicit date without a zone is read as +0000, whatever the clock's zone.
    EXPECT_EQ (ValueText::dateOrToday ("2024-02-29", now).value->toString(), "2024-02-29+0000");
    // Only the exact lowercase word is accepted, and the reason lists it as the last choice.
    EXPECT_TRUE (ValueText::dateOrToday ("Today", now).problem.endsWith (", or today"));
    EXPECT_TRUE (ValueText::date ("2024-01-01+0145").problem.contains ("has the time zone +0145, which has no code"));
}

TEST (SignalLevel, TheDefaultIsOneLevelForFilesOutputsAndItsText)
{
    // What a file gets at 32-bit full scale, what an output gets as a float, and what help shows.
    const auto fileHigh = SignalLevel::highAndLowWriterInts ({}, 24).first / (double) std::numeric_limits<int>::max();
    const auto shown = ValueText::decimal (SignalLevel::defaultLevelText());

    // The float output gain must match the file's level to within one part in a million.
    EXPECT_NEAR (SignalLevel::peakGain ({}), fileHigh, 1.0e-6);
    ASSERT_TRUE (shown.has_value()) << SignalLevel::defaultLevelText();
    // The help text is rounded, so it only has to match the file level in dB to within 0.005.
    EXPECT_NEAR (*shown, 20.0 * std::log10 (fileHigh), 0.005);
    // -6 dB is 10^(-6 / 20) = 0.5011872 as a gain.
    EXPECT_FLOAT_EQ (SignalLevel::peakGain (-6.0), 0.5011872f);
}
