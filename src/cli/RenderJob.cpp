#include "RenderJob.h"

namespace RenderJob
{
    void start (LtcEngine& engine, const CliSettings& settings)
    {
        const auto& file = settings.outputFile;
        const bool existedBefore = file.exists();
        const auto started = engine.startJob (file, settings.sampleRate, settings.bitDepth,
                                              settings.startFrame(), settings.durationFrames());
        if (started.wasOk())
            return;

        if (! existedBefore)
            file.deleteFile();

        CliArguments::failWithUsageError ("-o", started.getErrorMessage() + "; allowed: a file path that can be written");
    }

    juce::Result runToEnd (LtcEngine& engine, const CliSettings& settings,
                           const std::function<void (int labelsDone)>& onProgress)
    {
        using Status = LtcEngine::TickResult::Status;

        while (engine.isGenerating())
        {
            const auto tick = engine.processTick (settings.rate, settings.sampleRate);

            if (tick.status == Status::failed)
                return juce::Result::fail (tick.error);

            onProgress (tick.status == Status::completed ? settings.durationFrames() : engine.getFramesDone());
        }

        return juce::Result::ok();
    }

    int countFramesWritten (const FrameRateChoice& rate, int startFrame, int durationFrames)
    {
        int frames = 0;

        for (int n = startFrame; n < startFrame + durationFrames; ++n)
            if (! TimecodeMath::isDroppedLabel (TimecodeMath::frameIndexToLabel (n, rate.fps), rate.dropFrame))
                ++frames;

        return frames;
    }

    Summary summarise (const CliSettings& settings)
    {
        Summary summary;
        summary.file = settings.outputFile;
        summary.labels = settings.durationFrames();
        summary.framesWritten = countFramesWritten (settings.rate, settings.startFrame(), settings.durationFrames());

        // The header the writer completed is the authority on how much audio there is.
        juce::WavAudioFormat format;

        if (std::unique_ptr<juce::AudioFormatReader> reader { format.createReaderFor (settings.outputFile.createInputStream().release(), true) })
        {
            summary.samples = reader->lengthInSamples;
            summary.seconds = (double) reader->lengthInSamples / reader->sampleRate;
        }

        return summary;
    }

    juce::String describe (const Summary& summary)
    {
        return "Wrote " + summary.file.getFullPathName().quoted()
             + ": " + juce::String (summary.labels) + " labels, "
             + juce::String (summary.framesWritten) + " frames written, "
             + juce::String (summary.samples) + " samples, "
             + juce::String (summary.seconds, 3) + " s";
    }
}
