#include "wav/WavFileWriter.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <utility>

// On x86-64 with GCC the conversions get a second, AVX2 build, chosen at load time when
// the processor has it; the baseline build is SSE2.
#if defined (__GNUC__) && ! defined (__clang__) && defined (__x86_64__) && JUCE_LITTLE_ENDIAN
 #define LINTORO_WITH_AVX2_CLONE __attribute__ ((target_clones ("avx2", "default")))
 #define LINTORO_HAS_BYTE_SHUFFLE 1
#else
 #define LINTORO_WITH_AVX2_CLONE
 #define LINTORO_HAS_BYTE_SHUFFLE 0
#endif

namespace
{
    constexpr int maxChannels = 8;

    // Stands in for a channel with no samples: 0 converts to silence at every depth.
    constexpr size_t silenceSamples = 4096;
    const int silence[silenceSamples] {};

    const juce::uint8 padByte = 0;

    //==============================================================================
    // A 32-bit full-scale sample in a file's format, as JUCE's writer converts it.
    template <int bytesPerSample>
    inline void storeSample (juce::uint8* dest, int value) noexcept;

    template <>
    inline void storeSample<1> (juce::uint8* dest, int value) noexcept
    {
        dest[0] = (juce::uint8) (128 + (value >> 24)); // 8-bit WAV is unsigned
    }

    template <>
    inline void storeSample<2> (juce::uint8* dest, int value) noexcept
    {
        const auto sample = juce::ByteOrder::swapIfBigEndian ((juce::uint16) (value >> 16));
        std::memcpy (dest, &sample, 2);
    }

    template <>
    inline void storeSample<3> (juce::uint8* dest, int value) noexcept
    {
        dest[0] = (juce::uint8) (value >> 8);
        dest[1] = (juce::uint8) (value >> 16);
        dest[2] = (juce::uint8) (value >> 24);
    }

    /** Interleaves and converts. Both sizes are constants and the pointers are copied
        out of the list (a byte store could otherwise alias it), so the compiler vectorises.
    */
    template <int bytesPerSample, size_t numChannels>
    LINTORO_WITH_AVX2_CLONE
    void convertSamples (juce::uint8* __restrict dest, const int* const* sourceList, size_t numSamples)
    {
        const int* sources[numChannels];
        std::copy_n (sourceList, numChannels, sources);

        for (size_t i = 0; i < numSamples; ++i)
            for (size_t channel = 0; channel < numChannels; ++channel)
                storeSample<bytesPerSample> (dest + (i * numChannels + channel) * bytesPerSample, sources[channel][i]);
    }

   #if LINTORO_HAS_BYTE_SHUFFLE
    using Bytes16 = juce::uint8 __attribute__ ((vector_size (16)));

    /** 24-bit mono on a processor with SSSE3: one byte shuffle packs four samples into
        12 bytes. Each 16-byte store runs 4 bytes past; the next one overwrites them.
    */
    __attribute__ ((target ("ssse3")))
    void convert24BitMonoByShuffle (juce::uint8* __restrict dest, const int* const* sourceList, size_t numSamples)
    {
        const int* __restrict source = sourceList[0];
        const Bytes16 upperThreeBytes { 1, 2, 3, 5, 6, 7, 9, 10, 11, 13, 14, 15, 0, 0, 0, 0 };
        size_t i = 0;

        for (; i + 4 <= numSamples; i += 4)
        {
            Bytes16 samples;
            std::memcpy (&samples, source + i, 16);
            const Bytes16 packed = __builtin_shuffle (samples, upperThreeBytes);
            std::memcpy (dest + i * 3, &packed, 16);
        }

        for (; i < numSamples; ++i)
            storeSample<3> (dest + i * 3, source[i]);
    }
   #endif

    using Converter = void (*) (juce::uint8*, const int* const*, size_t);

    template <int bytesPerSample, size_t... channelIndex>
    constexpr std::array<Converter, maxChannels> convertersFor (std::index_sequence<channelIndex...>)
    {
        return { &convertSamples<bytesPerSample, channelIndex + 1>... };
    }

