/*
 * Drives the stamp command end to end against real media files. Each test builds recordings whose
 * LTC starts mid-frame, using ffmpeg and sox child processes, then runs the tool through runCli or
 * CliProcess. Results are read back with ffprobe timecodes, ffmpeg packet hashes and WAV chunk
 * reads. makeRecording has to run before any stamp, since it both creates the source file and
 * returns the label its first sample carries, which the checks compare against. The tests cover
 * out-dir, in-place and dry-run modes, skipped inputs and their reasons, interrupted or failing
 * writes, folder runs and usage errors, each judged by the exit code and the tool's stdout and
 * stderr.
 */
#include <gtest/gtest.h>

#include "helpers/CliRunner.h"
#include "helpers/LtcEncoding.h"
#include "helpers/TempFolder.h"
#include "helpers/WavFileReading.h"
#include "timecode/SampleClock.h"

#include <csignal>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{
    // Every generated WAV and every sample count below uses 48 kHz; at 25 fps a frame is therefore
    // 48000 / 25 = 1920 samples.
    constexpr double sampleRate = 48000.0;

    // Result of one external tool run; exitCode stays -1 when the program could not be started at
    // all.
    struct ProgramRun
    {
        int exitCode = -1;
        juce::String output;
    };

    // Runs an external tool such as ffmpeg, ffprobe or sox, collecting stdout and stderr together
    // into one string.
    ProgramRun runProgram (const juce::StringArray& command)
    {
        juce::ChildProcess child;

        // On a failed start the message names the missing program and the script that installs it,
        // so a failing test explains itself.
        if (! child.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
            return { -1, command[0] + " did not start (scripts/install-deps.sh --test installs ffmpeg and sox)" };

        // All output is read before waiting, so a child writing a lot cannot stall on a full pipe;
        // the wait then allows it up to 60 seconds to exit.
        const auto output = child.readAllProcessOutput();
        child.waitForProcessToFinish (60000);
        return { (int) child.getExitCode(), output };
    }

    /** Every picture and sound packet's hash, stream by stream. */
    juce::String packetHashes (const juce::File& file)
    {
        // '0:v?' maps video only when present, so a WAV still hashes its audio. '-c copy' hashes
        // packets as stored, so equal output before and after means no picture or sound packet
        // changed.
        return runProgram ({ "ffmpeg", "-v", "error", "-i", file.getFullPathName(), "-map", "0:v?", "-map", "0:a",
                          "-c", "copy", "-f", "streamhash", "-hash", "sha256", "-" }).output;
    }

    /** The timecodes ffprobe finds: a format tag (MXF), a stream's (a MOV's tmcd), or a WAV's time_reference. */
    juce::String timecodeOf (const juce::File& file)
    {
        // Asks for the format timecode tag, the WAV time_reference and any stream timecode tag at
        // once, printing values only, one per line; each kind of file fills just the fields it
        // has.
        auto lines = juce::StringArray::fromLines (runProgram ({ "ffprobe", "-v", "error", "-show_entries",
                                                              "format_tags=timecode,time_reference:stream_tags=timecode",
                                                              "-of", "default=noprint_wrappers=1:nokey=1",
                                                              file.getFullPathName() }).output.trim());
        lines.removeEmptyStrings();
        // A timecode present in both the format and a stream would appear twice; dropping repeats
        // leaves one value to compare, while differing values stay joined by '|' and fail visibly.
        lines.removeDuplicates (false);
        return lines.joinIntoString ("|");
    }

    // Deterministic filler for channel 1: uniform noise through a one-pole low-pass, seeded with
    // 42 so every run builds the same file. Each step adds at most 0.025, so the signal stays
    // below 0.025 / (1 - 0.9) = 0.25.
    std::vector<float> pinkNoise (size_t count)
    {
        juce::Random random (42);
        std::vector<float> noise (count);
        float state = 0.0f;

        for (auto& x : noise)
            x = state = 0.9f * state + 0.05f * (random.nextFloat() - 0.5f);

        return noise;
    }

    /** LTC from `first` at `rate`, its first `skip` samples cut away, on channel 2 beside noise. */
    std::vector<std::vector<float>> ltcOnChannel2 (const FrameRate& rate, const Timecode& first, int frames, int skip)
    {
        // labelsFrom gives `frames` consecutive labels from `first`; encodeWithLibltc turns them
        // into one LTC sample stream at 48 kHz.
        auto ltc = encodeWithLibltc (labelsFrom (first, rate, frames), rate, sampleRate);
        // Cutting samples from the front makes sample 0 fall inside a frame rather than on a frame
        // boundary; skip must not exceed the stream's length.
        ltc.erase (ltc.begin(), ltc.begin() + skip);
        // Channel 1 is noise of the same length, so the LTC is not on the first channel and the
        // tool has to look past it.
        return { pinkNoise (ltc.size()), ltc };
    }

    // lavfi test picture at 96x64; each recording appends its own picture rate, such as
    // 24000/1001.
    const juce::String picture ("testsrc=size=96x64:rate=");

    // One kind of source file: its name, the LTC rate, the picture rate as ffmpeg takes it, and
    // the muxing options.
    struct Recording
    {
        const char* name;
        FrameRate rate;
        juce::String videoRate;
        juce::StringArray mux;      // ffmpeg's options after the two inputs; empty for the WAV itself
    };

    // Four containers. The first is a bare 25 fps WAV. The second is a 23.976 MOV that already
    // carries a 10:00:00:00 timecode. The third is an MP4 with AAC audio and no timecode. The last
    // is a 29.97 drop-frame MXF whose stereo audio is split by channelsplit into two mono tracks,
    // so the LTC sits on a track of its own.
    const Recording recordings[] = {
        { "take.wav", FrameRate::fps25(), {}, {} },
        { "camera.mov", FrameRate::fps23976(), "24000/1001",
          { "-map", "0:v", "-map", "1:a", "-c:v", "mpeg4", "-c:a", "pcm_s24le", "-shortest", "-timecode", "10:00:00:00", "-f", "mov" } },
        { "camera.mp4", FrameRate::fps25(), "25",
          { "-map", "0:v", "-map", "1:a", "-c:v", "mpeg4", "-c:a", "aac", "-b:a", "192k", "-shortest", "-f", "mp4" } },
        { "camera.mxf", FrameRate::fps2997Df(), "30000/1001",
          { "-filter_complex", "[1:a]channelsplit=channel_layout=stereo[l][r]", "-map", "0:v", "-map", "[l]", "-map", "[r]",
            "-c:v", "mpeg2video", "-c:a", "pcm_s24le", "-shortest", "-f", "mxf" } },
    };

    /** Makes the recording in `folder` with LTC from 01:00:00:00 that starts mid-frame; returns
        the label its first sample carries.
    */
    Timecode makeRecording (const juce::File& folder, const Recording& recording, int frames = 100)
    {
        const auto& rate = recording.rate;
        const int wholeFramesCut = 3;
        // At 25 fps, (3 + 0.4) x 48000 / 25 = 6528 samples are cut, so sample 0 lies 0.4 frame
        // into the fourth label; other rates round to the nearest sample.
        const auto skip = (int) std::lround ((wholeFramesCut + 0.4) * sampleRate / rate.getEffectiveRate());
        // A WAV recording is written straight under its own name; for the others the LTC goes into
        // a scratch WAV that ffmpeg muxes and that is deleted afterwards.
        const auto wav = folder.getChildFile (recording.mux.isEmpty() ? juce::String (recording.name) : "ltc-for-mux.wav");
        // 24-bit, two channels. Only the standalone WAV is given the 12345 value, and its stamped
        // copy is later expected to carry the LTC-derived sample count instead.
        writeWavFile (wav, ltcOnChannel2 (rate, { 1, 0, 0, 0 }, frames, skip), sampleRate, 24, recording.mux.isEmpty() ? std::optional<juce::int64> (12345) : std::nullopt);

        if (! recording.mux.isEmpty())
        {
            // Input 0 is the test picture and input 1 the LTC WAV; the mux options map and encode
            // them, and '-shortest' ends the file with the shorter input.
            juce::StringArray command { "ffmpeg", "-v", "error", "-f", "lavfi", "-i", picture + recording.videoRate, "-i", wav.getFullPathName() };
            command.addArray (recording.mux);
            command.add (folder.getChildFile (recording.name).getFullPathName());
            const auto made = runProgram (command);
            EXPECT_EQ (made.exitCode, 0) << made.output;
            wav.deleteFile();
        }

        // Labels 01:00:00:00 to 01:00:00:03 are made. With 3.4 frames cut, the first remaining
        // sample belongs to the fourth label, 01:00:00:03, which reads 01:00:00;03 in drop frame
        // because minute 0 drops no labels.
        return labelsFrom ({ 1, 0, 0, 0 }, rate, wholeFramesCut + 1).back();
    }

    // Turns a label into a frame count from midnight at the rate's base rate, then into a sample
    // count at 48 kHz through SampleClock.
    juce::int64 samplesSinceMidnight (const Timecode& label, const FrameRate& rate)
    {
        return SampleClock::samplesSinceMidnight (rate, (int) sampleRate, TimecodeMath::labelToFrameIndex (label, rate.baseRate));
    }

    // Appends the file paths after the given options.
    std::vector<std::string> withPaths (std::vector<std::string> args, const std::vector<juce::File>& files)
    {
        for (const auto& file : files)
            args.push_back (file.getFullPathName().toStdString());

        return args;
    }

    // Snapshot of a folder as 'name size mtime-ms' lines, sorted so the order findChildFiles
    // returns does not matter. Equal snapshots mean no file was added, removed, resized or
    // touched.
    juce::StringArray folderListing (const juce::File& folder)
    {
        juce::StringArray names;

        for (const auto& file : folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::no))
            names.add (file.getFileName() + " " + juce::String (file.getSize()) + " "
                       + juce::String (file.getLastModificationTime().toMilliseconds()));

        names.sort (false);
        return names;
    }
}

