/*
 * Exercises LtcEngine's file-generation jobs. A job starts with startJob on a file or a writer
 * plus JobSettings, advances one chunk per processTick until a tick reports completed or failed,
 * and can end early through cancelJob or another startJob. Results are checked by reading the WAV
 * header with inspectWav and decoding the LTC back into labels compared with expectedLabels. The
 * tests cover formats, progress, drop frame, the midnight wrap, restarts, write failures, full
 * disks, cancellation, a killed process and RF64 files beyond 4 GiB.
 */
#include <gtest/gtest.h>

#include "helpers/EngineHarness.h"
#include "helpers/FileSizeLimit.h"
#include "helpers/LtcDecoding.h"
#include "helpers/TempFolder.h"
#include "helpers/WavFileReading.h"

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
    using Status = LtcEngine::TickResult::Status;

    /** Runs a whole job on a file; returns what each tick reported. */
    std::vector<LtcEngine::TickResult> runFileJob (LtcEngine& engine, const juce::File& file, const FrameRate& rate,
                                                   int sampleRate, int bitDepth, int startFrame, int durationFrames)
    {
        // An empty vector means the job never started.
        if (engine.startJob (file, jobOf (rate, sampleRate, startFrame, durationFrames, bitDepth)).failed())
            return {};

        return runJobToEnd (engine);
    }

    // Turns each tick into the percentage it showed, with -1 for the completing tick, so a whole
    // run compares as one list.
    std::vector<int> percentages (const std::vector<LtcEngine::TickResult>& ticks)
    {
        std::vector<int> shown;

        for (const auto& tick : ticks)
            shown.push_back (tick.status == Status::completed ? -1 : tick.percentShown);

        return shown;
    }

    /** Into `block`, refusing every write that would make it longer than `limit` bytes,
        as a full disk does: bytes already there can still be rewritten.
    */
    class FailingStream  : public juce::MemoryOutputStream
    {
    public:
        // false makes the stream start from an empty block instead of appending to it; the block
        // itself stays with the caller.
        FailingStream (juce::MemoryBlock& block, size_t limitToUse) : juce::MemoryOutputStream (block, false), limit (limitToUse) {}

        bool write (const void* data, size_t numBytes) override
        {
            // The test uses the current position, not the block size, so a header rewritten after
            // seeking back still fits. With a limit of 200000, a 3840-byte write at position
            // 198000 is refused, because 201840 > 200000.
            if ((size_t) getPosition() + numBytes > limit)
                return false;

            return juce::MemoryOutputStream::write (data, numBytes);
        }

    private:
        size_t limit;
    };
}

//==============================================================================
TEST (GenerationJob, WritesAMonoPcmWavOfTheChosenFormatWithEveryLabel)
{
    TempFolder temp;
    struct Case { FrameRate rate; int sampleRate; int bitDepth; };
    // Covers 8, 16 and 24 bits, drop and non-drop rates, and uneven sample rates such as 10001 Hz,
    // where a frame does not hold a whole number of samples.
    const Case cases[] = {
        { FrameRate::fps24(), 44100, 8 },    { FrameRate::fps25(), 48000, 16 },
        { FrameRate::fps30(), 96000, 24 },   { FrameRate::fps2997Df(), 48000, 24 },
        { FrameRate::fps2997Nd(), 22050, 16 }, { FrameRate::fps23976(), 10001, 8 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate.getShortName() + " " + juce::String (c.sampleRate) + " Hz " + juce::String (c.bitDepth) + "-bit");
        const auto file = temp.file ("out.wav");
        LtcEngine engine;
        // Starting at 00:00:59:00 makes the 1800 frames cross at least one minute boundary.
        const int start = TimecodeMath::labelToFrameIndex ({ 0, 0, 59, 0 }, c.rate.baseRate);
        runFileJob (engine, file, c.rate, c.sampleRate, c.bitDepth, start, 1800);

        const auto info = inspectWav (file);
        ASSERT_TRUE (info.valid) << info.problem;
        EXPECT_EQ (info.riffId, "RIFF");
        EXPECT_EQ (info.formatTag, 1);
        EXPECT_EQ (info.channels, 1);
        EXPECT_EQ (info.sampleRate, c.sampleRate);
        EXPECT_EQ (info.bitsPerSample, c.bitDepth);
        // JUNK comes first and fmt and data follow, in that order.
        EXPECT_EQ (info.chunkIds, juce::StringArray ({ "JUNK", "fmt ", "data" })); // JUNK only reserves room for RF64
        // The data plus its pad byte, added when the data length is odd as RIFF requires, must
        // reach exactly the end of the file.
        EXPECT_EQ (info.dataOffset + info.dataBytes + (info.dataBytes & 1), info.fileSize);
        EXPECT_EQ (checkDecodes (file, c.rate, c.sampleRate, expectedLabels (c.rate, start, 1800)), "");
    }
}

