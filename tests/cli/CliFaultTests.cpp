#include <gtest/gtest.h>

#include "helpers/CliRunner.h"
#include "helpers/WavFileReading.h"

#include <csignal>
#include <sys/mount.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

// lintoro-cli under faults: signals, a disk that fills, two writers at once, an output
// that vanishes, symbolic links, and the WAV on stdout. What a run leaves behind is read
// from the folder itself (hidden names included), byte for byte.

namespace
{
    /** A job of a few megabytes, and one that takes long enough to be stopped midway
        (216000 labels: a run that is not stopped would write 691 MB).
    */
    const std::vector<std::string> shortJob { "--fps", "25", "--sample-rate", "48000", "--bits", "16",
                                              "--duration", "00:00:20:00", "--quiet" };
    const std::vector<std::string> longJob { "--fps", "30", "--sample-rate", "48000", "--bits", "16",
                                             "--duration", "02:00:00:00" };

    std::vector<std::string> with (std::vector<std::string> args, const std::vector<std::string>& more)
    {
        args.insert (args.end(), more.begin(), more.end());
        return args;
    }

    std::string pathIn (const WorkingFolder& work, const std::string& name)
    {
        return work.folder.getFullPathName().toStdString() + "/" + name;
    }

    bool isSymbolicLink (const std::string& path)
    {
        struct stat info {};
        return ::lstat (path.c_str(), &info) == 0 && S_ISLNK (info.st_mode);
    }

    std::string linkTarget (const std::string& path)
    {
        char target[4096];
        const auto length = ::readlink (path.c_str(), target, sizeof (target));
        return length < 0 ? std::string() : std::string (target, (size_t) length);
    }

    /** The bytes lintoro-cli writes for a job into a file of its own, as the reference. */
    juce::MemoryBlock referenceBytes (const std::vector<std::string>& job)
    {
        WorkingFolder reference;
        const auto run = runCli (with (job, { "-o", "reference.wav" }));
        EXPECT_EQ (run.exitCode, 0) << run.err;
        return bytesOf (reference.file ("reference.wav"));
    }

    /** Starts a job and holds it after its first tick (1000 labels), blocked drawing
        its first progress bar on a stopped terminal, so that what the test does next
        happens midway, however fast or slow the machine. finish() lets it go on.
    */
    std::unique_ptr<CliProcess> startMidway (const std::vector<std::string>& args)
    {
        CliLaunch launch;
        launch.pauseAtFirstProgress = true;
        auto process = std::make_unique<CliProcess> (args, launch);
        EXPECT_TRUE (process->waitUntilPaused()) << "the job never showed its progress";
        return process;
    }

    juce::String signalName (int signalNumber)
    {
        return signalNumber == SIGINT ? "SIGINT" : signalNumber == SIGTERM ? "SIGTERM" : "SIGHUP";
    }
}

