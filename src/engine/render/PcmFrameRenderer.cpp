#include "render/PcmFrameRenderer.h"

#include "wav/WavFileWriter.h"

#include <cstring>
#include <vector>

namespace
{
    constexpr size_t blockBytes = PcmFrameRenderer::overrun;

    // On x86-64 with GCC a second build for AVX2, chosen at load time: half the moves.
   #if defined (__GNUC__) && ! defined (__clang__) && defined (__x86_64__)
    __attribute__ ((target_clones ("avx2", "default")))
   #endif
    void fillCells (juce::uint8* dest, const int* runStarts, const int* cells, const juce::uint8* high,
                    const juce::uint8* low, size_t bytesPerFrame, size_t stride) noexcept
    {
        // Cells are filled in order, so what a block writes past a cell's end is
        // overwritten by the next cell: no run needs a tail or a length check. No cell is
        // empty (a frame has at least 333 samples for its 160 cells).
        for (int cell = 0; cell < BiphaseCells::cellsPerFrame; ++cell)
        {
            const auto* block = cells[cell] > 0 ? high : low;
            auto* out = dest + (size_t) runStarts[cell] * bytesPerFrame;
            auto* const runEnd = dest + (size_t) runStarts[cell + 1] * bytesPerFrame;

            do
            {
                std::memcpy (out, block, blockBytes);
                out += stride;
            }
            while (out < runEnd);
        }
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
    stride = blockBytes / bytesPerFrame * bytesPerFrame;

    const auto framesInBlock = (blockBytes + bytesPerFrame - 1) / bytesPerFrame;
    std::memcpy (highBlock, bytesOfLevel (bitsPerSample, numChannels, ltcChannel, high, framesInBlock).data(), blockBytes);
    std::memcpy (lowBlock, bytesOfLevel (bitsPerSample, numChannels, ltcChannel, low, framesInBlock).data(), blockBytes);
}

void PcmFrameRenderer::render (const BiphaseCells::Cells& cells, const BiphaseCells::RunStarts& starts,
                               juce::uint8* dest) const noexcept
{
    fillCells (dest, starts.data(), cells.data(), highBlock, lowBlock, bytesPerFrame, stride);
}
