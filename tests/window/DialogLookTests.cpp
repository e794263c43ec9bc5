#include "WindowTest.h"

#include "DialogLook.h"
#include "DialogLookAndFeel.h"
#include "PanelAlone.h"

#include <algorithm>
#include <cstdlib>

namespace
{
    /** Where to sample a colour, in the dialog's own pixels, and what it must be. */
    struct Sample
    {
        const char* what;
        juce::Point<int> at;
        juce::Colour expected;
    };

    /** The window's size hint: minimum and maximum size, as xprop prints them. */
    struct SizeHint
    {
        juce::String minimum, maximum;
    };

    SizeHint readSizeHint (const DesktopSession& desktop, const juce::String& windowId)
    {
        juce::StringArray lines;
        lines.addLines (desktop.run ({ "xprop", "-id", windowId, "WM_NORMAL_HINTS" }).output);
        SizeHint hint;

        for (const auto& line : lines)
        {
            if (line.contains ("minimum size:"))
                hint.minimum = line.fromFirstOccurrenceOf ("size:", false, false).trim();

            if (line.contains ("maximum size:"))
                hint.maximum = line.fromFirstOccurrenceOf ("size:", false, false).trim();
        }

        return hint;
    }

    juce::String describe (juce::Colour colour)     { return colour.toDisplayString (false); }
}

//==============================================================================
/** Each dialog and message box, as the desktop shows it: a screenshot of its window, the
    look's colours sampled from its pixels, and a size the window manager may not change.
    With LINTORO_SCREENSHOT_DIR set, the screenshots are also written there (docs/).
*/
class DialogAppearance  : public WindowTest
{
protected:
    /** Captures the window of this title and checks its samples; the image, or an invalid one. */
    juce::Image checkWindow (const juce::String& title, const juce::String& fileName,
                             const std::function<std::vector<Sample> (juce::Rectangle<int>)>& samplesFor,
                             bool hasTitleBar)
    {
        const auto window = DesktopWindows::waitForWindowNamed (*desktop, title);

        if (window.isEmpty())
        {
            ADD_FAILURE() << "no \"" << title << "\" window showed";
            return {};
        }

        // The window settles (its hint is given again once the frame is known) before it is read.
        juce::Thread::sleep (1000);

        // A window can be mapped before it is drawn, the more so on a loaded machine: it is
        // read again until it shows the look, or the time is up and the last reading is judged.
        const auto file = artefacts.getChildFile (fileName);
        juce::Image image;

        for (const auto deadline = juce::Time::getMillisecondCounter() + 10000;;)
        {
            desktop->run ({ "import", "-window", window, file.getFullPathName() });
            image = juce::ImageFileFormat::loadFrom (file);

            if ((image.isValid() && showsAll (image, samplesFor (image.getBounds())))
                || juce::Time::getMillisecondCounter() > deadline)
                break;

            juce::Thread::sleep (250);
        }

        if (! image.isValid())
        {
            ADD_FAILURE() << "no screenshot of \"" << title << "\"";
            return {};
        }

        if (const auto* folder = std::getenv ("LINTORO_SCREENSHOT_DIR"))
            file.copyFileTo (juce::File (folder).getChildFile (fileName));

        for (const auto& sample : samplesFor (image.getBounds()))
            EXPECT_EQ (describe (image.getPixelAt (sample.at.x, sample.at.y)), describe (sample.expected))
                << title << ": " << sample.what << " at " << sample.at.toString();

        if (hasTitleBar)
        {
            const auto hint = readSizeHint (*desktop, window);
            const auto size = juce::String (image.getWidth()) + " by " + juce::String (image.getHeight());
            EXPECT_EQ (hint.minimum, size) << title << ": the window manager may shrink it";
            EXPECT_EQ (hint.maximum, size) << title << ": the window manager may enlarge (maximise) it";
        }

        return image;
    }

    static bool showsAll (const juce::Image& image, const std::vector<Sample>& samples)
    {
        return std::all_of (samples.begin(), samples.end(), [&] (const Sample& sample)
                            { return describe (image.getPixelAt (sample.at.x, sample.at.y)) == describe (sample.expected); });
    }

    /** A message box: the dark background, the app's icon whole inside its margin, and the
        default button filled in the panel's green.
    */
    static std::vector<Sample> messageBoxSamples (juce::Rectangle<int> box)
    {
        constexpr int margin = DialogLookAndFeel::iconMargin, icon = DialogLookAndFeel::iconSize;
        const int buttonY = box.proportionOfHeight (0.95f) - DialogLookAndFeel::buttonHeight / 2;

        return { { "background", { box.getRight() - 8, box.getCentreY() }, DialogLook::windowColour },
                 { "outline", { box.getCentreX(), 0 }, DialogLook::fieldColour },
                 { "above the icon", { margin + icon / 2, margin / 2 }, DialogLook::windowColour },
                 { "icon's top edge", { margin + icon / 2, margin + 3 }, DialogLookAndFeel::defaultButtonColour },
                 { "icon's left edge", { margin + 3, margin + icon / 2 }, DialogLookAndFeel::defaultButtonColour },
                 { "OK button", { box.getCentreX() - DialogLookAndFeel::buttonWidth / 2 + 6, buttonY },
                   DialogLookAndFeel::defaultButtonColour } };
    }
};

