// The regenerator at 48000 Hz: how long the player's audio callback takes with 64-frame
// buffers while it chases LTC on its input, sends MTC and hands frames out for Art-Net,
// each buffer timed on its own as a share of the period. Driven directly: no device, no
// server; the input is decoded between callbacks, as the helper thread does, untimed.
//
//   lintoro_chase_bench [seconds of input] [runs]

#include "CallbackTiming.h"
#include "live/LiveReader.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{
    constexpr int sampleRate = 48000;
    constexpr int bufferSize = 64;
    constexpr int buffersPerPoll = 4;       // the helper thread decodes every millisecond or so

    using Clock = std::chrono::steady_clock;
    using CallbackTiming::percentile;

    /** Keeps the messages as a MIDI port's buffer would: a copy, no more. */
    class MidiSink  : public LiveMidiOutput
    {
    public:
        bool writeMidi (int, const std::uint8_t* data, int size) noexcept override
        {
            std::copy_n (data, std::min (size, 16), last.begin());
            ++count;
            return true;
        }

        std::array<std::uint8_t, 16> last {};
        juce::int64 count = 0;
    };

    struct Run
    {
        std::vector<double> callbackNs;
        juce::int64 framesIn = 0, midiMessages = 0, framesOut = 0;
    };

    Run chaseOnce (const std::vector<float>& input)
    {
        LiveSettings settings;
        settings.job.frameRate = FrameRate::fps25();
        settings.job.sampleRate = sampleRate;
        settings.job.timing = JobSettings::Timing::exact;
        settings.chase = ChaseOptions {};
        settings.mtc = true;
        settings.frameTimes = true;

        FakeOutputDevice device (sampleRate, bufferSize, 0);
        MidiSink midi;
        LivePlayer player (settings);
        player.setMidiOutput (&midi);
        player.audioDeviceAboutToStart (&device);

        Run run;
        run.callbackNs.reserve (input.size() / bufferSize);
        std::vector<ReadFrame> frames;
        std::vector<float> output ((size_t) bufferSize);
        juce::int64 hostNs = 1000000000;
        int buffers = 0;
        LivePlayer::StartedFrame started;

        for (size_t done = 0; done + bufferSize <= input.size(); done += bufferSize)
        {
            const float* inputs[] = { input.data() + done };
            float* outputs[] = { output.data() };
            const auto hostTime = (uint64_t) hostNs;
            juce::AudioIODeviceCallbackContext context;
            context.hostTimeNs = &hostTime;

            const auto before = Clock::now();
            player.audioDeviceIOCallbackWithContext (inputs, 1, outputs, 1, bufferSize, context);
            const auto after = Clock::now();
            run.callbackNs.push_back ((double) std::chrono::duration_cast<std::chrono::nanoseconds> (after - before).count());
            hostNs += (juce::int64) bufferSize * 1000000000 / sampleRate;

            if (++buffers % buffersPerPoll == 0)
            {
                frames.clear();
                player.decodeInput (frames);
                run.framesIn += (juce::int64) frames.size();

                while (player.popStartedFrame (started))
                    ++run.framesOut;
            }
        }

        run.midiMessages = midi.count;
        return run;
    }
}

int main (int argc, char* argv[])
{
    const int seconds = argc > 1 ? std::atoi (argv[1]) : 60;
    const int runs = argc > 2 ? std::atoi (argv[2]) : 3;
    const double periodNs = 1.0e9 * bufferSize / sampleRate;
    const auto input = CallbackTiming::renderLiveLtc (seconds, sampleRate, bufferSize);

    std::printf ("chasing at %d Hz, %d-frame buffers (period %.1f us), %d s of 25 fps LTC a run, with MTC and frame times\n",
                 sampleRate, bufferSize, periodNs / 1000.0, seconds);
    std::printf ("%5s %10s %10s %10s %10s %9s %9s %9s\n", "run", "median", "99%", "99.9%", "max", "in", "out", "MTC msgs");

    for (int r = 1; r <= runs; ++r)
    {
        const auto run = chaseOnce (input);
        const auto& taken = run.callbackNs;

        std::printf ("%5d %9.3f%% %9.3f%% %9.3f%% %9.3f%% %9lld %9lld %9lld\n", r, 100.0 * percentile (taken, 0.5) / periodNs,
                     100.0 * percentile (taken, 0.99) / periodNs, 100.0 * percentile (taken, 0.999) / periodNs,
                     100.0 * *std::max_element (taken.begin(), taken.end()) / periodNs, (long long) run.framesIn,
                     (long long) run.framesOut, (long long) run.midiMessages);
    }

    return 0;
}
