#pragma once

#include "BuildPaths.h"
#include "LintoroUser.h"

#include <gtest/gtest.h>

/** Each test gets a desktop of its own: a fresh home with a Documents folder, as a
    desktop session has, a private X server with a window manager, and a folder for
    screenshots and logs that is kept only when the test fails.
*/
class WindowTest  : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        artefacts = BuildPaths::windowArtefacts()
                        .getChildFile (juce::File::createLegalFileName (juce::String (info->test_suite_name()) + "."
                                                                        + info->name()));
        keepEarlierFailure();
        ASSERT_TRUE (artefacts.createDirectory());

        home = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("lintoro-window-home-" + juce::Uuid().toString());
        ASSERT_TRUE (home.getChildFile ("Documents").createDirectory());

        desktop = std::make_unique<DesktopSession> (home, artefacts);
        const auto started = desktop->start();
        ASSERT_TRUE (started.wasOk()) << started.getErrorMessage();
    }

    void TearDown() override
    {
        if (HasFailure())
        {
            if (desktop != nullptr)
            {
                desktop->captureScreen (artefacts.getChildFile ("at-failure.png"));
                artefacts.getChildFile ("windows-at-failure.txt")
                    .replaceWithText (desktop->run ({ "xwininfo", "-root", "-tree" }).output);
                // Whether a dialog's program runs, hangs or has ended: its window may never show.
                artefacts.getChildFile ("processes-at-failure.txt")
                    .replaceWithText (desktop->run ({ "ps", "-e", "-o", "pid,ppid,stat,etime,args", "--forest" }).output);
            }

            std::cout << "Screenshots and logs of this test: " << artefacts.getFullPathName() << std::endl;
        }
        else
        {
            artefacts.deleteRecursively();
        }

        users.clear();      // the apps go before their desktop
        desktop.reset();
        home.deleteRecursively();
    }

    /** Starts one more instance of the app; nullptr, and a failure, if no window shows. */
    LintoroUser* launchLintoro (std::optional<juce::int64> maxFileBytes = {}, const Environment& extraEnvironment = {})
    {
        return launched ([&] (LintoroUser& user) { return user.launch (maxFileBytes, extraEnvironment); });
    }

    /** Starts one more instance in `folder`, with arguments (files to open). */
    LintoroUser* launchLintoroWith (const juce::StringArray& arguments, const juce::File& folder, const Environment& extraEnvironment = {})
    {
        return launched ([&] (LintoroUser& user) { return user.launchWith (arguments, folder, extraEnvironment); });
    }

    template <typename Launch>
    LintoroUser* launched (Launch&& launch)
    {
        users.push_back (std::make_unique<LintoroUser> (*desktop, "lintoro-" + juce::String ((int) users.size() + 1) + ".log"));
        const auto result = launch (*users.back());

        if (result.wasOk())
            return users.back().get();

        ADD_FAILURE() << result.getErrorMessage();
        return nullptr;
    }

    /** A screenshot of the app's window for this step, numbered in the order taken. */
    juce::Image snapshot (const LintoroUser& user, const juce::String& step)
    {
        return user.capture (nextSnapshotFile (step));
    }

    /** The whole screen, for steps where a dialog is up. */
    void snapshotScreen (const juce::String& step)
    {
        desktop->captureScreen (nextSnapshotFile (step));
    }

    /** Presses "Generate WAV" and answers the save dialog; an empty window id, and a
        failure, if none showed.
    */
    SaveDialog pressGenerateAndAnswer (LintoroUser& app, SaveDialog::Answer answer, const juce::String& typedName = {})
    {
        app.click (Controls::generateButton);
        return answerNextSaveDialog (answer, typedName);
    }

    SaveDialog answerNextSaveDialog (SaveDialog::Answer answer, const juce::String& typedName = {})
    {
        auto dialog = SaveDialog::waitForNext (*desktop);

        if (dialog.windowId.isEmpty())
        {
            ADD_FAILURE() << "no save dialog opened";
            return dialog;
        }

        snapshotScreen ("save-dialog");
        EXPECT_TRUE (dialog.answer (*desktop, answer, typedName)) << "the save dialog did not close";
        return dialog;
    }

    /** A failing test runs once more in the test command: the folder of a failed run is kept
        beside the next run's, which would otherwise replace it.
    */
    void keepEarlierFailure() const
    {
        if (artefacts.getChildFile ("at-failure.png").existsAsFile())
        {
            const auto kept = artefacts.getSiblingFile (artefacts.getFileName() + ".earlier-failure");
            kept.deleteRecursively();
            artefacts.moveFileTo (kept);
        }

        artefacts.deleteRecursively();
    }

    juce::File outputFolder() const     { return home.getChildFile ("Documents/Orvo/Lintoro"); }

    /** A folder holding only the save dialog's programs (the dialog and the look-up that
        finds it), for PATH: the app finds no desktop opener on it.
    */
    juce::String pathWithoutOpener()
    {
        const auto bin = home.getChildFile ("bin");
        EXPECT_TRUE (bin.createDirectory());

        EXPECT_TRUE (desktop->saveDialogProgram().createSymbolicLink (bin.getChildFile ("zenity"), true));
        EXPECT_TRUE (juce::File ("/usr/bin/which").createSymbolicLink (bin.getChildFile ("which"), true));

        return bin.getFullPathName();
    }

    juce::File home, artefacts;
    std::unique_ptr<DesktopSession> desktop;

private:
    juce::File nextSnapshotFile (const juce::String& step)
    {
        return artefacts.getChildFile (juce::String (++snapshotCount).paddedLeft ('0', 2) + "-" + step + ".png");
    }

    std::vector<std::unique_ptr<LintoroUser>> users;
    int snapshotCount = 0;
};