//==============================================================================
TEST (StampCommand, WritesTheLtcsFirstSampleTimecodeAndChangesNothingElse)
{
    // Each recording gets its own temporary folder and an 'out' subfolder, so a stamped copy never
    // overwrites the source it is compared with.
    for (const auto& recording : recordings)
    {
        SCOPED_TRACE (recording.name);
        const TempFolder temp;
        const auto source = temp.file (recording.name);
        const auto expected = makeRecording (temp.folder, recording);
        const auto out = temp.file ("out");
        out.createDirectory();

        const auto run = runCli (withPaths ({ "stamp", "--out-dir", out.getFullPathName().toStdString() }, { source }));
        ASSERT_EQ (run.exitCode, 0) << run.err;
        const auto stamped = out.getChildFile (recording.name);
        // The report must name the copy in the output folder, not the source.
        EXPECT_TRUE (juce::String (run.out).contains ("written to " + stamped.getFullPathName())) << run.out;

        // A WAV's timecode is a sample count (time_reference), while the other containers hold a
        // label string.
        if (recording.mux.isEmpty())
        {
            // Sample 0 lies 0.4 frame into the frame labelled `expected`.
            const auto firstSample = samplesSinceMidnight (expected, recording.rate)
                                   + (juce::int64) std::lround (0.4 * sampleRate / recording.rate.getEffectiveRate());
            // At 25 fps, 0.4 frame is 768 samples added to the label's sample count; the tolerance
            // of 3 samples allows for rounding.
            EXPECT_NEAR (timecodeOf (stamped).getLargeIntValue(), firstSample, 3);

            // Only the timecode value may differ: the chunk order and file size must match, and so
            // must the audio bytes, each read at its own file's data offset.
            const auto before = inspectWav (source), after = inspectWav (stamped);
            EXPECT_EQ (after.chunkIds, before.chunkIds);
            EXPECT_EQ (after.fileSize, before.fileSize);
            const auto a = bytesOf (source), b = bytesOf (stamped);
            EXPECT_EQ (juce::MemoryBlock (static_cast<const char*> (a.getData()) + before.dataOffset, (size_t) before.dataBytes),
                       juce::MemoryBlock (static_cast<const char*> (b.getData()) + after.dataOffset, (size_t) after.dataBytes));
        }
        else
        {
            // Drop-frame rates print with the drop-frame separator. The MXF expects 01:00:00;03,
            // and the MOV expects 01:00:00:03 in place of its 10:00:00:00.
            EXPECT_EQ (timecodeOf (stamped), expected.toString (recording.rate.isDropFrame()));
            // Identical per-stream packet hashes show that no picture or sound packet was
            // re-encoded or lost.
            EXPECT_EQ (packetHashes (stamped), packetHashes (source));
            // Guards against two empty or failed ffmpeg outputs comparing equal.
            EXPECT_TRUE (packetHashes (source).contains ("SHA256"));
        }

        // Stamped once, a file is left alone the next time.
        const auto again = runCli ({ "stamp", "--in-place", stamped.getFullPathName().toStdString() });
        EXPECT_EQ (again.exitCode, 0) << again.err;
        EXPECT_TRUE (juce::String (again.out).contains ("already stamped")) << again.out;
    }
}