TEST (GenerationJob, WritesOneChunkOfLabelsPerTickWithProgress)
{
    TempFolder temp;
    // -1 marks the last tick, which completes the job and shows no percentage.
    struct Case { FrameRate rate; int start; int duration; size_t ticks; std::vector<int> percentShown; };
    // A tick writes at most 1000 frames: 1000 frames take one tick, 1001 take two, 3001 take four
    // and 108000 take 108. No bulk tick shows 100, so even 1000 of 1001 frames shows 99.
    const Case cases[] = {
        { FrameRate::fps25(), 0, 1000, 1, { -1 } },
        { FrameRate::fps25(), 0, 1001, 2, { 99, -1 } },
        { FrameRate::fps25(), 900000, 1500, 2, { 66, -1 } },       // 10:00:00:00 for one minute
        { FrameRate::fps25(), 0, 3001, 4, { 33, 66, 99, -1 } },
        { FrameRate::fps25(), 0, 5000, 5, { 19, 39, 59, 79, -1 } },
        { FrameRate::fps30(), 0, 108000, 108, {} },                // one hour: 107 bulk ticks and a last one
    };

    for (const auto& c : cases)
    {
        LtcEngine engine;
        const auto ticks = runFileJob (engine, temp.file ("progress.wav"), c.rate, 48000, 8, c.start, c.duration);
        ASSERT_EQ (ticks.size(), c.ticks) << c.duration;
        EXPECT_EQ (ticks.back().status, Status::completed);

        // The hour-long case checks only the tick count.
        if (! c.percentShown.empty())
        {
            EXPECT_EQ (percentages (ticks), c.percentShown) << c.duration;
        }
    }
}

