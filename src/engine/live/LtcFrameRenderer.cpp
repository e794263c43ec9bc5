#include "live/LtcFrameRenderer.h"

#include <cmath>

namespace
{
    constexpr int halfBitCells = 2 * LtcFrameWord::numBits;
}

float LtcFrameRenderer::peakFor (const JobSettings& settings) noexcept
{
    if (settings.levelDbfs.has_value())
        return (float) std::pow (10.0, *settings.levelDbfs / 20.0);

    return 0.8f;
}

void LtcFrameRenderer::render (const LtcFrameWord::Bits& bits, int numSamples, float* dest) noexcept
{
    // Every bit starts with a transition; a 1 has a second one in its middle.
    bool cellHigh[halfBitCells];
    bool level = lastCellHigh;

    for (int bit = 0; bit < LtcFrameWord::numBits; ++bit)
    {
        level = ! level;
        cellHigh[2 * bit] = level;

        if (bits[(size_t) bit] == 1)
            level = ! level;

        cellHigh[2 * bit + 1] = level;
    }

    lastCellHigh = level;

    int sample = 0;

    for (int cell = 0; cell < halfBitCells; ++cell)
    {
        // The first sample of the next cell: the smallest i with i * 160 / L > cell.
        const int cellEnd = (int) (((juce::int64) (cell + 1) * numSamples + halfBitCells - 1) / halfBitCells);
        const float value = cellHigh[cell] ? peak : -peak;

        for (; sample < cellEnd; ++sample)
            dest[sample] = value;
    }
}