//==============================================================================
TEST (CliFaults, EveryPhaseOfARunReportsAStopSignalTruly)
{
    // The run stops itself at the phase (SIGSTOP); the signals are sent while it is stopped
    // and arrive together when it goes on, so each lands at exactly that point.
    struct Phase
    {
        const char* holdAt;
        std::vector<std::string> extraArgs;
        bool targetExists;
        juce::String when;          // in the message, after the signal's name
        juce::String state;         // in the message: what the target holds
        bool targetComplete;        // the new file (or stream) is all there afterwards
    };

    const Phase phases[] = {
        { "writing", { "-o", "out.wav" }, false, "after 1000 of 3000 labels (33%)", "no file was made at \"out.wav\"", false },
        { "writing", { "-o", "out.wav", "--force" }, true, "after 1000 of 3000 labels (33%)", "\"out.wav\" is left as it was", false },
        { "writing", { "-o", "-" }, false, "after 1000 of 3000 labels (33%)", "the WAV written to stdout is cut short", false },
        { "placing", { "-o", "out.wav", "--force" }, true, "with the file written, before putting it in place", "\"out.wav\" is left as it was", false },
        { "placing", { "-o", "out.wav" }, false, "with the file written, before putting it in place", "no file was made at \"out.wav\"", false },
        { "verifying", { "-o", "out.wav", "--force", "--verify" }, true, "while verifying",
          "\"out.wav\" is complete and in place but not verified", true },
        { "streamed", { "-o", "-" }, false, "after the last byte", "the WAV written to stdout is complete", true },
    };

    const std::vector<std::string> job { "--fps", "25", "--duration", "00:02:00:00", "--quiet" };
    const auto complete = referenceBytes (job);
    const int signals[] = { SIGINT, SIGTERM, SIGHUP };

    for (const auto& phase : phases)
    {
        for (const int signalNumber : signals)
        {
            for (const bool twice : { false, true })
            {
                SCOPED_TRACE (juce::String (phase.holdAt) + " " + joined (phase.extraArgs) + ", " + signalName (signalNumber)
                              + (twice ? " and another" : ""));
                WorkingFolder work;

                if (phase.targetExists)
                    work.file ("out.wav").replaceWithText ("the old take");

                // A stream goes to a file beside the folder: a pipe nobody reads while the run is held would fill.
                const bool streamed = phase.extraArgs[1] == "-";
                const auto streamFile = work.folder.getSiblingFile (work.folder.getFileName() + ".stdout");
                CliLaunch launch;
                launch.holdAt = phase.holdAt;

                if (streamed)
                    launch.stdoutFile = streamFile.getFullPathName().toStdString();

                CliProcess process (with (job, phase.extraArgs), launch);
                ASSERT_TRUE (process.waitUntilStopped()) << "the run never reached " << phase.holdAt;

                // Two different signals: two of the same sent at once may arrive as one.
                const int other = signalNumber == SIGHUP ? SIGINT : signalNumber == SIGINT ? SIGTERM : SIGHUP;
                process.sendSignal (signalNumber);

                if (twice)
                    process.sendSignal (other);

                process.continueStopped();
                const auto run = process.finish();
                const auto target = bytesOf (streamed ? streamFile : work.file ("out.wav"));
                streamFile.deleteFile();

                if (twice)
                {
                    // The second ends the run at once, leaving no temporary file.
                    EXPECT_TRUE (run.killedBy == signalNumber || run.killedBy == other) << run.killedBy << " " << run.err;
                }
                else
                {
                    EXPECT_EQ (run.killedBy, 0);
                    EXPECT_EQ (run.exitCode, 128 + signalNumber) << run.err;
                    EXPECT_TRUE (run.err.contains ("lintoro-cli: stopped by " + signalName (signalNumber) + " " + phase.when + "; "
                                                   + phase.state)) << run.err;
                    EXPECT_EQ (target == complete, phase.targetComplete) << target.getSize() << " bytes";
                }

                if (! streamed && ! phase.targetComplete)
                {
                    EXPECT_EQ (work.file ("out.wav").existsAsFile(), phase.targetExists);
                    EXPECT_EQ (target.toString(), phase.targetExists ? "the old take" : "");
                }

                EXPECT_EQ (work.listing().size(), work.file ("out.wav").existsAsFile() ? 1 : 0)
                    << work.listing().joinIntoString ("\n");
            }
        }
    }
}