TEST (GenerationJob, DropFrameSkipsLabelsButCountsThemAgainstTheDuration)
{
    TempFolder temp;
    const auto rate = FrameRate::fps2997Df();
    // Frame index of 00:01:00:00 counted at base 30, which is 1800; in drop frame the labels
    // 00:01:00;00 and ;01 do not exist.
    const int minuteOne = TimecodeMath::labelToFrameIndex ({ 0, 1, 0, 0 }, 30);

    struct Case { const char* what; int start; int duration; };
    // For 'last tick all skipped', frames 800 to 1801 are used: the first tick takes 800 to 1799,
    // leaving 1800 and 1801, both dropped labels, for a final tick that writes nothing.
    const Case cases[] = {
        { "crossing minute boundaries", TimecodeMath::labelToFrameIndex ({ 0, 0, 58, 0 }, 30), 5000 },
        { "starting on a skipped label", minuteOne, 1500 },
        { "last tick all skipped", minuteOne - 1000, 1002 },
        { "ten minutes", 0, 18000 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto file = temp.file ("df.wav");
        LtcEngine engine;
        const auto ticks = runFileJob (engine, file, rate, 48000, 16, c.start, c.duration);
        ASSERT_EQ (ticks.back().status, Status::completed);

        const auto expected = expectedLabels (rate, c.start, c.duration);
        EXPECT_EQ (checkDecodes (file, rate, 48000, expected), "");
        ASSERT_TRUE (inspectWav (file).valid);
    }

    // Ten minutes hold 18000 label slots; nine of the ten minutes drop two labels each, so 18000 -
    // 18 = 17982.
    EXPECT_EQ (expectedLabels (rate, 0, 18000).size(), 17982u);
    // Starting on a dropped label, the first label written is the next one that exists,
    // 00:01:00;02.
    EXPECT_EQ (expectedLabels (rate, minuteOne, 3).front(), (Timecode { 0, 1, 0, 2 }));
}

TEST (GenerationJob, LabelsWrapPastMidnight)
{
    TempFolder temp;
    const auto file = temp.file ("midnight.wav");
    const auto rate = FrameRate::fps25();
    // 23:59:30:00 plus 1500 frames, 60 s at 25 fps: 750 frames reach 23:59:59:24, and the labels
    // then restart at 00:00:00:00.
    const int start = TimecodeMath::labelToFrameIndex ({ 23, 59, 30, 0 }, 25);

    LtcEngine engine;
    runFileJob (engine, file, rate, 48000, 16, start, 1500);
    // 1920 samples per frame at 25 fps and 48 kHz.
    const auto decoded = decodeLtc (readWavSamples (file), 1920.0);

    ASSERT_EQ (decoded.size(), 1500u);
    EXPECT_EQ (decoded[749].label, (Timecode { 23, 59, 59, 24 }));
    EXPECT_EQ (decoded[750].label, (Timecode { 0, 0, 0, 0 }));
    EXPECT_EQ (decoded.back().label, (Timecode { 0, 0, 29, 24 }));
}

TEST (GenerationJob, ASecondJobStartsAfreshAndDropsTheEarlierFlag)
{
    // A drop-frame job cancelled midway, then a non-drop job in the same engine: the
    // second job carries no drop-frame flag, and its bytes are those of a fresh engine.
    const auto settings = jobOf (FrameRate::fps30(), 48000, 0, 1200);

    for (const auto timing : { JobSettings::Timing::exact, JobSettings::Timing::chunked })
    {
        auto job = settings;
        job.timing = timing;
        // The earlier job differs in every setting (drop frame, 44100 Hz, start 17), so any state
        // it left behind would change the second job's bytes.
        auto earlier = jobOf (FrameRate::fps2997Df(), 44100, 17, 1500);
        earlier.timing = timing;

        LtcEngine engine;
        Capture first;
        // One tick and then a cancel leave the earlier job partly written into memory before the
        // engine is reused.
        ASSERT_TRUE (engine.startJob (std::make_unique<CapturingWriter> (first, 44100), earlier).wasOk());
        engine.processTick();
        engine.cancelJob();

        juce::MemoryBlock wav, fresh;
        ASSERT_TRUE (engine.startJob (makeMemoryWavWriter (wav, 48000, 16), job).wasOk());
        runJobToEnd (engine);

        LtcEngine freshEngine;
        ASSERT_TRUE (freshEngine.startJob (makeMemoryWavWriter (fresh, 48000, 16), job).wasOk());
        runJobToEnd (freshEngine);

        // The reused engine's bytes must equal a new engine's bytes, which rules out any
        // carried-over state.
        EXPECT_EQ (wav, fresh);
        // 1600 samples per frame at 30 fps and 48 kHz, and every label must decode in order.
        EXPECT_EQ (describeMismatch (decodeLtc (readWavSamples (wav), 1600.0), expectedLabels (FrameRate::fps30(), 0, 1200), false), "");
    }
}

TEST (GenerationJob, ReplacesAnExistingFileWithAFreshWav)
{
    TempFolder temp;
    const auto file = temp.file ("existing.wav");
    // 5 MB of zeros, far more than the new file, so any leftover tail would show in the file size.
    juce::MemoryBlock garbage (5'000'000, true);
    ASSERT_TRUE (file.replaceWithData (garbage.getData(), garbage.getSize()));

    LtcEngine engine;
    runFileJob (engine, file, FrameRate::fps25(), 48000, 16, 0, 25);

    const auto info = inspectWav (file);
    ASSERT_TRUE (info.valid) << info.problem;
    // 25 frames x 1920 samples x 2 bytes = 96000 bytes of 16-bit audio.
    EXPECT_EQ (info.dataBytes, 25 * 1920 * 2);
    // The file ends exactly after the data, so the old content was truncated rather than
    // overwritten in place.
    EXPECT_EQ (info.fileSize, info.dataOffset + info.dataBytes);
}

//==============================================================================
TEST (GenerationJobFailures, AFileThatCannotBeOpenedStartsNoJob)
{
    TempFolder temp;
    // A folder, a path whose parent does not exist, and a path under /proc where no new file can
    // be created.
    const juce::File cases[] = {
        temp.folder,                                            // a folder
        temp.file ("missing/parent/out.wav"),                   // no such parent
        juce::File ("/proc/lintoro-cannot-write-here.wav"),     // refused even to root
    };

    for (const auto& file : cases)
    {
        LtcEngine engine;
        const auto result = engine.startJob (file, jobOf (FrameRate::fps25(), 48000, 0, 100));
        EXPECT_TRUE (result.failed()) << file.getFullPathName();
        // The error message must name the path that failed.
        EXPECT_TRUE (result.getErrorMessage().contains (file.getFullPathName())) << result.getErrorMessage();
        EXPECT_FALSE (engine.isGenerating());
    }
}

TEST (GenerationJobFailures, RestartingOnAFileThatCannotBeOpenedLeavesTheEngineIdle)
{
    TempFolder temp;
    const auto first = temp.file ("first.wav");
    LtcEngine engine;
    // 5000 frames keep the first job running after its first tick.
    ASSERT_TRUE (engine.startJob (first, jobOf (FrameRate::fps25(), 48000, 0, 5000)).wasOk());
    ASSERT_EQ (engine.processTick().status, Status::running);

    // A failed start still ends the job that was running and leaves the engine idle.
    EXPECT_TRUE (engine.startJob (temp.file ("missing/out.wav"), jobOf (FrameRate::fps25(), 48000, 0, 100)).failed());
    EXPECT_FALSE (engine.isGenerating());
    EXPECT_EQ (engine.processTick().status, Status::idle);

    // The interrupted job's file was completed with the tick it had written.
    const auto info = inspectWav (first);
    ASSERT_TRUE (info.valid) << info.problem;
    // One tick's worth: 1000 frames x 1920 samples x 2 bytes.
    EXPECT_EQ (info.dataBytes, 1000 * 1920 * 2);

    // Neither a missing writer nor settings that cannot make a job start anything.
    EXPECT_TRUE (engine.startJob (std::unique_ptr<juce::AudioFormatWriter>(), jobOf (FrameRate::fps25(), 48000, 0, 10)).failed());
    Capture capture;
    // Zero duration, a negative start, 10000 Hz, 12-bit depth and two rate descriptions are each
    // refused at start.
    const JobSettings impossible[] = {
        jobOf (FrameRate::fps25(), 48000, 0, 0),
        jobOf (FrameRate::fps25(), 48000, -5, 10),
        jobOf (FrameRate::fps25(), 10000, 0, 10),
        jobOf (FrameRate::fps25(), 48000, 0, 10, 12),
        jobOf ({ 25, true, false }, 48000, 0, 10),
        jobOf ({ 24, false, true }, 48000, 0, 10),
    };

    for (const auto& settings : impossible)
    {
        EXPECT_TRUE (engine.startJob (std::make_unique<CapturingWriter> (capture, 48000), settings).failed());
        EXPECT_EQ (engine.processTick().status, Status::idle);
    }

    // None of the refused starts wrote a single sample.
    EXPECT_TRUE (capture.samples.empty());
}

TEST (GenerationJobFailures, AWriteFailureStopsTheJobAndKeepsAValidHeader)
{
    TempFolder temp;
    juce::MemoryBlock wav;
    // 200000 bytes is less than one tick: 1000 frames of 16-bit audio at 48 kHz take 3,840,000
    // bytes, so the first tick fails.
    constexpr size_t limit = 200'000;

    {
        juce::WavAudioFormat format;
        // The writer takes ownership of the FailingStream and writes the WAV into `wav` through
        // it.
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (new FailingStream (wav, limit), 48000, 1, 16, {}, 0));

        LtcEngine engine;
        ASSERT_TRUE (engine.startJob (std::move (writer), jobOf (FrameRate::fps25(), 48000, 0, 5000)).wasOk());
        const auto result = engine.processTick();

        EXPECT_EQ (result.status, Status::failed);
        EXPECT_TRUE (result.error.isNotEmpty());
        EXPECT_FALSE (engine.isGenerating());
    }

    // The writer is gone: its header states exactly the whole samples the stream took.
    const auto file = temp.file ("failed.wav");
    ASSERT_TRUE (file.replaceWithData (wav.getData(), wav.getSize()));
    const auto info = inspectWav (file);
    ASSERT_TRUE (info.valid) << info.problem;
    EXPECT_LE (wav.getSize(), limit);
    EXPECT_GT (info.dataBytes, 0);
    // An even byte count means no half of a 16-bit sample was kept.
    EXPECT_EQ (info.dataBytes % 2, 0);
    EXPECT_EQ (info.dataOffset + info.dataBytes, info.fileSize);
    EXPECT_EQ (readWavSamples (wav).size(), (size_t) info.numSamples());
}

