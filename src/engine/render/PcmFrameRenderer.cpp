#include "render/PcmFrameRenderer.h"

#include "wav/WavFileWriter.h"

#include <cstring>
#include <vector>

namespace
{
    constexpr size_t blockBytes = PcmFrameRenderer::overrun;

    /** A fixed-size copy of `numBytes`. */
    template <size_t numBytes>
    struct Move
    {
       #if defined (__GNUC__)
        // As a vector the bytes go in the widest registers the target has; GCC splits a
        // plain memcpy of this size into 16-byte moves even where 32-byte ones exist.
        typedef juce::uint8 Bytes __attribute__ ((vector_size (numBytes), aligned (1)));
       #else
        struct Bytes { juce::uint8 b[numBytes]; };
       #endif

        static inline void copy (juce::uint8* dest, const juce::uint8* source) noexcept
        {
            Bytes bytes;
            std::memcpy (&bytes, source, numBytes);
            std::memcpy (dest, &bytes, numBytes);
        }
    };

    /** Biphase-mark codes the bits straight into cells of the file's bytes. `level` is 1
        when the last cell before the frame is high; the frame's last cell is returned.

        Each cell is one or more fixed moves of its level's block stepping on by whole
        sample frames. Cells are filled in order, so what a move writes past a cell's end
        is overwritten by the next cell: no run needs a tail or a length check, and no
        level needs a branch. No cell is empty (a frame has at least 333 samples).
    */
    template <size_t moveBytes>
   #if defined (__GNUC__) && ! defined (__clang__) && defined (__x86_64__)
    // A second build for AVX2, chosen at load time: half the moves.
    __attribute__ ((target_clones ("avx2", "default")))
   #endif
    unsigned fillCells (juce::uint8* dest, const juce::uint32* cellOffsets, const int* bits,
                        const juce::uint8 (*blocks)[blockBytes], size_t stride, unsigned level) noexcept
    {
        auto fillCell = [&] (int cell) __attribute__ ((always_inline))
        {
            auto* out = dest + cellOffsets[cell];
            auto* const cellEnd = dest + cellOffsets[cell + 1];
            const auto* block = blocks[level];

            do
            {
                Move<moveBytes>::copy (out, block);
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
    const auto* offsets = layout.cellOffsets.data();
    const auto stride = strideOf ((size_t) layout.moveBytes);
    const unsigned levelBefore = level > 0 ? 1u : 0u;
    unsigned levelAfter = 0;

    switch (layout.moveBytes)
    {
        case 16:  levelAfter = fillCells<16>  (dest, offsets, bits.data(), levelBlocks, stride, levelBefore); break;
        case 32:  levelAfter = fillCells<32>  (dest, offsets, bits.data(), levelBlocks, stride, levelBefore); break;
        case 64:  levelAfter = fillCells<64>  (dest, offsets, bits.data(), levelBlocks, stride, levelBefore); break;
        default:  levelAfter = fillCells<128> (dest, offsets, bits.data(), levelBlocks, stride, levelBefore); break;
    }

    level = levelAfter != 0 ? 1 : -1;
}

const PcmFrameRenderer::Layout& PcmFrameRenderer::layoutFor (int samplesInFrame) noexcept
{
    // Lengths alternate, so the entry before the last one is as likely as the last.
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
    layout.moveBytes = (int) blockBytes;

    for (size_t moveBytes = 16; moveBytes < blockBytes; moveBytes *= 2)
    {
        if (strideOf (moveBytes) >= juce::jmax (longestCell, bytesPerFrame))
        {
            layout.moveBytes = (int) moveBytes;
            break;
        }
    }

    layout.samplesInFrame = samplesInFrame;
}
