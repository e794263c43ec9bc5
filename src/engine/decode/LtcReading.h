#pragma once

#include "decode/DecodedLtcFrame.h"
#include "media/MediaSource.h"

#include <functional>

//==============================================================================
/**
    The one loop that reads LTC from a recording, block by block in fixed memory: used
    by `check`, by the verification of a written file, and by the tests.

    Without a channel given it decodes every channel of every audio stream until one has
    shown frames, then follows that one alone.
*/
namespace LtcReading
{
    struct Outcome
    {
        int channel = 0;            // 1-based among the source's channels; 0 when none carries LTC
        MediaChannel where;         // that channel's stream and channel within the stream
        float peak = 0.0f;          // of that channel (or of the loudest when none does), full scale 1
        juce::int64 samplesRead = 0;
        juce::String readError;     // why reading stopped before the end; empty when it reached it
    };

    using FrameCallback = std::function<void (const DecodedLtcFrame&)>;

    /** Every channel of a block: `count` samples each, the first at `position`. */
    using BlockCallback = std::function<void (const float* const* channels, int count, juce::int64 position)>;

    /** Reads the source to its end and calls onFrame with every frame of the timecode
        channel, in order; `channel` is 1-based, or 0 to find it. onBlock, when given,
        sees every block of every channel.
    */
    Outcome read (MediaSource& source, int channel, const FrameCallback& onFrame, const BlockCallback& onBlock = {});
}
