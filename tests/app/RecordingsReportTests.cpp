/*
 * Tests that the app's recordings report agrees with the command-line tool on the same files. Each
 * test writes a folder of takes, drops it onto a RecordingsReport, and pumps the message loop
 * until reading ends. It then compares the report's cells, CSV, frame listing or stamped files
 * with what the CLI prints or writes for that input. Reading runs while the test waits, so every
 * test must call readAll or its own wait loop before touching rows. The last test checks that a
 * cancel leaves each row either read whole or marked as not read.
 */
#include <gtest/gtest.h>

#include "RecordingsReport.h"
#include "helpers/CliRunner.h"
#include "helpers/LtcEncoding.h"
#include "helpers/TempFolder.h"

namespace
{
    // Sample rate for every LTC signal encoded and every WAV written in these tests.
    constexpr double sampleRate = 48000.0;

    /** A folder a camera card might give: a clip whose container states its timecode, a
        sound take whose labels jump, and a file that is no recording.
    */
    void writeTakes (const TempFolder& work)
    {
        const auto rate = FrameRate::fps25();
        // 75 labels at 25 fps give three seconds of LTC from 11:00:00:00. The audio goes into a
        // temporary WAV only so ffmpeg has a second input to mux.
        const auto clip = encodeWithLibltc (labelsFrom ({ 11, 0, 0, 0 }, rate, 75), rate, sampleRate);
        writeWavFile (work.file ("clip-audio.wav.tmp"), { clip }, sampleRate, 16);
        work.folder.getChildFile ("card").createDirectory();
        // The first input is a generated colour video, and -shortest trims it to the audio's
        // length. -timecode writes 11:00:00:00 into the container; that value is what the report
        // shows in column 9 for take.mov.
        runTool ({ "ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "color=size=64x64:rate=25",
                   "-f", "wav", "-i", work.file ("clip-audio.wav.tmp").getFullPathName(), "-map", "0:v", "-map", "1:a", "-shortest",
                   "-c:v", "mpeg4", "-c:a", "pcm_s16le", "-timecode", "11:00:00:00",
                   work.file ("card/take.mov").getFullPathName() });
        work.file ("clip-audio.wav.tmp").deleteFile();

        // The first 50 labels run from 10:00:00:00 to 10:00:01:24, and the next 25 start at
        // 10:00:30:00. The file therefore holds exactly one jump, which the later tests expect to
        // see reported.
        auto labels = labelsFrom ({ 10, 0, 0, 0 }, rate, 50);
        const auto later = labelsFrom ({ 10, 0, 30, 0 }, rate, 25);
        labels.insert (labels.end(), later.begin(), later.end());
        writeWavFile (work.file ("card/take2.wav"), { encodeWithLibltc (labels, rate, sampleRate) }, sampleRate, 24);

        // A plain text file inside the card, so the report must produce a row for a file it cannot
        // read as audio.
        work.file ("card/notes.txt").replaceWithText ("scene 4, take 2\n");
    }

    // Pumps the message loop in 20 ms slices so that work the report does on the message thread
    // can run. It gives up after two minutes and returns whether checking finished, so callers can
    // assert instead of reading half-filled rows.
    bool readAll (RecordingsReport& report)
    {
        const auto giveUp = juce::Time::getMillisecondCounter() + 120000;

        while (report.isChecking() && juce::Time::getMillisecondCounter() < giveUp)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (20);

        return ! report.isChecking();
    }
}

TEST (RecordingsReport, ADroppedFolderShowsCheckCsvCellForCellAndExportsItsBytes)
{
    TempFolder work;
    writeTakes (work);
    const auto card = work.file ("card").getFullPathName();

    // Exit code 1 is the expected result for this folder. Any other code stops the test and prints
    // the tool's stderr.
    const auto cli = runCli ({ "check", "--csv", "--recursive", card.toStdString() });
    ASSERT_EQ (cli.exitCode, 1) << cli.err;

    RecordingsReport report;
    report.filesDropped ({ card }, 10, 10);
    ASSERT_TRUE (readAll (report));

    // One row per file, in the same order the CLI lists them: notes.txt, take.mov, take2.wav.
    ASSERT_EQ (report.getNumRows(), 3);
    EXPECT_EQ (report.getCellsAsCsv().toStdString(), cli.out);

    // Columns a person reads, against what check says of the same files.
    EXPECT_EQ (report.getCellText (0, 0), card + "/notes.txt");
    EXPECT_TRUE (report.getCellText (0, RecordingsReport::resultColumn).startsWith ("not a recording"))
        << report.getCellText (0, RecordingsReport::resultColumn);
    EXPECT_EQ (report.getCellText (1, 9), "11:00:00:00");
    EXPECT_EQ (report.getCellText (1, 11), "true");
    EXPECT_EQ (report.getCellText (2, 8), "1");
    EXPECT_EQ (report.getCellText (2, RecordingsReport::resultColumn), "1 discontinuity: double-click");

    const auto exported = work.file ("report.csv");
    // The target already holds other text. Because the exported bytes must equal the CLI output
    // exactly, export has to replace the file, not append to it.
    exported.replaceWithText ("an older report");
    ASSERT_TRUE (report.exportCsv (exported).wasOk());
    juce::MemoryBlock bytes;
    ASSERT_TRUE (exported.loadFileAsData (bytes));
    EXPECT_EQ (bytes.toString().toStdString(), cli.out);

    // A missing parent folder must make export fail, with an error that names the path it tried.
    const auto refused = report.exportCsv (work.file ("no-such-folder/report.csv"));
    EXPECT_TRUE (refused.failed());
    EXPECT_TRUE (refused.getErrorMessage().contains ("no-such-folder/report.csv")) << refused.getErrorMessage();
}

