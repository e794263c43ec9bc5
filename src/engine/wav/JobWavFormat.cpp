/*
 * Builds a job's WAV format from its rate, depth and channels, adding a bext chunk stamped with
 * `now` only when broadcastWave is set.
 */
#include "wav/JobWavFormat.h"

#include "wav/BroadcastWave.h"

namespace JobWavFormat
{
    WavFormat of (const JobSettings& settings, juce::Time now)
    {
        auto format = WavFormat::of (settings.sampleRate, settings.bitDepth, settings.numChannels);

        if (settings.broadcastWave)
            format.extraChunks.push_back ({ "bext", BroadcastWave::buildBextBody (BroadcastWaveInfo::forJob (settings, now)) });

        return format;
    }
}
