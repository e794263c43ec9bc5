#include "render/LtcEngine.h"

#include "render/JobFrameWord.h"
#include "timecode/SampleClock.h"
#include "timecode/SignalLevel.h"
#include "wav/JobWavFormat.h"

#include <cmath>
#include <cstring>

namespace
{
    // Samples are filled in fixed blocks of this many: a few vector stores, and no tail loop.
    constexpr int fillBlockSamples = 16;

    // On x86-64 with GCC a second build for AVX2, chosen at load time: half the stores.
   #if defined (__GNUC__) && ! defined (__clang__) && defined (__x86_64__)
    __attribute__ ((target_clones ("avx2", "default")))
   #endif
    void fillCellRuns (int* dest, const int* runStarts, const int* cells, int high, int low) noexcept
    {
        // One block of each level, copied with a fixed size: a few vector moves per block.
        int highBlock[fillBlockSamples], lowBlock[fillBlockSamples];
        std::fill_n (highBlock, fillBlockSamples, high);
        std::fill_n (lowBlock, fillBlockSamples, low);

        // Cells are filled in order, so the part of a block that runs past a cell's end is
        // overwritten by the next cell: no run needs a scalar tail or a length check. No
        // cell is empty (a frame has at least 333 samples for its 160 cells).
        for (int cell = 0; cell < BiphaseCells::cellsPerFrame; ++cell)
        {
            const int* level = cells[cell] > 0 ? highBlock : lowBlock;
            int* block = dest + runStarts[cell];
            int* const runEnd = dest + runStarts[cell + 1];

            do
            {
                std::memcpy (block, level, sizeof (highBlock));
                block += fillBlockSamples;
            }
            while (block < runEnd);
        }
    }
}

//==============================================================================
LtcEngine::LtcEngine() = default;
LtcEngine::~LtcEngine() = default;

//==============================================================================
int LtcEngine::computeFrameSamples (TickKind kind, int frameNumber) noexcept
{
    const int sampleRate = job.sampleRate;

    if (job.timing == JobSettings::Timing::exact)
    {
        const auto start = exactFrameStarts.current();
        return (int) (exactFrameStarts.next() - start);
    }

    const double trueFrameRate = job.frameRate.getEffectiveRate();
    const double samplesPerFrame = (double) sampleRate / trueFrameRate;
    const double whole = std::floor (samplesPerFrame);
    const double fraction = samplesPerFrame - whole;

    if (kind == TickKind::bulk)
    {
        // Spreads the fractional samples over the frames: frame c gets one more sample when
        // floor (c x fraction) passes a whole number. Kept in exactly this form, quirks and
        // all (the first frame gets the extra sample), to reproduce earlier files.
        const double c = (double) frameCounter;
        ++frameCounter;
        return (int) (1.0 - std::floor ((c - 1.0) * fraction - std::floor (c * fraction) + 1.0) + whole);
    }

    // The last tick sizes a frame from its label's frame number alone; kept to reproduce earlier files.
    const double x = (double) (frameNumber * sampleRate) / trueFrameRate;
    return (int) (whole + std::round (x) - std::floor (x));
}

bool LtcEngine::renderLtcFrame (TickKind kind, int frameNumber)
{
    const int frameSamples = computeFrameSamples (kind, frameNumber);

    return fileWriter != nullptr ? writeAsFileBytes (frameSamples)
                                 : writeAsSamples (frameSamples);
}

bool LtcEngine::writeAsFileBytes (int frameSamples)
{
    const auto frameBytes = (size_t) frameSamples * fileFormatRenderer.getBytesPerFrame();
    auto* dest = fileWriter->reserveBytes (frameBytes + PcmFrameRenderer::overrun);

    if (dest == nullptr)
        return false;

    fileFormatRenderer.render (ltcBits, outputLevel, frameSamples, dest);
    return fileWriter->commitBytes (frameBytes);
}

bool LtcEngine::writeAsSamples (int frameSamples)
{
    BiphaseCells::encode (ltcBits, outputLevel, halfBitCells);
    const auto& starts = runStarts.startsFor (frameSamples);

    // Room for the last cell's block to run past the frame's end.
    const auto bufferSamples = (size_t) (frameSamples + fillBlockSamples);

    if (sampleBuffer.size() < bufferSamples)
        sampleBuffer.resize (bufferSamples);

    fillCellRuns (sampleBuffer.data(), starts.data(), halfBitCells.data(), highLevel, lowLevel);

    // The writer's integer entry point: the same bytes as converting the floats, without
    // a float pass over every sample. The channel list ends after the timecode's channel:
    // a writer writes silence for the channels past the end of the list.
    std::array<const int*, JobSettings::maxChannels + 1> channels {};
    const auto ltcIndex = (size_t) (job.ltcChannel - 1);

    if (ltcIndex > 0 && silence.size() < (size_t) frameSamples)
        silence.resize ((size_t) frameSamples, 0);

    for (size_t channel = 0; channel < ltcIndex; ++channel)
        channels[channel] = silence.data();

    channels[ltcIndex] = sampleBuffer.data();
    return writer->write (channels.data(), frameSamples);
}

//==============================================================================
juce::String LtcEngine::defaultFileName (const JobSettings& settings)
{
    const auto& rate = settings.frameRate;

    auto describe = [fps = rate.baseRate] (int frameCount)
    {
        const int totalSeconds = frameCount / fps;

        return "h" + juce::String ((totalSeconds / 3600) % 24)
             + "-m" + juce::String ((totalSeconds / 60) % 60)
             + "-s" + juce::String (totalSeconds % 60)
             + "-f" + juce::String (frameCount % fps);
    };

    // "24fps-", "29.97df-": a whole rate says its unit.
    const auto prefix = "/" + rate.getShortName() + (rate.pullDown ? "-" : "fps-");

    return prefix + juce::String (settings.sampleRate) + "hz-"
         + describe (settings.startFrame) + "_" + describe (settings.durationFrames);
}

