#pragma once

#include "live/ChaseLock.h"
#include "live/LiveClock.h"
#include "live/LiveMidiOutput.h"
#include "render/LiveLtcRenderer.h"
#include "show/MidiTimecode.h"
#include "timecode/JobSettings.h"
#include "timecode/UserBits.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

class LiveReader;
struct ReadFrame;

//==============================================================================
/** Regenerating an incoming timecode: where it comes in and how the output follows it. */
struct ChaseOptions
{
    int channel = 0;                    // the input channel read, from 0
    double freewheelSeconds = 2.0;      // below zero: forever; zero: silent as soon as the input is lost
    bool jamOnce = false;               // lock once, then run on the output's own clock
};

//==============================================================================
/** What a live output plays. The job's rate, level, user bits or date, and which
    output channel carries the timecode; its sample rate is the device's.
*/
struct LiveSettings
{
    JobSettings job;                    // startFrame is the first label when not timeOfDay
    bool untilStopped = true;           // else job.durationFrames labels, then stop
    bool timeOfDay = false;             // frame n since midnight leaves the output at n / true rate
    bool utc = false;                   // time of day in UTC rather than local time
    bool dateToday = false;             // the clock's date (and zone) in the user bits
    double offsetMs = 0.0;              // added to what the device reports as its output latency
    std::optional<ChaseOptions> chase;  // follow an input rather than a label or the clock
    bool mtc = false;                   // MIDI timecode too, on the MIDI output given to the player
    bool frameTimes = false;            // hand every frame started to popStartedFrame() (for Art-Net)

    /** Why these settings cannot play, or an empty string. */
    juce::String findProblem() const;
};

//==============================================================================
/** Where the player reads the time: the system's clocks by default, a test's own made-up
    ones otherwise. Read from the audio callback, so an implementation never blocks.
*/
class LiveTimeSource
{
public:
    virtual ~LiveTimeSource() = default;

    static constexpr juce::int64 nanosPerSecond = 1000000000;

    /** The clock devices give host times on (CLOCK_MONOTONIC_RAW, as JACK's), in ns. */
    virtual juce::int64 monotonicNs() const noexcept = 0;

    /** The time of day (CLOCK_REALTIME), in ns since the epoch. */
    virtual juce::int64 wallNs() const noexcept = 0;

    /** The system's clocks, read through the vDSO: no system call. */
    static const LiveTimeSource& system() noexcept;
};

//==============================================================================
/**
    Plays LTC on an audio device's output: from a label, or time of day locked to the
    system clock.

    The audio callback renders whole frames at their exact sample positions and never
    allocates, locks or calls the system (the clock is read through the vDSO); what it
    knows it hands to other threads through atomics. Against the clock it measures once a
    buffer where its samples leave the output (the device's reported output latency
    counted) and moves the boundary between two frames by one sample when it has drifted,
    never more per frame and never by resampling. After an underrun, or a jump of more than
    a millisecond, it re-aligns at the next frame.
*/
class LivePlayer  : public juce::AudioIODeviceCallback
{
public:
    explicit LivePlayer (const LiveSettings& settings, const LiveTimeSource& clock = LiveTimeSource::system());
    ~LivePlayer() override;

    /** Asks the callback to end after the frame playing now. */
    void requestStop() noexcept                 { stopRequested.store (true); }

    /** The device's output latency, re-read by the control thread as connections change. */
    void setOutputLatency (int samples) noexcept    { outputLatencySamples.store (samples); }

    /** The local zone's offset from UTC (ignored with utc); a change re-aligns. */
    void setZoneOffset (int seconds) noexcept   { zoneOffsetSeconds.store (seconds); }

    /** The device's underrun count, polled by the control thread: a new one re-aligns. */
    void setUnderrunCount (int count) noexcept  { underruns.store (count); }

    /** Where MTC goes (set before the device starts); written only inside the callback. */
    void setMidiOutput (LiveMidiOutput* output) noexcept    { midiOutput = output; }

    /** Chasing: decodes what came in, on a thread of the owner's, and hands the frames to
        the callback; appends them to `frames` too. Call often: the lock hears of a frame
        only from here.
    */
    void decodeInput (std::vector<ReadFrame>& frames);

    /** Chasing: the device's input latency, re-read by the control thread. */
    void setInputLatency (int samples) noexcept;

    /** A frame as it leaves the output: its label and when, on the monotonic clock. */
    struct StartedFrame
    {
        int labelIndex = 0;
        juce::int64 leavesAtNs = 0;
    };

    /** With frameTimes: the next frame started, oldest first; false when none is waiting. */
    bool popStartedFrame (StartedFrame& frame) noexcept;

    struct Status
    {
        bool playing = false;               // a frame has gone out
        bool finished = false;
        int labelIndex = 0;                 // the label playing (see TimecodeMath)
        juce::int64 framesPlayed = 0;
        double offsetMs = 0.0;              // where frames leave less where the clock says, time of day only
        juce::int64 samplesAdded = 0;
        juce::int64 samplesDropped = 0;
        int realigns = 0;
        double lastJumpMs = 0.0;            // what the last re-alignment made up for
        int underruns = 0;
        juce::int64 callbacks = 0;

