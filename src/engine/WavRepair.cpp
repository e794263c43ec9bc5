/*
 * Cuts a WAV file back so that its header and its length agree with a given amount of audio.
 * readLayout walks the RIFF or RF64 chunk list up to the data chunk and notes where the ds64 sizes
 * live. setDataLength then rewrites the size fields in place and truncates the file just after the
 * data.
 */
#include "WavRepair.h"

namespace
{
    struct Layout
    {
        bool isRF64 = false;
        juce::int64 ds64Body = -1;       // where an RF64 file keeps its 64-bit sizes
        juce::int64 dataHeader = -1;     // the "data" chunk's id
    };

    juce::String readChunkId (juce::InputStream& in)
    {
        char id[4] = {};
        return in.read (id, 4) == 4 ? juce::String (id, 4) : juce::String();
    }

    Layout readLayout (const juce::File& file)
    {
        Layout layout;
        juce::FileInputStream in (file);

        if (! in.openedOk())
            return layout;

        const auto riff = readChunkId (in);
        // Skips the RIFF size, which the chunk walk does not need.
        in.readInt();

        if ((riff != "RIFF" && riff != "RF64") || readChunkId (in) != "WAVE")
            return layout;

        layout.isRF64 = riff == "RF64";

        while (! in.isExhausted())
        {
            const auto chunkStart = in.getPosition();
            const auto id = readChunkId (in);
            const auto size = (juce::int64) (juce::uint32) in.readInt();

            if (id == "data")
            {
                layout.dataHeader = chunkStart;
                break;
            }

            if (id == "ds64")
                layout.ds64Body = chunkStart + 8;

            // A chunk with an odd size is followed by a pad byte, so a 17-byte body moves the
            // position 26 bytes past the chunk's id.
            in.setPosition (chunkStart + 8 + size + (size & 1));
        }

        return layout;
    }
}

namespace WavRepair
{
    juce::int64 findDataOffset (const juce::File& file)
    {
        const auto layout = readLayout (file);
        return layout.dataHeader < 0 ? -1 : layout.dataHeader + 8;
    }

    juce::Result setDataLength (const juce::File& file, juce::int64 dataBytes)
    {
        const auto layout = readLayout (file);

        if (layout.dataHeader < 0 || (layout.isRF64 && layout.ds64Body < 0))
            return juce::Result::fail ("no WAV data chunk in \"" + file.getFullPathName() + "\"");

        // Example: a data chunk id at 36 holding 1001 bytes gives fileEnd 36 + 8 + 1001 + 1 = 1046
        // and a riffSize of 1038.
        const auto fileEnd = layout.dataHeader + 8 + dataBytes + (dataBytes & 1); // RIFF pads to even sizes
        const auto riffSize = fileEnd - 8;

        juce::FileOutputStream out (file);

        if (out.failedToOpen())
            return out.getStatus();

        // RF64 keeps both sizes as 64-bit values at the start of the ds64 body, the RIFF size
        // first and then the data size. Its 32-bit fields are left as they are.
        if (layout.isRF64)
        {
            out.setPosition (layout.ds64Body);
            out.writeInt64 (riffSize);
            out.writeInt64 (dataBytes);
        }
        else
        {
            out.setPosition (4);
            out.writeInt ((int) (juce::uint32) riffSize);
            out.setPosition (layout.dataHeader + 4);
            out.writeInt ((int) (juce::uint32) dataBytes);
        }

        // The stream writes over the existing bytes. Truncating at fileEnd drops whatever followed
        // the data, including any partly written audio.
        out.setPosition (fileEnd);
        const auto truncated = out.truncate();
        out.flush();

        if (truncated.failed())
            return truncated;

        return out.getStatus();
    }
}
