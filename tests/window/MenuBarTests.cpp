#include "WindowTest.h"
#include "helpers/CliRunner.h"

#include "PanelAlone.h"

#include <cstdlib>

namespace
{
    using Answer = SaveDialog::Answer;

    bool isReddish (juce::Colour colour)
    {
        return colour.getRed() > 200 && colour.getGreen() < 170 && colour.getBlue() < 170;
    }

    bool showsAProblem (const juce::Image& image)
    {
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (isReddish (image.getPixelAt (x, y)))
                    return true;

        return false;
    }

    juce::MemoryBlock contentsOf (const juce::File& file)
    {
        juce::MemoryBlock data;
        file.loadFileAsData (data);
        return data;
    }
}

//==============================================================================
class MenuBar  : public WindowTest
{
protected:
    /** Types into the option dialog of this title and presses Return; true if the dialog
        then closed, false if it stayed open (refused) or never showed.
    */
    bool answerOptionDialog (const juce::String& title, const juce::StringArray& fieldTexts)
    {
        const auto dialog = DesktopWindows::waitForWindowNamed (*desktop, title);

        if (dialog.isEmpty())
        {
            ADD_FAILURE() << "no \"" << title << "\" dialog opened";
            return false;
        }

        DesktopWindows::activate (*desktop, dialog);

        for (int index = 0; index < fieldTexts.size(); ++index)
        {
            // A click puts the field's focus in order with the keys that follow: keys sent
            // only after activating the window were sometimes lost on a busy machine.
            clickField (dialog, index);
            DesktopWindows::pressKeys (*desktop, "ctrl+a");
            DesktopWindows::typeText (*desktop, fieldTexts[index]);
        }

        DesktopWindows::pressKeys (*desktop, "Return");
        return DesktopWindows::waitUntilGone (*desktop, dialog, 5.0);
    }

    /** Clicks the middle of an option dialog's field: the fields sit right of 150-pixel
        captions inside a 16-pixel margin, one every 38 pixels, 28 high, in a 340-pixel dialog.
    */
    void clickField (const juce::String& dialog, int index)
    {
        const int x = 16 + 150 + (340 - 2 * 16 - 150) / 2;
        const int y = 16 + 38 * index + 28 / 2;
        desktop->run ({ "xdotool", "mousemove", "--window", dialog, juce::String (x), juce::String (y), "click", "1" });
    }

    /** Sets 48000 Hz, 24-bit, a start and a one-second duration. */
    void setUpShortJob (LintoroUser& app, const Timecode& start)
    {
        app.click (Controls::rate48000);
        app.click (Controls::bits24);
        app.enterTime (Controls::startRow, start);
        app.enterTime (Controls::durationRow, { 0, 0, 1, 0 });
    }

    juce::File runCli (const juce::String& name, const juce::StringArray& options)
    {
        const auto file = home.getChildFile (name);
        juce::StringArray command { juce::String (builtCliPath()), "--quiet", "-o", file.getFullPathName() };
        command.addArray (options);
        const auto result = desktop->run (command);
        EXPECT_TRUE (result.succeeded()) << command.joinIntoString (" ");
        return file;
    }
};

TEST_F (MenuBar, ThePanelBelowItIsThePanelAlonePixelForPixel)
{
    auto* app = launchLintoro();
    ASSERT_NE (app, nullptr);
    app->parkPointer();

    // The test process draws with the app's own code, so it needs the same home and display.
    ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    ::setenv ("DISPLAY", desktop->getDisplayName().toRawUTF8(), 1);
    const auto alone = panelAlone();

    juce::Image shown;
    EXPECT_TRUE (waitUntil ([&]
    {
        shown = snapshot (*app, "panel-below-menu-bar");
        return sameArea (shown, alone, alone.getBounds());
    }, 20.0)) << "the panel in the window differs from the panel alone";

    juce::PNGImageFormat().writeImageToStream (alone, *artefacts.getChildFile ("panel-alone.png").createOutputStream());
}

TEST_F (MenuBar, ControlBPutsTheStartLabelIntoTheBroadcastWaveTimeReference)
{
    auto* app = launchLintoro();
    ASSERT_NE (app, nullptr);

    setUpShortJob (*app, { 1, 0, 0, 0 });
    app->pressKeys ("ctrl+b");
    pressGenerateAndAnswer (*app, Answer::acceptProposal);
    ASSERT_TRUE (app->waitForTitle ("Generation complete")) << "the title reads " << app->getTitle();

    const auto file = outputFolder().getChildFile ("24fps-48000hz-h1-m0-s0-f0_h0-m0-s1-f0.wav");
    const auto probe = desktop->run ({ "ffprobe", "-v", "error", "-show_entries", "format_tags=time_reference",
                                       "-of", "default=noprint_wrappers=1:nokey=1", file.getFullPathName() });
    ASSERT_TRUE (probe.succeeded()) << probe.output;

    // One hour at 48000 samples a second.
    EXPECT_EQ (probe.output.trim(), "172800000");
}

