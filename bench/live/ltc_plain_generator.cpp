// A plain time-of-day LTC generator on JACK built on libltc's encoder, the baseline that
// lintoro-cli play's clock lock is measured against: connected as play connects, at its
// first cycle it works out when that cycle's first sample leaves the output (the port's playback latency counted) and
// stays silent until the next whole second of UTC; from there each buffer takes the next
// frames libltc encodes, one after the other. It never looks at the clock again, so it
// follows the sound card's (here the JACK server's) clock wherever that drifts.
//
//   ltc-plain-generator        (25 fps on the default JACK server, port ltc-plain:out_1; Ctrl-C stops)

#include <jack/jack.h>
#include <ltc.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <unistd.h>
#include <vector>

namespace
{
    constexpr double fps = 25.0;

    jack_client_t* client = nullptr;
    jack_port_t* port = nullptr;
    LTCEncoder* encoder = nullptr;
    std::vector<ltcsnd_sample_t> frame;     // the frame being played
    size_t framePosition = 0, frameLength = 0;
    long long silenceLeft = -1;             // -1 until the first cycle has chosen the start
    std::atomic<bool> stopAsked { false }, connected { false };

    long long nanosOf (clockid_t clock)
    {
        timespec now {};
        ::clock_gettime (clock, &now);
        return (long long) now.tv_sec * 1000000000 + now.tv_nsec;
    }

    int playbackLatency()
    {
        jack_latency_range_t range {};
        jack_port_get_latency_range (port, JackPlaybackLatency, &range);
        return (int) range.max;
    }

    /** Silence up to the next whole second, and the encoder set to that second's label. */
    void chooseStart (double sampleRate)
    {
        // The cycle's first sample on JACK's clock (CLOCK_MONOTONIC_RAW), on the wall clock
        // once it has left the output.
        jack_nframes_t frames = 0;
        jack_time_t cycleMicros = 0, nextMicros = 0;
        float periodMicros = 0.0f;
        jack_get_cycle_times (client, &frames, &cycleMicros, &nextMicros, &periodMicros);
        const auto leavesNs = (long long) cycleMicros * 1000 + (nanosOf (CLOCK_REALTIME) - nanosOf (CLOCK_MONOTONIC_RAW))
                            + (long long) playbackLatency() * 1000000000 / (long long) sampleRate;

        const auto second = leavesNs / 1000000000 + 1;
        silenceLeft = std::llround ((double) (second * 1000000000 - leavesNs) * sampleRate / 1.0e9);

        const time_t start = (time_t) second;
        tm utc {};
        ::gmtime_r (&start, &utc);

        SMPTETimecode label {};
        label.hours = (unsigned char) utc.tm_hour;
        label.mins = (unsigned char) utc.tm_min;
        label.secs = (unsigned char) utc.tm_sec;
        label.frame = 0;
        ltc_encoder_set_timecode (encoder, &label);
    }

    void nextFrame()
    {
        ltc_encoder_encode_frame (encoder);
        frameLength = (size_t) ltc_encoder_copy_buffer (encoder, frame.data());
        framePosition = 0;
        ltc_encoder_inc_timecode (encoder);
    }

    int process (jack_nframes_t numFrames, void*)
    {
        auto* out = static_cast<float*> (jack_port_get_buffer (port, numFrames));

        // The start is chosen once the connection, and with it the latency, is known.
        if (! connected.load())
        {
            std::fill_n (out, numFrames, 0.0f);
            return 0;
        }

        if (silenceLeft < 0)
            chooseStart (jack_get_sample_rate (client));

        for (jack_nframes_t i = 0; i < numFrames; ++i)
        {
            if (silenceLeft > 0 || stopAsked.load (std::memory_order_relaxed))
            {
                silenceLeft = silenceLeft > 0 ? silenceLeft - 1 : 0;
                out[i] = 0.0f;
                continue;
            }

            if (framePosition >= frameLength)
                nextFrame();

            // libltc's unsigned 8-bit samples around 128.
            out[i] = ((float) frame[framePosition++] - 128.0f) / 128.0f;
        }

        return 0;
    }
}

int main()
{
    jack_status_t status {};
    client = jack_client_open ("ltc-plain", JackNoStartServer, &status);

    if (client == nullptr)
    {
        std::fprintf (stderr, "ltc-plain-generator: no JACK server (status 0x%x)\n", (unsigned) status);
        return 1;
    }

    const double sampleRate = jack_get_sample_rate (client);
    encoder = ltc_encoder_create (sampleRate, fps, LTC_TV_625_50, 0);
    frame.resize ((size_t) ltc_encoder_get_buffersize (encoder));
    port = jack_port_register (client, "out_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    jack_set_process_callback (client, process, nullptr);

    sigset_t signals;
    sigemptyset (&signals);
    sigaddset (&signals, SIGINT);
    sigaddset (&signals, SIGTERM);
    pthread_sigmask (SIG_BLOCK, &signals, nullptr);

    if (port == nullptr || jack_activate (client) != 0)
    {
        std::fprintf (stderr, "ltc-plain-generator: JACK would not start the client\n");
        return 1;
    }

    // To the first physical playback port, as lintoro-cli play connects.
    if (const char** physical = jack_get_ports (client, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsPhysical | JackPortIsInput))
    {
        if (physical[0] != nullptr)
            jack_connect (client, jack_port_name (port), physical[0]);

        jack_free (physical);
    }

    // JACK works the latency out anew after a connection: let it settle first.
    usleep (300000);
    connected.store (true);

    int received = 0;
    sigwait (&signals, &received);
    stopAsked.store (true);
    usleep (100000);

    jack_client_close (client);
    ltc_encoder_free (encoder);
    return 128 + received;
}
