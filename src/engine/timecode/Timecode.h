#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <optional>

//==============================================================================
/** A frame rate as base rate, pull-down and drop, the way timecode describes it
    (the same shape as juce::AudioPlayHead::FrameRate). Labels are always counted at
    the base rate (24, 25 or 30); pull-down only slows the signal by 1000/1001, and
    drop says which labels are skipped.

    The six rates: 23.976 (24 pulled down), 24, 25, 30, 29.97 DF (30 pulled down, drop)
    and 29.97 ND (30 pulled down).
*/
struct FrameRate
{
    int baseRate = 24;
    bool pullDown = false;
    bool drop = false;

    /** The real number of frames per second of the signal.
        Deliberately 30.0 / 1.001 and not 30000 / 1001: the two doubles differ in
        the last place, and the per-frame sample counts follow from this one.
    */
    double getEffectiveRate() const noexcept;

    /** True for the six rates above and nothing else. */
    bool isValid() const noexcept;

    bool isDropFrame() const noexcept       { return drop; }
    bool isNonDrop2997() const noexcept     { return baseRate == 30 && pullDown && ! drop; }
    bool isPullDown23976() const noexcept   { return baseRate == 24 && pullDown; }

    /** The largest frame number a label can have at this rate. */
    int largestFrameNumber() const noexcept     { return baseRate - 1; }

    /** Short name used on the command line and in file names: "24", "29.97df"... */
    juce::String getShortName() const;

    /** The name on the panel's button: "24 FPS", "23.976", "29.97 DF", "29.97 ND". */
    juce::String getCaption() const;

    /** Parses one of "23.976", "24", "25", "30", "29.97df", "29.97nd". */
    static std::optional<FrameRate> fromShortName (const juce::String& name);

    /** The six rates, in the order of their short names above. */
    static std::array<FrameRate, 6> all() noexcept;

    static constexpr FrameRate fps23976()   { return { 24, true, false }; }
    static constexpr FrameRate fps24()      { return { 24, false, false }; }
    static constexpr FrameRate fps25()      { return { 25, false, false }; }
    static constexpr FrameRate fps30()      { return { 30, false, false }; }
    static constexpr FrameRate fps2997Df()  { return { 30, true, true }; }
    static constexpr FrameRate fps2997Nd()  { return { 30, true, false }; }

    bool operator== (const FrameRate& other) const noexcept
    {
        return baseRate == other.baseRate && pullDown == other.pullDown && drop == other.drop;
    }

    bool operator!= (const FrameRate& other) const noexcept   { return ! operator== (other); }
};

//==============================================================================
/** A timecode label: HH:MM:SS:FF. */
struct Timecode
{
    int hours = 0;
    int minutes = 0;
    int seconds = 0;
    int frames = 0;

    bool operator== (const Timecode& other) const noexcept
    {
        return hours == other.hours && minutes == other.minutes
            && seconds == other.seconds && frames == other.frames;
    }

    bool operator!= (const Timecode& other) const noexcept    { return ! operator== (other); }

    /** "HH:MM:SS:FF", or with ';' before the frames for drop-frame. */
    juce::String toString (bool dropFrame = false) const;
};

//==============================================================================
/** Frame index <-> label arithmetic. A frame index counts labels from 00:00:00:00
    at `fps` labels per second with no gaps, drop-frame included.
*/
namespace TimecodeMath
{
    /** (HH * 3600 + MM * 60 + SS) * fps + FF, for drop-frame too (the index is nominal). */
    int labelToFrameIndex (const Timecode& label, int fps) noexcept;

    /** The label of a frame index n >= 0; hours wrap at 24. */
    Timecode frameIndexToLabel (int frameIndex, int fps) noexcept;

    /** True for the labels drop-frame counting leaves out: frames 0 and 1 of
        second 0 of every minute not divisible by ten.
    */
    bool isDroppedLabel (const Timecode& label, bool dropFrame) noexcept;

    /** The labels of one day: 24 hours at `fps` labels a second, skipped ones included. */
    int labelsPerDay (int fps) noexcept;

    /** How many of the labels `from` .. `to` - 1 are written: all of them, less those
        drop-frame counting skips at a drop-frame rate. Labels past midnight count as the
        next day's.
    */
    int countWrittenLabels (juce::int64 from, juce::int64 to, const FrameRate& rate) noexcept;
}
