/*
 * Drives real Lintoro windows on a test desktop through the WindowTest fixture and checks what a
 * user would see. The first tests look at the first start and at the window as the window manager
 * reports it: title, size, allowed actions and icon, and whether two instances run independently.
 * A parameterised suite checks which documents folder the app chooses and what modes its folders
 * get, then saves a file there through the save dialog. The last two tests start the binary with
 * no usable display and check that it prints one line and exits with the expected code.
 */
#include "WindowTest.h"

#include <cerrno>
#include <cstring>
#include <iostream>
#include <optional>
#include <fcntl.h>
#include <sys/stat.h>

namespace
{
    // Masking with 07777 keeps the setuid, setgid and sticky bits too, so an exact 0700 check
    // fails if any of them is set; a folder that cannot be stat'ed gives -1, which never equals a
    // mode.
    int permissionBits (const juce::File& folder)
    {
        struct stat info {};
        return ::stat (folder.getFullPathName().toRawUTF8(), &info) == 0 ? (int) (info.st_mode & 07777) : -1;
    }

    /** What the window manager lets the user do with a window (_NET_WM_ALLOWED_ACTIONS). */
    juce::String allowedActions (const DesktopSession& desktop, const juce::String& windowId)
    {
        juce::String actions;

        // The window manager fills this in once it has taken the window under its care.
        waitUntil ([&]
        {
            // The last output read is returned even when waitUntil gives up, so a failing
            // expectation prints what xprop last said.
            actions = desktop.run ({ "xprop", "-id", windowId, "_NET_WM_ALLOWED_ACTIONS" }).output;
            return actions.contains ("_NET_WM_ACTION_");
        });

        return actions;
    }

    // Red and blue must each be under 200 and green over 200; for example (150, 230, 150) counts
    // as light green, while white (255, 255, 255) and dark green (0, 120, 0) do not.
    bool isLightGreen (juce::Colour colour)
    {
        return colour.getRed() < 200 && colour.getGreen() > 200 && colour.getBlue() < 200;
    }
}

//==============================================================================
class MainWindow  : public WindowTest {};

