#pragma once

#include "render/BiphaseCells.h"

#include <juce_core/juce_core.h>

//==============================================================================
/**
    Renders LTC frames straight into a WAV file's sample format: interleaved 8, 16 or
    24-bit samples, the timecode on one channel and digital silence on the others.

    Every sample of a cell is the same bytes, so the bytes of a cell at each level are
    made once per job, by the WAV writer's own conversion, as a block of whole sample
    frames; a cell of any length is that block repeated, and a frame is 160 of them.
    Where the cells of a frame of each length start is worked out once, in bytes.
*/
class PcmFrameRenderer
{
public:
    /** How far render() may write past a frame's last byte. */
    static constexpr size_t overrun = 128;

    /** Makes the two blocks. `high` and `low` are 32-bit full-scale samples, as a JUCE
        writer takes them; `ltcChannel` counts from 1.
    */
    void prepare (int bitsPerSample, int numChannels, int ltcChannel, int high, int low);

    size_t getBytesPerFrame() const noexcept    { return bytesPerFrame; }

    /** Biphase-mark codes `bits` into a frame of `samplesInFrame` samples at `dest`, as
        BiphaseCells::encode() does: `level` is the last cell before the frame and becomes
        the frame's last cell. `dest` needs room for the frame and `overrun` bytes more,
        which hold nothing of use afterwards.
    */
    void render (const LtcFrameWord::Bits& bits, int& level, int samplesInFrame, juce::uint8* dest) noexcept;

    /** Codes a frame's bits into cells starting at the given byte offsets; returns the last cell's level (1 high). */
    using FillCells = unsigned (*) (juce::uint8* dest, const juce::uint32* cellOffsets, const int* bits,
                                    const juce::uint8 (*blocks)[overrun], size_t stride, unsigned level) noexcept;

private:
    /** Where each cell of a frame of one length starts, in bytes, and the moves that fill
        its cells (`samplesInFrame` 0 while the entry is unused).
    */
    struct Layout
    {
        int samplesInFrame = 0;
        size_t moveBytes = 0;
        FillCells fillCells = nullptr;
        std::array<juce::uint32, BiphaseCells::cellsPerFrame + 1> cellOffsets {};
    };

    const Layout& layoutFor (int samplesInFrame) noexcept;
    void makeLayout (int samplesInFrame, Layout& layout) const noexcept;
    size_t strideOf (size_t moveBytes) const noexcept    { return moveBytes / bytesPerFrame * bytesPerFrame; }

    // Index 0 the low level's block, 1 the high one's: a cell picks its block by its level's bit.
    alignas (64) juce::uint8 levelBlocks[2][overrun] {};
    size_t bytesPerFrame = 0;

    // A job uses two lengths, three at most (the chunked rule's floor can be one below the exact one).
    std::array<Layout, 4> layouts;
    size_t lastLayout = 0, nextLayout = 0;
};
