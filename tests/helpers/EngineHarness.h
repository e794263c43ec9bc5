#pragma once

#include "render/LtcEngine.h"

#include <juce_audio_formats/juce_audio_formats.h>

/** What a CapturingWriter received: it outlives the writer, which the engine releases. */
struct Capture
{
    std::vector<int> frameLengths; // one entry per write call
    std::vector<int> samples;      // the first channel
    std::vector<std::vector<int>> channels;
    bool keepSamples = true;       // lengths alone are enough for some tests, and much cheaper
};

/** Records every block of integer samples the engine hands over. As every JUCE writer
    does, it takes a null channel pointer as the end of the list: that channel and the
    ones after it are silence.
*/
class CapturingWriter  : public juce::AudioFormatWriter
{
public:
    CapturingWriter (Capture& sinkToUse, int sampleRateToUse, int numChannelsToUse = 1)
        : juce::AudioFormatWriter (nullptr, "capture", sampleRateToUse, (unsigned int) numChannelsToUse, 32), sink (sinkToUse)
    {
        sink.channels.resize ((size_t) numChannelsToUse);
    }

    bool write (const int** data, int numSamples) override
    {
        sink.frameLengths.push_back (numSamples);

        if (! sink.keepSamples)
            return true;

        bool listEnded = false;

        for (size_t channel = 0; channel < sink.channels.size(); ++channel)
        {
            listEnded = listEnded || data[channel] == nullptr;
            auto& dest = sink.channels[channel];

            if (listEnded)
                dest.insert (dest.end(), (size_t) numSamples, 0);
            else
                dest.insert (dest.end(), data[channel], data[channel] + numSamples);
        }

        sink.samples.insert (sink.samples.end(), sink.channels[0].end() - numSamples, sink.channels[0].end());
        return true;
    }

    bool flush() override   { return true; }

private:
    Capture& sink;
};

/** A mono WAV writer into memory, as the app writes files. */
inline std::unique_ptr<juce::AudioFormatWriter> makeMemoryWavWriter (juce::MemoryBlock& block, int sampleRate, int bitDepth)
{
    juce::WavAudioFormat format;
    return std::unique_ptr<juce::AudioFormatWriter> (format.createWriterFor (new juce::MemoryOutputStream (block, false),
                                                                              sampleRate, 1, bitDepth, {}, 0));
}

/** Settings for a job of `durationFrames` labels from `startFrame` on. */
inline JobSettings jobOf (const FrameRate& rate, int sampleRate, int startFrame, int durationFrames, int bitDepth = 16)
{
    JobSettings settings;
    settings.frameRate = rate;
    settings.sampleRate = sampleRate;
    settings.bitDepth = bitDepth;
    settings.startFrame = startFrame;
    settings.durationFrames = durationFrames;
    return settings;
}

/** Runs ticks until the job ends; returns what each tick reported. */
inline std::vector<LtcEngine::TickResult> runJobToEnd (LtcEngine& engine)
{
    std::vector<LtcEngine::TickResult> ticks;

    while (engine.isGenerating())
        ticks.push_back (engine.processTick());

    return ticks;
}

/** A whole job into a file through the engine's own file path: why it did not start,
    or the error of the tick that failed; ok when the file is complete.
*/
inline juce::Result writeJob (const juce::File& file, const JobSettings& settings)
{
    LtcEngine engine;
    const auto started = engine.startJob (file, settings);

    if (started.failed())
        return started;

    for (const auto& tick : runJobToEnd (engine))
        if (tick.status == LtcEngine::TickResult::Status::failed)
            return juce::Result::fail (tick.error);

    return juce::Result::ok();
}

/** Runs a whole job into a CapturingWriter; returns what it captured. */
inline Capture captureJob (LtcEngine& engine, const JobSettings& settings, bool keepSamples = true)
{
    Capture capture;
    capture.keepSamples = keepSamples;

    if (engine.startJob (std::make_unique<CapturingWriter> (capture, settings.sampleRate, settings.numChannels), settings).wasOk())
        runJobToEnd (engine);

    return capture;
}