TEST (GenerationJobFailures, ADiskFullDuringAJobEndsWithAValidFileOfWholeFramesAndTheReason)
{
    // A file size limit fails writes as a full disk does (EFBIG instead of ENOSPC).
    TempFolder temp;
    // The header size this test relies on, so a limit of header + room leaves exactly `room` bytes
    // for audio.
    constexpr juce::int64 header = 104;

    // At 25 fps, 48000 Hz gives frames of 1920 samples and 48025 Hz frames of 1921: with
    // 8 and 24 bits those are odd byte counts, so a frame can end where no pad byte fits.
    // The disk is full either exactly after frame 5 or halfway into frame 1235 (second
    // tick); a frame of odd length ending on the limit cannot keep its pad byte and goes.
    struct Case { int bits; int sampleRate; int fullAfterFrames; bool halfAFrameMore; int framesKept; };
    // For example, 8-bit at 48025 Hz gives 1921-byte frames and a room of 5 x 1921 = 9605; frame 5
    // would end on the limit with no space for its pad byte, so 4 frames stay. At 16 bits the
    // frame is 3842 bytes, an even count, so all 5 stay.
    const Case cases[] = {
        { 8,  48000, 5, false, 5 },     { 8,  48025, 5, false, 4 },     { 8,  48025, 1234, true, 1234 },
        { 16, 48000, 5, false, 5 },     { 16, 48025, 5, false, 5 },     { 16, 48000, 1234, true, 1234 },
        { 24, 48000, 1234, true, 1234 }, { 24, 48025, 5, false, 4 },    { 24, 48025, 1234, true, 1234 },
    };

    for (const auto& c : cases)
    {
        // Integer division: 48025 / 25 = 1921 samples per frame.
        const auto frameBytes = (juce::int64) (c.sampleRate / 25) * (c.bits / 8);
        const auto room = c.fullAfterFrames * frameBytes + (c.halfAFrameMore ? frameBytes / 2 : 0);
        SCOPED_TRACE (juce::String (c.bits) + "-bit at " + juce::String (c.sampleRate) + " Hz, room for "
                      + juce::String (room) + " bytes of audio");
        const auto file = temp.file ("full.wav");

        // The lambda's result is the last tick's error, or 'no job' when the job never started.
        const auto message = runWithFileSizeLimit (header + room, [&]
        {
            LtcEngine engine;
            const auto ticks = runFileJob (engine, file, FrameRate::fps25(), c.sampleRate, c.bits, 0, 5000);
            return ticks.empty() ? juce::String ("no job") : ticks.back().error;
        });

        // The message names the file and gives the system's text for EFBIG.
        EXPECT_EQ (message, "Could not write \"" + file.getFullPathName() + "\": File too large");

        const auto info = inspectWav (file);
        ASSERT_TRUE (info.valid) << info.problem;
        EXPECT_EQ (info.dataBytes, c.framesKept * frameBytes);
        // A pad byte follows the data only when its length is odd, and no partial frame is kept.
        EXPECT_EQ (info.fileSize, info.dataOffset + info.dataBytes + (info.dataBytes & 1));

        // Samples per frame as a double, 1920 or 1921.
        const auto decoded = decodeLtc (readWavSamples (file), c.sampleRate / 25.0);
        EXPECT_EQ (describeMismatch (decoded, expectedLabels (FrameRate::fps25(), 0, c.framesKept), false), "");
    }
}

