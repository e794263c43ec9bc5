#include "RenderJob.h"

namespace RenderJob
{
    void start (LtcEngine& engine, const CliSettings& settings)
    {
        const auto& file = settings.outputFile;
        const bool existedBefore = file.exists();
        const auto started = engine.startJob (file, settings.job);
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
            const auto tick = engine.processTick();

            if (tick.status == Status::failed)
                return juce::Result::fail (tick.error);

            onProgress (tick.status == Status::completed ? settings.job.durationFrames : engine.getFramesDone());
        }

        return juce::Result::ok();
    }

    Summary summarise (const CliSettings& settings)
    {
        Summary summary;
        summary.file = settings.outputFile;
        summary.labels = settings.job.durationFrames;
        summary.framesWritten = settings.job.countFramesWritten();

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
