#include "RenderJob.h"

#include "Interruption.h"
#include "LtcEngine.h"

namespace
{
    /** Hands every frame on to a writer the job does not own (or to none), adding
        the samples it took to a count kept outside. The engine drops its writer when
        a job ends; the real one and the count stay with the caller, so the file's
        completion, its failure reason and its length can still be read.
    */
    class CountingWriter  : public juce::AudioFormatWriter
    {
    public:
        CountingWriter (juce::AudioFormatWriter* targetToUse, const JobSettings& job, juce::int64& countToAddTo)
            : juce::AudioFormatWriter (nullptr, "counting", job.sampleRate, 1, (unsigned int) job.bitDepth),
              target (targetToUse), count (countToAddTo)
        {
        }

        bool write (const int** samples, int numSamples) override
        {
            if (target != nullptr && ! target->write (samples, numSamples))
                return false;

            count += numSamples;
            return true;
        }

        bool flush() override   { return target == nullptr || target->flush(); }

    private:
        juce::AudioFormatWriter* const target;
        juce::int64& count;
    };

    /** The WAV writer on the output's descriptor. */
    std::unique_ptr<juce::AudioFormatWriter> createWriter (const JobSettings& job, const OutputFile& output,
                                                           juce::String& error)
    {
        const juce::File openDescriptor ("/proc/self/fd/" + juce::String (output.getDescriptor()));
        return LtcEngine::createWavWriter (openDescriptor, job.sampleRate, job.bitDepth, error);
    }
}

namespace RenderJob
{
    Outcome run (const JobSettings& job, const OutputFile& output,
                 const std::function<void (int labelsDone)>& onProgress)
    {
        using Status = LtcEngine::TickResult::Status;
        Outcome outcome;

        juce::String error;
        auto writer = createWriter (job, output, error);

        if (writer == nullptr)
        {
            outcome.error = error;
            return outcome;
        }

        LtcEngine engine;
        const auto started = engine.startJob (std::make_unique<CountingWriter> (writer.get(), job, outcome.samplesWritten), job);

        if (started.failed())
        {
            outcome.error = started.getErrorMessage();
            return outcome;
        }

        while (engine.isGenerating())
        {
            if (const auto signalNumber = Interruption::requestedSignal())
            {
                outcome.labelsDone = engine.getFramesDone();
                engine.cancelJob();
                outcome.status = Outcome::Status::interrupted;
                outcome.signalNumber = signalNumber;
                return outcome;
            }

            const auto tick = engine.processTick();

            if (tick.status == Status::failed)
            {
                outcome.error = tick.error;
                return outcome;
            }

            if (tick.status == Status::completed)
                break;

            outcome.labelsDone = engine.getFramesDone();
            onProgress (outcome.labelsDone);
        }

        writer.reset();
        outcome.labelsDone = job.durationFrames;
        outcome.status = Outcome::Status::completed;
        onProgress (outcome.labelsDone);
        return outcome;
    }

    juce::int64 countSamples (const JobSettings& job)
    {
        juce::int64 samples = 0;
        LtcEngine engine;

        if (engine.startJob (std::make_unique<CountingWriter> (nullptr, job, samples), job).wasOk())
            while (engine.processTick().status == LtcEngine::TickResult::Status::running) {}

        return samples;
    }

    juce::String describe (const juce::String& outputName, const JobSettings& job, juce::int64 samplesWritten)
    {
        return "Wrote " + outputName
             + ": " + juce::String (job.durationFrames) + " labels, "
             + juce::String (job.countFramesWritten()) + " frames written, "
             + juce::String (samplesWritten) + " samples, "
             + juce::String ((double) samplesWritten / job.sampleRate, 3) + " s";
    }
}
