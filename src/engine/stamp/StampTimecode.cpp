#include "stamp/StampTimecode.h"

#include "timecode/SampleClock.h"

namespace
{
    /** Frames a second as the exact fraction numerator / denominator. */
    juce::int64 rateNumerator (const FrameRate& rate) noexcept      { return rate.pullDown ? rate.baseRate * 1000 : rate.baseRate; }
    juce::int64 rateDenominator (const FrameRate& rate) noexcept    { return rate.pullDown ? 1001 : 1; }

    /** The label index (nominal, see TimecodeMath) of the n-th frame that really occurs
        after midnight: drop-frame counting skips two labels a minute, but not every tenth.
    */
    juce::int64 labelIndexOfFrame (juce::int64 frame, const FrameRate& rate) noexcept
    {
        if (! rate.isDropFrame())
            return frame;

        constexpr juce::int64 framesPerTenMinutes = 17982, framesPerMinute = 1798;
        const auto tens = frame / framesPerTenMinutes;
        const auto within = frame % framesPerTenMinutes;
        return frame + 18 * tens + (within < 2 ? 0 : 2 * ((within - 2) / framesPerMinute));
    }
}

StampTimecode StampTimecode::fromFirstFrame (const Timecode& label, juce::int64 firstFrameStart,
                                             const FrameRate& rate, int sampleRate)
{
    StampTimecode stamp;
    stamp.rate = rate;
    stamp.sampleRate = sampleRate;
    stamp.samplesSinceMidnight = SampleClock::samplesSinceMidnight (rate, sampleRate,
                                                                    TimecodeMath::labelToFrameIndex (label, rate.baseRate));
    return stamp.shiftedBy (-firstFrameStart);
}

juce::int64 StampTimecode::samplesPerDay() const
{
    const auto frames = SampleClock::framesSinceMidnight (rate, TimecodeMath::labelsPerDay (rate.baseRate) - 1) + 1;
    return SampleClock::exactFrameStart (rate, sampleRate, frames);
}

StampTimecode StampTimecode::shiftedBy (juce::int64 samples) const
{
    auto shifted = *this;
    const auto day = samplesPerDay();
    shifted.samplesSinceMidnight = ((samplesSinceMidnight + samples) % day + day) % day;
    return shifted;
}

StampTimecode StampTimecode::countedAt (const FrameRate& otherRate) const
{
    auto counted = *this;
    counted.rate = otherRate;
    return counted;
}

Timecode StampTimecode::label() const
{
    // Frame n starts at round (n * sampleRate / fps), halves up: the sample s lies in the
    // last frame n with n * sampleRate / fps < s + 1/2.
    const auto numerator = rateNumerator (rate), denominator = rateDenominator (rate);
    const auto twice = (2 * samplesSinceMidnight + 1) * numerator;
    const auto below = 2 * (juce::int64) sampleRate * denominator;
    const auto frame = (twice + below - 1) / below - 1;
    const auto index = labelIndexOfFrame (frame, rate) % TimecodeMath::labelsPerDay (rate.baseRate);
    return TimecodeMath::frameIndexToLabel ((int) index, rate.baseRate);
}

juce::uint64 StampTimecode::timeReference() const
{
    return (juce::uint64) juce::jmax ((juce::int64) 0, samplesSinceMidnight);
}