TEST (CliFaults, AStopSignalEndsARunBlockedOnAStalledReader)
{
    // A FIFO's reader that holds it open but reads nothing: the run blocks writing, once the
    // pipe is full, or opening, while no reader has come. One signal must end either wait.
    struct Case
    {
        const char* name;
        bool readerOpen;
        bool onStdout;          // else the FIFO is named after -o
        long blockedIn;
        juce::String message;
    };

    const Case cases[] = {
        { "stdout into a stalled FIFO", true, true, SYS_write, "lintoro-cli: stopped by SIGTERM after " },
        { "-o a stalled FIFO", true, false, SYS_write, "lintoro-cli: stopped by SIGTERM after " },
        { "-o a FIFO nobody opened", false, false, SYS_openat, "lintoro-cli: stopped by SIGTERM while waiting for a reader of " },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        WorkingFolder work;
        const auto fifo = pathIn (work, "stalled.wav");
        ASSERT_EQ (::mkfifo (fifo.c_str(), 0600), 0);
        const int reader = c.readerOpen ? ::open (fifo.c_str(), O_RDONLY | O_NONBLOCK) : -1;

        CliLaunch launch;

        if (c.onStdout)
            launch.stdoutFile = fifo;

        CliProcess process (with (longJob, { "--quiet", "-o", c.onStdout ? "-" : fifo }), launch);
        ASSERT_TRUE (process.waitUntilBlockedIn (c.blockedIn)) << "the run never blocked";

        const auto signalled = juce::Time::getMillisecondCounterHiRes();
        process.sendSignal (SIGTERM);
        const auto run = process.finish (10000);    // a run that ignores the signal waits for ever
        const auto answeredMs = juce::Time::getMillisecondCounterHiRes() - signalled;

        EXPECT_EQ (run.killedBy, 0) << "did not end by itself; " << answeredMs << " ms";
        EXPECT_EQ (run.exitCode, 128 + SIGTERM) << run.err;
        EXPECT_TRUE (run.err.startsWith (c.message)) << run.err;
        EXPECT_TRUE (run.err.contains (c.readerOpen ? "is cut short" : "nothing was written")) << run.err;
        RecordProperty (juce::String (c.name).replaceCharacter (' ', '_').toStdString(), (int) answeredMs);

        if (reader >= 0)
            ::close (reader);
    }
}

TEST (CliFaults, AFaultFoundByVerifyIsOneLineThatSaysTheFileIsInPlace)
{
    // Stopped as verification starts, the file is damaged behind the run's back.
    WorkingFolder work;
    CliLaunch launch;
    launch.holdAt = "verifying";
    CliProcess process (with (shortJob, { "-o", "out.wav", "--verify" }), launch);
    ASSERT_TRUE (process.waitUntilStopped());

    {
        juce::FileOutputStream damage (work.file ("out.wav"));
        ASSERT_TRUE (damage.openedOk());
        ASSERT_TRUE (damage.setPosition (200000));
        const std::vector<char> zeros (100000, 0);
        damage.write (zeros.data(), zeros.size());
    }

    process.continueStopped();
    const auto run = process.finish();
    const auto message = run.err.trimEnd();

    EXPECT_EQ (run.exitCode, 1);
    EXPECT_TRUE (message.startsWith ("lintoro-cli: --verify found a fault in \"out.wav\", which is complete and in place: "))
        << message;
    EXPECT_FALSE (message.contains ("verify: ")) << message;
    EXPECT_FALSE (message.containsChar ('\n')) << message;
}

