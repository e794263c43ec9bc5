#pragma once

#include "timecode/JobSettings.h"
#include "wav/WavHeader.h"

/** The format of a job's file: its rate, depth and channels, and, when the job asks for
    one, a "bext" chunk made at `now`.
*/
namespace JobWavFormat
{
    WavFormat of (const JobSettings& settings, juce::Time now);
}
