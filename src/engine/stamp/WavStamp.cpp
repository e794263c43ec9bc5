/*
 * Copies a WAV file byte for byte into an output stream while setting the TimeReference of its
 * bext chunks, and adds a bext chunk when there is none. readChunks walks the RIFF, RF64 or BW64
 * chunk list through a descriptor-based Source and checks each length against the file size.
 * checkStampable turns what readChunks found into a reason the file cannot be stamped.
 * writeStamped copies the header, every chunk and any trailing bytes in order, noting where each
 * TimeReference lands in the output. Only after the copy does it patch those values, and the grown
 * RIFF or ds64 size, by positioned writes into the copy.
 */
#include "stamp/WavStamp.h"

#include "wav/BroadcastWave.h"
#include "wav/PosixOutputStream.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
    // Byte offset of the eight-byte TimeReference inside a bext body, after the fixed fields that
    // precede it; a bext chunk needs at least this plus 8 bytes, which checkStampable enforces.
    constexpr juce::uint64 timeReferenceOffset = 256 + 32 + 32 + 10 + 8;   // within the bext body
    // The largest size a 32-bit RIFF size field can hold; only plain RIFF files are held to it,
    // since 64-bit files keep their size in ds64.
    constexpr juce::uint64 riffSizeLimit = 0xffffffffu;

    // One chunk as found in the source; every offset and size counts bytes of the source file.
    struct Chunk
    {
        char id[4];
        juce::uint64 offset = 0;    // of its id
        juce::uint64 size = 0;      // of its body
        // Less than 8 plus the padded body only when the file ends first: a 5-byte body stores 8 +
        // 6 = 14 bytes, or 13 when the file ends before the pad byte.
        juce::uint64 stored = 0;    // id, size, body and pad byte, as far as the file holds them

        bool is (const char* name) const noexcept    { return std::memcmp (id, name, 4) == 0; }
    };

    // The result of readChunks: either a fault, with the other fields left at their defaults, or
    // the chunks in file order.
    struct Chunks
    {
        juce::String fault;
        bool rf64 = false;
        juce::uint64 fileSize = 0;
        juce::uint64 riffSize = 0;      // RIFF: the header's; RF64: ds64's
        juce::uint64 end = 0;           // where the chunks end; the rest is copied as it is
        std::vector<Chunk> list;
    };

    /** A file opened for reading by descriptor, so a failing read keeps its errno. */
    struct Source
    {
        // errno is captured right after open, before another call can overwrite it; a failed open
        // leaves descriptor negative, which readChunks and looksLikeWav test before reading.
        explicit Source (const juce::File& file)
            : descriptor (::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC)),
              openError (descriptor < 0 ? errno : 0) {}

        ~Source()       { if (descriptor >= 0) ::close (descriptor); }

        /** Reads exactly `size` bytes at `offset`; false at the end of the file or on an error. */
        bool readAt (juce::uint64 offset, void* destination, size_t size)
        {
            auto* bytes = static_cast<char*> (destination);

            // pread may return fewer bytes than asked, so the loop continues from where it
            // stopped; a read interrupted by a signal is retried rather than treated as an error.
            while (size > 0)
            {
                const auto got = ::pread (descriptor, bytes, size, (off_t) offset);

                if (got < 0 && errno == EINTR)
                    continue;

                // Zero from pread means the end of the file: lastError is set to 0, so readFailure
                // reports a file shorter than its chunks say instead of a system error.
                if (got <= 0)
                {
                    lastError = got < 0 ? errno : 0;
                    return false;
                }

                bytes += got;
                offset += (juce::uint64) got;
                size -= (size_t) got;
            }

            return true;
        }

        juce::String readFailure() const
        {
            return lastError != 0 ? "could not be read: " + PosixOutputStream::describeError (lastError)
                                  : juce::String ("ends before its chunks say");
        }

        const int descriptor;
        const int openError;
        int lastError = 0;
    };

    /** RIFF, or one of the two 64-bit forms (RF64, and BW64, its later name). */
    bool isWaveHeader (const char* head) noexcept
    {
        return (std::memcmp (head, "RIFF", 4) == 0 || std::memcmp (head, "RF64", 4) == 0 || std::memcmp (head, "BW64", 4) == 0)
            && std::memcmp (head + 8, "WAVE", 4) == 0;
    }

    juce::uint64 little32 (const char* bytes)     { return (juce::uint64) juce::ByteOrder::littleEndianInt (bytes); }
    juce::uint64 little64 (const char* bytes)     { return (juce::uint64) juce::ByteOrder::littleEndianInt64 (bytes); }

    // Shows a chunk id in quotes when all four bytes are printable ASCII, otherwise as eight hex
    // digits, so a damaged id still reads sensibly in a message.
    juce::String shownId (const char* id)
    {
        for (int i = 0; i < 4; ++i)
            if (id[i] < ' ' || id[i] > '~')
                return "0x" + juce::String::toHexString (id, 4, 0).toUpperCase();

        return "\"" + juce::String (id, 4) + "\"";
    }

    Chunks faultOf (const juce::String& fault)
    {
        Chunks chunks;
        chunks.fault = fault;
        return chunks;
    }

    // Walks the chunks after the 12-byte header until fewer than 8 bytes remain; the first
    // unreadable or overlong chunk returns a fault, and a faulted result carries no chunk list at
    // all.
    Chunks readChunks (Source& source)
    {
        Chunks chunks;
        char head[12] {};

        if (source.descriptor < 0)
            return faultOf ("could not be opened: " + PosixOutputStream::describeError (source.openError));

        struct stat status {};
        ::fstat (source.descriptor, &status);
        chunks.fileSize = (juce::uint64) status.st_size;

        if (! source.readAt (0, head, sizeof (head)) || ! isWaveHeader (head))
            return faultOf ("is not a WAV file (no RIFF, RF64 or BW64 WAVE header)");

        // RF64 and BW64 both count as 64-bit; their 32-bit header size is replaced below by the
        // ds64 value.
        chunks.rf64 = std::memcmp (head, "RIFF", 4) != 0;
        chunks.riffSize = little32 (head + 4);
        juce::uint64 rf64DataSize = 0;

        for (juce::uint64 offset = 12; offset + 8 <= chunks.fileSize;)
        {
            Chunk chunk;
            char header[8];

            if (! source.readAt (offset, header, 8))
                return faultOf (source.readFailure());

            std::memcpy (chunk.id, header, 4);
            chunk.offset = offset;
            chunk.size = little32 (header + 4);

            // A 64-bit file must start with ds64, whose body begins with the 64-bit RIFF size
            // followed by the 64-bit data size.
            if (chunks.rf64 && offset == 12)
            {
                char sizes[16];

                if (! chunk.is ("ds64") || chunk.size < 16 || ! source.readAt (offset + 8, sizes, sizeof (sizes)))
                    return faultOf ("is a 64-bit WAV (RF64 or BW64) without a readable ds64 chunk first");

                chunks.riffSize = little64 (sizes);
                rf64DataSize = little64 (sizes + 8);
            }

            // In a 64-bit file, a data chunk whose 32-bit size is all ones takes its real size
            // from ds64.
            if (chunks.rf64 && chunk.is ("data") && chunk.size == 0xffffffffu)
                chunk.size = rf64DataSize;

            // Bodies are padded to an even length: a size of 5 occupies 6 bytes.
            const auto body = chunk.size + (chunk.size & 1);

            // The first test keeps the sum in the second from wrapping when a ds64 size is huge;
            // only the body must fit, not the pad byte.
            if (chunk.size > chunks.fileSize || offset + 8 + chunk.size > chunks.fileSize)
                return faultOf ("has a chunk " + shownId (chunk.id) + " at byte " + juce::String ((juce::int64) offset)
                         + " that runs past the end of the file");

            // A missing pad byte after the last chunk is common and harmless: nothing is added.
            chunk.stored = juce::jmin (8 + body, chunks.fileSize - offset);
            chunks.list.push_back (chunk);
            offset += chunk.stored;
            chunks.end = offset;
        }

        // With no chunk after the header, the trailing copy starts right after the 12 header
        // bytes.
        if (chunks.end == 0)
            chunks.end = 12;

        return chunks;
    }

    const Chunk* findChunk (const Chunks& chunks, const char* id)
    {
        for (const auto& chunk : chunks.list)
            if (chunk.is (id))
                return &chunk;

        return nullptr;
    }

    // Returns the first reason the file cannot be stamped, or an empty string. Every bext chunk is
    // checked, not just the first, because writeStamped writes a TimeReference into each one.
    juce::String checkStampable (const Chunks& chunks)
    {
        if (chunks.fault.isNotEmpty())
            return chunks.fault;

        if (findChunk (chunks, "fmt ") == nullptr || findChunk (chunks, "data") == nullptr)
            return "has no fmt or no data chunk, so it is no complete WAV file";

        for (const auto& chunk : chunks.list)
            if (chunk.is ("bext") && chunk.size < timeReferenceOffset + 8)
                return "has a bext chunk of " + juce::String ((juce::int64) chunk.size)
                     + " bytes, too short to hold a TimeReference";

        return {};
    }

    // Builds a whole bext chunk ready for insertion: its id, its little-endian size, the body, and
    // a pad byte when the body length is odd.
    juce::MemoryBlock newBextChunk (juce::uint64 timeReference)
    {
        BroadcastWaveInfo info;
        info.originator = LINTORO_APPLICATION_NAME;
        info.timeReference = timeReference;
        const auto body = BroadcastWave::buildBextBody (info);

        juce::MemoryBlock chunk;
        juce::MemoryOutputStream out (chunk, false);
        out.write ("bext", 4);
        out.writeInt ((int) body.getSize());
        out << body;

        if ((body.getSize() & 1) != 0)
            out.writeByte (0);

        out.flush();
        return chunk;
    }

    juce::String writeFailure (const PosixOutputStream& out)
    {
        return "could not be written: " + out.getLastErrorText();
    }

    /** Copies `size` bytes from `offset` of the source to the end of `out`. */
    juce::Result copyBytes (Source& source, juce::uint64 offset, juce::uint64 size,
                            PosixOutputStream& out, const std::atomic<bool>& stop)
    {
        // Copies in 1 MiB blocks and checks stop before each block, so a stop takes effect within
        // one block and leaves out partly written.
        std::vector<char> buffer (1 << 20);

        while (size > 0)
        {
            if (stop.load())
                return juce::Result::fail ("stopped");

            const auto count = (size_t) juce::jmin (size, (juce::uint64) buffer.size());

            if (! source.readAt (offset, buffer.data(), count))
                return juce::Result::fail (source.readFailure());

            if (! out.write (buffer.data(), count))
                return juce::Result::fail (writeFailure (out));

            offset += count;
            size -= count;
        }

        return juce::Result::ok();
    }

    // Writes value as 8 little-endian bytes at a fixed position of out; this patches the finished
    // copy.
    bool writeLittle64At (PosixOutputStream& out, juce::uint64 offset, juce::uint64 value)
    {
        char bytes[8];

        for (int i = 0; i < 8; ++i)
            bytes[i] = (char) ((value >> (8 * i)) & 0xff);

        return out.writeAt ((juce::int64) offset, bytes, 8);
    }

    // The 32-bit form drops every byte above the fourth, so writeStamped checks the RIFF limit
    // before it gets here.
    bool writeLittle32At (PosixOutputStream& out, juce::uint64 offset, juce::uint64 value)
    {
        char bytes[4];

        for (int i = 0; i < 4; ++i)
            bytes[i] = (char) ((value >> (8 * i)) & 0xff);

        return out.writeAt ((juce::int64) offset, bytes, 4);
    }
}

