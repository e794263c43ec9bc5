// How long the live player's audio callback takes at 48000 Hz with 64-frame buffers, the
// smallest buffer a live setup uses: each callback timed on its own over many buffers,
// driven directly (no device, no server), and its percentiles printed as a share of the
// buffer's period. The callback must stay far below the period, whatever the machine.
//
//   lintoro_live_bench [buffers per run] [runs]

#include "CallbackTiming.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{
    constexpr int sampleRate = 48000;
    constexpr int bufferSize = 64;
    constexpr int warmUpBuffers = 2000;

    struct Case
    {
        const char* name;
        FrameRate rate;
        bool timeOfDay;
    };

    /** Each callback's time in nanoseconds, the player fed steady host times as a device would. */
    std::vector<double> timeCallbacks (const Case& c, int buffers)
    {
        LiveSettings settings;
        settings.job.frameRate = c.rate;
        settings.job.sampleRate = sampleRate;
        settings.job.timing = JobSettings::Timing::exact;
        settings.job.startFrame = 0;
        settings.timeOfDay = c.timeOfDay;
        settings.utc = true;

        FakeOutputDevice device (sampleRate, bufferSize, 256);
        LivePlayer player (settings);
        player.audioDeviceAboutToStart (&device);

        std::vector<float> left (bufferSize), right (bufferSize);
        float* outputs[] = { left.data(), right.data() };
        const auto periodNs = (juce::int64) bufferSize * 1000000000 / sampleRate;
        const auto firstHostTime = rawClockNow();

        std::vector<double> taken;
        taken.reserve ((size_t) buffers);

        for (int n = 0; n < warmUpBuffers + buffers; ++n)
        {
            const auto hostTimeNs = (uint64_t) (firstHostTime + n * periodNs);
            juce::AudioIODeviceCallbackContext context;
            context.hostTimeNs = &hostTimeNs;

            const auto before = std::chrono::steady_clock::now();
            player.audioDeviceIOCallbackWithContext (nullptr, 0, outputs, 2, bufferSize, context);
            const auto after = std::chrono::steady_clock::now();

            if (n >= warmUpBuffers)
                taken.push_back ((double) std::chrono::duration_cast<std::chrono::nanoseconds> (after - before).count());
        }

        if (player.getStatus().framesPlayed == 0)
            std::fprintf (stderr, "%s: the player played nothing: the figures below mean nothing\n", c.name);

        return taken;
    }

    using CallbackTiming::percentile;

    double median (std::vector<double> values)
    {
        return percentile (std::move (values), 0.5);
    }
}

int main (int argc, char* argv[])
{
    const int buffers = argc > 1 ? std::atoi (argv[1]) : 200000;
    const int runs = argc > 2 ? std::atoi (argv[2]) : 5;
    const double periodNs = 1.0e9 * bufferSize / sampleRate;

    const Case cases[] = {
        { "time of day, 25 fps", FrameRate::fps25(), true },
        { "time of day, 29.97df", FrameRate::fps2997Df(), true },
        { "from a label, 23.976", FrameRate::fps23976(), false },
    };

    std::printf ("live callback at %d Hz, %d-frame buffers (period %.1f us), %d buffers a run, medians of %d runs\n",
                 sampleRate, bufferSize, periodNs / 1000.0, buffers, runs);
    std::printf ("%-24s %10s %10s %10s %10s  %s\n", "case", "median", "99%", "99.9%", "max", "(share of the period)");

    for (const auto& c : cases)
    {
        std::vector<double> p50, p99, p999, highest;

        for (int run = 0; run < runs; ++run)
        {
            const auto taken = timeCallbacks (c, buffers);
            p50.push_back (percentile (taken, 0.5) / periodNs);
            p99.push_back (percentile (taken, 0.99) / periodNs);
            p999.push_back (percentile (taken, 0.999) / periodNs);
            highest.push_back (*std::max_element (taken.begin(), taken.end()) / periodNs);
        }

        std::printf ("%-24s %9.3f%% %9.3f%% %9.3f%% %9.3f%%\n", c.name, 100.0 * median (p50), 100.0 * median (p99),
                     100.0 * median (p999), 100.0 * median (highest));
    }

    return 0;
}