TEST_F (MainWindow, FirstStartCreatesThePrivateOutputFolder)
{
    // The test stops here if no app window came up.
    auto* app = launchLintoro();
    ASSERT_NE (app, nullptr);

    EXPECT_EQ (app->getTitle(), "Lintoro");
    // Both the Orvo folder and the app's own output folder are private to the user, and nothing is
    // written into the output folder just by starting.
    EXPECT_EQ (permissionBits (home.getChildFile ("Documents/Orvo")), 0700);
    EXPECT_EQ (permissionBits (outputFolder()), 0700);
    EXPECT_EQ (outputFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

TEST_F (MainWindow, IsAFixedSizeLintoroWindowAndTwoInstancesRunSideBySide)
{
    auto* first = launchLintoro();
    ASSERT_NE (first, nullptr);

    EXPECT_EQ (first->getTitle(), "Lintoro");
    EXPECT_EQ (first->getGeometry().getWidth(), 300);
    // The client area is the 24-pixel menu bar plus the 370-pixel panel, so its height is
    // panelArea's bottom: 394.
    EXPECT_EQ (first->getGeometry().getHeight(), Controls::panelArea.getBottom());

    // The window manager's own verdict on what the user may do: close it, but not resize it.
    const auto actions = allowedActions (*desktop, first->getWindowId());
    EXPECT_TRUE (actions.contains ("_NET_WM_ACTION_CLOSE")) << actions;
    EXPECT_FALSE (actions.contains ("_NET_WM_ACTION_RESIZE")) << actions;

    // The icon a window manager shows in its task bar and switcher.
    const auto icon = desktop->run ({ "xprop", "-id", first->getWindowId(), "_NET_WM_ICON" }).output;
    // The icon data is long, so a failure prints only its first 200 characters.
    EXPECT_TRUE (icon.contains ("Icon (64 x 64)")) << icon.substring (0, 200);

    auto* second = launchLintoro();
    ASSERT_NE (second, nullptr);

    EXPECT_NE (second->getWindowId(), first->getWindowId());
    EXPECT_EQ (second->getTitle(), "Lintoro");
    EXPECT_EQ (second->getGeometry().getWidth(), 300);
    EXPECT_EQ (second->getGeometry().getHeight(), Controls::panelArea.getBottom());

    // Side by side, so each can be clicked and seen; then a choice made in one shows in
    // that one only: two live, independent instances.
    desktop->run ({ "xdotool", "windowmove", first->getWindowId(), "40", "100" });
    desktop->run ({ "xdotool", "windowmove", second->getWindowId(), "560", "100" });
    // Moving is asynchronous, so the test waits for the geometries to stop overlapping; the first
    // window spans x 40 to 340 and the second starts at 560.
    ASSERT_TRUE (waitUntil ([&] { return ! first->getGeometry().intersects (second->getGeometry()); }))
        << "the two windows could not be placed side by side";

    first->click (Controls::fps25);
    // Both pointers are parked so no hover look changes the colours sampled below.
    first->parkPointer();
    second->parkPointer();

    // Points inside the 24 and 25 FPS buttons, 30 pixels left of and 10 below their centres.
    const juce::Point<int> inside24Fps { 120, 70 }, inside25Fps { 200, 70 };
    juce::Image firstShot, secondShot;

    // The repaint after the click may lag, so snapshots are retaken until the 25 FPS button shows
    // its selected colour.
    EXPECT_TRUE (waitUntil ([&]
    {
        firstShot = snapshot (*first, "first-after-25fps");
        return firstShot.isValid() && isLightGreen (firstShot.getPixelAt (inside25Fps.x, inside25Fps.y));
    })) << "25 FPS did not light up in the window it was clicked in";

    EXPECT_FALSE (isLightGreen (firstShot.getPixelAt (inside24Fps.x, inside24Fps.y)));

    secondShot = snapshot (*second, "second-untouched");
    ASSERT_TRUE (secondShot.isValid());
    // The untouched window still shows 24 FPS selected, so the click in the first window did not
    // reach it.
    EXPECT_TRUE (isLightGreen (secondShot.getPixelAt (inside24Fps.x, inside24Fps.y)));
    EXPECT_FALSE (isLightGreen (secondShot.getPixelAt (inside25Fps.x, inside25Fps.y)));

    EXPECT_FALSE (first->getProcess().hasExited());
    EXPECT_FALSE (second->getProcess().hasExited());
}

//==============================================================================
namespace
{
    /** Where the documents folder is and who makes it. */
    struct DocumentsSetUp
    {
        const char* name;
        const char* userDirsEntry;      // the XDG_DOCUMENTS_DIR line of ~/.config/user-dirs.dirs, or nullptr
        const char* documents;          // relative to HOME
        bool existsBeforeStart;         // a desktop session makes the folder it names
    };

    // Makes GoogleTest print a parameter by its name in failure messages.
    void PrintTo (const DocumentsSetUp& setUp, std::ostream* out)     { *out << setUp.name; }

    const DocumentsSetUp documentsSetUps[] =
    {
        { "FreshHomeWithoutDocuments", nullptr, "Documents", false },
        { "XdgDocumentsElsewhere", "XDG_DOCUMENTS_DIR=\"$HOME/Papers\"", "Papers", true },
    };

    /** What mkdir(1) would give a new folder here. */
    int ordinaryFolderMode()
    {
        // The umask can only be read by setting it, so 022 is set briefly and the old mask
        // restored; with a mask of 022 a new folder gets 0755.
        const auto mask = ::umask (022);
        ::umask (mask);
        return 0777 & ~(int) mask;
    }

    class DocumentsFolder  : public WindowTest,
                             public ::testing::WithParamInterface<DocumentsSetUp> {};
}

TEST_P (DocumentsFolder, HoldsThePrivateFoldersAndTheSavedFile)
{
    const auto& setUp = GetParam();
    const auto documents = home.getChildFile (setUp.documents);
    const auto folder = documents.getChildFile ("Orvo/Lintoro");

    // Each case starts with no Documents folder, so it can only exist afterwards if the case or
    // the app makes it.
    ASSERT_TRUE (home.getChildFile ("Documents").deleteRecursively());

    if (setUp.userDirsEntry != nullptr)
    {
        ASSERT_TRUE (home.getChildFile (".config").createDirectory());
        // The line names $HOME/Papers, so the app must follow it rather than use ~/Documents.
        ASSERT_TRUE (home.getChildFile (".config/user-dirs.dirs").replaceWithText (juce::String (setUp.userDirsEntry) + "\n"));
    }

    if (setUp.existsBeforeStart)
    {
        ASSERT_TRUE (documents.createDirectory());
    }

    // This is -1 for a folder that does not exist yet, which is why the check after launch uses
    // ordinaryFolderMode for that case.
    const auto modeBefore = permissionBits (documents);

    auto* app = launchLintoro();
    ASSERT_NE (app, nullptr);

    // An existing documents folder keeps its mode; one the app creates gets the ordinary mode,
    // while only the two folders inside it are made private.
    EXPECT_EQ (permissionBits (documents), setUp.existsBeforeStart ? modeBefore : ordinaryFolderMode());
    EXPECT_EQ (permissionBits (documents.getChildFile ("Orvo")), 0700);
    EXPECT_EQ (permissionBits (folder), 0700);
    // Documents may exist only when it is the chosen folder; in the Papers case the app must not
    // create it.
    EXPECT_EQ (home.getChildFile ("Documents").exists(), juce::String (setUp.documents) == "Documents");

    // A short job, its proposed name accepted where the dialog opened.
    app->enterTime (Controls::durationRow, { 0, 0, 1, 0 });
    const auto dialog = pressGenerateAndAnswer (*app, SaveDialog::Answer::acceptProposal);
    ASSERT_FALSE (dialog.windowId.isEmpty());
    EXPECT_EQ (dialog.folder, folder);

    // The name follows the defaults: 24 fps, 44100 Hz, a start of 0:0:0:0 and the one-second
    // duration entered above.
    const auto saved = folder.getChildFile ("24fps-44100hz-h0-m0-s0-f0_h0-m0-s1-f0.wav");
    EXPECT_TRUE (app->waitForTitle ("Generation complete")) << "the title reads " << app->getTitle();
    EXPECT_TRUE (saved.existsAsFile()) << saved.getFullPathName();
}

// Test names end in the parameter's name, for example
// Homes/DocumentsFolder.HoldsThePrivateFoldersAndTheSavedFile/XdgDocumentsElsewhere.
INSTANTIATE_TEST_SUITE_P (Homes, DocumentsFolder, ::testing::ValuesIn (documentsSetUps),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });

//==============================================================================
TEST_F (MainWindow, HelpAndVersionPrintAndExitWithoutADisplay)
{
    struct Case { const char* argument; juce::String firstLine; };
    const Case cases[] = {
        { "--help", "Usage: lintoro [--help | --version] [FILE|FOLDER...]" },
        { "-h", "Usage: lintoro [--help | --version] [FILE|FOLDER...]" },
        { "--version", juce::String ("lintoro ") + BuildPaths::version() },
        { "-V", juce::String ("lintoro ") + BuildPaths::version() },
    };

    auto environment = desktop->environment();
    // Without DISPLAY, any attempt to reach the X server would fail, so success shows these
    // options never need one.
    environment.erase ("DISPLAY");

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.argument);
        const auto output = artefacts.getChildFile ("stdout.txt");
        const auto errors = artefacts.getChildFile ("stderr.txt");
        // Each case truncates both files so it reads only its own output; the descriptors are
        // closed as soon as the program has been started.
        const auto outputFd = ::open (output.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const auto errorFd = ::open (errors.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE (outputFd, 0);
        ASSERT_GE (errorFd, 0);

        SpawnedProgram app;
        const auto started = app.start ({ BuildPaths::app(), c.argument }, environment, outputFd, errorFd);
        ::close (outputFd);
        ::close (errorFd);
        ASSERT_TRUE (started.wasOk()) << started.getErrorMessage();
        ASSERT_TRUE (app.waitForExit (20.0)) << "still running";

        EXPECT_EQ (app.getExitCode(), 0);
        // Only the first printed line is compared, and standard error must stay empty.
        EXPECT_EQ (juce::StringArray::fromLines (output.loadFileAsString())[0], c.firstLine);
        EXPECT_EQ (errors.loadFileAsString(), "");
        // A first start creates this folder, as the first test shows, so its absence means the
        // panel never started.
        EXPECT_FALSE (home.getChildFile ("Documents/Orvo").exists()) << "it started the panel";
    }
}

TEST_F (MainWindow, WithoutAUsableDisplayTheAppSaysWhyAndExitsAtOnce)
{
    struct Case
    {
        std::optional<juce::String> display;    // none: DISPLAY is not set at all
        juce::StringArray expectedLines;
    };

    const auto cannotOpen = [] (const juce::String& display, const juce::String& reason)
    {
        return "Lintoro: cannot open the display \"" + display + "\" (" + reason + ")";
    };

    // A display number no server on this machine uses.
    ASSERT_FALSE (juce::File ("/tmp/.X11-unix/X64999").exists());
    // The live display with screen 5: a server answers but has no such screen.
    const auto missingScreen = desktop->getDisplayName() + ".5";

    const Case cases[] =
    {
        { std::nullopt, { "Lintoro: cannot open a display (DISPLAY is not set)" } },
        { "", { "Lintoro: cannot open a display (DISPLAY is not set)" } },
        // Refused on the abstract socket, missing on the file system: either reason will do.
        { ":64999", { cannotOpen (":64999", std::strerror (ECONNREFUSED)), cannotOpen (":64999", std::strerror (ENOENT)) } },
        { "no-display", { cannotOpen ("no-display", "not a display name") } },
        { missingScreen, { cannotOpen (missingScreen, "the X server has no such screen") } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.display.has_value() ? "DISPLAY=\"" + *c.display + "\"" : juce::String ("DISPLAY unset"));

        auto environment = desktop->environment();
        environment.erase ("DISPLAY");

        if (c.display.has_value())
            environment["DISPLAY"] = c.display->toStdString();

        const auto errors = artefacts.getChildFile ("stderr.txt");
        const auto errorFd = ::open (errors.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE (errorFd, 0);

        SpawnedProgram app;
        // Only standard error is captured here; the app must exit on its own.
        const auto started = app.start ({ BuildPaths::app() }, environment, -1, errorFd);
        ::close (errorFd);
        ASSERT_TRUE (started.wasOk()) << started.getErrorMessage();

        // It gives up on its own rather than hanging; the allowance only tells a hang from a
        // slow machine (on an idle one it exits in a few tens of milliseconds).
        const auto startedAt = juce::Time::getMillisecondCounterHiRes();
        ASSERT_TRUE (app.waitForExit (20.0)) << "still running: it hangs without a display";
        std::cout << "exited after " << juce::roundToInt (juce::Time::getMillisecondCounterHiRes() - startedAt) << " ms" << std::endl;
        EXPECT_EQ (app.getExitCode(), 1);

        // The trailing newline is trimmed, then the text must match one expected line exactly and
        // contain no further line.
        const auto printed = errors.loadFileAsString().trimEnd();
        EXPECT_TRUE (c.expectedLines.contains (printed)) << printed;
        EXPECT_EQ (printed.indexOfChar ('\n'), -1) << "more than one line";
        EXPECT_FALSE (home.getChildFile ("Documents/Orvo").exists()) << "it made its folders before giving up";
    }
}
