#pragma once

#include <juce_core/juce_core.h>

//==============================================================================
/** One of the six frame rates. Labels are always counted at the nominal `fps`
    (24, 25 or 30); the flags only change the signal's real speed and, for
    drop-frame, which labels are skipped.
*/
struct FrameRateChoice
{
    int fps = 24;
    bool dropFrame = false;
    bool nonDrop2997 = false;
    bool pullDown23976 = false;

    /** The real number of frames per second of the signal.
        Deliberately 30.0 / 1.001 and not 30000 / 1001: the two doubles differ in
        the last place, and the per-frame sample counts follow from this one.
    */
    double trueFrameRate() const noexcept;

    /** The largest frame number a label can have at this rate. */
    int largestFrameNumber() const noexcept     { return fps - 1; }

    /** Short name used on the command line and in file names: "24", "29.97df"... */
    juce::String getShortName() const;

    /** Parses one of "23.976", "24", "25", "30", "29.97df", "29.97nd". */
    static std::optional<FrameRateChoice> fromShortName (const juce::String& name);

    static FrameRateChoice fps23976()   { return { 24, false, false, true }; }
    static FrameRateChoice fps24()      { return { 24, false, false, false }; }
    static FrameRateChoice fps25()      { return { 25, false, false, false }; }
    static FrameRateChoice fps30()      { return { 30, false, false, false }; }
    static FrameRateChoice fps2997Df()  { return { 30, true, false, false }; }
    static FrameRateChoice fps2997Nd()  { return { 30, false, true, false }; }

    bool operator== (const FrameRateChoice& other) const noexcept
    {
        return fps == other.fps && dropFrame == other.dropFrame
            && nonDrop2997 == other.nonDrop2997 && pullDown23976 == other.pullDown23976;
    }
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
}
