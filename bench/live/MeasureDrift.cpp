// Measures a live LTC source against the system clock the way the play tests do: a JACK
// server of its own with the dummy backend (48000 Hz, 1024-frame buffers), the command
// started on it, its port recorded with each cycle's time on JACK's clock mapped to the
// wall clock, decoded with libltc, and each frame's start (plus the port's playback
// latency) compared with the UTC time of day its label names. Prints the offset at the
// start, the mean of the first and last five seconds, and the drift between them.
//
//   lintoro_drift_measure PORT SECONDS COMMAND [ARGUMENTS...]
//   e.g. lintoro_drift_measure lintoro-cli:out_1 30 lintoro-cli play --fps 25 --start now --utc --quiet

#include "DecoderDelay.h"
#include "helpers/JackHarness.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace
{
    /** Prints the offsets of what the capture holds; false when nothing was decoded. */
    bool report (const char* name, const JackCapture& capture, const FrameRate& rate, int latency)
    {
        const auto frames = decodeLtc (capture.samples(), capture.sampleRate() / rate.getEffectiveRate());
        const auto offsets = offsetsFromTheClock (capture, frames, rate, decoderDelayFor (rate, capture.sampleRate()), latency);

        if (offsets.empty())
        {
            std::fprintf (stderr, "%s: no frame decoded\n", name);
            return false;
        }

        const auto runSeconds = offsets.back().secondsIntoRun;
        const auto first = meanOffset (offsets, 0.0, 5.0);
        const auto last = meanOffset (offsets, runSeconds - 5.0, runSeconds + 1.0);
        std::printf ("%s: %zu frames over %.1f s, playback latency %d samples, server underruns %d\n", name, offsets.size(),
                     runSeconds, latency, capture.serverUnderruns());
        std::printf ("  offset at the start %+.3f ms (first frame), first 5 s %+.3f ms, last 5 s %+.3f ms: drift %+.3f ms\n",
                     offsets.front().offsetMs, first, last, last - first);
        return true;
    }
}

int main (int argc, char* argv[])
{
    if (argc < 4)
    {
        std::fprintf (stderr, "usage: lintoro_drift_measure PORT SECONDS COMMAND [ARGUMENTS...]\n");
        return 2;
    }

    const std::string port = argv[1];
    const double seconds = std::atof (argv[2]);
    const auto rate = FrameRate::fps25();

    // A run during which the server lost cycles (a machine loaded by others) has holes that
    // say nothing about the source: tried again, three times at most, as the play tests do.
    for (int attempt = 1; attempt <= 3; ++attempt)
    {
        JackServer server;

        if (! server.isRunning())
        {
            std::fprintf (stderr, "the JACK server did not start\n");
            return 1;
        }

        ::setenv ("JACK_DEFAULT_SERVER", server.getName().c_str(), 1);
        JackCapture capture (server.getName(), seconds + 10.0);
        pid_t child = -1;

        if (::posix_spawnp (&child, argv[3], nullptr, nullptr, argv + 3, environ) != 0)
        {
            std::fprintf (stderr, "cannot start %s\n", argv[3]);
            return 1;
        }

        const bool connected = capture.connectFrom (port);
        std::this_thread::sleep_for (std::chrono::milliseconds ((int) (seconds * 1000)));
        const int latency = capture.sourcePlaybackLatency();
        ::kill (child, SIGINT);
        ::waitpid (child, nullptr, 0);
        capture.stop();

        if (! connected)
        {
            std::fprintf (stderr, "no port %s appeared\n", port.c_str());
            return 1;
        }

        if (capture.serverUnderruns() > 0 && attempt < 3)
        {
            std::printf ("%s: the server lost cycles %d times: again\n", argv[3], capture.serverUnderruns());
            continue;
        }

        return report (argv[3], capture, rate, latency) ? 0 : 1;
    }

    return 1;
}
