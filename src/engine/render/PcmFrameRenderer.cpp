#include "render/PcmFrameRenderer.h"

#include "wav/WavFileWriter.h"

#include <cstring>
#include <vector>

namespace
{
    constexpr size_t blockBytes = PcmFrameRenderer::overrun;

    /** A fixed-size copy of `numBytes`, in chunks of `chunkBytes`. */
    template <size_t numBytes, size_t chunkBytes>
    struct Move
    {
        static_assert (numBytes % chunkBytes == 0);

       #if defined (__GNUC__)
        // As a vector a chunk goes in one register; GCC splits a plain memcpy into 16-byte
        // moves even where 32-byte registers exist.
        typedef juce::uint8 Chunk __attribute__ ((vector_size (chunkBytes), aligned (1)));
       #else
        struct Chunk { juce::uint8 bytes[chunkBytes]; };
       #endif

        static forcedinline void copy (juce::uint8* dest, const juce::uint8* source) noexcept
        {
            for (size_t i = 0; i < numBytes; i += chunkBytes)
            {
                Chunk chunk;
                std::memcpy (&chunk, source + i, chunkBytes);
                std::memcpy (dest + i, &chunk, chunkBytes);
            }
        }
    };

    /** Biphase-mark codes the bits straight into cells of the file's bytes. `level` is 1
        when the last cell before the frame is high; the frame's last cell is returned.

        Each cell is one fixed move of its level's block, or where cells are longer than
        the widest move, several stepping on by whole sample frames. Cells are filled in order, so what a move writes past a cell's end
        is overwritten by the next cell: no run needs a tail or a length check, and no
        level needs a branch. No cell is empty (a frame has at least 333 samples).
    */
    template <size_t moveBytes, bool oneMovePerCell, size_t widestChunk>
    forcedinline unsigned fillCells (juce::uint8* dest, const juce::uint32* cellOffsets, const int* bits,
                                     const juce::uint8 (*blocks)[blockBytes], size_t stride, unsigned level) noexcept
    {
        using CellMove = Move<moveBytes, juce::jmin (moveBytes, widestChunk)>;

        auto fillCell = [&] (int cell)
        {
            auto* out = dest + cellOffsets[cell];
            const auto* block = blocks[level];

            if constexpr (oneMovePerCell)
            {
                CellMove::copy (out, block);
                return;
            }

            auto* const cellEnd = dest + cellOffsets[cell + 1];

            do
            {
                CellMove::copy (out, block);
                out += stride;
            }
            while (out < cellEnd);
        };

        for (int bit = 0; bit < LtcFrameWord::numBits; ++bit)
        {
            level ^= 1u;                        // every bit starts with a change of level
            fillCell (2 * bit);
            level ^= (unsigned) bits[bit];      // a one changes it again in its middle
            fillCell (2 * bit + 1);
        }

        return level;
    }

    template <size_t moveBytes, bool oneMovePerCell>
    unsigned fillCellsPlain (juce::uint8* dest, const juce::uint32* cellOffsets, const int* bits,
                             const juce::uint8 (*blocks)[blockBytes], size_t stride, unsigned level) noexcept
    {
        return fillCells<moveBytes, oneMovePerCell, 16> (dest, cellOffsets, bits, blocks, stride, level);
    }

   #if defined (__GNUC__) && defined (__x86_64__)
    // A build for AVX2, chosen at run time: half the moves.
    template <size_t moveBytes, bool oneMovePerCell>
    __attribute__ ((target ("avx2")))
    unsigned fillCellsAvx2 (juce::uint8* dest, const juce::uint32* cellOffsets, const int* bits,
                            const juce::uint8 (*blocks)[blockBytes], size_t stride, unsigned level) noexcept
    {
        return fillCells<moveBytes, oneMovePerCell, 32> (dest, cellOffsets, bits, blocks, stride, level);
    }
   #endif

    template <size_t moveBytes, bool oneMovePerCell = true>
    PcmFrameRenderer::FillCells chooseFillCells() noexcept
    {
       #if defined (__GNUC__) && defined (__x86_64__)
        if (__builtin_cpu_supports ("avx2"))
            return fillCellsAvx2<moveBytes, oneMovePerCell>;
       #endif

        return fillCellsPlain<moveBytes, oneMovePerCell>;
    }

