#include "RenderJob.h"

#include "Interruption.h"
#include "render/LtcEngine.h"
#include "timecode/SampleClock.h"
#include "wav/JobWavFormat.h"
#include "wav/WavFileWriter.h"
#include "wav/WavHeader.h"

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
            : juce::AudioFormatWriter (nullptr, "counting", job.sampleRate, (unsigned int) job.numChannels, (unsigned int) job.bitDepth),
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

    /** The WAV writer on the output's descriptor, its header written. A stream cannot go
        back to complete the header, so it gets the final one first, for the length the
        job will write.
    */
    std::unique_ptr<WavFileWriter> createWriter (const JobSettings& job, const OutputFile& output, juce::String& error)
    {
        WavFileWriter::Options options;
        options.format = JobWavFormat::of (job, juce::Time::getCurrentTime());

        if (output.isStream())
            options.knownLengthInSamples = (juce::uint64) RenderJob::countSamples (job);

        auto stream = std::make_unique<PosixOutputStream> (output.getDescriptor(), false);

        // A stream's reader may stall: a stop signal then ends the blocked write.
        if (output.isStream())
            stream->setStopCheck ([] { return Interruption::requestedSignal() != 0; });

        // The file's size is known exactly under exact timing: room set aside for it makes
        // the writing faster. A file system that cannot do it just writes as before.
        if (! output.isStream() && job.timing == JobSettings::Timing::exact)
            stream->preallocate (RenderJob::fileBytes (job));

        auto created = WavFileWriter::create (std::move (stream), std::move (options));
        error = created.error;
        return std::move (created.writer);
    }

    /** The system's reason when the writer has one, else what the engine said. */
    juce::String reasonFor (const WavFileWriter& writer, const juce::String& engineError)
    {
        return writer.hasFailed() ? writer.getFailureReason() : engineError;
    }
}

namespace RenderJob
{
    Outcome run (const JobSettings& job, const OutputFile& output,
                 const std::function<void (int labelsDone)>& onProgress)
    {
        using Status = LtcEngine::TickResult::Status;
        Outcome outcome;
        std::optional<Interruption::InterruptibleWrites> interruptible;

        if (output.isStream())
            interruptible.emplace();

        juce::String error;
        auto writer = createWriter (job, output, error);

        if (writer == nullptr)
        {
            outcome.error = error;
            return outcome;
        }

        LtcEngine engine;
        const auto started = engine.startJob (*writer, job);

        if (started.failed())
        {
            outcome.error = started.getErrorMessage();
            return outcome;
        }

        while (engine.isGenerating())
        {
            if (Interruption::requestedSignal() != 0)
            {
                outcome.labelsDone = engine.getFramesDone();
                engine.cancelJob();
                outcome.status = Outcome::Status::interrupted;
                return outcome;
            }

            const auto tick = engine.processTick();

            if (tick.status == Status::failed)
            {
                outcome.error = reasonFor (*writer, tick.error);
                return outcome;
            }

            if (tick.status == Status::completed)
                break;

            outcome.labelsDone = engine.getFramesDone();
            onProgress (outcome.labelsDone);
        }

        // The last of the audio and the final header: a failure here is a failed write too.
        if (! writer->finish())
        {
            outcome.error = reasonFor (*writer, "the file could not be completed");
            return outcome;
        }

        outcome.samplesWritten = (juce::int64) (writer->getDataBytesAccepted() / (juce::uint64) writer->getFormat().getBytesPerFrame());
        outcome.labelsDone = job.durationFrames;
        outcome.status = Outcome::Status::completed;
        onProgress (outcome.labelsDone);
        return outcome;
    }

    juce::int64 countSamples (const JobSettings& job)
    {
        if (job.timing == JobSettings::Timing::exact)
            return SampleClock::exactFrameStart (job.frameRate, job.sampleRate, job.countFramesWritten());

        juce::int64 samples = 0;
        LtcEngine engine;

        if (engine.startJob (std::make_unique<CountingWriter> (nullptr, job, samples), job).wasOk())
            while (engine.processTick().status == LtcEngine::TickResult::Status::running) {}

        return samples;
    }

    juce::int64 fileBytes (const JobSettings& job)
    {
        auto samples = SampleClock::exactFrameStart (job.frameRate, job.sampleRate, job.countFramesWritten());

        // The chunked rule sizes its last tick's frames from their labels: never more than a sample each.
        if (job.timing == JobSettings::Timing::chunked)
            samples += LtcEngine::framesPerTick;

        const auto dataBytes = samples * job.numChannels * (job.bitDepth / 8);
        const auto headerBytes = (juce::int64) WavHeader::getSize (JobWavFormat::of (job, juce::Time::getCurrentTime()));
        return headerBytes + dataBytes + (dataBytes % 2);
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