    Converter findConverter (int bitsPerSample, int numChannels)
    {
        static constexpr std::array<std::array<Converter, maxChannels>, 3> converters {
            convertersFor<1> (std::make_index_sequence<maxChannels>()),
            convertersFor<2> (std::make_index_sequence<maxChannels>()),
            convertersFor<3> (std::make_index_sequence<maxChannels>()),
        };

        const auto depth = bitsPerSample / 8 - 1;

        if (depth < 0 || depth > 2 || bitsPerSample % 8 != 0 || numChannels < 1 || numChannels > maxChannels)
            return nullptr;

       #if LINTORO_HAS_BYTE_SHUFFLE
        if (bitsPerSample == 24 && numChannels == 1 && __builtin_cpu_supports ("ssse3"))
            return convert24BitMonoByShuffle;
       #endif

        return converters[(size_t) depth][(size_t) numChannels - 1];
    }
}

//==============================================================================
void WavFileWriter::convertToFileFormat (int bitsPerSample, int numChannels, const int* const* channels,
                                         size_t numSamples, juce::uint8* dest)
{
    if (const auto converter = findConverter (bitsPerSample, numChannels))
        converter (dest, channels, numSamples);
    else
        jassertfalse;
}

std::unique_ptr<WavFileWriter> WavFileWriter::openFile (const juce::File& file, WavFormat format, juce::String& error)
{
    Options options;
    options.format = std::move (format);

    // Replaces an existing file; one it creates and cannot even write a header to is removed.
    auto created = createForFile (file, std::move (options));

    if (created.writer == nullptr)
        error = "Could not write \"" + file.getFullPathName() + "\": " + created.error;

    return std::move (created.writer);
}

//==============================================================================
juce::String WavFileWriter::describeUnsupported (const Options& options)
{
    const auto& format = options.format;

    if (format.bitsPerSample != 8 && format.bitsPerSample != 16 && format.bitsPerSample != 24)
        return "a WAV file of " + juce::String (format.bitsPerSample) + "-bit samples is not supported (8, 16 or 24 bits)";

    if (format.getNumChannels() < 1 || format.getNumChannels() > maxChannels)
        return "a WAV file of " + juce::String (format.getNumChannels()) + " channels is not supported (1 to "
             + juce::String (maxChannels) + ")";

    if (! (format.sampleRate >= 1.0 && format.sampleRate <= (double) std::numeric_limits<int>::max()))
        return "a sample rate of " + juce::String (format.sampleRate) + " Hz cannot be written to a WAV file";

    auto isChunkId = [] (const juce::String& id)
    {
        const auto* text = id.toRawUTF8();
        return id.getNumBytesAsUTF8() == 4 && std::all_of (text, text + 4, [] (char c) { return c >= 0x20 && c < 0x7f; });
    };

    for (const auto& chunk : format.extraChunks)
        if (! isChunkId (chunk.id) || chunk.body.getSize() >= 0xffffffffu)
            return "a chunk \"" + chunk.id + "\" cannot be written to a WAV file";

    return {};
}

WavFileWriter::Created WavFileWriter::create (std::unique_ptr<PosixOutputStream> stream, Options options)
{
    Created result;
    jassert (stream != nullptr);

    result.error = describeUnsupported (options);

    if (result.error.isEmpty() && ! options.knownLengthInSamples.has_value() && ! stream->canSeek())
        result.error = "the output cannot go back to complete the header; its length must be given up front";

    if (result.error.isNotEmpty())
        return result;

    std::unique_ptr<WavFileWriter> writer (new WavFileWriter (std::move (stream), std::move (options)));

    if (writer->writeFirstHeader())
        result.writer = std::move (writer);
    else
        result.error = writer->getFailureReason();

    return result;
}

WavFileWriter::Created WavFileWriter::createForFile (const juce::File& file, Options options)
{
    Created result;
    result.error = describeUnsupported (options);

    if (result.error.isNotEmpty())
        return result;

    auto opened = PosixOutputStream::openForReplacing (file);

    if (opened.stream == nullptr)
    {
        result.error = opened.error;
        return result;
    }

    const bool createdTheFile = opened.stream->createdTheFile();
    result = create (std::move (opened.stream), std::move (options));

    // A file that never held a header is of no use to anyone: do not leave it behind.
    if (result.writer == nullptr && createdTheFile)
        file.deleteFile();

    return result;
}

