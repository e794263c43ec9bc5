/*
 * Shows a modal Audio Output window with JUCE's device selector limited to outputs, since it asks
 * for no input channels, plus a note on how play uses the output and a Close button. show creates
 * the dialog and its window on the heap. The window owns the dialog, deletes itself when the modal
 * state ends, and then calls onClosed. A member look and feel recolours the selector's labels,
 * combo boxes and buttons and is detached in the destructor.
 */
#include "AudioOutputDialog.h"

#include "DialogLook.h"

namespace
{
    using DialogLook::windowColour, DialogLook::fieldColour, DialogLook::textColour, DialogLook::hintColour;

    // The dialog's height comes from these: 16 + 200 + 34 + 28 + 16 = 294 pixels.
    constexpr int width = 420, margin = 16, selectorHeight = 200, noteHeight = 34, buttonHeight = 28, buttonWidth = 88;

    // More than any device has: with this many asked for, the selector shows no channel list.
    constexpr int channelsAsked = 256;

    /** The dialog's own window: modal, fixed-size, deleted once closed. */
    class AudioOutputWindow  : public juce::DialogWindow
    {
    public:
        AudioOutputWindow (AudioOutputDialog* dialog, juce::Component* over, std::function<void()> onClosedToUse)
            : DialogWindow ("Audio Output", windowColour, true, false), onClosed (std::move (onClosedToUse))
        {
            DialogLook::showWindow (*this, dialog, over);
        }

        ~AudioOutputWindow() override
        {
            // Deletes the owned dialog before the callback runs.
            clearContentComponent();

            if (onClosed != nullptr)
                onClosed();
        }

        void closeButtonPressed() override
        {
            exitModalState (0);
        }

    private:
        std::function<void()> onClosed;
    };
}

//==============================================================================
AudioOutputDialog::AudioOutputDialog (juce::AudioDeviceManager& manager)
    : selector (manager, 0, 0, channelsAsked, channelsAsked, false, false, false, false)
{
    // Set on the dialog so the selector and its children inherit the colours below.
    setLookAndFeel (&lookAndFeel);
    lookAndFeel.setColour (juce::Label::textColourId, textColour);
    lookAndFeel.setColour (juce::ComboBox::backgroundColourId, fieldColour);
    lookAndFeel.setColour (juce::ComboBox::textColourId, textColour);
    lookAndFeel.setColour (juce::TextButton::buttonColourId, fieldColour);
    lookAndFeel.setColour (juce::TextButton::textColourOffId, textColour);
    addAndMakeVisible (selector);

    noteLabel.setFont (juce::Font (12.5f));
    noteLabel.setColour (juce::Label::textColourId, hintColour);
    noteLabel.setJustificationType (juce::Justification::topLeft);
    noteLabel.setText ("Play and Play Time of Day use this output. On JACK they connect to the first physical "
                       "playback ports; the Channels option says which channel carries the timecode.",
                       juce::dontSendNotification);
    addAndMakeVisible (noteLabel);

    closeButton.setColour (juce::TextButton::buttonColourId, juce::Colours::lightgreen);
    closeButton.setColour (juce::TextButton::textColourOffId, windowColour);
    closeButton.onClick = [this]
    {
        // The title bar's close and this button both end the modal state, so the window's deletion
        // and onClosed follow the same way.
        if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
            window->exitModalState (0);
    };
    addAndMakeVisible (closeButton);

    setSize (width, margin + selectorHeight + noteHeight + buttonHeight + margin);
}

AudioOutputDialog::~AudioOutputDialog()
{
    setLookAndFeel (nullptr);
}

void AudioOutputDialog::show (juce::AudioDeviceManager& manager, juce::Component* over, std::function<void()> onClosed)
{
    auto* window = new AudioOutputWindow (new AudioOutputDialog (manager), over, std::move (onClosed));
    // Non-blocking: the final true deletes the window once the modal state ends, and the window
    // deletes the dialog in turn.
    window->enterModalState (true, nullptr, true);
}

void AudioOutputDialog::paint (juce::Graphics& g)
{
    g.fillAll (windowColour);
}

void AudioOutputDialog::resized()
{
    auto area = getLocalBounds().reduced (margin);
    selector.setBounds (area.removeFromTop (selectorHeight));
    noteLabel.setBounds (area.removeFromTop (noteHeight));
    // The button sits at the right of the strip left under the note, taking the strip's full
    // 28-pixel height.
    closeButton.setBounds (area.removeFromRight (buttonWidth));
}
