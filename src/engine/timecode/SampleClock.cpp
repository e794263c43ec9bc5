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

    /** frames x sampleRate / rate, to the nearest sample, halves up. The product stays
        below 2^63 for every frame count an int can hold (2^31 x 999999 x 1001 x 2).
    */
    juce::int64 samplesForFrames (const FrameRate& rate, int sampleRate, juce::int64 frames) noexcept
    {
        const auto exact = exactRateOf (rate);
        const auto twiceProduct = 2 * (juce::uint64) frames * (juce::uint64) sampleRate * exact.denominator;
        return (juce::int64) ((twiceProduct + exact.numerator) / (2 * exact.numerator));
    }
}

namespace SampleClock
{
    juce::int64 exactFrameStart (const FrameRate& rate, int sampleRate, juce::int64 frame) noexcept
    {
        return samplesForFrames (rate, sampleRate, frame);
    }

    int exactFrameLength (const FrameRate& rate, int sampleRate, juce::int64 frame) noexcept
    {
        return (int) (exactFrameStart (rate, sampleRate, frame + 1) - exactFrameStart (rate, sampleRate, frame));
    }

    juce::int64 framesSinceMidnight (const FrameRate& rate, int labelIndex) noexcept
    {
        return TimecodeMath::countWrittenLabels (0, labelIndex % TimecodeMath::labelsPerDay (rate.baseRate), rate);
    }

    juce::int64 samplesSinceMidnight (const FrameRate& rate, int sampleRate, int labelIndex) noexcept
    {
        return samplesForFrames (rate, sampleRate, framesSinceMidnight (rate, labelIndex));
    }
}
