#pragma once

#include "timecode/UserBits.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <vector>

/** Consecutive labels from `first` on, drop-frame counting included. */
std::vector<Timecode> labelsFrom (const Timecode& first, const FrameRate& rate, int count);

/** An independent encoding: libltc's encoder renders one frame for each label (its own
    8-bit output with its 40 us rise time), as floats of about -3 dBFS.
*/
std::vector<float> encodeWithLibltc (const std::vector<Timecode>& labels, const FrameRate& rate, double sampleRate,
                                     const UserBits& userBits = {});

/** Writes channels of samples as a WAV file of the given bit depth (32 means float);
    a time reference, when given, goes into a bext chunk.
*/
void writeWavFile (const juce::File& file, const std::vector<std::vector<float>>& channels, double sampleRate,
                   int bitDepth = 16, std::optional<juce::int64> timeReference = {});

/** One channel of a WAV or AIFF file. */
std::vector<float> readChannel (const juce::File& file, int channel = 0);

/** The samples after the sox effects (for example { "lowpass", "4000" }). */
std::vector<float> throughSox (const std::vector<float>& samples, double sampleRate, const juce::StringArray& effects);

/** Runs a tool (ffmpeg, sox) and fails the test with its messages when it does not succeed. */
void runTool (const juce::StringArray& command);
