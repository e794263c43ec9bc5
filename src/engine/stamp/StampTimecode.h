#pragma once

#include "timecode/Timecode.h"

//==============================================================================
/**
    The timecode a file is given: where its first sample lies in the day, and the
    rate its label is counted in. The position is kept in samples, so the same stamp
    gives a WAV's TimeReference exactly and a picture's label at any rate.
*/
struct StampTimecode
{
    juce::int64 samplesSinceMidnight = 0;   // of the file's first sample; wraps into one day
    int sampleRate = 48000;
    FrameRate rate;

    /** The stamp of a file whose first whole frame, labelled `label` at `rate`, starts at
        sample `firstFrameStart`: the first sample lies that much earlier.
    */
    static StampTimecode fromFirstFrame (const Timecode& label, juce::int64 firstFrameStart,
                                         const FrameRate& rate, int sampleRate);

    /** Moved later by `samples` (earlier when negative), kept within the day. */
    StampTimecode shiftedBy (juce::int64 samples) const;

    /** The same position counted at another rate. */
    StampTimecode countedAt (const FrameRate& otherRate) const;

    /** The label of the frame the first sample falls in (its frame may start earlier). */
    Timecode label() const;

    /** The position as a TimeReference: samples since midnight, never negative. */
    juce::uint64 timeReference() const;

    /** "HH:MM:SS:FF", with ';' before the frames for drop-frame. */
    juce::String toString() const     { return label().toString (rate.isDropFrame()); }

    /** The samples in one day of labels at this rate (longer than 24 hours when pulled down). */
    juce::int64 samplesPerDay() const;
};
