#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

/** A broadcast-wave "bext" chunk, field by field (EBU Tech 3285). */
struct BextInfo
{
    juce::String description, originator, originatorReference, originationDate, originationTime;
    juce::uint64 timeReference = 0;
    int version = 0;
    juce::String codingHistory;
    size_t bodySize = 0;
};

/** Reads a "bext" chunk's body; nothing if it is shorter than the 602 fixed bytes. */
std::optional<BextInfo> parseBext (const void* body, size_t size);

/** A WAV header read byte by byte, independently of JUCE's reader and of the writer.
    Only chunks inside the RIFF chunk count, as for any careful reader: a RIFF size
    that has wrapped past 4 GiB leaves the audio outside the file's RIFF chunk.
*/
struct WavInfo
{
    bool valid = false;
    juce::String problem;
    juce::String riffId;             // "RIFF" or "RF64"
    juce::StringArray chunkIds;      // in file order
    int formatTag = 0;               // 1 = PCM, 0xfffe = extensible
    std::optional<juce::uint32> channelMask;    // the extensible form's speakers
    int channels = 0;
    int sampleRate = 0;
    int bitsPerSample = 0;
    juce::int64 dataOffset = 0;
    juce::int64 dataBytes = 0;
    juce::int64 riffSize = 0;        // from ds64 in an RF64 file
    juce::int64 fileSize = 0;
    std::optional<BextInfo> bext;

    juce::int64 numSamples() const   { return bitsPerSample > 0 ? dataBytes / (bitsPerSample / 8) / juce::jmax (1, channels) : 0; }
};

WavInfo inspectWav (const juce::File& file);

/** The file's integer PCM samples, one vector per channel, at the file's bit depth
    (8-bit unsigned turned signed: -128 to 127), read straight from the data chunk.
*/
std::vector<std::vector<int>> readPcmChannels (const juce::File& file);

/** A tag of the file's format as ffprobe reads it ("time_reference"), or why there is none. */
juce::String ffprobeTag (const juce::File& file, const juce::String& tag);

/** A field of the file's first stream as ffprobe reads it ("channel_layout"). */
juce::String ffprobeStreamEntry (const juce::File& file, const juce::String& entry);

/** The first channel's samples as floats, read through JUCE's WAV reader. */
std::vector<float> readWavSamples (const juce::File& file);
std::vector<float> readWavSamples (const juce::MemoryBlock& wav);

/** A file of `header` followed by `dataBytes` of audio that were never written (and the
    pad byte an odd size needs): the file system keeps the hole sparse, so a 4 GiB file
    costs nothing. False if it could not be made.
*/
bool writeSparseWav (const juce::File& file, const juce::MemoryBlock& header, juce::uint64 dataBytes);

/** The file's bytes; empty if it cannot be read. */
juce::MemoryBlock bytesOf (const juce::File& file);

/** JUCE's bytes as ours should be: from 3 channels on, JUCE names surround speakers in
    the extensible fmt chunk's channel mask (at byte 76 of either header), ours none.
*/
juce::MemoryBlock withoutSpeakers (juce::MemoryBlock juceBytes, int numChannels);
