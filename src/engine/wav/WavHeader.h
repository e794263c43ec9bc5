#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

//==============================================================================
/** A chunk written between "fmt " and "data": a broadcast-wave "bext", for instance. */
struct WavChunk
{
    juce::String id;            // four ASCII characters
    juce::MemoryBlock body;     // an odd-sized body is followed by a pad byte
};

/** What a PCM WAV header states besides the length of the audio. */
struct WavFormat
{
    double sampleRate = 48000.0;
    int bitsPerSample = 16;
    juce::AudioChannelSet channelLayout = juce::AudioChannelSet::mono();
    std::vector<WavChunk> extraChunks;

    int getNumChannels() const      { return channelLayout.size(); }
    int getBytesPerFrame() const    { return getNumChannels() * bitsPerSample / 8; }

    /** A format with the layout layoutForChannels gives this many channels, and no extra chunks. */
    static WavFormat of (double sampleRate, int bitsPerSample, int numChannels = 1);

    /** Mono, stereo, or from 3 channels on discrete ones: the file names no speakers
        (channel mask 0), since a timecode channel is not a speaker and a reader must not
        take the file for surround sound.
    */
    static juce::AudioChannelSet layoutForChannels (int numChannels);
};

//==============================================================================
/**
    The bytes in front of a PCM WAV file's audio, for a given length of audio.

    The layout is JUCE 7.0.5's: "RIFF" + a 52-byte "JUNK" + a 16-byte "fmt " + "data",
    or, once a size no longer fits 32 bits, "RF64" + "ds64" + an extensible "fmt " +
    "data" in the same number of bytes, so a file can grow past 4 GiB without moving its
    audio. Unlike JUCE's writer, the switch is decided on the RIFF size (header, data and
    pad byte), so the last few bytes below 4 GiB of data are RF64 too.
*/
namespace WavHeader
{
    /** The header's length in bytes: the same for RIFF and RF64. */
    size_t getSize (const WavFormat& format);

    /** The RIFF chunk's size for `dataBytes` of audio: everything after its first 8 bytes,
        the pad byte after odd-sized data included.
    */
    juce::uint64 getRiffSize (const WavFormat& format, juce::uint64 dataBytes);

    /** True when a 32-bit field could not hold the file's true sizes. */
    bool needsRF64 (const WavFormat& format, juce::uint64 dataBytes);

    /** The header for `dataBytes` of audio; the data follows it at once. */
    juce::MemoryBlock build (const WavFormat& format, juce::uint64 dataBytes);
}
