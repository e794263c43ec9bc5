#include "render/LiveLtcRenderer.h"

#include "timecode/SampleClock.h"

#include <algorithm>
#include <cmath>

void LiveLtcRenderer::prepare (const JobSettings& settings, int sampleRate) noexcept
{
    highLevel = settings.levelDbfs.has_value() ? (float) std::pow (10.0, *settings.levelDbfs / 20.0) : 0.8f;

    // Every length the sample rate gives a frame: the exact rule alternates between two.
    runs.clear();
    runs.startsFor (SampleClock::exactFrameLength (settings.frameRate, sampleRate, 0));
    runs.startsFor (SampleClock::exactFrameLength (settings.frameRate, sampleRate, 0) + 1);
    runs.startsFor (SampleClock::exactFrameLength (settings.frameRate, sampleRate, 0) - 1);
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
