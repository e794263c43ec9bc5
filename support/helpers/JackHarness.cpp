/*
 * Test fixtures that run private JACK servers and clients in real time for timecode tests.
 * JackServer starts jackd on the dummy driver under a fresh name, waits until a client can join,
 * and stops it on destruction; it can also freeze, kill or query the server. JackLtcGenerator
 * plays a prepared signal on an output port, placing each cycle's samples by the wall-clock time
 * they are due. JackCapture records an input port along with the wall-clock time of each cycle's
 * first frame. offsetsFromTheClock turns frames decoded from a capture into per-frame offsets
 * between when each frame left the source and the time its label names, and meanOffset averages
 * those offsets over a window.
 */
#include "helpers/JackHarness.h"

#include "timecode/SampleClock.h"

#include <cmath>
#include <csignal>
#include <fcntl.h>
#include <ctime>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace
{
    // Reads one clock as a single nanosecond count: tv_sec 2 and tv_nsec 5 give 2000000005.
    juce::int64 nanosOf (clockid_t clock)
    {
        timespec now {};
        ::clock_gettime (clock, &now);
        return (juce::int64) now.tv_sec * 1000000000 + now.tv_nsec;
    }

    /** A client of the test's own, named after its server: libjack makes each client's
        notification socket from the client's name alone, so two clients of one name joining
        two servers at once take each other's socket, and both joins fail.
    */
    jack_client_t* openOn (const std::string& server, const char* role)
    {
        const auto clientName = server + "-" + role;
        jack_status_t status {};
        // JackNoStartServer keeps libjack from starting a server when none runs under that name;
        // the status is not read, so a failed join shows only as a null client.
        return jack_client_open (clientName.c_str(), (jack_options_t) (JackNoStartServer | JackServerName), &status, server.c_str());
    }

    // Polls every 10 ms without blocking, so a timeout of 5000 gives up after 500 checks; true
    // only once this pid has been collected.
    bool reap (pid_t pid, int timeoutMs)
    {
        for (int waited = 0; waited < timeoutMs; waited += 10)
        {
            if (::waitpid (pid, nullptr, WNOHANG) == pid)
                return true;

            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }

        return false;
    }

    pid_t spawnServer (const std::string& name, int bufferSize)
    {
        const auto period = std::to_string (bufferSize);
        // The dummy driver needs no sound hardware; the rate is fixed at 48000 and the period is
        // the requested buffer size in frames.
        std::vector<std::string> args { "jackd", "-n", name, "-d", "dummy", "-r", "48000", "-p", period };
        std::vector<char*> argv;

        for (auto& arg : args)
            argv.push_back (arg.data());

        argv.push_back (nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen (&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

        pid_t pid = -1;

        // The program is looked up on PATH; any spawn failure yields -1.
        if (::posix_spawnp (&pid, "jackd", &actions, nullptr, argv.data(), environ) != 0)
            pid = -1;

        posix_spawn_file_actions_destroy (&actions);
        return pid;
    }

    /** Ready once a client can join; false if the server ended or never answered. */
    bool waitUntilReady (pid_t pid, const std::string& name)
    {
        // Up to 200 tries 50 ms apart: about ten seconds, plus the time each join attempt takes.
        for (int attempt = 0; attempt < 200; ++attempt)
        {
            if (auto* probe = openOn (name, "probe"))
            {
                jack_client_close (probe);
                return true;
            }

            // A server that has already exited ends the wait at once instead of using up every
            // attempt.
            if (::waitpid (pid, nullptr, WNOHANG) == pid)
                return false;

            std::this_thread::sleep_for (std::chrono::milliseconds (50));
        }

        return false;
    }

    void killAndReap (pid_t pid)
    {
        ::kill (pid, SIGKILL);
        ::waitpid (pid, nullptr, 0);
    }

    // Asks the server to stop; if it has not exited after five seconds, SIGKILL forces it. Either
    // way the child is reaped.
    void terminateAndReap (pid_t pid)
    {
        ::kill (pid, SIGTERM);

        if (! reap (pid, 5000))
            killAndReap (pid);
    }
}

//==============================================================================
JackServer::JackServer (int bufferSize)
    : name ("lintoro-test-" + juce::Uuid().toString().substring (0, 12).toStdString())
{
    // pid stays -1 when jackd cannot be spawned; the destructor and kill() then leave it alone.
    pid = spawnServer (name, bufferSize);

    // A server that never answered is killed, which also marks its name for the registry cleanup
    // in the destructor.
    if (pid > 0 && ! waitUntilReady (pid, name))
        kill();
}

JackServer::~JackServer()
{
    if (pid > 0)
        terminateAndReap (pid);

    // A killed server leaves its name in JACK's registry, which holds eight servers for the
    // whole machine: one started and stopped cleanly under the same name takes it out again.
    if (killed)
    {
        // This short-lived server's buffer size does not matter; whether it became ready is not
        // checked, and it is stopped either way.
        const auto again = spawnServer (name, 1024);

        if (again > 0)
        {
            waitUntilReady (again, name);
            terminateAndReap (again);
        }
    }
}

void JackServer::kill()
{
    if (pid <= 0)
        return;

    killAndReap (pid);
    pid = -1;
    killed = true;
}

//==============================================================================
JackCapture::JackCapture (const std::string& serverName, double maxSeconds)
{
    // On a failed join, active stays false, so connectFrom returns false at once.
    client = openOn (serverName, "capture");

    if (client == nullptr)
        return;

    rate = (int) jack_get_sample_rate (client);
    // Both tables are sized here, outside the real-time callback, which only writes into them: 10
    // seconds at 48000 gives 480000 samples.
    recorded.resize ((size_t) (maxSeconds * rate));
    // One entry per cycle plus two spare: 480000 samples with a 1024-frame buffer give 468 + 2 =
    // 470.
    cycles.resize (recorded.size() / jack_get_buffer_size (client) + 2);
    input = jack_port_register (client, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    jack_set_process_callback (client, process, this);
    jack_set_xrun_callback (client, [] (void* arg) { ++static_cast<JackCapture*> (arg)->underruns; return 0; }, this);
    active = jack_activate (client) == 0;
}

JackCapture::~JackCapture()
{
    stop();

    if (client != nullptr)
        jack_client_close (client);
}

int JackCapture::process (jack_nframes_t numFrames, void* arg)
{
    auto& self = *static_cast<JackCapture*> (arg);

    // Cycles before recording starts or after stop() are dropped without touching the buffers.
    if (! self.recording.load())
        return 0;

    const auto first = self.samplesRecorded.load();
    const auto cycle = self.cyclesRecorded.load();

    // Once either table would overflow, the whole cycle is skipped, so the two counts stay
    // consistent with each other.
    if ((size_t) first + numFrames > self.recorded.size() || cycle >= self.cycles.size())
        return 0;

    // The cycle's first frame on JACK's clock (CLOCK_MONOTONIC_RAW), mapped to the wall clock now.
    const auto jackMicros = jack_frames_to_time (self.client, jack_last_frame_time (self.client));
    // The offset between the wall clock and the raw monotonic clock is measured anew each cycle,
    // so wall-clock steps show up in the stamps.
    const auto wallMinusRaw = nanosOf (CLOCK_REALTIME) - nanosOf (CLOCK_MONOTONIC_RAW);
    self.cycles[cycle] = { first, (juce::int64) jackMicros * 1000 + wallMinusRaw };

    const auto* in = static_cast<const float*> (jack_port_get_buffer (self.input, numFrames));
    std::copy (in, in + numFrames, self.recorded.begin() + first);
    // The counts are published only after the data is in place, so samples() and
    // wallTimeOfSample() read only filled entries.
    self.cyclesRecorded.store (cycle + 1);
    self.samplesRecorded.store (first + numFrames);
    return 0;
}

JackLtcGenerator::JackLtcGenerator (const std::string& serverName)
{
    client = openOn (serverName, "ltc");

    if (client == nullptr)
        return;

    rate = (int) jack_get_sample_rate (client);
    wallMinusRaw = nanosOf (CLOCK_REALTIME) - nanosOf (CLOCK_MONOTONIC_RAW);
    output = jack_port_register (client, "out", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    jack_set_process_callback (client, process, this);
    jack_set_xrun_callback (client, [] (void* arg) { ++static_cast<JackLtcGenerator*> (arg)->underruns; return 0; }, this);
    active = output != nullptr && jack_activate (client) == 0;
}

JackLtcGenerator::~JackLtcGenerator()
{
    if (client != nullptr)
        jack_client_close (client);
}

// signal and startNs are written before playing is set; the callback reads them only once it sees
// playing as true.
void JackLtcGenerator::play (std::vector<float> samples, juce::int64 firstSampleWallNs)
{
    signal = std::move (samples);
    startNs = firstSampleWallNs;
    playing.store (true);
}

void JackLtcGenerator::playBackToBack (std::vector<float> samples, juce::int64 firstSampleWallNs)
{
    // With followClock false, the clock only places the first cycle; after that, samples run on
    // from where the last cycle stopped.
    followClock = false;
    play (std::move (samples), firstSampleWallNs);
}

std::string JackLtcGenerator::portName() const
{
    return output != nullptr ? jack_port_name (output) : std::string();
}

std::vector<juce::int64> JackLtcGenerator::clockCorrections() const
{
    // The acquire load pairs with the callback's release store, so every entry below count is
    // fully written.
    const auto count = correctionCount.load (std::memory_order_acquire);
    return { corrections.begin(), corrections.begin() + count };
}

int JackLtcGenerator::process (jack_nframes_t numFrames, void* arg)
{
    auto& self = *static_cast<JackLtcGenerator*> (arg);
    auto* out = static_cast<float*> (jack_port_get_buffer (self.output, numFrames));

    if (! self.playing.load())
    {
        std::fill_n (out, numFrames, 0.0f);
        return 0;
    }

    jack_nframes_t frames = 0;
    jack_time_t currentMicros = 0, nextMicros = 0;
    float periodMicros = 0.0f;
    jack_get_cycle_times (self.client, &frames, &currentMicros, &nextMicros, &periodMicros);

    // currentMicros is the cycle's start on JACK's microsecond clock; the offset taken at
    // construction moves it onto the wall clock.
    const auto cycleWallNs = (juce::int64) currentMicros * 1000 + self.wallMinusRaw;
    // The signal index due at that instant: 1 ms past startNs at 48000 Hz gives index 48, and a
    // negative result means the start still lies ahead.
    const auto fromClock = (juce::int64) std::llround ((double) (cycleWallNs - self.startNs) * self.rate / 1.0e9);

    // Samples follow each other unless the clock has moved more than two away (0.04 ms): the
    // jitter of the cycle times then never cuts a bit short.
    const auto first = self.nextIndex.has_value() && (! self.followClock || std::abs (fromClock - *self.nextIndex) <= 2) ? *self.nextIndex
                                                                                                                        : fromClock;

    // Each jump away from the continued index is logged, up to maxCorrections; later jumps still
    // happen but are not recorded.
    if (self.nextIndex.has_value() && first != *self.nextIndex)
    {
        if (const auto count = self.correctionCount.load (std::memory_order_relaxed); count < maxCorrections)
        {
            self.corrections[(size_t) count] = first;
            self.correctionCount.store (count + 1, std::memory_order_release);
        }
    }

    self.nextIndex = first + (juce::int64) numFrames;

    for (jack_nframes_t i = 0; i < numFrames; ++i)
    {
        const auto index = first + (juce::int64) i;
        // Indices before the start or past the signal's end play as silence.
        out[i] = index >= 0 && index < (juce::int64) self.signal.size() ? self.signal[(size_t) index] : 0.0f;
    }

    return 0;
}

// SIGSTOP halts the whole server process, so its clients get no cycles until thaw() sends SIGCONT.
void JackServer::freeze() const
{
    ::kill (pid, SIGSTOP);
}

void JackServer::thaw() const
{
    ::kill (pid, SIGCONT);
}

int JackServer::currentBufferSize() const
{
    auto* client = openOn (name, "size");

    if (client == nullptr)
        return 0;

    // Asked through a client of its own; the function returns 0 when the server cannot be joined.
    const auto size = (int) jack_get_buffer_size (client);
    jack_client_close (client);
    return size;
}

std::vector<std::string> JackServer::connectionsOf (const std::string& port) const
{
    std::vector<std::string> names;
    auto* client = openOn (name, "lsp");

    if (client == nullptr)
        return names;

    if (auto* found = jack_port_by_name (client, port.c_str()))
    {
        if (const char** list = jack_port_get_all_connections (client, found))
        {
            for (auto** each = list; *each != nullptr; ++each)
                names.emplace_back (*each);

            jack_free (list);
        }
    }

    jack_client_close (client);
    return names;
}

bool JackCapture::connectFrom (const std::string& sourcePort, int timeoutMs)
{
    source = sourcePort;

    // Retries every 20 ms while the source port may still be appearing; an inactive capture fails
    // at once.
    for (int waited = 0; active && waited < timeoutMs; waited += 20)
    {
        if (jack_port_by_name (client, sourcePort.c_str()) != nullptr
            && jack_connect (client, sourcePort.c_str(), jack_port_name (input)) == 0)
            return true;

        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }

    return false;
}

int JackCapture::sourcePlaybackLatency() const
{
    auto* port = client != nullptr ? jack_port_by_name (client, source.c_str()) : nullptr;

    if (port == nullptr)
        return 0;

    jack_latency_range_t range {};
    jack_port_get_latency_range (port, JackPlaybackLatency, &range);
    // The upper end of the source port's playback latency range, in frames; 0 without a client or
    // when the port is gone.
    return (int) range.max;
}

void JackCapture::stop()
{
    // Clearing recording first makes any cycle still running drop its audio; active keeps the
    // destructor's second call from deactivating again.
    recording.store (false);

    if (active)
    {
        jack_deactivate (client);
        active = false;
    }
}

std::vector<float> JackCapture::samples() const
{
    return { recorded.begin(), recorded.begin() + samplesRecorded.load() };
}

juce::int64 JackCapture::wallTimeOfSample (juce::int64 index) const
{
    const auto count = cyclesRecorded.load();
    size_t cycle = 0;

    // A linear scan finds the last recorded cycle that starts at or before index; indices before
    // the first cycle use the first cycle.
    while (cycle + 1 < count && cycles[cycle + 1].firstSample <= index)
        ++cycle;

    // Extrapolates from that cycle's stamp at the sample rate: with a cycle at sample 1024 stamped
    // W, sample 1072 at 48000 Hz falls at W + 1000000 ns.
    return cycles[cycle].wallNs + (index - cycles[cycle].firstSample) * 1000000000 / rate;
}

//==============================================================================
std::vector<FrameOffset> offsetsFromTheClock (const JackCapture& capture, const std::vector<DecodedFrame>& frames,
                                              const FrameRate& rate, juce::int64 decoderDelay, int latency)
{
    std::vector<FrameOffset> offsets;

    if (frames.empty())
        return offsets;

    const auto firstWall = capture.wallTimeOfSample (frames.front().firstSample);

    for (const auto& frame : frames)
    {
        // When the frame left the source: its captured start moved back by the decoder delay and
        // forward by latency frames, where 480 frames at 48000 Hz add 10 ms.
        const auto leaves = capture.wallTimeOfSample (frame.firstSample - decoderDelay)
                          + (juce::int64) latency * 1000000000 / capture.sampleRate();
        // The wall time modulo 86400 seconds, which is the UTC time of day under POSIX's
        // fixed-length days.
        const double leavesInDay = (double) (leaves % (86400LL * 1000000000)) / 1.0e9;
        const auto labelIndex = TimecodeMath::labelToFrameIndex (frame.label, rate.baseRate);
        const double named = (double) SampleClock::framesSinceMidnight (rate, labelIndex) / rate.getEffectiveRate();
        // std::remainder folds the difference into about ±43200 s, so a frame named 23:59:59.9
        // that leaves at 00:00:00.1 gives +200 ms rather than nearly a day.
        offsets.push_back ({ frame.label, (double) (leaves - firstWall) / 1.0e9, std::remainder (leavesInDay - named, 86400.0) * 1000.0 });
    }

    return offsets;
}

double meanOffset (const std::vector<FrameOffset>& offsets, double fromSecond, double toSecond)
{
    double sum = 0.0;
    int count = 0;

    for (const auto& offset : offsets)
        if (offset.secondsIntoRun >= fromSecond && offset.secondsIntoRun < toSecond)
        {
            sum += offset.offsetMs;
            ++count;
        }

    // A window holding no offsets gives NaN rather than 0, so an empty window cannot pass for a
    // zero offset.
    return count > 0 ? sum / count : std::nan ("");
}
