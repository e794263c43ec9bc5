#pragma once

#include "media/MediaSource.h"

//==============================================================================
/**
    Any container and codec FFmpeg's libraries read: every audio stream is decoded and
    converted to float at the first audio stream's rate, and the streams are delivered
    side by side. Streams that end early are filled out with silence to the longest one.
*/
namespace FfmpegSource
{
    /** `url` is FFmpeg's: "file:PATH" or "pipe:0". A bext TimeReference read by the
        WAV path goes into the facts, since FFmpeg does not read it.
    */
    std::unique_ptr<MediaSource> open (const juce::String& url, std::optional<uint64_t> timeReference, juce::String& whyNot);
}