//==============================================================================
namespace WavStamp
{
    // Checks only the 12 header bytes without walking the chunks, so a true result does not mean
    // inspect finds no fault.
    bool looksLikeWav (const juce::File& file)
    {
        Source source (file);
        char head[12] {};

        return source.descriptor >= 0 && source.readAt (0, head, sizeof (head)) && isWaveHeader (head);
    }

    // Reports the fault, the 64-bit flag and, when the file can be stamped, the TimeReference of
    // the first bext chunk. timeReference stays empty when there is no bext chunk or its value
    // cannot be read.
    Layout inspect (const juce::File& file)
    {
        Source source (file);
        const auto chunks = readChunks (source);
        Layout layout;
        layout.fault = checkStampable (chunks);
        layout.rf64 = chunks.rf64;

        if (const auto* bext = findChunk (chunks, "bext"); bext != nullptr && layout.fault.isEmpty())
        {
            char value[8];

            if (source.readAt (bext->offset + 8 + timeReferenceOffset, value, sizeof (value)))
                layout.timeReference = little64 (value);
        }

        return layout;
    }

    // out must start empty: the TimeReference positions come from out.getPosition() and the size
    // is patched at absolute offsets.
    juce::Result writeStamped (const juce::File& file, juce::uint64 timeReference,
                               PosixOutputStream& out, const std::atomic<bool>& stop)
    {
        Source source (file);
        const auto chunks = readChunks (source);

        if (const auto fault = checkStampable (chunks); fault.isNotEmpty())
            return juce::Result::fail (fault);

        const bool adding = findChunk (chunks, "bext") == nullptr;
        const auto added = adding ? newBextChunk (timeReference) : juce::MemoryBlock();
        // For a 64-bit file this adds to the ds64 size, for RIFF to the header's 32-bit size. When
        // a bext chunk already exists, nothing is added.
        const auto newRiffSize = chunks.riffSize + added.getSize();

        if (! chunks.rf64 && newRiffSize > riffSizeLimit)
            return juce::Result::fail ("would pass the 4 GiB a RIFF file can hold once a bext chunk is added");

        // The 12-byte header is copied unchanged; its size field is patched at the end only if a
        // chunk was added.
        if (auto copied = copyBytes (source, 0, 12, out, stop); copied.failed())
            return copied;

        std::vector<juce::uint64> timeReferenceAt;

        for (const auto& chunk : chunks.list)
        {
            // The new bext chunk goes right before the first data chunk only; comparing addresses
            // keeps any later data chunk from getting another one.
            if (adding && chunk.is ("data") && &chunk == findChunk (chunks, "data"))
            {
                // Where the TimeReference lands in the output: the chunk's start, its 8 header
                // bytes, then the offset within the body.
                timeReferenceAt.push_back ((juce::uint64) out.getPosition() + 8 + timeReferenceOffset);

                if (! out.write (added.getData(), added.getSize()))
                    return juce::Result::fail (writeFailure (out));
            }

            // Every existing bext chunk gets its TimeReference set, not only the first.
            if (chunk.is ("bext"))
                timeReferenceAt.push_back ((juce::uint64) out.getPosition() + 8 + timeReferenceOffset);

            if (auto copied = copyBytes (source, chunk.offset, chunk.stored, out, stop); copied.failed())
                return copied;
        }

        // Bytes after the last chunk, too few to form a chunk header, are copied as they are.
        if (auto copied = copyBytes (source, chunks.end, chunks.fileSize - chunks.end, out, stop); copied.failed())
            return copied;

        // The sizes and values are set after the copy, in the copy: the source is only read.
        bool patched = true;

        for (auto offset : timeReferenceAt)
            patched = patched && writeLittle64At (out, offset, timeReference);

        // Only an added chunk changes the size. RF64 and BW64 keep it at byte 20, where the ds64
        // body starts after the 12-byte header and the ds64 id and size; RIFF keeps it at byte 4.
        if (adding)
            patched = patched && (chunks.rf64 ? writeLittle64At (out, 20, newRiffSize) : writeLittle32At (out, 4, newRiffSize));

        // Once a patch fails, the later ones are skipped; out then holds the full copy with some
        // values unpatched, and the write error is returned.
        return patched ? juce::Result::ok() : juce::Result::fail (writeFailure (out));
    }
}
