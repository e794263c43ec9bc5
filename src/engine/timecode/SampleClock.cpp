/*
 * Turns frame counts into sample positions using integer arithmetic on the exact frame rate,
 * rounding halves up. exactRateOf gives the rate as a fraction. fractionOf folds the sample rate
 * and the rounding half into one per-frame numerator and a divisor. The one-off functions and
 * ExactFrameStarts all divide by that same fraction, so stepping frame by frame lands on the same
 * samples as computing each start directly.
 */
#include "timecode/SampleClock.h"

namespace
{
    /** Frames per second as numerator / denominator: 24000/1001, 25/1... */
    struct ExactRate
    {
        juce::uint64 numerator;
        juce::uint64 denominator;
    };

    ExactRate exactRateOf (const FrameRate& rate) noexcept
    {
        if (rate.pullDown)
            return { (juce::uint64) rate.baseRate * 1000, 1001 };

        return { (juce::uint64) rate.baseRate, 1 };
    }

    /** frames x sampleRate / rate, to the nearest sample, halves up, as the fraction
        (frames x perFrame + half) / divisor. The product stays below 2^63 for every frame
        count an int can hold (2^31 x 999999 x 1001 x 2).
    */
    struct RoundedFraction
    {
        juce::uint64 perFrame, half, divisor;
    };

    RoundedFraction fractionOf (const FrameRate& rate, int sampleRate) noexcept
    {
        const auto exact = exactRateOf (rate);
        // The formula is frames x sampleRate x denominator / numerator, with both sides doubled so
        // that a half can be added. At 23.976 and 48000 Hz, perFrame is 96096000, half is 24000
        // and divisor is 48000. Frame 1 then starts at (96096000 + 24000) / 48000 = 2002 after
        // rounding down.
        return { 2 * (juce::uint64) sampleRate * exact.denominator, exact.numerator, 2 * exact.numerator };
    }

    juce::int64 samplesForFrames (const FrameRate& rate, int sampleRate, juce::int64 frames) noexcept
    {
        const auto fraction = fractionOf (rate, sampleRate);
        return (juce::int64) (((juce::uint64) frames * fraction.perFrame + fraction.half) / fraction.divisor);
    }
}

SampleClock::ExactFrameStarts::ExactFrameStarts (const FrameRate& rate, int sampleRate, juce::int64 firstFrame) noexcept
{
    const auto fraction = fractionOf (rate, sampleRate);
    const auto numerator = (juce::uint64) firstFrame * fraction.perFrame + fraction.half;

    divisor = fraction.divisor;
    // The per-frame step is split into a whole part and a remainder. The running remainder starts
    // from the first frame's numerator, so next() reaches exactly what samplesForFrames gives for
    // firstFrame + 1, firstFrame + 2, and so on.
    wholeStep = fraction.perFrame / divisor;
    remainderStep = fraction.perFrame % divisor;
    remainder = numerator % divisor;
    start = (juce::int64) (numerator / divisor);
}

namespace SampleClock
{
    juce::int64 exactFrameStart (const FrameRate& rate, int sampleRate, juce::int64 frame) noexcept
    {
        return samplesForFrames (rate, sampleRate, frame);
    }

    int exactFrameLength (const FrameRate& rate, int sampleRate, juce::int64 frame) noexcept
    {
        // A frame's length is the difference of two rounded starts. At 29.97 and 48000 Hz, lengths
        // alternate around 1601.6 samples, and any run of them adds up to the later frame's start.
        return (int) (exactFrameStart (rate, sampleRate, frame + 1) - exactFrameStart (rate, sampleRate, frame));
    }

    juce::int64 framesSinceMidnight (const FrameRate& rate, int labelIndex) noexcept
    {
        // The index is first wrapped into one day. At drop-frame the skipped labels are then taken
        // off: 01:00:00;00 is index 108000, less 6 blocks x 18 skipped labels, giving 107892
        // frames.
        return TimecodeMath::countWrittenLabels (0, labelIndex % TimecodeMath::labelsPerDay (rate.baseRate), rate);
    }

    juce::int64 samplesSinceMidnight (const FrameRate& rate, int sampleRate, int labelIndex) noexcept
    {
        return samplesForFrames (rate, sampleRate, framesSinceMidnight (rate, labelIndex));
    }
}