TEST_F (MenuBar, OptionsSetInTheirDialogsWriteWhatLintoroCliWritesAndResetRestoresTheDefaults)
{
    auto* app = launchLintoro();
    ASSERT_NE (app, nullptr);

    setUpShortJob (*app, { 10, 0, 0, 0 });

    // Above full scale: refused, with the reason in the dialog, which stays open.
    app->chooseMenuItem ("Options", MenuItems::Options::level);
    EXPECT_FALSE (answerOptionDialog ("Level", { "3" })) << "a level above full scale was taken";
    snapshotScreen ("level-refused");
    const auto levelDialog = DesktopWindows::waitForWindowNamed (*desktop, "Level", 5.0);
    ASSERT_FALSE (levelDialog.isEmpty());
    const auto refusal = artefacts.getChildFile ("level-dialog.png");
    desktop->run ({ "import", "-window", levelDialog, refusal.getFullPathName() });
    EXPECT_TRUE (showsAProblem (juce::ImageFileFormat::loadFrom (refusal))) << "no reason shows in the dialog";
    EXPECT_TRUE (answerOptionDialog ("Level", { "-18" }));

    app->chooseMenuItem ("Options", MenuItems::Options::userBits);
    EXPECT_TRUE (answerOptionDialog ("User Bits", { "0000A001" }));

    app->chooseMenuItem ("Options", MenuItems::Options::channels);
    EXPECT_TRUE (answerOptionDialog ("Channels", { "2", "2" }));

    const auto dialog = pressGenerateAndAnswer (*app, Answer::acceptProposal);
    EXPECT_EQ (dialog.proposedName, "24fps-48000hz-h10-m0-s0-f0_h0-m0-s1-f0.wav") << "the options changed the name";
    ASSERT_TRUE (app->waitForTitle ("Generation complete")) << "the title reads " << app->getTitle();

    const juce::StringArray panelOptions { "--fps", "24", "--sample-rate", "48000", "--bits", "24",
                                           "--start", "10:00:00:00", "--duration", "00:00:01:00" };
    auto withOptions = panelOptions;
    withOptions.addArray ({ "--level", "-18", "--user-bits", "0000A001", "--channels", "2", "--ltc-channel", "2" });

    const auto fromApp = outputFolder().getChildFile (dialog.proposedName);
    ASSERT_TRUE (fromApp.existsAsFile());
    EXPECT_TRUE (contentsOf (fromApp) == contentsOf (runCli ("cli-options.wav", withOptions)))
        << "the app's file differs from lintoro-cli's for the same options";

    // Back to the defaults: the next file is the plain one. The title still reads
    // "Generation complete" from the first job while this one runs: the file tells.
    app->chooseMenuItem ("Options", MenuItems::Options::reset);
    pressGenerateAndAnswer (*app, Answer::typeOverStem, "after-reset");
    const auto plain = contentsOf (runCli ("cli-plain.wav", panelOptions));
    const auto afterReset = outputFolder().getChildFile ("after-reset.wav");

    EXPECT_TRUE (waitUntil ([&] { return contentsOf (afterReset) == plain; }, 20.0))
        << "after Reset Options the app's file differs from lintoro-cli's without options; the title reads " << app->getTitle();
}

TEST_F (MenuBar, ShowOutputFolderHandsTheDesktopTheFolderOfTheLastFile)
{
    // A stand-in for the desktop's opener, first on PATH: it notes the folder it is given.
    const auto bin = home.getChildFile ("bin");
    const auto opened = home.getChildFile ("opened.txt");
    ASSERT_TRUE (bin.createDirectory());
    const auto opener = bin.getChildFile ("xdg-open");
    ASSERT_TRUE (opener.replaceWithText ("#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + opened.getFullPathName() + "'\n",
                                         false, false, "\n"));
    ASSERT_TRUE (opener.setExecutePermission (true));

    const auto path = bin.getFullPathName() + ":" + juce::String (std::getenv ("PATH"));
    auto* app = launchLintoro ({}, { { "PATH", path.toStdString() } });
    ASSERT_NE (app, nullptr);

    const auto elsewhere = home.getChildFile ("Takes");
    ASSERT_TRUE (elsewhere.createDirectory());

    // Before any job: the default folder.
    app->chooseMenuItem ("File", MenuItems::File::showOutputFolder);
    ASSERT_TRUE (waitUntil ([&] { return opened.existsAsFile(); }, 20.0)) << "the opener never ran";
    EXPECT_EQ (opened.loadFileAsString(), outputFolder().getFullPathName() + "\n");

    // After a job saved elsewhere: that folder.
    app->enterTime (Controls::durationRow, { 0, 0, 1, 0 });
    pressGenerateAndAnswer (*app, Answer::typeWholeName, elsewhere.getChildFile ("take.wav").getFullPathName());
    ASSERT_TRUE (app->waitForTitle ("Generation complete")) << "the title reads " << app->getTitle();
    ASSERT_TRUE (elsewhere.getChildFile ("take.wav").existsAsFile());

    app->chooseMenuItem ("File", MenuItems::File::showOutputFolder);
    EXPECT_TRUE (waitUntil ([&] { return opened.loadFileAsString().contains ("Takes"); }, 20.0));
    EXPECT_EQ (opened.loadFileAsString(), outputFolder().getFullPathName() + "\n" + elsewhere.getFullPathName() + "\n");
}
