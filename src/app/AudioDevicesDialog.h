#pragma once

#include "DialogLookAndFeel.h"

#include <functional>
#include <juce_audio_utils/juce_audio_utils.h>

//==============================================================================
/**
    "Audio Devices...": JUCE's device selector on the app's device manager, in the
    panel's colours, with a Close button: the output live timecode plays on and the input
    Read Input reads. The channels are the Channels option's, so the selector lists none.
*/
class AudioDevicesDialog  : public juce::Component
{
public:
    explicit AudioDevicesDialog (juce::AudioDeviceManager& manager);
    ~AudioDevicesDialog() override;

    /** Opens the dialog in a window of its own, centred on `over`; `onClosed` runs once it
        has gone.
    */
    static void show (juce::AudioDeviceManager& manager, juce::Component* over, std::function<void()> onClosed);

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    DialogLookAndFeel lookAndFeel;
    juce::AudioDeviceSelectorComponent selector;
    juce::Label noteLabel;
    juce::TextButton closeButton { "Close" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioDevicesDialog)
};
