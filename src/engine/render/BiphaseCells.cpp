/*
 * Codes a frame's bits into 160 biphase cells of +1 or -1 and finds each cell's first sample;
 * CellRunCache keeps those starts for four frame lengths, so findRunStarts runs only when a new
 * length appears.
 */
#include "render/BiphaseCells.h"

#include <cmath>

namespace BiphaseCells
{
    void encode (const LtcFrameWord::Bits& bits, int& level, Cells& cells) noexcept
    {
        for (size_t k = 0; k < bits.size(); ++k)
        {
            // Each bit's first cell flips the level, and a one flips it again: from level -1, a
            // one gives +1 then -1 and leaves level at -1.
            const int first = -level;
            cells[2 * k] = first;
            cells[2 * k + 1] = bits[k] == 1 ? -first : first;
            level = cells[2 * k + 1];
        }
    }

    void findRunStarts (int samplesInFrame, RunStarts& starts) noexcept
    {
        // Find the first sample of each cell with the per-sample expression itself, so the
        // runs match it bit for bit: a closed form can round the other way at a boundary.
        const double step = (double) cellsPerFrame / samplesInFrame;
        auto cellOf = [step] (int sample) { return (int) ((double) sample * step); };

        for (int cell = 0; cell < cellsPerFrame; ++cell)
        {
            // Dividing can land a sample off through rounding; the loops move i until it is the
            // first sample whose cell reaches this one.
            int i = juce::jlimit (0, samplesInFrame, (int) std::ceil (cell / step));

            while (i > 0 && cellOf (i - 1) >= cell)
                --i;

            while (i < samplesInFrame && cellOf (i) < cell)
                ++i;

            starts[(size_t) cell] = i;
        }

        starts[cellsPerFrame] = samplesInFrame;
    }
}

//==============================================================================
const BiphaseCells::RunStarts& CellRunCache::startsFor (int samplesInFrame) noexcept
{
    for (auto& entry : entries)
        if (entry.samplesInFrame == samplesInFrame)
            return entry.starts;

    auto& entry = entries[nextEntry];
    nextEntry = (nextEntry + 1) % entries.size();

    BiphaseCells::findRunStarts (samplesInFrame, entry.starts);
    entry.samplesInFrame = samplesInFrame;
    return entry.starts;
}

void CellRunCache::clear() noexcept
{
    for (auto& entry : entries)
        entry.samplesInFrame = 0;
}