TEST (RecordingsReport, DoubleClickListsTheDiscontinuitiesAndTheFramesOfCheckFrames)
{
    TempFolder work;
    writeTakes (work);
    const auto take = work.file ("card/take2.wav").getFullPathName();

    RecordingsReport report;
    report.filesDropped ({ take }, 10, 10);
    ASSERT_TRUE (readAll (report));

    juce::String listed;
    // The listing arrives through the callback, possibly after this call returns, so the loop
    // below waits until the text is non-empty or two minutes pass.
    report.listFrames (0, [&listed] (juce::String text) { listed = text; });
    const auto giveUp = juce::Time::getMillisecondCounter() + 120000;

    while (listed.isEmpty() && juce::Time::getMillisecondCounter() < giveUp)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);

    const auto frames = runCli ({ "check", "--frames", take.toStdString() });
    // The listing is a discontinuity header followed by exactly what check --frames prints.
    ASSERT_TRUE (listed.endsWith (juce::String (frames.out))) << listed;
    EXPECT_TRUE (listed.startsWith ("# discontinuities\n# jump at sample ")) << listed;
    // 10:00:01:24 is the last label of the first run, and 10:00:30:00 is the first label of the
    // second run.
    EXPECT_TRUE (listed.contains ("10:00:01:24 -> 10:00:30:00")) << listed;
}

TEST (RecordingsReport, StampWritesWhatStampOutDirWritesAndShowsEachFilesOutcomeInItsRow)
{
    TempFolder work;
    writeTakes (work);
    const auto card = work.file ("card").getFullPathName();
    ASSERT_TRUE (work.file ("by-app").createDirectory());
    ASSERT_TRUE (work.file ("by-cli").createDirectory());

    RecordingsReport report;
    // Points the report at the freshly built command-line tool before anything is stamped.
    report.setCommandLine (juce::File (juce::String (builtCliPath())));
    report.filesDropped ({ card }, 10, 10);
    ASSERT_TRUE (readAll (report));

    bool stamped = false;
    // The callback is set before stampInto, so a completion that comes early cannot be missed.
    report.onStamped = [&stamped] { stamped = true; };
    report.stampInto (work.file ("by-app"), {});
    const auto giveUp = juce::Time::getMillisecondCounter() + 120000;

    while (! stamped && juce::Time::getMillisecondCounter() < giveUp)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);

    ASSERT_TRUE (stamped);
    const auto cli = runCli ({ "stamp", "--out-dir", work.file ("by-cli").getFullPathName().toStdString(), card.toStdString() });

    const auto outcome = [&report] (int row) { return report.getCellText (row, RecordingsReport::resultColumn); };
    EXPECT_TRUE (outcome (0).startsWith ("skipped: ")) << outcome (0);
    EXPECT_EQ (outcome (1), "already stamped 11:00:00:00, left alone; not copied to the folder");
    EXPECT_EQ (outcome (2), "stamped 10:00:00:00 (25 fps) into " + work.file ("by-app/take2.wav").getFullPathName());

    juce::MemoryBlock byApp, byCli;
    ASSERT_TRUE (work.file ("by-app/take2.wav").loadFileAsData (byApp));
    ASSERT_TRUE (work.file ("by-cli/take2.wav").loadFileAsData (byCli)) << cli.err;
    // Output written by the app and by the CLI must be byte-for-byte identical.
    EXPECT_TRUE (byApp == byCli);
    EXPECT_FALSE (work.file ("by-app/take.mov").exists());
}

TEST (RecordingsReport, CancelStopsTheReadingAndLeavesNoRowHalfRead)
{
    TempFolder work;
    const auto rate = FrameRate::fps25();
    // 60 × 25 labels make one minute of LTC from 09:00:00:00, so a file read whole ends at
    // 09:00:59:24. Eight copies give the cancel time to land before all of them are read.
    writeWavFile (work.file ("long-00.wav"), { encodeWithLibltc (labelsFrom ({ 9, 0, 0, 0 }, rate, 60 * 25), rate, sampleRate) },
                  sampleRate, 16);

    for (int copy = 1; copy < 8; ++copy)
        ASSERT_TRUE (work.file ("long-00.wav").copyFileTo (work.file ("long-0" + juce::String (copy) + ".wav")));

    RecordingsReport report;
    report.filesDropped ({ work.folder.getFullPathName() }, 10, 10);
    // Cancelling right after the drop means at least one file must end as cancelled, yet all eight
    // still get rows.
    report.cancel();
    ASSERT_TRUE (readAll (report));
    ASSERT_EQ (report.getNumRows(), 8);

    int cancelled = 0;

    for (int row = 0; row < report.getNumRows(); ++row)
    {
        const auto outcome = report.getCellText (row, RecordingsReport::resultColumn);

        // A file either was read whole before the cancel came, or says it was not read.
        if (outcome == "not read: cancelled")
            ++cancelled;
        else
            EXPECT_EQ (report.getCellText (row, 6) + " " + report.getCellText (row, 11), "09:00:59:24 true") << outcome;
    }

    EXPECT_GT (cancelled, 0);
    // trimEnd drops the final newline so fromLines counts no empty line. The CSV is expected to
    // hold one header line plus one line per row that was read, leaving cancelled rows out.
    EXPECT_EQ (juce::StringArray::fromLines (report.makeCsv().trimEnd()).size(), 1 + report.getNumRows() - cancelled);
}