        // Chasing.
        ChaseLock::State chaseState = ChaseLock::State::waiting;
        double freewheelSecondsLeft = 0.0;  // below zero: forever
        int jumps = 0;
        bool silent = true;                 // no frame is playing now

        /** The chase's state in a few words: "locked", "freewheeling, 1.2 s left"... */
        juce::String describeChase() const;
    };

    Status getStatus() const noexcept;

    /** The device's error (a server that went away), or an empty string. */
    juce::String getDeviceError() const;

    //==============================================================================
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs,
                                           int numOutputs, int numSamples,
                                           const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceStopped() override {}
    void audioDeviceError (const juce::String& message) override;

private:
    //==============================================================================
    enum class Phase { waitingForClock, playing, finished };

    void measureAgainstClock (int numSamples, const juce::AudioIODeviceCallbackContext& context) noexcept;
    int fillOutput (float* out, int numSamples) noexcept;
    void startNextFrame() noexcept;
    bool startTimeOfDayFrame() noexcept;
    void startLabelFrame() noexcept;
    void renderFrame (int labelIndex, int dayOffset, int numSamples) noexcept;
    void alignToClock() noexcept;
    juce::int64 clockFrameStart (juce::int64 frame) const noexcept;
    void finish() noexcept;
    bool startChaseFrame() noexcept;
    void takeIncomingFrames() noexcept;
    void frameStarted (const Timecode& label, int numSamples) noexcept;
    void sendDueMidi (int numSamples) noexcept;

    //==============================================================================
    const LiveSettings settings;
    const LiveTimeSource& clock;
    const FrameRate rate;
    int sampleRate = 48000;
    LiveLtcRenderer renderer;
    std::vector<float> frameSamples;
    ClockLock clockLock;
    int clockWindow = 16;

    // The callback's own state.
    Phase phase = Phase::playing;
    juce::int64 streamPosition = 0;     // samples handed to the device so far
    int frameLength = 0, framePosition = 0;
    juce::int64 gapRemaining = 0;
    juce::int64 framesLeft = 0;         // with a length: frames still to play
    juce::int64 framesStarted = 0;

    // From a label.
    int nextLabel = 0;
    int labelDay = 0;

    // Time of day: stream sample k carries the clock's sample k + shift since midnight of day 0.
    juce::int64 shift = 0;
    juce::int64 nextClockFrame = 0;     // frames since midnight of day 0
    juce::int64 dayZeroNs = 0;
    bool haveDayZero = false;
    bool realignPending = false;
    bool frameDueAfterGap = false;
    int underrunsSeen = 0;
    int zoneSeen = 0;
    int latencySeen = 0;
    CalendarDate dayZeroDate;
    int dateZoneMinutes = 0;

    // Chasing: frames from the decoding thread, through a lock-free FIFO.
    struct IncomingFrame
    {
        Timecode label;
        juce::int64 startSample = 0;
        UserBits userBits;
    };

    std::unique_ptr<LiveReader> input;
    std::optional<ChaseLock> chaseLock;
    ChaseSettings chaseSettings;
    int chaseLatency = 0;                   // input and output latency the lock's offset counts
    int jumpsOfEarlierLocks = 0;
    juce::AbstractFifo incomingFifo { 256 };
    std::array<IncomingFrame, 256> incoming {};
    std::optional<UserBits> incomingUserBits;
    int bufferRemaining = 0;
    bool frameContinuous = false;
    bool chaseSilent = true;

    // MTC: messages wait here until the buffer they fall in.
    struct PendingMessage
    {
        juce::int64 atSample = 0;
        MidiTimecodeStream::Message message;
    };

    LiveMidiOutput* midiOutput = nullptr;
    std::optional<MidiTimecodeStream> mtcStream;
    static constexpr int maxPending = 32;
    std::array<PendingMessage, maxPending> pending {};
    int pendingFirst = 0, pendingCount = 0;

    // Art-Net: the frames started, for the sending thread.
    juce::int64 bufferStartSample = 0, bufferHostNs = 0;
    juce::AbstractFifo startedFifo { 256 };
    std::array<StartedFrame, 256> startedFrames {};

    // Handed to other threads.
    std::atomic<bool> stopRequested { false }, finished { false }, started { false };
    std::atomic<int> outputLatencySamples { 0 }, zoneOffsetSeconds { 0 }, underruns { 0 };
    std::atomic<int> labelPlaying { 0 }, realigns { 0 };
    std::atomic<juce::int64> framesPlayed { 0 }, samplesAdded { 0 }, samplesDropped { 0 }, callbacks { 0 };
    std::atomic<double> offsetMs { 0.0 }, lastJumpMs { 0.0 };
    std::atomic<int> chaseState { 0 }, chaseJumps { 0 };
    std::atomic<double> freewheelLeft { 0.0 };
    std::atomic<bool> outputSilent { true };
    std::atomic<int> inputLatencySamples { 0 };

    std::atomic<bool> hasDeviceError { false };
    char deviceError[512] {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LivePlayer)
};