TEST (StampCommand, TwentyFourFpsLtcOnA23976CameraIsCountedInPictureFrames)
{
    const TempFolder temp;
    // The picture runs at 24000/1001 while the LTC runs at a true 24 fps, and there is no timecode
    // track to start from.
    Recording recording { "camera.mov", FrameRate::fps24(), "24000/1001",
                          { "-map", "0:v", "-map", "1:a", "-c:v", "mpeg4", "-c:a", "pcm_s24le", "-shortest", "-f", "mov" } };
    const auto label = makeRecording (temp.folder, recording);

    // --json makes the report parseable below, and --in-place stamps the source itself.
    const auto run = runCli ({ "stamp", "--in-place", "--json", temp.file ("camera.mov").getFullPathName().toStdString() });
    ASSERT_EQ (run.exitCode, 0) << run.err;

    // The same moment: samples since midnight at 24, counted in frames of 24000/1001.
    const auto seconds = (double) samplesSinceMidnight (label, FrameRate::fps24()) / sampleRate + 0.4 / 24.0;
    // For the label 01:00:00:03 at 24 fps, the time is 3600.125 s plus 0.4 / 24 s, about 3600.1417
    // s. Multiplied by 24000/1001 that is about 86317.3 picture frames, floored to 86317, which
    // reads 00:59:56:13 at base 24: behind the LTC, because picture frames last longer.
    const auto expected = TimecodeMath::frameIndexToLabel ((int) std::floor (seconds * 24000.0 / 1001.0), 24);
    EXPECT_EQ (timecodeOf (temp.file ("camera.mov")), expected.toString());

    juce::var report;
    ASSERT_TRUE (juce::JSON::parse (juce::String (run.out), report).wasOk()) << run.out;
    // The reported rate is the picture's, and the note records that the LTC's 24 fps was recounted
    // in picture frames.
    EXPECT_EQ (report["rate"].toString(), "23.976");
    EXPECT_TRUE (report["note"].toString().contains ("24 fps counted in the picture's 23.976 frames")) << run.out;

    // check finds the stamped timecode true to the LTC, though one counts 24 fps and the other the picture's frames.
    const auto checked = runCli ({ "check", "--json", temp.file ("camera.mov").getFullPathName().toStdString() });
    juce::var checkReport;
    ASSERT_TRUE (juce::JSON::parse (juce::String (checked.out), checkReport).wasOk()) << checked.out;
    EXPECT_EQ (checkReport["container_matches_ltc"], juce::var (true)) << checked.out;
    EXPECT_EQ (checked.exitCode, 0) << checked.out << checked.err;
}