TEST (GenerationJobFailures, AFullDiskAtTheStartStartsNoJobAndLeavesNoFile)
{
    TempFolder temp;
    const auto file = temp.file ("full.wav");

    // 50 bytes is below the 104-byte header, so even the header cannot be written.
    const auto message = runWithFileSizeLimit (50, [&]
    {
        LtcEngine engine;
        const auto started = engine.startJob (file, jobOf (FrameRate::fps25(), 48000, 0, 100, 24));
        return started.failed() && ! engine.isGenerating() ? started.getErrorMessage() : juce::String ("started");
    });

    EXPECT_EQ (message, "Could not write \"" + file.getFullPathName() + "\": File too large");
    // The failed start leaves no partial file behind.
    EXPECT_FALSE (file.exists());
}

TEST (GenerationJobFailures, CancelLeavesAValidFileAtOnce)
{
    TempFolder temp;
    const auto file = temp.file ("cancelled.wav");
    LtcEngine engine;
    // Of 10000 frames, two ticks (2000 frames) are written before the cancel.
    ASSERT_TRUE (engine.startJob (file, jobOf (FrameRate::fps25(), 48000, 0, 10000)).wasOk());
    engine.processTick();
    engine.processTick();
    engine.cancelJob();

    const auto info = inspectWav (file);
    ASSERT_TRUE (info.valid) << info.problem;
    // 2000 frames x 1920 x 2 bytes, and the header is valid right after cancelJob with no further
    // tick.
    EXPECT_EQ (info.dataBytes, 2000 * 1920 * 2);
    EXPECT_EQ (checkDecodes (file, FrameRate::fps25(), 48000, expectedLabels (FrameRate::fps25(), 0, 2000)), "");

    // A new job starts fresh at its start label.
    runFileJob (engine, file, FrameRate::fps25(), 48000, 16, 0, 1200);
    EXPECT_EQ (checkDecodes (file, FrameRate::fps25(), 48000, expectedLabels (FrameRate::fps25(), 0, 1200)), "");
}

