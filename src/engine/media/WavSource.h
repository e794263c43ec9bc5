#pragma once

#include "media/MediaSource.h"

//==============================================================================
/**
    WAV (RIFF, RF64, BW64) and AIFF read with this project's own header checks and
    JUCE's sample readers. Every chunk length is checked against the file before JUCE
    trusts it, header values are read unsigned as written, and a value no recording
    has (a rate of 0 Hz, no channels) is reported as what it is.
*/
namespace WavSource
{
    enum class Kind { none, wave, aiff };

    /** What the first 12 bytes say, or none. */
    Kind kindOf (const char* head, size_t size) noexcept;

    /** What the file's header holds that these readers cannot take, or nothing. The
        bext TimeReference is returned through `timeReference` when there is one.
    */
    juce::String checkHeader (juce::InputStream& in, std::optional<uint64_t>& timeReference);

    /** A source over a file whose header passed checkHeader(); null when JUCE's readers
        refuse its sample format, so the caller may try FFmpeg.
    */
    std::unique_ptr<MediaSource> open (std::unique_ptr<juce::InputStream> in, Kind kind,
                                       std::optional<uint64_t> timeReference, juce::String& whyNot);
}
