#pragma once

#include "timecode/JobSettings.h"
#include "timecode/LtcFrameWord.h"

//==============================================================================
/**
    One LTC frame's 80 bits as float samples, biphase mark, for a live output.

    The level carries on from one frame to the next, so frames of any length follow each
    other without a glitch. Sample i of a frame of L samples belongs to half-bit cell
    i * 160 / L, as in a file written with exact timing. Real-time safe: no allocation,
    no lock, no system call.
*/
class LtcFrameRenderer
{
public:
    /** The peak as a float: the job's level in dBFS, or the app's 0.8 of full scale. */
    static float peakFor (const JobSettings& settings) noexcept;

    void setPeak (float newPeak) noexcept       { peak = newPeak; }

    /** Writes `numSamples` samples of the frame whose bits are `bits` into `dest`. */
    void render (const LtcFrameWord::Bits& bits, int numSamples, float* dest) noexcept;

    /** The level the next frame starts from is the opposite of this one. */
    bool endsHigh() const noexcept              { return lastCellHigh; }

private:
    float peak = 0.8f;
    bool lastCellHigh = false;
};
