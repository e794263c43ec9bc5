/*
 * Writes two takes into a folder: a 25 fps clip whose sound carries LTC and whose container
 * timecode is 14:30:00:00, and a 24 fps WAV. It runs the built CLI's check --csv on both to get
 * the reference CSV. The app is then launched on the same files from the same folder, and the
 * cells it writes to the file named by LINTORO_REPORT_CELLS_FILE must equal that CSV. A capture of
 * the report window is checked for the dialog colours and a 64 by 64 icon. Export CSV is then
 * clicked and its saved bytes are compared with the CSV too.
 */
#include "WindowTest.h"

#include "DialogLook.h"

#include "helpers/CliRunner.h"
#include "helpers/LtcEncoding.h"

namespace
{
    constexpr double sampleRate = 48000.0;

    /** Where Export CSV... sits in the report window: the second button of the top row. */
    const juce::Point<int> exportButton { 12 + 120 + 8 + 60, 12 + 14 };
}

// Builds its takes in writeTakes before the app or the CLI reads them.
class ReportWindow  : public WindowTest
{
protected:
    /** A camera clip, its LTC on the sound and its container's timecode stating the same
        label, and a sound recorder's take.
    */
    void writeTakes (const juce::File& folder)
    {
        const auto rate = FrameRate::fps25();
        const auto clipSound = folder.getChildFile ("clip-sound.tmp");
        // Seventy-five frames at 25 fps are three seconds of LTC, written as 16-bit mono sound for
        // ffmpeg to pick up.
        writeWavFile (clipSound, { encodeWithLibltc (labelsFrom ({ 14, 30, 0, 0 }, rate, 75), rate, sampleRate) }, sampleRate, 16);
        // The lavfi colour source has no end, so -shortest cuts the clip to the sound's length,
        // and -timecode stamps the container with the same label the LTC starts on.
        runTool ({ "ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "color=size=64x64:rate=25",
                   "-f", "wav", "-i", clipSound.getFullPathName(), "-map", "0:v", "-map", "1:a", "-shortest",
                   "-c:v", "mpeg4", "-c:a", "pcm_s16le", "-timecode", "14:30:00:00",
                   folder.getChildFile ("take.mov").getFullPathName() });
        // Only take.mov and take2.wav stay in the folder.
        clipSound.deleteFile();

        const auto fps24 = FrameRate::fps24();
        // Sixty frames at 24 fps are 2.5 seconds, starting at 14:30:01:12, written at 24 bits.
        writeWavFile (folder.getChildFile ("take2.wav"),
                      { encodeWithLibltc (labelsFrom ({ 14, 30, 1, 12 }, fps24, 60), fps24, sampleRate) }, sampleRate, 24);
    }
};

TEST_F (ReportWindow, FilesGivenToTheAppShowTheirCheckCsvCellsAndExportCsvWritesItsBytes)
{
    const auto folder = home.getChildFile ("card");
    ASSERT_TRUE (folder.createDirectory());
    writeTakes (folder);

    // env -C runs the CLI inside the folder, so the CSV names the files by the relative names
    // given, just as the app is given them.
    const auto check = desktop->run ({ "env", "-C", folder.getFullPathName(), juce::String (builtCliPath()),
                                       "check", "--csv", "take.mov", "take2.wav" });
    ASSERT_EQ (check.exitCode, 0) << check.output;
    // Guards the reference itself: the clip's row must carry 25 fps and the 14:30:00:00 label
    // before the app's output is compared with it.
    ASSERT_TRUE (check.output.contains ("take.mov,1,1,25,14:30:00:00,")) << check.output;

    const auto cells = home.getChildFile ("cells.csv");
    ASSERT_NE (launchLintoroWith ({ "take.mov", "take2.wav" }, folder,
                                  { { "LINTORO_REPORT_CELLS_FILE", cells.getFullPathName().toStdString() } }),
               nullptr);

    const auto report = DesktopWindows::waitForWindowNamed (*desktop, "Check Recordings");
    ASSERT_TRUE (report.isNotEmpty()) << "no report window opened";

    ASSERT_TRUE (waitUntil ([&] { return cells.existsAsFile(); })) << "the report never finished reading";
    // The app's cells must equal the CLI's output byte for byte, line ends included.
    EXPECT_EQ (cells.loadFileAsString(), check.output);

    // Drawn in the dialogs' look, with the app's icon for the task bar.
    const auto shot = artefacts.getChildFile ("report.png");
    desktop->run ({ "import", "-window", report, shot.getFullPathName() });
    const auto image = juce::ImageFileFormat::loadFrom (shot);
    ASSERT_TRUE (image.isValid());
    // toDisplayString(false) leaves out alpha, so only the red, green and blue values are
    // compared.
    const auto colourAt = [&image] (int x, int y) { return image.getPixelAt (x, y).toDisplayString (false); };
    EXPECT_EQ (colourAt (4, 4), DialogLook::windowColour.toDisplayString (false)) << "background";
    // exportButton.x is 200, the middle of a 120-pixel button that starts at 140. Fifty pixels
    // left of it is x 150, inside the button but clear of its text.
    EXPECT_EQ (colourAt (exportButton.x - 50, exportButton.y), DialogLook::fieldColour.toDisplayString (false)) << "a button";
    // The point sits mid-width, 80 pixels above the bottom, below the two rows, where only the
    // table's empty field shows.
    EXPECT_EQ (colourAt (image.getWidth() / 2, image.getHeight() - 80), DialogLook::fieldColour.toDisplayString (false))
        << "the table below its rows";
    // xprop lists each icon size the window carries, so this needs one of 64 by 64 pixels.
    EXPECT_TRUE (desktop->run ({ "xprop", "-id", report, "_NET_WM_ICON" }).output.contains ("Icon (64 x 64)"))
        << "the report window has no icon of the app's";

    // The window is raised first so the click lands on the report and not on a window over it.
    DesktopWindows::activate (*desktop, report);
    desktop->run ({ "xdotool", "mousemove", "--window", report, juce::String (exportButton.x), juce::String (exportButton.y),
                    "click", "1" });
    const auto dialog = SaveDialog::waitForNext (*desktop, "Export CSV");
    ASSERT_TRUE (dialog.windowId.isNotEmpty()) << "Export CSV... showed no save dialog";
    ASSERT_TRUE (dialog.answer (*desktop, SaveDialog::Answer::acceptProposal));

    const auto exported = dialog.folder.getChildFile (dialog.proposedName);
    juce::MemoryBlock bytes;
    // The file is polled until it holds bytes, because it is not known to be written by the time
    // the save dialog closes.
    EXPECT_TRUE (waitUntil ([&] { return exported.loadFileAsData (bytes) && bytes.getSize() > 0; }, 10.0))
        << exported.getFullPathName() << " was not written";
    EXPECT_EQ (bytes.toString(), check.output);
}
