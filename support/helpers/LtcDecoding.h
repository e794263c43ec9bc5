#pragma once

#include "timecode/Timecode.h"

#include <juce_core/juce_core.h>

#include <array>
#include <string>
#include <vector>

/** One frame as an independent decoder (libltc) reads it back. */
struct DecodedFrame
{
    Timecode label;
    bool dropFrameFlag = false;
    long long firstSample = 0;
    long long lastSample = 0;

    std::array<int, 8> userBits {};     // binary groups 1 to 8, as libltc's user1..user8
    std::array<int, 4> flagBits {};     // bits 27, 43, 58 and 59 of the word

    // The user bits read as a date and time zone (libltc's LTC_USE_DATE).
    int dateYear = 0;                   // two digits
    int dateMonth = 0;
    int dateDay = 0;
    std::string timeZone;               // "+HHMM"
};

std::vector<DecodedFrame> decodeLtc (const std::vector<float>& samples, double samplesPerFrame);

/** The labels a job writes, in order: every index from the start on, less the dropped ones. */
std::vector<Timecode> expectedLabels (const FrameRate& rate, int startFrame, int durationFrames);

/** Compares decoded frames with the labels expected; empty when they match. */
std::string describeMismatch (const std::vector<DecodedFrame>& decoded, const std::vector<Timecode>& expected,
                              bool expectedDropFlag);

/** Decodes a WAV file and compares its labels with those expected; empty when they match. */
std::string checkDecodes (const juce::File& file, const FrameRate& rate, int sampleRate,
                          const std::vector<Timecode>& expected);
