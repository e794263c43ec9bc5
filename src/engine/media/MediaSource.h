#pragma once

#include "timecode/Timecode.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

//==============================================================================
/** Where one of a source's channels comes from in its file. */
struct MediaChannel
{
    int stream = 0;     // the container's stream index (0 for a WAV or AIFF file)
    int channel = 1;    // 1-based within that stream
};

/** A timecode the container itself states for its first frame. */
struct ContainerTimecode
{
    Timecode label;
    bool dropFrame = false;     // written with ';' or '.' before the frames
    juce::String origin;        // where it was found, e.g. "tmcd track", "format tag"
};

/** What a recording says about itself, before a sample is read. */
struct MediaFacts
{
    juce::String format;                        // "WAV", "RF64", "AIFF", or FFmpeg's short name ("mov,mp4,...")
    double sampleRate = 0.0;                    // every channel is delivered at this rate
    std::vector<MediaChannel> channels;         // one per delivered channel, in delivery order
    int bitsPerSample = 0;                      // as stored; 0 for a codec that has none (AAC, MP3)
    std::optional<juce::int64> lengthInSamples; // when the header says; a stream may not know

    std::optional<uint64_t> timeReference;              // a broadcast wave's bext TimeReference, unsigned as written
    std::optional<ContainerTimecode> containerTimecode; // a tmcd track, a timecode tag, MXF's start timecode
    std::optional<double> videoFrameRate;               // of the first video stream, frames a second

    int getNumChannels() const noexcept         { return (int) channels.size(); }
};

//==============================================================================
/**
    A recording read from its start to its end as blocks of float samples, full scale
    1.0, one array per channel: "give me the next block". Every audio stream of a
    container is delivered side by side (its channels follow each other in `channels`),
    so one pass finds LTC wherever it was recorded.

    Samples that are not finite arrive as silence (NaN) or full scale (infinities), so
    nothing downstream has to guard against them.

    Open one with openMedia(). The reader is chosen by the file's content, never its
    name: WAV (RIFF, RF64, BW64) and AIFF through this project's own header checks,
    everything else (MOV/MP4, MXF, MKV, W64, FLAC, MP3, Ogg, AIFF-C...) through FFmpeg.
*/
class MediaSource
{
public:
    virtual ~MediaSource() = default;

    const MediaFacts& getFacts() const noexcept     { return facts; }

    /** Fills up to `maxSamples` samples of every channel (`channels` holds
        getFacts().getNumChannels() arrays of at least that length) and returns how many
        were written: 0 at the end. When reading fails part-way it returns 0 and
        getReadError() says why.
    */
    virtual int read (float* const* channels, int maxSamples) = 0;

    /** Why the last read() stopped before the end; empty when it reached the end. */
    const juce::String& getReadError() const noexcept   { return readError; }

protected:
    MediaFacts facts;
    juce::String readError;
};

//==============================================================================
/** Opens a recording; on failure `whyNot` says why in words a user can act on. Only
    regular files are opened: a pipe or device has no end to seek to.
*/
std::unique_ptr<MediaSource> openMedia (const juce::File& file, juce::String& whyNot);

/** Reads standard input as a recording, through FFmpeg (most containers need no seeking;
    a WAV's length is then taken as unknown).
*/
std::unique_ptr<MediaSource> openStandardInput (juce::String& whyNot);

/** Opens a WAV file held in a seekable stream (a file being written, read back). */
std::unique_ptr<MediaSource> openWavStream (std::unique_ptr<juce::InputStream> stream, juce::String& whyNot);

/** Parses "HH:MM:SS:FF" (or ';' / '.' before the frames for drop-frame). */
std::optional<ContainerTimecode> parseContainerTimecode (const juce::String& text, const juce::String& origin);
