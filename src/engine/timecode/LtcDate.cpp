/*
 * Handles the calendar date carried in LTC user bits. CalendarDate validates, shifts and formats
 * dates through a day count since 1970-01-01. LtcDate parses YYYY-MM-DD text with an optional
 * signed HHMM zone, maps the zone to its SMPTE 309M code, and packs day, month, two-digit year and
 * that code into eight user-bit groups.
 */
#include "timecode/LtcDate.h"
#include "timecode/ValueText.h"

namespace
{
    // Days since 1970-01-01 and back, for any Gregorian date (H. Hinnant's algorithms):
    // adding days this way gets month ends and leap years right without a loop.
    juce::int64 daysFromCivil (int year, int month, int day) noexcept
    {
        // Years are counted from March, so January and February belong to the year before and a
        // leap day is its year's last. Worked for 1970-01-01: y 1969, era 4, yearOfEra 369,
        // dayOfYear 306, dayOfEra 135080, and 4 × 146097 + 135080 − 719468 = 0.
        const juce::int64 y = year - (month <= 2 ? 1 : 0);
        const juce::int64 era = (y >= 0 ? y : y - 399) / 400;
        const juce::int64 yearOfEra = y - era * 400;
        const juce::int64 dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
        const juce::int64 dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
        return era * 146097 + dayOfEra - 719468;
    }