TEST (GenerationJobFailures, AKilledProcessLeavesAValidFileOfEveryFinishedTick)
{
    TempFolder temp;
    const auto file = temp.file ("killed.wav");
    int ticksDone[2];
    // The pipe carries one byte per finished tick from the job process to the test.
    ASSERT_EQ (::pipe (ticksDone), 0);
    const auto pid = ::fork();
    ASSERT_GE (pid, 0);

    if (pid == 0)
    {
        ::close (ticksDone[0]);
        LtcEngine engine;
        // A job of 1,000,000 frames is still running when the test kills it.
        engine.startJob (file, jobOf (FrameRate::fps25(), 48000, 0, 1'000'000));

        // The loop has no exit of its own; SIGKILL ends the child.
        for (char tick = 0;; ++tick)
        {
            engine.processTick();
            // The byte's value is unused: only its arrival counts.
            [[maybe_unused]] auto written = ::write (ticksDone[1], &tick, 1);
        }
    }

    // Only the child writes: a child that dies early then ends the read with end-of-file
    // instead of leaving the test waiting.
    ::close (ticksDone[1]);
    char tick = 0;
    int ticksSeen = 0;

    // The test waits for three finished ticks before the kill; more may finish before SIGKILL
    // lands, hence the lower bound below.
    while (ticksSeen < 3 && ::read (ticksDone[0], &tick, 1) == 1)
        ++ticksSeen;

    ::kill (pid, SIGKILL);
    ::waitpid (pid, nullptr, 0);
    ::close (ticksDone[0]);
    ASSERT_EQ (ticksSeen, 3) << "the job process ended before three ticks";

    const auto info = inspectWav (file);
    ASSERT_TRUE (info.valid) << info.problem;
    // SIGKILL allows no clean-up, so whatever header the file has was written during the ticks;
    // three ticks are 3 x 3,840,000 bytes.
    EXPECT_GE (info.dataBytes, 3 * 1000 * 1920 * 2);
    EXPECT_EQ (info.dataBytes % (1000 * 1920 * 2), 0) << "every finished tick, nothing half-written";

    // Frames kept, at 3840 bytes per 16-bit frame.
    const auto frames = (int) (info.dataBytes / (1920 * 2));
    const auto decoded = decodeLtc (readWavSamples (file), 1920.0);
    EXPECT_EQ (describeMismatch (decoded, expectedLabels (FrameRate::fps25(), 0, frames), false), "");
}

