#pragma once

#include "timecode/Timecode.h"

//==============================================================================
/**
    Where frames fall in samples, worked out from the frame rate as an exact fraction
    (24000/1001, not the double 24.0 / 1.001), so whole-number results come out whole:
    23.976 at 48000 Hz is exactly 2002 samples a frame.

    Positions are rounded to the nearest sample, halves up.
*/
namespace SampleClock
{
    /** The first sample of the job's `frame`-th frame (0 for the first), counting frames
        actually written, under the exact timing rule.
    */
    juce::int64 exactFrameStart (const FrameRate& rate, int sampleRate, juce::int64 frame) noexcept;

    /** The length of the job's `frame`-th frame under the exact timing rule. */
    int exactFrameLength (const FrameRate& rate, int sampleRate, juce::int64 frame) noexcept;

    /** exactFrameStart() for one frame after another, with no division per frame: a
        job's frames are placed in a loop where one division was a sizeable part of the
        work.
    */
    class ExactFrameStarts
    {
    public:
        ExactFrameStarts() = default;
        ExactFrameStarts (const FrameRate& rate, int sampleRate, juce::int64 firstFrame) noexcept;

        /** The start of the current frame. */
        juce::int64 current() const noexcept        { return start; }

        /** Moves on to the next frame and returns its start. */
        juce::int64 next() noexcept
        {
            start += (juce::int64) wholeStep;
            remainder += remainderStep;

            if (remainder >= divisor)
            {
                remainder -= divisor;
                ++start;
            }

            return start;
        }

    private:
        // The start is numerator / divisor, rounded down, and every frame adds the same
        // to the numerator: its whole part and its remainder are kept apart.
        juce::uint64 divisor = 1, wholeStep = 0, remainderStep = 0, remainder = 0;
        juce::int64 start = 0;
    };

    /** The number of frames that really occur from midnight up to the label with this
        index: the index itself, less the labels drop-frame counting skips.
    */
    juce::int64 framesSinceMidnight (const FrameRate& rate, int labelIndex) noexcept;

    /** The label's position in samples since midnight, in real time: 01:00:00:00 at
        29.97 non-drop comes 3603.6 s after midnight, 01:00:00;00 drop-frame 107892
        frames (3599.9964 s) after it.
    */
    juce::int64 samplesSinceMidnight (const FrameRate& rate, int sampleRate, int labelIndex) noexcept;
}
