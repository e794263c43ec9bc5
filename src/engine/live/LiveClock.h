#pragma once

#include "timecode/Timecode.h"

#include <juce_core/juce_core.h>

#include <array>

//==============================================================================
/**
    Time of day as timecode: frame n since midnight starts at n / true frame rate. Only
    rates whose day holds a whole number of labels per real second can follow a clock:
    23.976 and 29.97 non-drop fall 86.4 s behind it every day.
*/
namespace LiveClock
{
    /** Why this rate cannot play time of day, or an empty string when it can. */
    juce::String whyNotTimeOfDay (const FrameRate& rate);

    /** The frames that really occur in a day: 2589408 at 29.97 drop-frame. */
    int framesPerDay (const FrameRate& rate) noexcept;

    /** The label index (see TimecodeMath) of the frame that occurs `frame` frames after
        midnight: the inverse of SampleClock::framesSinceMidnight.
    */
    int labelIndexOfFrame (const FrameRate& rate, int frame) noexcept;

    /** The frame since midnight that starts at or next after `samplesSinceMidnight`. */
    int firstFrameAtOrAfter (const FrameRate& rate, int sampleRate, juce::int64 samplesSinceMidnight) noexcept;
}

//==============================================================================
/**
    Where the output really is against the clock, from one measurement per audio buffer,
    and what to do about it between two frames. Real-time safe.

    A measurement is the clock's position (in samples) when the buffer's first sample
    leaves the output, less that sample's index in the stream. A late wake-up only ever
    makes it larger, so the estimate is the smallest of the recent ones.
*/
class ClockLock
{
public:
    /** What to do before the next frame. */
    enum class Action { none, addSample, dropSample, realign };

    /** `window` measurements make an estimate (4 to maxWindow). */
    void reset (int window) noexcept;

    void addMeasurement (double clockMinusStream) noexcept;

    /** True once enough measurements since the last reset make an estimate. */
    bool isReady() const noexcept               { return count >= window; }

    /** The clock's position less the stream's, in samples: the shift that puts the
        stream on the clock.
    */
    double estimate() const noexcept;

    /** Compares the estimate with the shift playing now. One sample either way at most;
        a difference above `realignSamples` is a disturbance the signal cannot hide.
    */
    Action decide (juce::int64 shift, double realignSamples) const noexcept;

    static constexpr int maxWindow = 64;

    /** Half a sample and a quarter more: a correction never overshoots into the next one. */
    static constexpr double correctionThreshold = 0.75;

private:
    std::array<double, maxWindow> recent {};
    int window = 16;
    int next = 0;
    int count = 0;
};