TEST (StampCommand, SkipsWhatItCannotStampWithTheReasonAndStampsTheRest)
{
    const TempFolder temp;
    // take.wav is the only input here that can be stamped.
    makeRecording (temp.folder, recordings[0]);

    const auto rate = FrameRate::fps25();
    // One second of silence, mono, with no LTC at all.
    writeWavFile (temp.file ("silent.wav"), { std::vector<float> (48000, 0.0f) }, sampleRate);

    // Five frames from 01:00:00:00 followed directly by frames from 05:00:00:00, so the code jumps
    // within the file's first moments.
    auto jumping = encodeWithLibltc (labelsFrom ({ 1, 0, 0, 0 }, rate, 5), rate, sampleRate);
    const auto later = encodeWithLibltc (labelsFrom ({ 5, 0, 0, 0 }, rate, 50), rate, sampleRate);
    jumping.insert (jumping.end(), later.begin(), later.end());
    writeWavFile (temp.file ("jump.wav"), { jumping }, sampleRate);

    // take.flac is the same audio converted by sox, and audio.mov wraps it in a MOV with no
    // picture.
    EXPECT_EQ (runProgram ({ "sox", temp.file ("take.wav").getFullPathName(), temp.file ("take.flac").getFullPathName() }).exitCode, 0);
    const auto audioOnly = runProgram ({ "ffmpeg", "-v", "error", "-i", temp.file ("take.wav").getFullPathName(), "-c:a", "pcm_s24le",
                                      "-f", "mov", temp.file ("audio.mov").getFullPathName() });
    EXPECT_EQ (audioOnly.exitCode, 0) << audioOnly.output;

    const auto out = temp.file ("out");
    out.createDirectory();
    const auto run = runCli (withPaths ({ "stamp", "--out-dir", out.getFullPathName().toStdString() },
                                        { temp.file ("audio.mov"), temp.file ("jump.wav"), temp.file ("silent.wav"),
                                          temp.file ("take.flac"), temp.file ("take.wav") }));

    // Exit code 1 reports that some inputs were skipped, even though one was stamped.
    EXPECT_EQ (run.exitCode, 1);
    const std::pair<const char*, const char*> reasons[] = {
        { "audio.mov\": skipped: ", "has no video stream" },
        { "jump.wav\": skipped: ", "starts with a discontinuity (jump" },
        { "silent.wav\": skipped: ", "no LTC found" },
        { "take.flac\": skipped: ", "FFmpeg calls \"flac\"" },
    };

    for (const auto& [name, reason] : reasons)
        EXPECT_TRUE (run.err.contains (juce::String (name) + "") && run.err.fromFirstOccurrenceOf (name, false, false).upToFirstOccurrenceOf ("\n", false, false).contains (reason))
            << name << " " << reason << " in\n" << run.err;

    // Only the stamped file reports on stdout, and the output folder holds just its copy.
    EXPECT_EQ (juce::StringArray::fromLines (juce::String (run.out).trim()).size(), 1) << run.out;
    EXPECT_TRUE (out.getChildFile ("take.wav").existsAsFile());
    EXPECT_EQ (out.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
}

TEST (StampCommand, InPlaceKeepsTheOriginalWholeUntilTheCopyIsComplete)
{
    const TempFolder temp;
    const auto file = temp.file ("camera.mxf");
    // 900 frames give the remux enough length for signals to land mid-write. The 0640 mode is what
    // the final permission check expects to survive.
    makeRecording (temp.folder, recordings[3], 900);
    ::chmod (file.getFullPathName().toRawUTF8(), 0640);
    const auto original = bytesOf (file);

    // A disk too small for the copy.
    CliLaunch small;
    // A size limit of half the original makes writing the copy fail partway with 'File too large',
    // as a full disk would.
    small.fileSizeLimit = (rlim_t) original.getSize() / 2;
    const auto full = runCli ({ "stamp", "--in-place", file.getFullPathName().toStdString() }, small);
    EXPECT_EQ (full.exitCode, 1);
    EXPECT_TRUE (full.err.contains ("File too large") && full.err.contains ("the original is as it was")) << full.err;
    EXPECT_TRUE (bytesOf (file) == original);

    // SIGTERM at moments spread over the remux, each time on the original: unless the run
    // was complete, the file is the original.
    const auto args = std::vector<std::string> { "stamp", "--in-place", file.getFullPathName().toStdString() };
    CliLaunch held;
    // The child is held at the stage named 'writing' and resumed just before each delay, so the
    // delays count from the start of the copy.
    held.holdAt = "writing";
    int stoppedMidway = 0;

    // Delays of 0, 3, up to 18 ms: seven runs spread over the remux.
    for (int delayMs = 0; delayMs < 20; delayMs += 3)
    {
        // Each run starts from the original bytes, because an earlier run may have completed and
        // stamped the file.
        file.replaceWithData (original.getData(), original.getSize());
        CliProcess process (args, held);
        ASSERT_TRUE (process.waitUntilStopped());
        process.continueStopped();
        std::this_thread::sleep_for (std::chrono::milliseconds (delayMs));
        process.sendSignal (SIGTERM);
        const auto run = process.finish();

        // A run that finished before the signal has put the stamped file in place, carrying the
        // drop-frame label of its first sample.
        if (run.exitCode == 0)
        {
            EXPECT_EQ (timecodeOf (file), "01:00:00;03");
            continue;
        }

        ++stoppedMidway;
        // The tool must still report the original as unchanged before exiting with 128 + SIGTERM,
        // which is 143 on Linux.
        EXPECT_EQ (run.exitCode, 128 + SIGTERM) << run.err;
        EXPECT_TRUE (run.err.contains ("the original is as it was")) << run.err;
        EXPECT_TRUE (bytesOf (file) == original) << "after " << delayMs << " ms";
    }

    // At least one of the seven delays must land mid-copy, or the loop would prove nothing about
    // interruption.
    EXPECT_GT (stoppedMidway, 0) << "every signal came after the file was in place";
    // Bytes and mode are restored before a final, uninterrupted run.
    file.replaceWithData (original.getData(), original.getSize());
    ::chmod (file.getFullPathName().toRawUTF8(), 0640);

    // Put in place at last: the permission bits are the original's, and nothing is left behind.
    const auto done = runCli (args);
    EXPECT_EQ (done.exitCode, 0) << done.err;
    struct stat status {};
    ::stat (file.getFullPathName().toRawUTF8(), &status);
    // Only the permission bits (07777) are compared, not the file-type bits in st_mode.
    EXPECT_EQ (status.st_mode & 07777, 0640u);
    // A single entry means no temporary copy was left beside the file.
    EXPECT_EQ (temp.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);
}

TEST (StampCommand, AReadOnlyFolderIsReportedAndLeftAlone)
{
    const TempFolder temp;
    const auto folder = temp.file ("readonly");
    folder.createDirectory();
    makeRecording (folder, recordings[0]);
    // Saved before the folder becomes read-only, then compared after the failed run.
    const auto original = bytesOf (folder.getChildFile ("take.wav"));
    ::chmod (folder.getFullPathName().toRawUTF8(), 0555);

    // Root may write anywhere: it runs the tool as nobody.
    std::vector<std::string> args { "stamp", "--in-place", folder.getChildFile ("take.wav").getFullPathName().toStdString() };
    CliLaunch launch;

    if (::geteuid() == 0)
    {
        // setpriv's options go before the tool's path and the tool's own arguments; --clear-groups
        // removes supplementary groups that could still grant write access.
        args.insert (args.begin(), { "--reuid=65534", "--regid=65534", "--clear-groups", builtCliPath() });
        launch.program = "/usr/bin/setpriv";
    }

    // The mode goes back to 0755 straight after the run and before any check, so the folder is
    // writable again whatever the results.
    const auto run = runCli (args, launch);
    ::chmod (folder.getFullPathName().toRawUTF8(), 0755);

    EXPECT_EQ (run.exitCode, 1);
    // The error must give both the tool's own reason and the system's.
    EXPECT_TRUE (run.err.contains ("no file can be made in the folder") && run.err.contains ("Permission denied")) << run.err;
    EXPECT_TRUE (bytesOf (folder.getChildFile ("take.wav")) == original);
}

TEST (StampCommand, AFolderStampedInParallelGivesTheFilesOneByOneDoes)
{
    const TempFolder temp;
    const auto in = temp.file ("day1"), together = temp.file ("together"), oneByOne = temp.file ("one-by-one");
    in.createDirectory();
    together.createDirectory();
    oneByOne.createDirectory();
    const auto rate = FrameRate::fps25();

    // Eight takes: take i starts at hour i + 1 with 100 x i samples cut, so each starts at a
    // different point inside a frame.
    for (int i = 0; i < 8; ++i)
    {
        auto ltc = encodeWithLibltc (labelsFrom ({ 1 + i, 0, 0, 0 }, rate, 40), rate, sampleRate);
        // take0 keeps its frame boundary, while take7 loses 700 samples, about 0.36 of a
        // 1920-sample frame.
        ltc.erase (ltc.begin(), ltc.begin() + 100 * i);
        writeWavFile (in.getChildFile ("take" + juce::String (i) + ".wav"), { ltc }, sampleRate);
    }

    // Passing the folder stamps every file in it. This run into 'together' is compared below with
    // single-file runs into 'one-by-one'.
    const auto run = runCli ({ "stamp", "--out-dir", together.getFullPathName().toStdString(), in.getFullPathName().toStdString() });
    ASSERT_EQ (run.exitCode, 0) << run.err;
    const auto lines = juce::StringArray::fromLines (juce::String (run.out).trim());
    ASSERT_EQ (lines.size(), 8) << run.out;

    for (int i = 0; i < 8; ++i)
    {
        const auto name = "take" + juce::String (i) + ".wav";
        // Lines come in file-name order and report no earlier timecode ('none') and then hour i +
        // 1, so take3 becomes 04:00:00:00 plus its offset.
        EXPECT_TRUE (lines[i].startsWith (in.getChildFile (name).getFullPathName() + ": none -> 0" + juce::String (i + 1))) << lines[i];

        const auto single = runCli ({ "stamp", "--out-dir", oneByOne.getFullPathName().toStdString(),
                                      in.getChildFile (name).getFullPathName().toStdString() });
        ASSERT_EQ (single.exitCode, 0) << single.err;
        // Byte-equal copies show that stamping the whole folder gives the same files as stamping
        // them one at a time.
        EXPECT_TRUE (bytesOf (together.getChildFile (name)) == bytesOf (oneByOne.getChildFile (name))) << name;
    }
}

TEST (StampCommand, ADryRunWritesNothing)
{
    const TempFolder temp;
    makeRecording (temp.folder, recordings[0]);
    makeRecording (temp.folder, recordings[1]);
    const auto before = folderListing (temp.folder);
    // A 20 ms pause after the snapshot makes any rewrite show up as a new modification time.
    juce::Thread::sleep (20);

    // --offset -2 moves each label back two frames, and --dry-run reports without writing.
    const auto run = runCli ({ "stamp", "--dry-run", "--offset", "-2", temp.folder.getFullPathName().toStdString() });

    EXPECT_EQ (run.exitCode, 0) << run.err;
    // The MOV's old 10:00:00:00 is reported, and its new label is 01:00:00:03 less two frames,
    // which is 01:00:00:01.
    EXPECT_TRUE (juce::String (run.out).contains ("camera.mov: 10:00:00:00 -> 01:00:00:01 (23.976 fps), not written (--dry-run)")) << run.out;
    EXPECT_TRUE (juce::String (run.out).contains ("take.wav: ")) << run.out;
    EXPECT_EQ (folderListing (temp.folder), before);
}

TEST (StampCommand, UsageErrorsSayWhatIsAllowed)
{
    // Each case pairs arguments with the text stderr must contain; together they cover a missing
    // mode, clashing modes, no file, a missing folder, malformed offsets, an unknown rate and
    // --force without --out-dir.
    const std::pair<std::vector<std::string>, const char*> cases[] = {
        { { "stamp", "take.wav" },                                   "allowed: --out-dir DIR, --in-place, or --dry-run" },
        { { "stamp", "--in-place", "--out-dir", "/tmp", "a.wav" },   "--in-place and --out-dir: choose one" },
        { { "stamp", "--in-place" },                                 "no file given" },
        { { "stamp", "--out-dir", "/nonexistent/folder", "a.wav" },  "is not an existing folder" },
        { { "stamp", "--dry-run", "--offset", "2", "a.wav" },        "allowed: +FRAMES or -FRAMES" },
        { { "stamp", "--dry-run", "--offset", "+1.5", "a.wav" },     "allowed: +FRAMES or -FRAMES" },
        { { "stamp", "--dry-run", "--rate", "50", "a.wav" },         "--rate: \"50\" is not a frame rate" },
        { { "stamp", "--in-place", "--force", "a.wav" },             "--force: only with --out-dir" },
    };

    for (const auto& [args, message] : cases)
    {
        const auto run = runCli (args);
        // Usage errors end with exit code 2 and print nothing on stdout.
        EXPECT_EQ (run.exitCode, 2) << joined (args);
        EXPECT_TRUE (run.err.contains (message)) << joined (args) << "\n" << run.err;
        EXPECT_EQ (run.out, "") << joined (args);
    }
}