TEST (CliFaults, ADiskThatFillsIsAWriteErrorWithItsReasonAndTheOldFileIsKeptByteForByte)
{
    // RLIMIT_FSIZE behaves like a full disk. The child starts with SIGXFSZ at its default
    // action (the process is killed): only the tool's own ignoring turns it into an error.
    for (const char* bits : { "8", "16", "24" })
    {
        for (const bool targetExists : { false, true })
        {
            SCOPED_TRACE (juce::String (bits) + "-bit" + (targetExists ? ", replacing a file" : ", a new file"));
            WorkingFolder work;
            const auto oldBytes = referenceBytes ({ "--fps", "24", "--duration", "00:00:10:00", "--quiet" });

            if (targetExists)
                work.file ("take.wav").replaceWithData (oldBytes.getData(), oldBytes.getSize());

            const auto before = work.listing();
            CliLaunch launch;
            launch.fileSizeLimit = 1000001;   // odd: the limit falls inside a sample at 16 and 24 bits
            const auto run = runCli ({ "--fps", "29.97nd", "--sample-rate", "48000", "--bits", bits,
                                       "--duration", "00:01:00:00", "-o", "take.wav", "--force", "--quiet" }, launch);

            EXPECT_EQ (run.killedBy, 0);
            EXPECT_EQ (run.exitCode, 1);
            EXPECT_TRUE (run.err.contains ("could not write \"take.wav\": ")) << run.err;
            EXPECT_TRUE (run.err.contains (targetExists ? "\"take.wav\" is left as it was" : "no file was made at \"take.wav\""))
                << run.err;
            EXPECT_TRUE (run.err.contains ("File too large")) << run.err;
            EXPECT_TRUE (run.out.empty());
            EXPECT_EQ (work.listing(), before);

            if (targetExists)
            {
                EXPECT_TRUE (bytesOf (work.file ("take.wav")) == oldBytes);
            }
        }
    }
}

//==============================================================================
TEST (CliFaults, TwoWritersWithForceNeverLeaveAMix)
{
    const auto at25 = with (shortJob, { "--fps", "25" });
    const auto at30 = with (shortJob, { "--fps", "30" });
    const auto bytes25 = referenceBytes (at25);
    const auto bytes30 = referenceBytes (at30);
    ASSERT_NE (bytes25, bytes30);

    for (int round = 0; round < 10; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round));
        WorkingFolder work;
        work.file ("both.wav").replaceWithText ("before");

        CliProcess first (with (at25, { "-o", "both.wav", "--force" }));
        CliProcess second (with (at30, { "-o", "both.wav", "--force" }));
        const auto firstRun = first.finish();
        const auto secondRun = second.finish();

        EXPECT_EQ (firstRun.exitCode, 0) << firstRun.err;
        EXPECT_EQ (secondRun.exitCode, 0) << secondRun.err;

        const auto result = bytesOf (work.file ("both.wav"));
        EXPECT_TRUE (result == bytes25 || result == bytes30) << "a file of " << result.getSize() << " bytes that is neither";
        EXPECT_EQ (work.listing().size(), 1) << work.listing().joinIntoString ("\n");
    }
}

TEST (CliFaults, OfTwoWritersWithoutForceExactlyOneWins)
{
    const auto at25 = with (shortJob, { "--fps", "25" });
    const auto at30 = with (shortJob, { "--fps", "30" });
    const auto bytes25 = referenceBytes (at25);
    const auto bytes30 = referenceBytes (at30);

    for (int round = 0; round < 20; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round));
        WorkingFolder work;

        // Both start before either has finished: both see no file, and the race is decided
        // when the finished files are put in place.
        CliProcess first (with (at25, { "-o", "new.wav" }));
        CliProcess second (with (at30, { "-o", "new.wav" }));
        const auto firstRun = first.finish();
        const auto secondRun = second.finish();

        ASSERT_NE (firstRun.exitCode == 0, secondRun.exitCode == 0) << firstRun.err << secondRun.err;
        const auto& loser = firstRun.exitCode == 0 ? secondRun : firstRun;
        EXPECT_TRUE (loser.exitCode == 1 || loser.exitCode == 2) << loser.exitCode;
        EXPECT_TRUE (loser.err.contains ("\"new.wav\"")) << loser.err;

        EXPECT_TRUE (bytesOf (work.file ("new.wav")) == (firstRun.exitCode == 0 ? bytes25 : bytes30));
        EXPECT_EQ (work.listing().size(), 1) << work.listing().joinIntoString ("\n");
    }
}

