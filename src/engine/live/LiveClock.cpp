/*
 * Turns positions in samples since midnight into frames and labels for time-of-day play. It also
 * implements ClockLock, the per-buffer estimate of how far the clock is from the output stream.
 * ClockLock keeps its last window of measurements in a ring. decide compares them with the shift
 * in play and answers none, add or drop one sample, or realign.
 */
#include "live/LiveClock.h"

#include "timecode/SampleClock.h"

#include <algorithm>
#include <cmath>

namespace LiveClock
{
    juce::String whyNotTimeOfDay (const FrameRate& rate)
    {
        // Both rates count at 1000/1001 speed without dropping any labels.
        if (rate.isPullDown23976() || rate.isNonDrop2997())
            return rate.getShortName() + " counts " + juce::String (rate.baseRate)
                   + " labels a second at 1000/1001 speed, so its labels fall 86.4 s a day behind the clock"
                     "; time of day plays at 24, 25, 30 or 29.97df";
        return {};
    }

    int framesPerDay (const FrameRate& rate) noexcept
    {
        const int labelsPerDay = TimecodeMath::labelsPerDay (rate.baseRate);
        // Frames since midnight of the day's last label, plus one for that label itself.
        return (int) SampleClock::framesSinceMidnight (rate, labelsPerDay - 1) + 1;
    }

    int labelIndexOfFrame (const FrameRate& rate, int frame) noexcept
    {
        if (! rate.isDropFrame())
            return frame;

        // Every ten minutes hold 17982 frames; each minute but the tenth skips labels 0 and 1.
        constexpr int framesPerTenMinutes = 17982;
        constexpr int framesPerDroppedMinute = 1798;
        const int tens = frame / framesPerTenMinutes;
        const int within = frame % framesPerTenMinutes;
        // At frame 1800, 1800 frames into its ten minutes, 2 labels are skipped, so it gets label
        // index 1802, 00:01:00;02. Frame 17982 starts the next ten minutes and gets 17982 + 18 =
        // 18000, 00:10:00;00.
        const int skippedWithin = within < 2 ? 0 : 2 * ((within - 2) / framesPerDroppedMinute);
        return frame + 18 * tens + skippedWithin;
    }

    int firstFrameAtOrAfter (const FrameRate& rate, int sampleRate, juce::int64 samplesSinceMidnight) noexcept
    {
        // Takes the floor of the estimate, less one to allow for rounding. The loop then steps
        // forward to the first frame whose exact start is not before the position.
        const auto estimate = (int) std::floor ((double) samplesSinceMidnight * rate.getEffectiveRate() / sampleRate);
        int frame = std::max (0, estimate - 1);

        while (SampleClock::exactFrameStart (rate, sampleRate, frame) < samplesSinceMidnight)
            ++frame;

        return frame;
    }
}

//==============================================================================
void ClockLock::reset (int newWindow) noexcept
{
    // Keeps the window within 4 to maxWindow and forgets the old measurements.
    window = juce::jlimit (4, maxWindow, newWindow);
    next = 0;
    count = 0;
}

void ClockLock::addMeasurement (double clockMinusStream) noexcept
{
    // A ring over the first window slots; count stops at window, so the oldest measurement is
    // overwritten.
    recent[(size_t) next] = clockMinusStream;
    next = (next + 1) % window;
    count = std::min (count + 1, window);
}

double ClockLock::estimate() const noexcept
{
    if (count == 0)
        return 0.0;

    return *std::min_element (recent.begin(), recent.begin() + count);
}

ClockLock::Action ClockLock::decide (juce::int64 shift, double realignSamples) const noexcept
{
    if (! isReady())
        return Action::none;

    // Positive when the clock is ahead of the shift in play.
    const double error = estimate() - (double) shift;

    // A disturbance is a jump every measurement of the window agrees on: one early or late
    // buffer time (a scheduler's hiccup) is not one.
    const auto [lowest, highest] = std::minmax_element (recent.begin(), recent.begin() + count);

    // With shift 100 and realignSamples 48, measurements from 150 to 160 all lie more than 48
    // above, so realign. One measurement of 110 among them stops that; the estimate of 110 then
    // gives an error of 10, so dropSample.
    if (*lowest - (double) shift > realignSamples || *highest - (double) shift < -realignSamples)
        return Action::realign;

    // The clock is ahead of the stream: one sample fewer brings the next frame sooner.
    if (error > correctionThreshold)
        return Action::dropSample;

    if (error < -correctionThreshold)
        return Action::addSample;

    return Action::none;
}
