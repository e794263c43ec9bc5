#include "render/LiveLtcRenderer.h"

#include <algorithm>
#include <cmath>

void LiveLtcRenderer::prepare (const JobSettings& settings, int sampleRate) noexcept
{
    highLevel = SignalLevel::peakGain (settings.levelDbfs);

    // Every length a frame can have: the exact rule's two around rate / fps, and one sample
    // more or less where a player kept on a clock corrects between two frames.
    const auto shortest = (int) std::floor (sampleRate / settings.frameRate.getEffectiveRate());
    runs.clear();

    for (int length = shortest - 1; length <= shortest + 2; ++length)
        runs.startsFor (length);

    restart();
}

void LiveLtcRenderer::renderFrame (const LtcFrameWord::Bits& bits, int numSamples, float* dest) noexcept
{
    jassert (numSamples >= BiphaseCells::cellsPerFrame);
    BiphaseCells::encode (bits, level, cells);
    const auto& starts = runs.startsFor (numSamples);

    for (size_t cell = 0; cell < cells.size(); ++cell)
        std::fill (dest + starts[cell], dest + starts[cell + 1], cells[cell] > 0 ? highLevel : -highLevel);
}