//==============================================================================
TEST (CliFaults, AnOutputThatVanishesMidwayNeverCrashesTheTool)
{
    // The old file is removed during a --force job: the new one still takes its place,
    // and --verify reads what this run wrote.
    {
        WorkingFolder work;
        work.file ("gone.wav").replaceWithText ("soon removed");
        auto process = startMidway ({ "--fps", "25", "--sample-rate", "48000", "--duration", "00:20:00:00",
                                      "-o", "gone.wav", "--force", "--verify" });
        work.file ("gone.wav").deleteFile();
        const auto run = process->finish();

        EXPECT_EQ (run.killedBy, 0);
        EXPECT_EQ (run.exitCode, 0) << run.err;
        EXPECT_TRUE (juce::String (run.out).contains ("verify: 30000 frames decoded")) << run.out;
        EXPECT_TRUE (inspectWav (work.file ("gone.wav")).valid);
    }

    // The whole folder is removed: there is nowhere to put the file, and the tool says so.
    {
        WorkingFolder work;
        const auto folder = work.file ("session");
        folder.createDirectory();
        auto process = startMidway ({ "--fps", "25", "--sample-rate", "48000", "--duration", "00:20:00:00",
                                      "-o", "session/take.wav", "--verify" });
        folder.deleteRecursively();
        const auto run = process->finish();

        EXPECT_EQ (run.killedBy, 0);
        EXPECT_EQ (run.exitCode, 1);
        EXPECT_TRUE (run.err.contains ("\"session/take.wav\"")) << run.err;
        EXPECT_TRUE (run.err.contains ("No such file or directory")) << run.err;
        EXPECT_TRUE (work.listing().isEmpty()) << work.listing().joinIntoString ("\n");
    }
}

//==============================================================================
TEST (CliFaults, ASymbolicLinkAtTheOutputIsRemovedOnlyByForceWhichReplacesTheLinkItself)
{
    struct LinkCase
    {
        const char* description;
        const char* pointsTo;   // relative to the folder
    };

    const LinkCase links[] = {
        { "dangling", "no/such/file.wav" },
        { "a loop", "link.wav" },
        { "to a file", "real.wav" },
    };

    for (const auto& link : links)
    {
        SCOPED_TRACE (link.description);
        WorkingFolder work;
        const auto linkPath = pathIn (work, "link.wav");
        work.file ("real.wav").replaceWithText ("the file the link points to");
        ASSERT_EQ (::symlink (link.pointsTo, linkPath.c_str()), 0);
        const auto before = work.listing();

        // A usage error, a refusal without --force, and a failed write all leave the link alone.
        const auto usageError = runCli ({ "--fps", "31", "-o", "link.wav" });
        const auto refused = runCli (with (shortJob, { "-o", "link.wav" }));
        CliLaunch tiny;
        tiny.fileSizeLimit = 50000;
        const auto failedWrite = runCli (with (shortJob, { "-o", "link.wav", "--force" }), tiny);

        EXPECT_EQ (usageError.exitCode, 2) << usageError.err;
        EXPECT_EQ (refused.exitCode, 2) << refused.err;
        EXPECT_TRUE (refused.err.contains ("already exists (a symbolic link)")) << refused.err;
        EXPECT_EQ (failedWrite.exitCode, 1) << failedWrite.err;
        EXPECT_EQ (work.listing(), before);
        EXPECT_EQ (linkTarget (linkPath), link.pointsTo);

        // --force replaces the link with the new file, as rename does; what it pointed to stays.
        const auto forced = runCli (with (shortJob, { "-o", "link.wav", "--force" }));
        EXPECT_EQ (forced.exitCode, 0) << forced.err;
        EXPECT_FALSE (isSymbolicLink (linkPath));
        EXPECT_TRUE (inspectWav (work.file ("link.wav")).valid);
        EXPECT_EQ (work.file ("real.wav").loadFileAsString(), "the file the link points to");
    }
}

