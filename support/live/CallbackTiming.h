#pragma once

#include "FakeOutputDevice.h"

#include <algorithm>
#include <vector>

//==============================================================================
/** What the live benchmarks share: a percentile of the times taken, and LTC as the live
    player renders it, to feed a reader or a regenerator.
*/
namespace CallbackTiming
{
    /** The value `fraction` of the way up the sorted values (0.5: the median). */
    inline double percentile (std::vector<double> values, double fraction)
    {
        const auto index = (size_t) std::min ((double) values.size() - 1, fraction * (double) values.size());
        std::nth_element (values.begin(), values.begin() + (std::ptrdiff_t) index, values.end());
        return values[index];
    }

    /** `seconds` of 25 fps LTC from 10:00:00:00, rendered by the live player buffer by buffer. */
    inline std::vector<float> renderLiveLtc (int seconds, int sampleRate, int bufferSize)
    {
        LiveSettings settings;
        settings.job.frameRate = FrameRate::fps25();
        settings.job.sampleRate = sampleRate;
        settings.job.timing = JobSettings::Timing::exact;
        settings.job.startFrame = 10 * 3600 * 25;

        FakeOutputDevice device (sampleRate, bufferSize, 0);
        LivePlayer player (settings);
        player.audioDeviceAboutToStart (&device);

        std::vector<float> samples ((size_t) seconds * (size_t) sampleRate), discard ((size_t) bufferSize);
        juce::AudioIODeviceCallbackContext context;

        for (size_t done = 0; done + (size_t) bufferSize <= samples.size(); done += (size_t) bufferSize)
        {
            float* outputs[] = { samples.data() + done, discard.data() };
            player.audioDeviceIOCallbackWithContext (nullptr, 0, outputs, 2, bufferSize, context);
        }

        return samples;
    }
}