TEST_F (DialogAppearance, MessageBoxesOptionDialogsAndAudioDevicesAreDrawnInTheLookAtAFixedSize)
{
    auto* app = launchLintoro ({}, { { "PATH", pathWithoutOpener().toStdString() } });
    ASSERT_NE (app, nullptr);

    // First, as a new user might: the menu's picture stayed behind this one.
    app->chooseMenuItem ("Timecode", MenuItems::Timecode::audioDevices);
    const auto audioDevices = checkWindow ("Audio Devices", "audio-devices.png", [] (juce::Rectangle<int> dialog) -> std::vector<Sample>
    {
        const int buttonY = dialog.getBottom() - 16 - DialogLookAndFeel::buttonHeight / 2;

        return { { "background", { 8, 8 }, DialogLook::windowColour },
                 { "Close button", { dialog.getRight() - 16 - DialogLookAndFeel::buttonWidth + 6, buttonY },
                   DialogLookAndFeel::defaultButtonColour } };
    }, true);

    // Where the menu was, above the dialog, the window shows the panel again, not the menu.
    {
        ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        ::setenv ("DISPLAY", desktop->getDisplayName().toRawUTF8(), 1);
        const auto alone = panelAlone();

        const auto dialog = DesktopWindows::waitForWindowNamed (*desktop, "Audio Devices", 5.0);
        const auto dialogTop = juce::StringArray::fromLines (desktop->run ({ "xdotool", "getwindowgeometry", "--shell", dialog }).output)
                                   .joinIntoString (" ").fromFirstOccurrenceOf ("Y=", false, false).getIntValue();

        // Above the dialog's title bar, and within the panel.
        const auto window = app->getGeometry();
        const int rows = juce::jmin (alone.getHeight(), dialogTop - 24 - window.getY() - Controls::menuBarHeight);
        ASSERT_GT (rows, 8) << "the dialog covers the panel's top; it opened at y " << dialogTop;

        const auto shown = app->captureWindow (artefacts.getChildFile ("window-behind-audio-devices.png"));
        ASSERT_TRUE (shown.isValid());
        EXPECT_TRUE (sameArea (shown.getClippedImage (Controls::panelArea).createCopy(), alone, { 0, 0, alone.getWidth(), rows }))
            << "the window behind Audio Devices does not show the panel in its top " << rows << " rows (a menu's picture stayed?)";
    }

    // The device type's combo box sits right of its caption: some of its row is the field colour.
    if (audioDevices.isValid())
    {
        int fieldPixels = 0;

        for (int x = audioDevices.getWidth() / 2; x < audioDevices.getWidth() - 16; ++x)
            if (audioDevices.getPixelAt (x, 43) == DialogLook::fieldColour)
                ++fieldPixels;

        EXPECT_GT (fieldPixels, audioDevices.getWidth() / 4) << "the device type's combo box is not in the field colour";
    }

    ASSERT_TRUE (answerMessageBox (*desktop, "Audio Devices", "Escape"));

    app->chooseMenuItem ("Help", MenuItems::Help::about);
    checkWindow ("About Lintoro", "about.png", messageBoxSamples, false);
    ASSERT_TRUE (answerMessageBox (*desktop, "About Lintoro", "Return"));

    app->chooseMenuItem ("File", MenuItems::File::showOutputFolder);
    checkWindow ("Cannot show the output folder", "message-box.png", messageBoxSamples, false);
    ASSERT_TRUE (answerMessageBox (*desktop, "Cannot show the output folder", "Return"));

    // A name that would replace a file: the question has Replace (the default) and Cancel,
    // side by side in the middle, 16 pixels apart.
    ASSERT_TRUE (outputFolder().getChildFile ("take.wav").replaceWithText ("an earlier take"));
    ASSERT_FALSE (pressGenerateAndAnswer (*app, SaveDialog::Answer::typeWholeName, "take").windowId.isEmpty());
    checkWindow (MainComponent::replaceTitle, "question.png", [] (juce::Rectangle<int> box) -> std::vector<Sample>
    {
        auto samples = messageBoxSamples (box);
        samples.pop_back();

        const int replaceLeft = box.getCentreX() - DialogLookAndFeel::buttonWidth - 8;
        const int buttonY = box.proportionOfHeight (0.95f) - DialogLookAndFeel::buttonHeight / 2;
        samples.push_back ({ "Replace button", { replaceLeft + 6, buttonY }, DialogLookAndFeel::defaultButtonColour });
        samples.push_back ({ "Cancel button", { replaceLeft + DialogLookAndFeel::buttonWidth + 16 + 6, buttonY }, DialogLook::fieldColour });
        return samples;
    }, false);
    ASSERT_TRUE (answerMessageBox (*desktop, MainComponent::replaceTitle, "Escape"));
    answerNextSaveDialog (SaveDialog::Answer::cancel);

    // Fields right of 150-pixel captions in a 16-pixel margin; OK and Cancel, 88 wide, in
    // the bottom right corner.
    app->chooseMenuItem ("Options", MenuItems::Options::level);
    checkWindow ("Level", "option-dialog.png", [] (juce::Rectangle<int> dialog) -> std::vector<Sample>
    {
        const int buttonY = dialog.getBottom() - 16 - DialogLookAndFeel::buttonHeight / 2;
        const int okLeft = dialog.getRight() - 16 - DialogLookAndFeel::buttonWidth;
        const int cancelLeft = okLeft - 8 - DialogLookAndFeel::buttonWidth;

        return { { "background", { 8, dialog.getBottom() - 8 }, DialogLook::windowColour },
                 { "field", { 16 + 150 + 4, 16 + 14 }, DialogLook::fieldColour },
                 { "OK button", { okLeft + 6, buttonY }, DialogLookAndFeel::defaultButtonColour },
                 { "Cancel button", { cancelLeft + 6, buttonY }, DialogLook::fieldColour },
                 { "between hint and buttons", { 24, buttonY - DialogLookAndFeel::buttonHeight }, DialogLook::windowColour } };
    }, true);
    ASSERT_TRUE (answerMessageBox (*desktop, "Level", "Escape"));
}