juce::Result LtcEngine::startJob (const juce::File& file, const JobSettings& settings)
{
    // Completes a file still held by an earlier job before the new one is opened,
    // which matters when the same file is chosen again.
    closeJob();

    if (const auto problem = settings.findProblem(); problem.isNotEmpty())
        return juce::Result::fail ("Could not write \"" + file.getFullPathName() + "\": " + problem);

    juce::String error;
    auto newWriter = WavFileWriter::openFile (file, JobWavFormat::of (settings, juce::Time::getCurrentTime()), error);

    if (newWriter == nullptr)
        return juce::Result::fail (error);

    ownedWriter = std::move (newWriter);
    beginJob (settings);
    jobFile = file;
    return juce::Result::ok();
}

juce::Result LtcEngine::startJob (std::unique_ptr<juce::AudioFormatWriter> newWriter, const JobSettings& settings)
{
    closeJob();

    if (newWriter == nullptr)
        return juce::Result::fail ("Could not write the timecode: no writer");

    if (const auto checked = checkJob (settings, newWriter->getNumChannels()); checked.failed())
        return checked;

    ownedWriter = std::move (newWriter);
    beginJob (settings);
    return juce::Result::ok();
}

juce::Result LtcEngine::startJob (WavFileWriter& borrowedWriter, const JobSettings& settings)
{
    closeJob();

    if (const auto checked = checkJob (settings, borrowedWriter.getNumChannels()); checked.failed())
        return checked;

    writer = &borrowedWriter;
    beginJob (settings);
    return juce::Result::ok();
}

juce::Result LtcEngine::checkJob (const JobSettings& settings, int writerChannels) const
{
    if (const auto problem = settings.findProblem(); problem.isNotEmpty())
        return juce::Result::fail ("Could not write the timecode: " + problem);

    if (writerChannels != settings.numChannels)
        return juce::Result::fail ("Could not write the timecode: the writer has " + juce::String (writerChannels)
                                   + " channel(s), the job " + juce::String (settings.numChannels));

    return juce::Result::ok();
}

void LtcEngine::beginJob (const JobSettings& settings)
{
    if (ownedWriter != nullptr)
        writer = ownedWriter.get();

    fileWriter = dynamic_cast<WavFileWriter*> (writer);
    job = settings;

    std::tie (highLevel, lowLevel) = SignalLevel::highAndLowWriterInts (settings.levelDbfs, settings.bitDepth);

    if (fileWriter != nullptr)
        fileFormatRenderer.prepare (settings.bitDepth, settings.numChannels, settings.ltcChannel, highLevel, lowLevel);

    // A job's bytes depend on its settings alone: the level and the chunked rule's counter
    // start afresh, as on a new engine.
    outputLevel = -1;
    frameCounter = 0;
    exactFrameStarts = SampleClock::ExactFrameStarts (settings.frameRate, settings.sampleRate, 0);
    framesDone = 0;
    generating = true;
}

void LtcEngine::closeJob()
{
    generating = false;
    ownedWriter.reset(); // writes the final header: the file is valid at once
    writer = nullptr;
    fileWriter = nullptr;
    jobFile = juce::File();
}

void LtcEngine::cancelJob()
{
    closeJob();
}

//==============================================================================
LtcEngine::TickResult LtcEngine::processTick()
{
    TickResult result;

    if (! generating)
        return result;

    // The job's own rate, fixed at its start: a control changed mid-job waits for the next job.
    const auto& rate = job.frameRate;
    const int startFrame = job.startFrame;
    const int durationFrames = job.durationFrames;

    const auto kind = framesDone + framesPerTick < durationFrames ? TickKind::bulk : TickKind::last;
    const int firstIndex = startFrame + framesDone;
    const int endIndex = kind == TickKind::bulk ? firstIndex + framesPerTick
                                                : startFrame + durationFrames;

    if (kind == TickKind::last)
        generating = false;

    for (int n = firstIndex; n < endIndex; ++n)
    {
        const auto label = TimecodeMath::frameIndexToLabel (n, rate.baseRate);

        if (TimecodeMath::isDroppedLabel (label, rate.isDropFrame()))
            continue;

        JobFrameWord::toBits (job, n, label, ltcBits);

        if (! renderLtcFrame (kind, label.frames))
            return failJob (describeWriteFailure());

        if (kind == TickKind::bulk)
        {
            const auto percent = (int) ((double) (n - startFrame) / durationFrames * 100.0);

            if (percent > result.percentShown)
                result.percentShown = juce::jmin (percent, 100);
        }
    }

    // Keeps the header current, so a crash or a kill leaves a valid file of every finished tick.
    if (! writer->flush())
        return failJob (describeWriteFailure());

    if (kind == TickKind::bulk)
    {
        framesDone += framesPerTick;
        result.status = TickResult::Status::running;
        return result;
    }

    closeJob();
    result.status = TickResult::Status::completed;
    return result;
}

juce::String LtcEngine::describeWriteFailure() const
{
    juce::String reason = "the write failed";

    if (fileWriter != nullptr && fileWriter->hasFailed())
        reason = fileWriter->getFailureReason();

    if (jobFile == juce::File())
        return "Could not write the timecode: " + reason;

    return "Could not write \"" + jobFile.getFullPathName() + "\": " + reason;
}

LtcEngine::TickResult LtcEngine::failJob (const juce::String& reason)
{
    // The writer has already cut its file back to whole frames under a valid header.
    closeJob();

    TickResult result;
    result.status = TickResult::Status::failed;
    result.error = reason;
    return result;
}