    CalendarDate civilFromDays (juce::int64 days) noexcept
    {
        days += 719468;
        // The subtraction makes the division round down for negative counts, so days before 1970
        // fall into the right 400-year era.
        const juce::int64 era = (days >= 0 ? days : days - 146096) / 146097;
        const juce::int64 dayOfEra = days - era * 146097;
        const juce::int64 yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
        const juce::int64 dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
        const juce::int64 monthIndex = (5 * dayOfYear + 2) / 153;
        const int day = (int) (dayOfYear - (153 * monthIndex + 2) / 5 + 1);
        const int month = (int) (monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
        return { (int) (yearOfEra + era * 400) + (month <= 2 ? 1 : 0), month, day };
    }

    int daysInMonth (int year, int month) noexcept
    {
        constexpr int lengths[] = { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
        const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
        return month == 2 && leap ? 29 : lengths[month - 1];
    }

    struct CodedZone
    {
        int minutes;
        int code;
    };

    constexpr int east (int hours, int minutes = 0)    { return hours * 60 + minutes; }
    constexpr int west (int hours, int minutes = 0)    { return -east (hours, minutes); }

    // SMPTE 309M's time-zone codes. The codes 0x28-0x31 (time precision) and 0x38
    // (user-defined zone) name no offset and are not offered.
    constexpr CodedZone codedZones[] = {
        { east (0), 0x00 },
        { west (1), 0x01 },  { west (2), 0x02 },  { west (3), 0x03 },  { west (4), 0x04 },  { west (5), 0x05 },
        { west (6), 0x06 },  { west (7), 0x07 },  { west (8), 0x08 },  { west (9), 0x09 },
        { west (0, 30), 0x0a }, { west (1, 30), 0x0b }, { west (2, 30), 0x0c }, { west (3, 30), 0x0d },
        { west (4, 30), 0x0e }, { west (5, 30), 0x0f },
        { west (10), 0x10 }, { west (11), 0x11 }, { west (12), 0x12 },
        { east (13), 0x13 }, { east (12), 0x14 }, { east (11), 0x15 }, { east (10), 0x16 }, { east (9), 0x17 },
        { east (8), 0x18 },  { east (7), 0x19 },
        { west (6, 30), 0x1a }, { west (7, 30), 0x1b }, { west (8, 30), 0x1c }, { west (9, 30), 0x1d },
        { west (10, 30), 0x1e }, { west (11, 30), 0x1f },
        { east (6), 0x20 },  { east (5), 0x21 },  { east (4), 0x22 },  { east (3), 0x23 },  { east (2), 0x24 },
        { east (1), 0x25 },
        { east (11, 30), 0x2a }, { east (10, 30), 0x2b }, { east (9, 30), 0x2c }, { east (8, 30), 0x2d },
        { east (7, 30), 0x2e },  { east (6, 30), 0x2f },
        { east (12, 45), 0x32 },
        { east (5, 30), 0x3a }, { east (4, 30), 0x3b }, { east (3, 30), 0x3c }, { east (2, 30), 0x3d },
        { east (1, 30), 0x3e }, { east (0, 30), 0x3f },
    };
}

//==============================================================================
bool CalendarDate::isValid() const noexcept
{
    // The year is limited to four digits, matching toString's format and the four-character year
    // that parse reads.
    return year >= 0 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 && day <= daysInMonth (year, month);
}

CalendarDate CalendarDate::plusDays (int days) const noexcept
{
    // Adding through the day count crosses month and year ends: the 28th of February plus one day
    // gives the 29th in a leap year and the 1st of March otherwise.
    return civilFromDays (daysFromCivil (year, month, day) + days);
}

juce::String CalendarDate::toString() const
{
    return juce::String::formatted ("%04d-%02d-%02d", year, month, day);
}

//==============================================================================
std::optional<LtcDate> LtcDate::parse (const juce::String& text)
{
    // YYYY-MM-DD is 10 characters; a zone adds a sign and four digits.
    if (text.length() != 10 && text.length() != 15)
        return std::nullopt;

    if (text[4] != '-' || text[7] != '-')
        return std::nullopt;

    const auto year = ValueText::wholeNumber (text.substring (0, 4));
    const auto month = ValueText::wholeNumber (text.substring (5, 7));
    const auto day = ValueText::wholeNumber (text.substring (8, 10));

    // Each of the three fields must convert to a number, or the whole text is rejected.
    if (! year || ! month || ! day)
        return std::nullopt;

    LtcDate result { { *year, *month, *day }, 0 };

    // Rejects dates such as the 30th of February, so every LtcDate that parse returns holds a
    // valid date.
    if (! result.date.isValid())
        return std::nullopt;

    if (text.length() == 15)
    {
        const auto sign = text[10];
        const auto hours = ValueText::wholeNumber (text.substring (11, 13));
        const auto minutes = ValueText::wholeNumber (text.substring (13, 15));

        // The hours are not bounded here; whether the zone has a code is checked separately,
        // through zoneCode, by JobSettings.
        if ((sign != '+' && sign != '-') || ! hours || ! minutes || *minutes > 59)
            return std::nullopt;

        // The sign applies to the whole offset: -0330 gives -210 minutes.
        result.zoneMinutes = (sign == '-' ? -1 : 1) * (*hours * 60 + *minutes);
    }

    return result;
}

juce::String LtcDate::toString() const
{
    return date.toString() + zoneText (zoneMinutes);
}

juce::String LtcDate::zoneText (int zoneMinutes)
{
    const int size = std::abs (zoneMinutes);
    // The reverse of the zone part of parse: -210 gives -0330.
    return (zoneMinutes < 0 ? "-" : "+") + juce::String::formatted ("%02d%02d", size / 60, size % 60);
}

std::optional<int> LtcDate::zoneCode (int zoneMinutes) noexcept
{
    // Only an exact match in minutes counts, so an offset such as +0515 has no code.
    for (const auto& zone : codedZones)
        if (zone.minutes == zoneMinutes)
            return zone.code;

    return std::nullopt;
}

juce::String LtcDate::describeCodedZones()
{
    return "-1200 to +1300 in whole hours, -1130 to +1130 on the half hour, and +1245";
}

UserBits LtcDate::toUserBits() const noexcept
{
    // An offset without a code falls back to code 0, the one for zero offset;
    // JobSettings::findProblem reports such offsets.
    const int code = zoneCode (zoneMinutes).value_or (0);
    const int year = date.year % 100;

    // Each group holds one decimal digit, low digit first: day 25 gives 5, then 2. The year keeps
    // only its last two digits. The zone code is split into its low and high four bits: 0x3a gives
    // 0x0a, then 0x03.
    return { { (uint8_t) (date.day % 10), (uint8_t) (date.day / 10),
               (uint8_t) (date.month % 10), (uint8_t) (date.month / 10),
               (uint8_t) (year % 10), (uint8_t) (year / 10),
               (uint8_t) (code & 0x0f), (uint8_t) (code >> 4) } };
}

void LtcDate::markAsDate (LtcFrameWord& word, int baseRate) noexcept
{
    // BGF1 clear: the labels are not locked to a clock.
    word.setBinaryGroupFlags (baseRate, { false, false, true });
}