//==============================================================================
TEST (GenerationJobLarge, BeyondFourGigabytesTheFileBecomesRF64AndStaysReadable)
{
    // Writes about 4.3 GB: run it with LINTORO_LARGE_TESTS=1.
    if (juce::SystemStats::getEnvironmentVariable ("LINTORO_LARGE_TESTS", {}).isEmpty())
        GTEST_SKIP() << "set LINTORO_LARGE_TESTS=1 to write a file beyond 4 GiB";

    TempFolder temp;
    const auto file = temp.file ("large.wav");
    const auto rate = FrameRate::fps30();
    // 1440 s x 999999 Hz x 3 bytes is about 4.32 x 10^9 bytes of data, past 2^32 = 4,294,967,296.
    const int sampleRate = 999999;
    const int durationFrames = 24 * 60 * 30; // 24 minutes: 1440 s x 999999 Hz x 3 bytes

    LtcEngine engine;
    const auto ticks = runFileJob (engine, file, rate, sampleRate, 24, 0, durationFrames);
    ASSERT_EQ (ticks.back().status, Status::completed);

    const auto info = inspectWav (file);
    ASSERT_TRUE (info.valid) << info.problem;
    EXPECT_EQ (info.riffId, "RF64");
    // 0x100000000 is 4 GiB, more than a 32-bit RIFF size field can state.
    EXPECT_GT (info.dataBytes, (juce::int64) 0x100000000LL);
    EXPECT_EQ (info.dataOffset + info.dataBytes + (info.dataBytes & 1), info.fileSize);

    // JUCE's reader agrees on the length, and the last frames still decode.
    juce::WavAudioFormat format;
    // release hands the stream to the reader; the true argument has the stream deleted even if
    // opening fails.
    std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (file.createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->lengthInSamples, info.numSamples());

    const int tailFrames = 60;
    // About 33333.3 samples per frame at 30 fps, so the 60-frame tail is about 2 million samples.
    const auto samplesPerFrame = sampleRate / rate.getEffectiveRate();
    const auto tailLength = (int) (tailFrames * samplesPerFrame);
    juce::AudioBuffer<float> tail (1, tailLength);
    // Reads the last tailLength samples, ending exactly at the end of the file.
    reader->read (&tail, 0, tailLength, reader->lengthInSamples - tailLength, true, false);
    const auto decoded = decodeLtc ({ tail.getReadPointer (0), tail.getReadPointer (0) + tailLength }, samplesPerFrame);

    ASSERT_FALSE (decoded.empty());
    // Frame 43199 at base 30 is 00:23:59:29, the last label of the 24 minutes.
    EXPECT_EQ (decoded.back().label, TimecodeMath::frameIndexToLabel (durationFrames - 1, 30));
}
