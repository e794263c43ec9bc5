// JUCE's audio device selector on its own: the rest of juce_audio_utils, and the plug-in
// hosting it stands on, would add much code the app never runs.
#define JUCE_CORE_INCLUDE_NATIVE_HEADERS 1

#include <juce_audio_utils/juce_audio_utils.h>

#include <juce_audio_utils/gui/juce_AudioDeviceSelectorComponent.cpp>
#include <juce_audio_utils/native/juce_linux_BluetoothMidiDevicePairingDialogue.cpp>
