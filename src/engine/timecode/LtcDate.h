#pragma once

#include "timecode/UserBits.h"

//==============================================================================
/** A day of the (proleptic) Gregorian calendar. */
struct CalendarDate
{
    int year = 2000;
    int month = 1;
    int day = 1;

    /** A real day from 0000-01-01 to 9999-12-31. */
    bool isValid() const noexcept;

    /** The day `days` later (or earlier, for a negative count). */
    CalendarDate plusDays (int days) const noexcept;

    /** "YYYY-MM-DD" */
    juce::String toString() const;

    bool operator== (const CalendarDate& other) const noexcept
    {
        return year == other.year && month == other.month && day == other.day;
    }

    bool operator!= (const CalendarDate& other) const noexcept   { return ! operator== (other); }
};

//==============================================================================
/**
    A date and a time zone, carried in the user bits as SMPTE 309M lays them out (the
    layout libltc reads and writes with LTC_USE_DATE): day, month and the year's last two
    digits in BCD in groups 1 to 6, units first, then the zone's 8-bit code in groups 7
    (low half) and 8 (high half).
*/
struct LtcDate
{
    CalendarDate date;
    int zoneMinutes = 0;    // the zone's offset from UTC, east positive: +0130 is 90

    /** "YYYY-MM-DD", optionally followed by a zone "+HHMM" or "-HHMM" (UTC when left out).
        Gives nothing for text of another shape or a day that does not exist; the zone
        is not checked against the codes here (see zoneCode).
    */
    static std::optional<LtcDate> parse (const juce::String& text);

    /** "YYYY-MM-DD+HHMM" */
    juce::String toString() const;

    /** "+HHMM" or "-HHMM"; UTC is "+0000". */
    static juce::String zoneText (int zoneMinutes);

    /** The code SMPTE 309M gives the zone, or nothing for an offset it has no code for. */
    static std::optional<int> zoneCode (int zoneMinutes) noexcept;

    /** Every offset that has a code, for messages: "-1200 to +1300 in whole hours, ...". */
    static juce::String describeCodedZones();

    /** The same zone, `days` later. */
    LtcDate plusDays (int days) const noexcept   { return { date.plusDays (days), zoneMinutes }; }

    /** The eight groups; a zone without a code gets code 0 (UTC), so check zoneCode first. */
    UserBits toUserBits() const noexcept;

    /** Sets the binary group flags that say "the user bits hold a date and time zone":
        BGF2 set, BGF0 and BGF1 (clock time) clear. The flags sit at different bits at
        25 frames (BGF0 27, BGF2 43) than at 24 and 30 (BGF0 43, BGF2 59); bit 58 is
        BGF1 at every rate. The polarity-correction bit is left alone.
    */
    static void markAsDate (LtcFrameWord& word, int baseRate) noexcept;

    bool operator== (const LtcDate& other) const noexcept
    {
        return date == other.date && zoneMinutes == other.zoneMinutes;
    }
};
