#pragma once

#include <juce_core/juce_core.h>

/** Mending a WAV file whose header claims more audio than reached the disk. */
namespace WavRepair
{
    /** Where the audio data of a RIFF or RF64 WAV file starts, or -1. */
    juce::int64 findDataOffset (const juce::File& file);

    /** Sets the header's sizes so the data chunk holds exactly `dataBytes`, and cuts
        the file after it. Works in place, so it also works on a full disk.
    */
    juce::Result setDataLength (const juce::File& file, juce::int64 dataBytes);
}
