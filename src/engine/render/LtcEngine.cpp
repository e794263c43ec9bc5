#include "render/LtcEngine.h"

#include "wav/BroadcastWave.h"
#include "timecode/SampleClock.h"
#include "timecode/SignalLevel.h"

#include <cmath>
#include <cstring>

namespace
{
    constexpr int cellsPerFrame = 160;
    constexpr double signalLevel = 0.8;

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
        for (int cell = 0; cell < cellsPerFrame; ++cell)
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
LtcEngine::LtcEngine()
{
    LtcFrameWord().toBits (ltcBits);
}

LtcEngine::~LtcEngine() = default;

//==============================================================================
void LtcEngine::encodeLtcFrame (int labelIndex, const Timecode& label) noexcept
{
    auto word = LtcFrameWord::forLabel (label, job.frameRate.isDropFrame());

    if (job.userBits.has_value())
    {
        job.userBits->applyTo (word);
    }
    else if (job.date.has_value())
    {
        dateOfLabel (labelIndex).toUserBits().applyTo (word);
        LtcDate::markAsDate (word, job.frameRate.baseRate);
    }

    word.toBits (ltcBits);
}

LtcDate LtcEngine::dateOfLabel (int labelIndex) const noexcept
{
    // The date given is the start label's; a label index counts on across midnight.
    const int labelsPerDay = 24 * 3600 * job.frameRate.baseRate;
    return job.date->plusDays (labelIndex / labelsPerDay - job.startFrame / labelsPerDay);
}

//==============================================================================
void LtcEngine::encodeBiphaseMark() noexcept
{
    // Every bit starts with a transition; a 1 has a second one in its middle.
    for (int k = 0; k < 80; ++k)
    {
        const int first = -outputLevel;
        halfBitCells[2 * k] = first;
        halfBitCells[2 * k + 1] = ltcBits[(size_t) k] == 1 ? -first : first;
        outputLevel = halfBitCells[2 * k + 1];
    }
}

int LtcEngine::computeFrameSamples (TickKind kind, int frameNumber) noexcept
{
    const int sampleRate = job.sampleRate;
    const double samplesPerFrame = (double) sampleRate / trueFrameRate;
    const double whole = std::floor (samplesPerFrame);
    const double fraction = samplesPerFrame - whole;

    if (job.timing == JobSettings::Timing::exact)
    {
        return SampleClock::exactFrameLength (job.frameRate, sampleRate, jobFramesRendered);
    }

    if (kind == TickKind::bulk)
    {
        // Spreads the fractional samples over the frames so the total never drifts.
        // Kept in exactly this form: its rounding decides which frames get the extra sample.
        const double c = (double) frameCounter;
        ++frameCounter;
        return (int) (1.0 - std::floor ((c - 1.0) * fraction - std::floor (c * fraction) + 1.0) + whole);
    }

    const double x = (double) (frameNumber * sampleRate) / trueFrameRate;
    return (int) (whole + std::round (x) - std::floor (x));
}

int LtcEngine::levelAsWriterInt (int cell) noexcept
{
    // The same float the per-sample rule produces, converted as JUCE's writer converts floats.
    const auto sample = (double) (float) ((double) cell * signalLevel);
    return juce::roundToInt (std::numeric_limits<int>::max() * sample);
}

const std::array<int, 161>& LtcEngine::cellRunStarts (int samplesInFrame)
{
    for (auto& table : runTables)
        if (table.samplesInFrame == samplesInFrame)
            return table.starts;

    auto& table = runTables[nextRunTable];
    nextRunTable = (nextRunTable + 1) % runTables.size();

    // Sample i belongs to cell trunc (i * cellStep); find the first sample of each cell
    // with that very expression, so the runs match the per-sample rule bit for bit.
    const double step = (double) cellsPerFrame / samplesInFrame;
    auto cellOf = [step] (int sample) { return (int) ((double) sample * step); };

    for (int cell = 0; cell < cellsPerFrame; ++cell)
    {
        int i = juce::jlimit (0, samplesInFrame, (int) std::ceil (cell / step));

        while (i > 0 && cellOf (i - 1) >= cell)
            --i;

        while (i < samplesInFrame && cellOf (i) < cell)
            ++i;

        table.starts[(size_t) cell] = i;
    }

    table.starts[cellsPerFrame] = samplesInFrame;
    table.samplesInFrame = samplesInFrame;
    return table.starts;
}

std::pair<int, int> LtcEngine::levelsAsSamples (const JobSettings& settings) noexcept
{
    if (settings.levelDbfs.has_value())
    {
        const int peak = SignalLevel::peakSample (*settings.levelDbfs, settings.bitDepth);
        return { peak, -peak };
    }

    // What the writer keeps of the app's levels: the top bits, rounded down.
    const int shift = 32 - settings.bitDepth;
    return { levelAsWriterInt (1) >> shift, levelAsWriterInt (-1) >> shift };
}

void LtcEngine::chooseLevels (const JobSettings& settings) noexcept
{
    if (settings.levelDbfs.has_value())
    {
        const int peak = SignalLevel::peakSample (*settings.levelDbfs, settings.bitDepth);
        highLevel = SignalLevel::asWriterInt (peak, settings.bitDepth);
        lowLevel = SignalLevel::asWriterInt (-peak, settings.bitDepth);
        return;
    }

    highLevel = levelAsWriterInt (1);
    lowLevel = levelAsWriterInt (-1);
}

void LtcEngine::fillFrameSamples (int* dest) noexcept
{
    fillCellRuns (dest, cellRunStarts (frameSamples).data(), halfBitCells, highLevel, lowLevel);
}

bool LtcEngine::renderLtcFrame (TickKind kind, juce::AudioFormatWriter& target)
{
    encodeBiphaseMark();

    frameSamples = computeFrameSamples (kind, currentTimecode.frames);
    cellStep = (double) cellsPerFrame / frameSamples;
    ++jobFramesRendered;

    // Room for the last cell's block to run past the frame's end.
    const auto bufferSamples = (size_t) (frameSamples + fillBlockSamples);

    if (sampleBuffer.size() < bufferSamples)
        sampleBuffer.resize (bufferSamples);

    fillFrameSamples (sampleBuffer.data());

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
    return target.write (channels.data(), frameSamples);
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

    juce::String prefix;

    if (rate.isNonDrop2997())          prefix = "/29.97nd-";
    else if (rate.isDropFrame())       prefix = "/29.97df-";
    else if (rate.isPullDown23976())   prefix = "/23.976-";
    else                          prefix = "/" + juce::String (rate.baseRate) + "fps-";

    return prefix + juce::String (settings.sampleRate) + "hz-"
         + describe (settings.startFrame) + "_" + describe (settings.durationFrames);
}

std::unique_ptr<WavFileWriter> LtcEngine::createWavWriter (const juce::File& file, int sampleRate, int bitDepth,
                                                           juce::String& error)
{
    WavFormat format;
    format.sampleRate = sampleRate;
    format.bitsPerSample = bitDepth;
    return createWavWriter (file, std::move (format), error);
}

WavFormat LtcEngine::wavFormatFor (const JobSettings& settings, juce::Time now)
{
    WavFormat format;
    format.sampleRate = settings.sampleRate;
    format.bitsPerSample = settings.bitDepth;
    format.channelLayout = WavFormat::layoutForChannels (settings.numChannels);

    if (settings.broadcastWave)
        format.extraChunks.push_back ({ "bext", BroadcastWave::buildBextBody (BroadcastWaveInfo::forJob (settings, now)) });

    return format;
}

std::unique_ptr<WavFileWriter> LtcEngine::createWavWriter (const juce::File& file, WavFormat format, juce::String& error)
{
    WavFileWriter::Options options;
    options.format = std::move (format);

    // Replaces an existing file; one it creates and cannot even write a header to is removed.
    auto created = WavFileWriter::createForFile (file, std::move (options));

    if (created.writer == nullptr)
        error = "Could not write \"" + file.getFullPathName() + "\": " + created.error;

    return std::move (created.writer);
}

juce::Result LtcEngine::startJob (const juce::File& file, const JobSettings& settings)
{
    // Completes a file still held by an earlier job before the new one is opened,
    // which matters when the same file is chosen again.
    closeJob();

    if (const auto problem = settings.findProblem(); problem.isNotEmpty())
        return juce::Result::fail ("Could not write \"" + file.getFullPathName() + "\": " + problem);

    juce::String error;
    auto newWriter = createWavWriter (file, wavFormatFor (settings, juce::Time::getCurrentTime()), error);

    if (newWriter == nullptr)
        return juce::Result::fail (error);

    auto* newFileWriter = newWriter.get();
    beginJob (std::move (newWriter), settings);
    fileWriter = newFileWriter;
    jobFile = file;
    return juce::Result::ok();
}

juce::Result LtcEngine::startJob (std::unique_ptr<juce::AudioFormatWriter> newWriter, const JobSettings& settings)
{
    closeJob();

    if (newWriter == nullptr)
        return juce::Result::fail ("Could not write the timecode: no writer");

    if (const auto problem = settings.findProblem(); problem.isNotEmpty())
        return juce::Result::fail ("Could not write the timecode: " + problem);

    if ((int) newWriter->getNumChannels() != settings.numChannels)
        return juce::Result::fail ("Could not write the timecode: the writer has " + juce::String (newWriter->getNumChannels())
                                   + " channel(s), the job " + juce::String (settings.numChannels));

    beginJob (std::move (newWriter), settings);
    return juce::Result::ok();
}

void LtcEngine::beginJob (std::unique_ptr<juce::AudioFormatWriter> newWriter, const JobSettings& settings)
{
    writer = std::move (newWriter);
    job = settings;
    chooseLevels (settings);

    // A job's bytes depend on its settings alone: the level and the chunked rule's counter
    // start afresh, as on a new engine.
    outputLevel = -1;
    frameCounter = 0;
    jobFramesRendered = 0;
    framesDone = 0;
    generating = true;
}

void LtcEngine::closeJob()
{
    generating = false;
    writer.reset(); // writes the final header: the file is valid at once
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
    trueFrameRate = rate.getEffectiveRate();

    const auto kind = framesDone + framesPerTick < durationFrames ? TickKind::bulk : TickKind::last;
    const int firstIndex = startFrame + framesDone;
    const int endIndex = kind == TickKind::bulk ? firstIndex + framesPerTick
                                                : startFrame + durationFrames;

    if (kind == TickKind::last)
        generating = false;

    for (int n = firstIndex; n < endIndex; ++n)
    {
        currentFrame = n;
        currentTimecode = TimecodeMath::frameIndexToLabel (n, rate.baseRate);

        if (TimecodeMath::isDroppedLabel (currentTimecode, rate.isDropFrame()))
            continue;

        encodeLtcFrame (n, currentTimecode);

        if (! renderLtcFrame (kind, *writer))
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