//==============================================================================
TEST (CliFaults, TheWavOnStdoutIsByteIdenticalToTheFile)
{
    const std::vector<std::string> jobs[] = {
        { "--fps", "24", "--duration", "00:00:41:17", "--quiet" },                                  // 8-bit, odd length
        { "--fps", "29.97df", "--sample-rate", "48000", "--bits", "16", "--start", "00:00:59;00",
          "--duration", "00:01:10;00", "--quiet" },                                                 // across dropped labels
        { "--fps", "23.976", "--sample-rate", "22051", "--bits", "24", "--duration", "00:00:45:05", "--quiet" },
        { "--fps", "23.976", "--sample-rate", "48000", "--bits", "16", "--duration", "00:00:40:00",
          "--timing", "chunked", "--quiet" },                                                       // its length counted by running it
    };

    for (const auto& job : jobs)
    {
        SCOPED_TRACE (joined (job));
        WorkingFolder work;
        const auto fileBytes = referenceBytes (job);
        ASSERT_GT (fileBytes.getSize(), 100000u);

        const auto dash = runCli (with (job, { "-o", "-" }));
        EXPECT_EQ (dash.exitCode, 0) << dash.err;
        EXPECT_TRUE (juce::MemoryBlock (dash.out.data(), dash.out.size()) == fileBytes)
            << dash.out.size() << " bytes on stdout, " << fileBytes.getSize() << " in the file";
        EXPECT_TRUE (dash.err.startsWith ("Wrote stdout: ")) << dash.err;   // every message on stderr

        // Through a shell pipe into another program, and through /dev/stdout.
        const auto piped = runShell ("\"$0\" \"$@\" -o - | cat > piped.wav", job);
        EXPECT_EQ (piped.exitCode, 0) << piped.err;
        EXPECT_TRUE (bytesOf (work.file ("piped.wav")) == fileBytes);

        const auto devStdout = runCli (with (job, { "-o", "/dev/stdout" }));
        EXPECT_EQ (devStdout.exitCode, 0) << devStdout.err;
        EXPECT_TRUE (juce::MemoryBlock (devStdout.out.data(), devStdout.out.size()) == fileBytes);

        // stdout redirected to a file (> take.wav): /dev/stdout is that file, written as a stream.
        CliLaunch redirected;
        redirected.stdoutFile = pathIn (work, "redirected.wav");
        EXPECT_EQ (runCli (with (job, { "-o", "/dev/stdout" }), redirected).exitCode, 0);
        EXPECT_TRUE (bytesOf (work.file ("redirected.wav")) == fileBytes);
    }
}

TEST (CliFaults, SoxReadsTheWavFromAPipe)
{
    ASSERT_TRUE (juce::File ("/usr/bin/sox").existsAsFile()) << "sox is missing: scripts/install-deps.sh --test installs it";

    // 20 s at 25 fps and 48000 Hz: 500 frames of exactly 1920 samples each.
    const auto run = runShell ("\"$0\" \"$@\" -o - | sox -t wav - -n stat 2>&1", shortJob);
    ASSERT_EQ (run.exitCode, 0) << run.err;

    const auto report = juce::String (run.out);
    auto valueOf = [&report] (const char* name)
    {
        return report.fromFirstOccurrenceOf (name, false, false).upToFirstOccurrenceOf ("\n", false, false).trim();
    };

    EXPECT_EQ (valueOf ("Samples read:"), "960000") << report;
    EXPECT_EQ (valueOf ("Length (seconds):"), "20.000000") << report;
    EXPECT_NEAR (valueOf ("Maximum amplitude:").getDoubleValue(), 0.8, 0.0001) << report;   // 16-bit: 26214 / 32768
    EXPECT_NEAR (valueOf ("Minimum amplitude:").getDoubleValue(), -0.8, 0.0001) << report;
    EXPECT_FALSE (report.containsIgnoreCase ("warn")) << report;
}

