#pragma once

#include "live/LiveClock.h"
#include "render/LiveLtcRenderer.h"
#include "timecode/JobSettings.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <vector>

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

    // Handed to other threads.
    std::atomic<bool> stopRequested { false }, finished { false }, started { false };
    std::atomic<int> outputLatencySamples { 0 }, zoneOffsetSeconds { 0 }, underruns { 0 };
    std::atomic<int> labelPlaying { 0 }, realigns { 0 };
    std::atomic<juce::int64> framesPlayed { 0 }, samplesAdded { 0 }, samplesDropped { 0 }, callbacks { 0 };
    std::atomic<double> offsetMs { 0.0 }, lastJumpMs { 0.0 };

    std::atomic<bool> hasDeviceError { false };
    char deviceError[512] {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LivePlayer)
};
