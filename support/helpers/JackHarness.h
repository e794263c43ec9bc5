#pragma once

#include "helpers/LtcDecoding.h"
#include "timecode/Timecode.h"

#include <jack/jack.h>
#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

//==============================================================================
/** A JACK server with the dummy backend under a name no other run uses, for one test.
    Stopped (and reaped) when it goes out of scope.
*/
class JackServer
{
public:
    explicit JackServer (int bufferSize = 1024);
    ~JackServer();

    bool isRunning() const noexcept         { return pid > 0; }
    const std::string& getName() const      { return name; }

    /** Kills the server with SIGKILL, as a crash would, and reaps it. Its name is taken
        out of JACK's registry when this goes out of scope.
    */
    void kill();

    /** Stops the server (SIGSTOP) as a stuck machine would, and lets it go on again. */
    void freeze() const;
    void thaw() const;

    /** The server's period now, asked of it by a client of the test's own; 0 when it does not answer. */
    int currentBufferSize() const;

    /** Every connection of the port, as the server knows them. */
    std::vector<std::string> connectionsOf (const std::string& port) const;

    /** The environment a child needs to find this server. */
    std::vector<std::string> environment() const     { return { "JACK_DEFAULT_SERVER=" + name }; }

private:
    std::string name;
    pid_t pid = -1;
    bool killed = false;
};

//==============================================================================
/** A libjack client that records what another client's port sends, with the time each
    cycle started on JACK's clock, mapped to the wall clock.
*/
class JackCapture
{
public:
    JackCapture (const std::string& serverName, double maxSeconds);
    ~JackCapture();

    /** Connects `sourcePort` to the capture once it exists; false if it never appears. */
    bool connectFrom (const std::string& sourcePort, int timeoutMs = 20000);

    /** The source port's playback latency, in samples, as JACK reports it now. */
    int sourcePlaybackLatency() const;

    /** Stops recording; the samples and times stay. */
    void stop();

    std::vector<float> samples() const;

    /** When sample `index` of the recording left the source's output, in wall-clock ns
        since the epoch, latency not counted.
    */
    juce::int64 wallTimeOfSample (juce::int64 index) const;

    int sampleRate() const noexcept          { return rate; }

    /** Cycles the server lost while recording (a loaded machine): the recording has holes. */
    int serverUnderruns() const noexcept     { return underruns.load(); }

private:
    static int process (jack_nframes_t numFrames, void* arg);

    struct Cycle
    {
        juce::int64 firstSample;
        juce::int64 wallNs;
    };

    jack_client_t* client = nullptr;
    jack_port_t* input = nullptr;
    std::string source;
    int rate = 48000;
    std::vector<float> recorded;
    std::vector<Cycle> cycles;
    std::atomic<juce::int64> samplesRecorded { 0 };
    std::atomic<size_t> cyclesRecorded { 0 };
    std::atomic<bool> recording { true };
    std::atomic<int> underruns { 0 };
    bool active = false;
};

//==============================================================================
/** A generator client of the test's own (its samples made by libltc): sample n of `samples`
    leaves its port at `firstSampleWallNs` + n / rate on the wall clock. Each cycle picks its
    samples from the cycle's own time, so the signal follows the wall clock whatever the
    server's rate does.
*/
class JackLtcGenerator
{
public:
    /** Silent until play(). */
    explicit JackLtcGenerator (const std::string& serverName);
    ~JackLtcGenerator();

    /** Call once: the signal, and when its first sample leaves. */
    void play (std::vector<float> samples, juce::int64 firstSampleWallNs);

    /** As play(), but once started the samples follow each other on the server's sample
        clock, never moved to keep to the wall clock: a source of exact frame starts.
    */
    void playBackToBack (std::vector<float> samples, juce::int64 firstSampleWallNs);

    bool isRunning() const noexcept         { return active; }
    std::string portName() const;

    /** Cycles the server lost (a loaded machine): the signal then has holes of its own. */
    int serverUnderruns() const noexcept    { return underruns.load(); }

    /** Where it moved the signal to keep to the wall clock: the index into the samples each
        move landed on. A move cuts or stretches the bit it falls in, so the frame holding it
        may be unreadable, which is no fault of a reader's.
    */
    std::vector<juce::int64> clockCorrections() const;

private:
    static int process (jack_nframes_t numFrames, void* arg);

    static constexpr int maxCorrections = 1024;
    std::array<juce::int64, maxCorrections> corrections {};
    std::atomic<int> correctionCount { 0 };

    jack_client_t* client = nullptr;
    jack_port_t* output = nullptr;
    std::vector<float> signal;
    juce::int64 startNs = 0, wallMinusRaw = 0;
    int rate = 48000;
    bool active = false;
    std::atomic<bool> playing { false };
    bool followClock = true;
    std::atomic<int> underruns { 0 };
    std::optional<juce::int64> nextIndex;       // the process thread's own
};

/** Where each decoded frame left the output against the time of day its label names, in ms. */
struct FrameOffset
{
    Timecode label;
    double secondsIntoRun;
    double offsetMs;
};

/** Each decoded frame of a capture against the time of day (UTC) its label names: where it
    left the output (its first sample less the decoder's delay, plus the source port's
    playback latency in samples) less that time.
*/
std::vector<FrameOffset> offsetsFromTheClock (const JackCapture& capture, const std::vector<DecodedFrame>& frames,
                                              const FrameRate& rate, juce::int64 decoderDelay, int latency);

/** The mean offset of the frames from fromSecond to before toSecond into the run; NaN when none. */
double meanOffset (const std::vector<FrameOffset>& offsets, double fromSecond, double toSecond);