TEST (CliFaults, AStreamThatCannotBeWrittenEndsWithTheReason)
{
    // The reader goes away after the header: a broken pipe, not a silent death by SIGPIPE.
    WorkingFolder work;
    const auto run = runShell ("{ \"$0\" \"$@\" -o - 2> err.txt; echo $? > status.txt; } | head -c 100 > /dev/null", shortJob);
    ASSERT_EQ (run.exitCode, 0);

    EXPECT_EQ (work.file ("status.txt").loadFileAsString().trim(), "1");
    EXPECT_TRUE (work.file ("err.txt").loadFileAsString().contains ("Broken pipe")) << work.file ("err.txt").loadFileAsString();

    // A terminal is no place for a WAV: refused before anything is written.
    CliLaunch terminal;
    terminal.stdoutOnTerminal = true;
    const auto onTerminal = runCli (with (shortJob, { "-o", "-" }), terminal);
    EXPECT_EQ (onTerminal.exitCode, 2);
    EXPECT_TRUE (onTerminal.err.contains ("a terminal")) << onTerminal.err;

    // Nor is a closed stdout, which must not be mistaken for the next file opened either.
    CliLaunch closed;
    closed.stdoutClosed = true;
    const auto nowhere = runCli (with (shortJob, { "-o", "-" }), closed);
    EXPECT_EQ (nowhere.exitCode, 2);
    EXPECT_TRUE (nowhere.err.contains ("stdout is closed")) << nowhere.err;

    const auto toFile = runCli (with (shortJob, { "-o", "take.wav", "--verify" }), closed);
    EXPECT_EQ (toFile.exitCode, 0) << toFile.err;
    EXPECT_TRUE (bytesOf (work.file ("take.wav")) == referenceBytes (shortJob));
}

//==============================================================================
namespace
{
    /** A 1 MiB tmpfs in the working folder, unmounted when it goes. */
    struct SmallFileSystem
    {
        explicit SmallFileSystem (const juce::File& folder) : mountPoint (folder)
        {
            mountPoint.createDirectory();
            const auto run = runShell ("mount -t tmpfs -o size=1m lintoro-test \"$1\" 2>&1",
                                       { mountPoint.getFullPathName().toStdString() });
            mounted = run.exitCode == 0;
            problem = juce::String (run.out) + run.err;
        }

        ~SmallFileSystem()
        {
            if (mounted)
                ::umount (mountPoint.getFullPathName().toRawUTF8());
        }

        const juce::File mountPoint;
        bool mounted = false;
        juce::String problem;
    };
}

TEST (CliFaults, AJobThatCannotFitIsRefusedBeforeItStarts)
{
    WorkingFolder work;
    SmallFileSystem small (work.file ("small"));

    if (! small.mounted)
        GTEST_SKIP() << "no tmpfs can be mounted here (it needs root): " << small.problem;

    struct Case { const char* duration; bool fits; };
    const Case cases[] = { { "00:00:10:00", true }, { "00:00:30:00", false } };   // 441 kB and 1.3 MB at 44100 Hz, 8 bits

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.duration);
        const std::vector<std::string> job { "--fps", "25", "--duration", c.duration, "--quiet", "--force" };
        const auto needed = referenceBytes (job).getSize();
        const auto run = runCli (with (job, { "-o", "small/take.wav" }));

        if (c.fits)
        {
            EXPECT_EQ (run.exitCode, 0) << run.err;
            EXPECT_EQ ((size_t) work.file ("small/take.wav").getSize(), needed);
            EXPECT_TRUE (work.file ("small/take.wav").deleteFile());
            continue;
        }

        // The message states the file's exact size and the room there is; nothing was written.
        EXPECT_EQ (run.exitCode, 1);
        EXPECT_TRUE (run.err.startsWith ("lintoro-cli: not enough space for \"small/take.wav\": the file needs ")) << run.err;
        EXPECT_TRUE (run.err.contains ("(" + juce::String ((juce::int64) needed) + " bytes), its file system has 1.0 MB (1048576 bytes) free"))
            << run.err;
        EXPECT_TRUE (run.err.contains ("nothing written")) << run.err;
        EXPECT_EQ (small.mountPoint.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 0);
    }
}
