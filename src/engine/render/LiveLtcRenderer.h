#pragma once

#include "render/BiphaseCells.h"
#include "timecode/JobSettings.h"
#include "timecode/SignalLevel.h"

//==============================================================================
/**
    Renders LTC frames into float buffers for live playback, from an audio callback.

    prepare() does all the work that allocates or takes time: the two levels and the
    cell layout of the frame lengths the sample rate gives. renderFrame() then touches
    only memory the renderer already holds: no allocation, no lock, no system call.

    @code
    LiveLtcRenderer renderer;
    renderer.prepare (settings, deviceSampleRate);            // before the callback runs
    ...
    JobFrameWord::toBits (settings, labelIndex, label, bits);  // in the callback
    renderer.renderFrame (bits, SampleClock::exactFrameLength (settings.frameRate, deviceSampleRate, frame), dest);
    @endcode
*/
class LiveLtcRenderer
{
public:
    /** Takes the job's level (the default, or its level in dBFS) and
        prepares the frame lengths of `sampleRate`; the next frame starts a fresh signal.
        Allocates nothing, but is not meant for the callback.
    */
    void prepare (const JobSettings& settings, int sampleRate) noexcept;

    /** Starts a fresh signal, as at a job's start: the next frame's first cell is high. */
    void restart() noexcept     { level = -1; }

    /** Writes one frame of `numSamples` float samples (at least 160) into `dest`. Frames
        follow each other: every frame continues the level where the one before ended.
        Real-time safe; a length other than the prepared ones costs a little more once.
    */
    void renderFrame (const LtcFrameWord::Bits& bits, int numSamples, float* dest) noexcept;

private:
    CellRunCache runs;
    BiphaseCells::Cells cells {};
    int level = -1;
    float highLevel = (float) SignalLevel::defaultPeak;
};
