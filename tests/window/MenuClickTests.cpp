/*
 * Checks that a single click on any menu title still opens its menu after each kind of box, dialog
 * or window the app can show has closed. The test opens the About box, an option dialog, the audio
 * output dialog, the save dialog, the Check Recordings chooser, the Read Input window and the box
 * Show Output Folder raises. It closes each one with Return, Escape, Cancel or the window manager.
 * After each, expectEveryTitleOpensItsMenu sweeps every title in LintoroUser::menuTitles,
 * dismissing each menu with Escape before the next click.
 */
#include "WindowTest.h"

//==============================================================================
class MenuClicks  : public WindowTest
{
protected:
    /** Clicks each title of the bar in turn; each must open its menu on that one click. */
    void expectEveryTitleOpensItsMenu (LintoroUser& app, const juce::String& after)
    {
        for (const auto& title : LintoroUser::menuTitles)
        {
            app.clickMenuTitle (title);
            EXPECT_TRUE (app.waitForOpenMenu()) << "after " << after << ", a click on \"" << title << "\" opened no menu";
            // The snapshot name joins the title and the step, so every round leaves its own
            // picture.
            snapshotScreen (title + "-after-" + after);

            DesktopWindows::pressKeys (*desktop, "Escape");
            // An ASSERT in this void helper returns from the helper only, so the test goes on to
            // its next dialog with the failure recorded.
            ASSERT_TRUE (app.waitUntilNoMenu()) << "Escape left the \"" << title << "\" menu open";
        }
    }
};

TEST_F (MenuClicks, EveryTitleOpensItsMenuOnTheFirstClickAfterEachDialogCloses)
{
    // The PATH has no opener on it, which makes Show Output Folder fail into a message box at the
    // end of the test.
    auto* app = launchLintoro ({}, { { "PATH", pathWithoutOpener().toStdString() } });
    ASSERT_NE (app, nullptr);

    // Opening and closing Help once first means the first sweep follows a menu closed by Escape.
    app->clickMenuTitle ("Help");
    ASSERT_TRUE (app->waitForOpenMenu());
    DesktopWindows::pressKeys (*desktop, "Escape");
    ASSERT_TRUE (app->waitUntilNoMenu());
    expectEveryTitleOpensItsMenu (*app, "Escape");

    app->chooseMenuItem ("Help", MenuItems::Help::about);
    ASSERT_TRUE (answerMessageBox (*desktop, "About Lintoro", "Return"));
    expectEveryTitleOpensItsMenu (*app, "the about box");

    app->chooseMenuItem ("Options", MenuItems::Options::level);
    ASSERT_TRUE (answerMessageBox (*desktop, "Level", "Escape"));
    expectEveryTitleOpensItsMenu (*app, "an option dialog");

    app->chooseMenuItem ("Timecode", MenuItems::Timecode::audioDevices);
    ASSERT_TRUE (answerMessageBox (*desktop, "Audio Devices", "Escape"));
    expectEveryTitleOpensItsMenu (*app, "the audio output dialog");

    // Generate opens the save dialog, and cancelling it writes nothing.
    pressGenerateAndAnswer (*app, SaveDialog::Answer::cancel);
    expectEveryTitleOpensItsMenu (*app, "the save dialog");

    app->chooseMenuItem ("File", MenuItems::File::checkRecordings);
    const auto chooser = SaveDialog::waitForNext (*desktop, "Check Recordings");
    ASSERT_TRUE (chooser.windowId.isNotEmpty()) << "Check Recordings... showed no file dialog";
    ASSERT_TRUE (chooser.answer (*desktop, SaveDialog::Answer::cancel));
    expectEveryTitleOpensItsMenu (*app, "the check recordings dialog");

    // The reading window of its own, closed as its title bar's button closes it.
    app->chooseMenuItem ("Timecode", MenuItems::Timecode::readInput);
    const auto reading = DesktopWindows::waitForWindowNamed (*desktop, "Read Input: .*");
    ASSERT_TRUE (reading.isNotEmpty()) << "Read Input... opened no window";
    // With -i the argument is taken as a window id, and -c asks the window manager to close it
    // gracefully, as the title bar's close button does.
    desktop->run ({ "wmctrl", "-i", "-c", reading });
    ASSERT_TRUE (DesktopWindows::waitUntilGone (*desktop, reading));
    expectEveryTitleOpensItsMenu (*app, "the read input window");

    // No opener on PATH: the app says so in a box of its own.
    app->chooseMenuItem ("File", MenuItems::File::showOutputFolder);
    ASSERT_TRUE (answerMessageBox (*desktop, "Cannot show the output folder", "Return"));
    expectEveryTitleOpensItsMenu (*app, "show output folder");
}
