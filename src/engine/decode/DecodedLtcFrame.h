#pragma once

#include "timecode/LtcFrameWord.h"

//==============================================================================
/** One frame as read from a signal. */
struct DecodedLtcFrame
{
    LtcFrameWord word;          // every field of the 64 data bits
    Timecode label;
    juce::int64 start = 0;      // the frame's first sample, in file order (for a reversed frame: its bit 79's)
    juce::int64 end = 0;        // the sample after its last one: where a frame that followed would start
    bool reversed = false;      // the bits came in backwards: the material plays in reverse
};
