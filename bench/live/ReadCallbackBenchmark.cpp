// The live reader at 48000 Hz: how long its audio callback takes with 64-frame buffers, each
// timed on its own as a share of the period, and how much of a core its decoding takes,
// fed LTC the live player renders. Driven directly: no device, no server.
//
//   lintoro_read_bench [seconds of input] [runs]

#include "CallbackTiming.h"
#include "live/LiveReader.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{
    // The period every figure is divided by follows from these two: 64 samples at 48000 Hz last
    // 1333.3 us.
    constexpr int sampleRate = 48000;
    constexpr int bufferSize = 64;
    // Fifteen buffers of 1333.3 us each make the 20 ms between polls.
    constexpr int buffersPerPoll = 15;      // the command line polls every 20 ms

    using Clock = std::chrono::steady_clock;
    using CallbackTiming::percentile;

    // What one pass over the input yields: each callback's own time, the total time spent in poll,
    // and how many frames poll handed back.
    struct Run
    {
        std::vector<double> callbackNs;
        double decodeNs = 0.0;
        juce::int64 frames = 0;
    };

    // Feeds the whole input to a fresh reader in 64-sample buffers, timing each callback alone,
    // and polls after every 15th buffer as the command line would, so decoding time lands in
    // decodeNs and not in the callback figures. A trailing part shorter than a buffer is never
    // fed.
    Run readOnce (const std::vector<float>& input)
    {
        FakeOutputDevice device (sampleRate, bufferSize, 0);
        LiveReader reader (0, true);
        reader.audioDeviceAboutToStart (&device);

        Run run;
        run.callbackNs.reserve (input.size() / bufferSize);
        std::vector<ReadFrame> frames;
        // The reader is given no output channels (count 0 in the call), so this silent buffer only
        // gives the call a valid pointer.
        float silence[bufferSize] {};
        float* outputs[] = { silence };
        // Host times start at one second and advance one period per buffer, as a steady device
        // clock would.
        juce::int64 hostNs = 1000000000;
        int buffers = 0;

        for (size_t done = 0; done + bufferSize <= input.size(); done += bufferSize)
        {
            const float* inputs[] = { input.data() + done };
            const auto hostTime = (uint64_t) hostNs;
            juce::AudioIODeviceCallbackContext context;
            context.hostTimeNs = &hostTime;

            const auto before = Clock::now();
            reader.audioDeviceIOCallbackWithContext (inputs, 1, outputs, 0, bufferSize, context);
            const auto after = Clock::now();
            run.callbackNs.push_back ((double) std::chrono::duration_cast<std::chrono::nanoseconds> (after - before).count());
            hostNs += (juce::int64) bufferSize * 1000000000 / sampleRate;

            if (++buffers % buffersPerPoll == 0)
            {
                const auto pollStart = Clock::now();
                // Cleared first so that frames.size() counts only what this poll returned.
                frames.clear();
                reader.poll (frames);
                run.decodeNs += (double) std::chrono::duration_cast<std::chrono::nanoseconds> (Clock::now() - pollStart).count();
                run.frames += (juce::int64) frames.size();
            }
        }

        return run;
    }
}

int main (int argc, char* argv[])
{
    const int seconds = argc > 1 ? std::atoi (argv[1]) : 60;
    const int runs = argc > 2 ? std::atoi (argv[2]) : 3;
    const double periodNs = 1.0e9 * bufferSize / sampleRate;
    // Rendered once and shared by every run, so each run reads the same samples and only the
    // timing differs.
    const auto input = CallbackTiming::renderLiveLtc (seconds, sampleRate, bufferSize);

    std::printf ("live reader at %d Hz, %d-frame buffers (period %.1f us), %d s of 25 fps LTC a run\n",
                 sampleRate, bufferSize, periodNs / 1000.0, seconds);
    std::printf ("%5s %10s %10s %10s %10s %14s %8s\n", "run", "median", "99%", "99.9%", "max", "decoding CPU", "frames");

    for (int r = 1; r <= runs; ++r)
    {
        const auto run = readOnce (input);
        const auto& taken = run.callbackNs;

        // Decoding CPU is the poll time over the input's length: 0.6 s spent polling 60 s of input
        // prints 1.000%.
        std::printf ("%5d %9.3f%% %9.3f%% %9.3f%% %9.3f%% %13.3f%% %8lld\n", r, 100.0 * percentile (taken, 0.5) / periodNs,
                     100.0 * percentile (taken, 0.99) / periodNs, 100.0 * percentile (taken, 0.999) / periodNs,
                     100.0 * *std::max_element (taken.begin(), taken.end()) / periodNs,
                     100.0 * run.decodeNs / (seconds * 1.0e9), (long long) run.frames);
    }

    return 0;
}
