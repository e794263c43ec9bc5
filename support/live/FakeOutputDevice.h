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

/** Clocks the test moves itself: the player reads the host time the test hands it, and a
    time of day a fixed distance from it, so a run gives the same samples every time.
*/
class MadeUpClock  : public LiveTimeSource
{
public:
    juce::int64 monotonicNs() const noexcept override   { return now; }
    juce::int64 wallNs() const noexcept override        { return now + wallMinusMonotonic; }

    juce::int64 now = 1000 * 1000000000LL;

    // 2024-06-01 11:59:58.123456789 UTC less the monotonic start.
    juce::int64 wallMinusMonotonic = 1717243198123456789LL - 1000 * 1000000000LL;
};
