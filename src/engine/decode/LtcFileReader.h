#pragma once

#include "decode/LtcDecoder.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>

//==============================================================================
/**
    Reads the LTC of an audio file in blocks, in fixed memory whatever its length:
    WAV (RIFF, RF64, broadcast wave; 8 to 32-bit integer and 32-bit float) and AIFF,
    with any number of channels. FLAC is not read: this build's JUCE has no FLAC codec.

    Without a channel given it decodes every channel until one has shown frames, then
    follows that one alone.
*/
class LtcFileReader
{
public:
    /** Opens a file for reading; on failure says why, with the system's reason where
        there is one.
    */
    static std::unique_ptr<LtcFileReader> open (const juce::File& file, juce::String& whyNot);

    double getSampleRate() const noexcept            { return reader->sampleRate; }
    int getNumChannels() const noexcept              { return (int) reader->numChannels; }
    int getBitsPerSample() const noexcept            { return (int) reader->bitsPerSample; }
    bool isFloatingPoint() const noexcept            { return reader->usesFloatingPointData; }
    juce::int64 getLengthInSamples() const noexcept  { return reader->lengthInSamples; }
    juce::String getFormatName() const               { return reader->getFormatName(); }

    /** The bext chunk's TimeReference, when the file has one. */
    std::optional<juce::int64> getTimeReference() const;

    struct Outcome
    {
        int channel = 0;        // 1-based; 0 when no channel carries LTC
        float peak = 0.0f;      // of that channel (or of the loudest when none does), full scale 1
        bool readError = false; // the file ended early or could not be read to its end
    };

    /** Reads the whole file and calls onFrame with every frame of the timecode channel,
        in order; `channel` is 1-based, or 0 to find it.
    */
    Outcome read (int channel, const std::function<void (const DecodedLtcFrame&)>& onFrame);

private:
    explicit LtcFileReader (std::unique_ptr<juce::AudioFormatReader> readerToUse) : reader (std::move (readerToUse)) {}

    std::unique_ptr<juce::AudioFormatReader> reader;

    JUCE_DECLARE_NON_COPYABLE (LtcFileReader)
};
