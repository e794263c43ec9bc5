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
*/
class PcmFrameRenderer
{
public:
    /** How far render() may write past a frame's last byte. */
    static constexpr size_t overrun = 64;

    /** Makes the two blocks. `high` and `low` are 32-bit full-scale samples, as a JUCE
        writer takes them; `ltcChannel` counts from 1.
    */
    void prepare (int bitsPerSample, int numChannels, int ltcChannel, int high, int low);

    size_t getBytesPerFrame() const noexcept    { return bytesPerFrame; }

    /** Writes the frame's cells at the samples `starts` gives them. `dest` needs room for
        the frame and `overrun` bytes more, which hold nothing of use afterwards.
    */
    void render (const BiphaseCells::Cells& cells, const BiphaseCells::RunStarts& starts, juce::uint8* dest) const noexcept;

private:
    // Copied in fixed 64-byte moves that step on by whole sample frames (`stride` bytes).
    alignas (16) juce::uint8 highBlock[overrun] {};
    alignas (16) juce::uint8 lowBlock[overrun] {};
    size_t bytesPerFrame = 0;
    size_t stride = 0;
};
