#pragma once

#include "timecode/LtcFrameWord.h"

#include <array>

//==============================================================================
/**
    The 160 half-bit cells of one LTC frame, and where each of them starts in a frame
    of a given number of samples. Shared by the file renderer and the live one, so
    both make the same waveform.
*/
namespace BiphaseCells
{
    constexpr int cellsPerFrame = 160;

    using Cells = std::array<int, cellsPerFrame>;      // +1 or -1 each
    using RunStarts = std::array<int, cellsPerFrame + 1>;

    /** Biphase-mark coding: every bit starts with a change of level, a one has a second
        change in its middle. `level` is the last cell before the frame (-1 before the
        first frame of a job) and becomes the frame's last cell.
    */
    void encode (const LtcFrameWord::Bits& bits, int& level, Cells& cells) noexcept;

    /** Where each cell starts in a frame of `samplesInFrame` samples, and the frame's end
        last: sample i belongs to cell trunc (i x 160 / samplesInFrame), in doubles.
    */
    void findRunStarts (int samplesInFrame, RunStarts& starts) noexcept;
}

//==============================================================================
/** The run starts of the few frame lengths a job uses, worked out once each. Never
    allocates: a length it does not hold replaces the oldest one.
*/
class CellRunCache
{
public:
    const BiphaseCells::RunStarts& startsFor (int samplesInFrame) noexcept;

    void clear() noexcept;

private:
    struct Entry
    {
        int samplesInFrame = 0;
        BiphaseCells::RunStarts starts {};
    };

    // A job uses two lengths, three at most (the chunked rule's floor can be one below the exact one).
    std::array<Entry, 4> entries;
    size_t nextEntry = 0;
};