WavFileWriter::WavFileWriter (std::unique_ptr<PosixOutputStream> streamToUse, Options options)
    : juce::AudioFormatWriter (streamToUse.get(), "WAV file", options.format.sampleRate,
                               options.format.channelLayout, (unsigned int) options.format.bitsPerSample),
      stream (*streamToUse.release()),
      format (std::move (options.format)),
      knownLengthInSamples (options.knownLengthInSamples),
      converter (findConverter (format.bitsPerSample, format.getNumChannels())),
      bytesPerFrame ((size_t) format.getBytesPerFrame()),
      headerPosition (stream.getPosition()),
      dataStart (headerPosition + (juce::int64) WavHeader::getSize (format))
{
    jassert (converter != nullptr);

    // Whole sample frames only, so a frame never straddles two writes to the stream.
    bufferCapacity = juce::jmax ((size_t) 1, options.bufferBytes / bytesPerFrame) * bytesPerFrame;
    allocateBuffer();
}

WavFileWriter::~WavFileWriter()
{
    finish();
}

//==============================================================================
bool WavFileWriter::write (const int** channels, int numSamples)
{
    jassert (numSamples >= 0);

    if (failed)
        return false;

    if (numSamples <= 0)
        return true;

    const auto total = (size_t) numSamples;

    // More audio than the header promises would make the file lie: refuse the call.
    if (knownLengthInSamples.has_value() && dataBytesAccepted / bytesPerFrame + total > *knownLengthInSamples)
    {
        jassertfalse;
        return false;
    }

    const int channelCount = format.getNumChannels();
    const int* sources[maxChannels] {};
    bool silentFromHere = channels == nullptr;

    for (int channel = 0; channel < channelCount; ++channel)
    {
        silentFromHere = silentFromHere || channels[channel] == nullptr;
        sources[channel] = silentFromHere ? silence : channels[channel];
    }

    const auto maxStep = silentFromHere ? silenceSamples : total;

    for (size_t done = 0; done < total;)
    {
        if (bufferFill == bufferCapacity && ! writeBuffer())
            return false;

        const auto step = std::min ({ total - done, (bufferCapacity - bufferFill) / bytesPerFrame, maxStep });
        const int* stepSources[maxChannels] {};

        for (int channel = 0; channel < channelCount; ++channel)
            stepSources[channel] = sources[channel] == silence ? silence : sources[channel] + done;

        converter (bufferedAudio() + bufferFill, stepSources, step);
        bufferFill += step * bytesPerFrame;
        done += step;
    }

    dataBytesAccepted += total * bytesPerFrame;
    callEnds.push_back (dataBytesAccepted);
    return true;
}

juce::uint8* WavFileWriter::reserveBytes (size_t numBytes)
{
    if (failed)
        return nullptr;

    if (bufferCapacity - bufferFill < numBytes && ! writeBuffer())
        return nullptr;

    // A frame larger than the whole buffer (a second of 8 channels, say) gets room of its own.
    if (bufferCapacity < numBytes)
    {
        bufferCapacity = (numBytes + bytesPerFrame - 1) / bytesPerFrame * bytesPerFrame;
        allocateBuffer();
    }

    return bufferedAudio() + bufferFill;
}

bool WavFileWriter::commitBytes (size_t numBytes)
{
    jassert (numBytes % bytesPerFrame == 0 && bufferFill + numBytes <= bufferCapacity);

    if (failed)
        return false;

    // More audio than the header promises would make the file lie: refuse the call.
    if (knownLengthInSamples.has_value() && (dataBytesAccepted + numBytes) / bytesPerFrame > *knownLengthInSamples)
    {
        jassertfalse;
        return false;
    }

    bufferFill += numBytes;
    dataBytesAccepted += numBytes;
    callEnds.push_back (dataBytesAccepted);
    return true;
}

bool WavFileWriter::flush()
{
    if (failed)
        return false;

    if (! writeBuffer())
        return false;

    return knownLengthInSamples.has_value() || updateHeader();
}

bool WavFileWriter::finish()
{
    if (failed || finished)
        return ! failed;

    if (! writeBuffer())
        return false;

    finished = true;
    return knownLengthInSamples.has_value() ? finishKnownLength() : updateHeader();
}

//==============================================================================
bool WavFileWriter::writeFirstHeader()
{
    headerDataBytes = knownLengthInSamples.value_or (0) * bytesPerFrame;
    const auto header = WavHeader::build (format, headerDataBytes);

    if (stream.write (header.getData(), header.getSize()))
    {
        alignBufferWithStream();
        return true;
    }

    failed = true;
    failureReason = stream.getLastErrorText();

    // Part of a header is no WAV file: leave an empty file rather than that.
    if (stream.canSeek())
        stream.truncateTo (headerPosition);

    return false;
}

