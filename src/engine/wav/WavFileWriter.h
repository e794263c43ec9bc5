#pragma once

#include "wav/PosixOutputStream.h"
#include "wav/WavHeader.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <optional>

//==============================================================================
/**
    Writes integer PCM WAV files (8, 16 or 24 bits, 1 to 8 interleaved channels) in
    JUCE 7.0.5's layout, with the RIFF/RF64 choice made right at every size.

    Samples are converted straight into a large buffer by code specialised for the
    bit depth and channel count. flush() writes the buffer and brings the header up to
    date, so a process killed after it leaves a valid file.

    When a write fails, the file is mended on the spot: cut back to the last write()
    call that reached the disk whole, with the header rewritten in place to that
    length (the header's bytes are already on disk, so this works on a full disk too).
    The header is never left zeroed and a failing pad byte never costs it.
    getFailureReason() then gives the operating system's reason.

    With the length known up front the writer puts the final header first and never
    seeks, which lets it write into a pipe.
*/
class WavFileWriter  : public juce::AudioFormatWriter
{
public:
    //==============================================================================
    struct Options
    {
        WavFormat format;

        /** Samples per channel the file will hold, if known before the first write:
            the final header is written first and the writer never seeks.
        */
        std::optional<juce::uint64> knownLengthInSamples;

        /** How much converted audio is gathered before each write to the stream. */
        size_t bufferBytes = 1 << 20;
    };

    /** A writer, or the reason there is none. */
    struct Created
    {
        std::unique_ptr<WavFileWriter> writer;
        juce::String error;
    };

    /** Writes the header to `stream` at once, so a stream that cannot take even that
        fails here rather than at the first tick.
    */
    static Created create (std::unique_ptr<PosixOutputStream> stream, Options options);

    /** Opens `file` (cutting away what it held) and writes the header. A file this call
        created is removed again if the header cannot be written.
    */
    static Created createForFile (const juce::File& file, Options options);

    /** The same with the error as a user reads it: "Could not write "<path>": <reason>". */
    static std::unique_ptr<WavFileWriter> openFile (const juce::File& file, WavFormat format, juce::String& error);

    /** Why `options` cannot be written, or an empty string if they can. */
    static juce::String describeUnsupported (const Options& options);

    /** Completes the file, as finish() does. */
    ~WavFileWriter() override;

    //==============================================================================
    /** Takes `numSamples` samples of each channel, 32-bit full scale. As with every
        JUCE writer, the channel list ends at the first null pointer: that channel and
        all after it are written as silence.
    */
    bool write (const int** channels, int numSamples) override;

    /** Room for `numBytes` of audio already in the file's format, straight in the
        writer's buffer: the path beside write() for audio rendered once in the file's
        format. Null once the writer has failed. What is put there counts only once
        commitBytes() takes it; bytes beyond that are scratch.
    */
    juce::uint8* reserveBytes (size_t numBytes);

    /** Takes the first `numBytes` (whole sample frames) of the room reserveBytes() gave,
        as one write() call takes its samples.
    */
    bool commitBytes (size_t numBytes);

    /** Converts 32-bit full-scale samples of each channel into interleaved samples of the
        file's format, as write() does. `dest` needs `conversionOverrun` bytes of room
        past the converted audio.
    */
    static void convertToFileFormat (int bitsPerSample, int numChannels, const int* const* channels,
                                     size_t numSamples, juce::uint8* dest);

    /** How far a conversion may write past its last sample. */
    static constexpr size_t conversionOverrun = 16;

    /** Writes what is buffered and brings the header up to date (with a known length
        the header is final already, and only the audio is written).
    */
    bool flush() override;

    /** Writes what is buffered and completes the file. Nothing is written after it. */
    bool finish();

    bool hasFailed() const noexcept                         { return failed; }

    /** The operating system's reason for the failure ("No space left on device"). */
    const juce::String& getFailureReason() const noexcept   { return failureReason; }

    /** Audio bytes taken so far, buffered ones included. */
    juce::uint64 getDataBytesAccepted() const noexcept      { return dataBytesAccepted; }

    const WavFormat& getFormat() const noexcept             { return format; }

    const PosixOutputStream& getStream() const noexcept     { return stream; }

private:
    //==============================================================================
    using Converter = void (*) (juce::uint8* dest, const int* const* sources, size_t numSamples);

    WavFileWriter (std::unique_ptr<PosixOutputStream> stream, Options options);

    bool writeFirstHeader();
    bool writeBuffer();
    void allocateBuffer();
    void alignBufferWithStream();
    juce::uint8* bufferedAudio() noexcept       { return buffer + bufferStart; }
    bool updateHeader();
    bool finishKnownLength();
    void forgetCallEndsOnDisk();
    bool failAndMend (const juce::String& reason);
    void mendFile();

    //==============================================================================
    PosixOutputStream& stream;  // owned by the base class, as `output`
    const WavFormat format;
    const std::optional<juce::uint64> knownLengthInSamples;
    const Converter converter;
    const size_t bytesPerFrame;
    const juce::int64 headerPosition;
    const juce::int64 dataStart;

    // The audio waiting for the stream: `bufferFill` bytes from `bufferStart`, which puts
    // them at the stream position's offset within a page.
    static constexpr size_t pageBytes = 4096;
    juce::HeapBlock<juce::uint8> buffer;
    size_t bufferStart = 0;
    size_t bufferCapacity = 0;
    size_t bufferFill = 0;

    juce::uint64 dataBytesAccepted = 0;   // buffered or written
    juce::uint64 dataBytesOnDisk = 0;     // accepted by the stream
    juce::uint64 headerDataBytes = 0;     // what the header on disk states

    // Where write() calls ended, oldest first: all those not yet on disk, and the last
    // two that are (the older one in case the newer one's pad byte cannot be written).
    std::vector<juce::uint64> callEnds;

    bool failed = false;
    bool finished = false;
    juce::String failureReason;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WavFileWriter)
};