    /** `numFrames` sample frames of one level in the file's format, as the writer converts them. */
    std::vector<juce::uint8> bytesOfLevel (int bitsPerSample, int numChannels, int ltcChannel, int level, size_t numFrames)
    {
        const std::vector<int> levelSamples (numFrames, level), silence (numFrames, 0);
        std::vector<const int*> channels ((size_t) numChannels, silence.data());
        channels[(size_t) ltcChannel - 1] = levelSamples.data();

        std::vector<juce::uint8> bytes (numFrames * (size_t) (numChannels * bitsPerSample / 8) + WavFileWriter::conversionOverrun);
        WavFileWriter::convertToFileFormat (bitsPerSample, numChannels, channels.data(), numFrames, bytes.data());
        return bytes;
    }
}

void PcmFrameRenderer::prepare (int bitsPerSample, int numChannels, int ltcChannel, int high, int low)
{
    jassert (numChannels >= 1 && ltcChannel >= 1 && ltcChannel <= numChannels);

    bytesPerFrame = (size_t) (numChannels * bitsPerSample / 8);
    jassert (bytesPerFrame <= blockBytes);

    const auto framesInBlock = (blockBytes + bytesPerFrame - 1) / bytesPerFrame;
    std::memcpy (levelBlocks[0], bytesOfLevel (bitsPerSample, numChannels, ltcChannel, low, framesInBlock).data(), blockBytes);
    std::memcpy (levelBlocks[1], bytesOfLevel (bitsPerSample, numChannels, ltcChannel, high, framesInBlock).data(), blockBytes);

    // The layouts depend on the bytes per frame.
    for (auto& layout : layouts)
        layout.samplesInFrame = 0;
}

void PcmFrameRenderer::render (const LtcFrameWord::Bits& bits, int& level, int samplesInFrame, juce::uint8* dest) noexcept
{
    const auto& layout = layoutFor (samplesInFrame);
    const unsigned levelAfter = layout.fillCells (dest, layout.cellOffsets.data(), bits.data(), levelBlocks,
                                                  strideOf (layout.moveBytes), level > 0 ? 1u : 0u);
    level = levelAfter != 0 ? 1 : -1;
}

const PcmFrameRenderer::Layout& PcmFrameRenderer::layoutFor (int samplesInFrame) noexcept
{
    // Most frames are as long as the frame before.
    if (layouts[lastLayout].samplesInFrame == samplesInFrame)
        return layouts[lastLayout];

    for (size_t i = 0; i < layouts.size(); ++i)
    {
        if (layouts[i].samplesInFrame == samplesInFrame)
        {
            lastLayout = i;
            return layouts[i];
        }
    }

    lastLayout = nextLayout;
    nextLayout = (nextLayout + 1) % layouts.size();
    makeLayout (samplesInFrame, layouts[lastLayout]);
    return layouts[lastLayout];
}

void PcmFrameRenderer::makeLayout (int samplesInFrame, Layout& layout) const noexcept
{
    BiphaseCells::RunStarts starts;
    BiphaseCells::findRunStarts (samplesInFrame, starts);

    size_t longestCell = 0;

    for (size_t cell = 0; cell < starts.size(); ++cell)
    {
        layout.cellOffsets[cell] = (juce::uint32) ((size_t) starts[cell] * bytesPerFrame);

        if (cell > 0)
            longestCell = juce::jmax (longestCell, (size_t) (starts[cell] - starts[cell - 1]) * bytesPerFrame);
    }

    // The narrowest move that fills every cell at once; longer cells take several of the widest.
    layout.moveBytes = blockBytes;

    for (size_t moveBytes = 16; moveBytes <= blockBytes; moveBytes *= 2)
    {
        if (strideOf (moveBytes) >= juce::jmax (longestCell, bytesPerFrame))
        {
            layout.moveBytes = moveBytes;
            break;
        }
    }

    static_assert (blockBytes == 128);

    if (strideOf (layout.moveBytes) < longestCell)
        layout.fillCells = chooseFillCells<128, false>();
    else if (layout.moveBytes == 16)
        layout.fillCells = chooseFillCells<16>();
    else if (layout.moveBytes == 32)
        layout.fillCells = chooseFillCells<32>();
    else if (layout.moveBytes == 64)
        layout.fillCells = chooseFillCells<64>();
    else
        layout.fillCells = chooseFillCells<128>();

    layout.samplesInFrame = samplesInFrame;
}