bool WavFileWriter::writeBuffer()
{
    if (bufferFill == 0)
        return true;

    const auto before = stream.getPosition();
    const bool ok = stream.write (bufferedAudio(), bufferFill);
    dataBytesOnDisk += (juce::uint64) (stream.getPosition() - before);
    forgetCallEndsOnDisk();

    if (! ok)
        return failAndMend (stream.getLastErrorText());

    bufferFill = 0;
    alignBufferWithStream();
    return true;
}

void WavFileWriter::allocateBuffer()
{
    jassert (bufferFill == 0);
    buffer.realloc (bufferCapacity + pageBytes + conversionOverrun);
    alignBufferWithStream();
}

void WavFileWriter::alignBufferWithStream()
{
    // The kernel copies a write into the page cache faster when the source sits at the
    // same offset within a page as the file position. The audio starts a header's length
    // into the file: with the buffer aligned to its own start, a one-hour job took 5 % longer.
    const auto address = (juce::uint64) reinterpret_cast<std::uintptr_t> (buffer.get());
    bufferStart = (size_t) (((juce::uint64) stream.getPosition() - address) % pageBytes);
}

bool WavFileWriter::updateHeader()
{
    jassert (bufferFill == 0);

    if (dataBytesOnDisk == headerDataBytes)
        return true;

    // RIFF chunks are padded to an even size. The byte goes past the audio, which the
    // next write overwrites; the header follows only once the audio and pad are there.
    if ((dataBytesOnDisk & 1) != 0 && ! stream.writeAt (dataStart + (juce::int64) dataBytesOnDisk, &padByte, 1))
        return failAndMend (stream.getLastErrorText());

    const auto header = WavHeader::build (format, dataBytesOnDisk);

    if (! stream.writeAt (headerPosition, header.getData(), header.getSize()))
        return failAndMend (stream.getLastErrorText());

    headerDataBytes = dataBytesOnDisk;
    return true;
}

bool WavFileWriter::finishKnownLength()
{
    const auto promisedBytes = *knownLengthInSamples * bytesPerFrame;

    if (dataBytesOnDisk == promisedBytes)
    {
        if ((promisedBytes & 1) != 0 && ! stream.write (&padByte, 1))
            return failAndMend (stream.getLastErrorText());

        return true;
    }

    // Less audio than promised: a file can still be set right, a pipe cannot.
    if (stream.canSeek())
        return updateHeader();

    failed = true;
    failureReason = "the audio ended before the length given up front";
    return false;
}

//==============================================================================
void WavFileWriter::forgetCallEndsOnDisk()
{
    const auto firstBeyondDisk = std::upper_bound (callEnds.begin(), callEnds.end(), dataBytesOnDisk);
    const auto onDisk = std::distance (callEnds.begin(), firstBeyondDisk);

    if (onDisk > 2)
        callEnds.erase (callEnds.begin(), callEnds.begin() + (onDisk - 2));
}

bool WavFileWriter::failAndMend (const juce::String& reason)
{
    failed = true;
    failureReason = reason;
    bufferFill = 0;

    if (stream.canSeek())
        mendFile();

    return false;
}

void WavFileWriter::mendFile()
{
    // The newest whole call on disk first; an older one if the newer one's pad byte cannot
    // be written; the empty data chunk at worst (even, so it needs no pad byte).
    std::vector<juce::uint64> candidates { 0 };

    for (auto end : callEnds)
        if (end <= dataBytesOnDisk)
            candidates.push_back (end);

    for (auto end = candidates.rbegin(); end != candidates.rend(); ++end)
    {
        const auto dataBytes = *end;
        const auto fileEnd = dataStart + (juce::int64) (dataBytes + (dataBytes & 1));

        if ((dataBytes & 1) != 0 && ! stream.writeAt (fileEnd - 1, &padByte, 1))
            continue;

        const auto header = WavHeader::build (format, dataBytes);

        // Only once the header states the new length may the file shrink to it. Bytes
        // left past the RIFF chunk when cutting fails are ignored by every reader.
        if (stream.writeAt (headerPosition, header.getData(), header.getSize()))
        {
            headerDataBytes = dataBytes;
            stream.truncateTo (fileEnd);
        }

        return;
    }
}
