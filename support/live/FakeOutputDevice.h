#pragma once

#include "live/LivePlayer.h"

#include <ctime>
#include <limits>

//==============================================================================
/** A device that exists only in the test: the test calls the player's callback itself,
    with host times it makes up, so an hour of a drifting sound card takes a second.
*/
class FakeOutputDevice  : public juce::AudioIODevice
{
public:
    FakeOutputDevice (int rate, int buffer, int latency)
        : juce::AudioIODevice ("fake", "test"), sampleRate (rate), bufferSize (buffer), latencySamples (latency) {}

    juce::StringArray getOutputChannelNames() override      { return { "1", "2" }; }
    juce::StringArray getInputChannelNames() override       { return {}; }
    juce::Array<double> getAvailableSampleRates() override  { return { (double) sampleRate }; }
    juce::Array<int> getAvailableBufferSizes() override     { return { bufferSize }; }
    int getDefaultBufferSize() override                     { return bufferSize; }
    juce::String open (const juce::BigInteger&, const juce::BigInteger&, double, int) override { return {}; }
    void close() override {}
    bool isOpen() override                                  { return true; }
    void start (juce::AudioIODeviceCallback*) override {}
    void stop() override {}
    bool isPlaying() override                               { return true; }
    juce::String getLastError() override                    { return {}; }
    int getCurrentBufferSizeSamples() override              { return bufferSize; }
    double getCurrentSampleRate() override                  { return sampleRate; }
    int getCurrentBitDepth() override                       { return 32; }
    juce::BigInteger getActiveOutputChannels() const override  { return 3; }
    juce::BigInteger getActiveInputChannels() const override   { return {}; }
    int getOutputLatencyInSamples() override                { return latencySamples; }
    int getInputLatencyInSamples() override                 { return 0; }

    const int sampleRate, bufferSize, latencySamples;
};

/** The clock the player reads host times on, in nanoseconds. */
inline juce::int64 rawClockNow()
{
    timespec now {};
    ::clock_gettime (CLOCK_MONOTONIC_RAW, &now);
    return (juce::int64) now.tv_sec * 1000000000 + now.tv_nsec;
}

inline juce::int64 wallClockNow()
{
    timespec now {};
    ::clock_gettime (CLOCK_REALTIME, &now);
    return (juce::int64) now.tv_sec * 1000000000 + now.tv_nsec;
}

/** The wall clock less the raw one, read between two raw readings: of a few tries, the one
    with the closest readings, so a thread preempted between two reads on a busy machine
    does not shift the reference by the time it waited.
*/
inline juce::int64 wallMinusRawClock()
{
    juce::int64 best = 0, closest = std::numeric_limits<juce::int64>::max();

    for (int attempt = 0; attempt < 5; ++attempt)
    {
        const auto before = rawClockNow();
        const auto wall = wallClockNow();
        const auto after = rawClockNow();

        if (after - before < closest)
        {
            closest = after - before;
            best = wall - before - (after - before) / 2;
        }
    }

    return best;
}
