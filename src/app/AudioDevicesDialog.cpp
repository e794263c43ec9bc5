/*
 * Shows a modal Audio Devices window holding JUCE's device selector for both input and output on
 * the app's device manager, a note on which channels play and read use, and a Close button. show
 * builds the dialog and its window on the heap. The window owns the dialog, is deleted once its
 * modal state ends, and then runs the caller's onClosed. The dialog installs its own look and feel
 * in the panel's colours and removes it again in its destructor.
 */
#include "AudioDevicesDialog.h"

#include "DialogLook.h"

namespace
{
    using DialogLook::windowColour, DialogLook::fieldColour, DialogLook::textColour, DialogLook::hintColour, DialogLook::margin;

    constexpr int devicesWidth = 420, selectorHeight = 200, devicesNoteHeight = 34;

    // More than any device has: with this many asked for, the selector shows no channel list.
    constexpr int channelsAsked = 256;

    /** The dialog's own window: modal, fixed-size, deleted once closed. */
    class AudioDevicesWindow  : public juce::DialogWindow
    {
    public:
        AudioDevicesWindow (AudioDevicesDialog* dialog, juce::Component* over, std::function<void()> onClosedToUse)
            : DialogWindow ("Audio Devices", windowColour, true, false), onClosed (std::move (onClosedToUse))
        {
            DialogLook::showWindow (*this, dialog, over);
        }

        ~AudioDevicesWindow() override
        {
            // The owned dialog is deleted here, before onClosed runs.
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
AudioDevicesDialog::AudioDevicesDialog (juce::AudioDeviceManager& manager)
    : selector (manager, 0, channelsAsked, channelsAsked, channelsAsked, false, false, false, false)
{
    // The look and feel is a member, so the destructor must detach it before the member is
    // destroyed along with the dialog.
    setLookAndFeel (&lookAndFeel);
    lookAndFeel.setColour (juce::Label::textColourId, textColour);
    lookAndFeel.setColour (juce::ComboBox::backgroundColourId, fieldColour);
    lookAndFeel.setColour (juce::ComboBox::textColourId, textColour);
    lookAndFeel.setColour (juce::TextButton::buttonColourId, fieldColour);
    lookAndFeel.setColour (juce::TextButton::textColourOffId, textColour);
    // Rows a little lower than JUCE's own: the input's row fits in the output dialog's old size.
    selector.setItemHeight (22);
    addAndMakeVisible (selector);

    noteLabel.setFont (juce::Font (12.5f));
    noteLabel.setColour (juce::Label::textColourId, hintColour);
    noteLabel.setJustificationType (juce::Justification::topLeft);
    noteLabel.setText ("Play uses the output and Read Input the input's first channel; on JACK both connect "
                       "to the first physical ports.",
                       juce::dontSendNotification);
    addAndMakeVisible (noteLabel);

    closeButton.setColour (juce::TextButton::buttonColourId, juce::Colours::lightgreen);
    closeButton.setColour (juce::TextButton::textColourOffId, windowColour);
    closeButton.onClick = [this]
    {
        // Both the button and the title bar's close end in exitModalState, so deleting the window
        // and calling onClosed follow either way.
        if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
            window->exitModalState (0);
    };
    addAndMakeVisible (closeButton);

    // The height stacks the selector, the note and the button between two margins. resized lays
    // them out in the same order, so the two must change together.
    setSize (devicesWidth, margin + selectorHeight + devicesNoteHeight + DialogLookAndFeel::buttonHeight + margin);
}

AudioDevicesDialog::~AudioDevicesDialog()
{
    setLookAndFeel (nullptr);
}

void AudioDevicesDialog::show (juce::AudioDeviceManager& manager, juce::Component* over, std::function<void()> onClosed)
{
    auto* window = new AudioDevicesWindow (new AudioDevicesDialog (manager), over, std::move (onClosed));
    // The last argument deletes the window when its modal state ends, which deletes the dialog and
    // calls onClosed. show itself returns at once.
    window->enterModalState (true, nullptr, true);
}

void AudioDevicesDialog::paint (juce::Graphics& g)
{
    g.fillAll (windowColour);
}

void AudioDevicesDialog::resized()
{
    auto area = getLocalBounds().reduced (margin);
    selector.setBounds (area.removeFromTop (selectorHeight));
    noteLabel.setBounds (area.removeFromTop (devicesNoteHeight));
    // The button takes the right end of what remains below the note, and that remaining height
    // becomes its height.
    closeButton.setBounds (area.removeFromRight (DialogLookAndFeel::buttonWidth));
}
