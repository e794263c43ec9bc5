#pragma once

#include "timecode/Timecode.h"

#include <juce_core/juce_core.h>

#include <array>
#include <limits>
#include <optional>

//==============================================================================
/** How a regenerator follows an incoming timecode. */
struct ChaseSettings
{
    FrameRate rate = FrameRate::fps25();    // the incoming signal's
    int sampleRate = 48000;
    double freewheelSeconds = 2.0;          // below zero: forever; zero: silent as soon as the input is lost
    bool jamOnce = false;                   // lock once, then run on the clock alone
    juce::int64 offsetSamples = 0;          // output frame starts less incoming ones, latencies included
};

//==============================================================================
/**
    The regenerator's view of an incoming timecode: where its frames start on the stream's
    sample clock, and which output frame comes next.

    Incoming frames are only known once the decoder has read them whole, so the output
    cannot copy them: it predicts them from a straight line fitted through the recent
    frame starts (label against sample), which also averages out the decoder's edge
    jitter and follows a source that runs a little fast or slow. Over a dropout the line
    carries on (freewheel); a returning input that lies on it re-locks with no jump, one
    that does not is a jump, taken once two frames agree on it.

    Single-threaded and real-time safe: no allocation, no lock, no system call.
*/
class ChaseLock
{
public:
    enum class State { waiting, locked, freewheeling, muted, jammed };

    explicit ChaseLock (const ChaseSettings& settings) noexcept;

    /** A frame the decoder read whole: its label and the stream sample it began at. */
    void addIncomingFrame (const Timecode& label, juce::int64 startSample) noexcept;

    /** Moves time on to stream sample `now`: losing the input is decided here. */
    void advanceTo (juce::int64 now) noexcept;

    struct OutputFrame
    {
        juce::int64 frame = 0;              // frames counted along the line
        int labelIndex = 0;                 // see TimecodeMath
        juce::int64 startSample = 0;
        int lengthInSamples = 0;
        bool continuous = false;            // false after a start, a re-lock with a jump, or silence
    };

    /** The output frame that starts at or after `notBefore`, or nothing while the output is
        silent. Asking changes nothing: a frame counts as played once outputFrameStarted() says so.
    */
    std::optional<OutputFrame> nextOutputFrame (juce::int64 notBefore) const noexcept;

    void outputFrameStarted (const OutputFrame& frame) noexcept     { lastOutputFrame = frame.frame; }

    State getState() const noexcept        { return state; }

    /** Seconds of freewheel left at `now`, or a negative number when it runs forever. */
    double getFreewheelSecondsLeft (juce::int64 now) const noexcept;

    /** The incoming frames read so far, and how many were taken as a jump. */
    juce::int64 getFramesIn() const noexcept   { return framesIn; }
    int getJumps() const noexcept               { return jumps; }

private:
    //==============================================================================
    struct Point { juce::int64 frame = 0; juce::int64 sample = 0; };

    bool liesOnLine (juce::int64 frame, juce::int64 sample) const noexcept;
    void startLine (const Point& first, const Point& second) noexcept;
    void addToLine (const Point& point) noexcept;
    void fitLine() noexcept;
    double predictedStart (juce::int64 frame) const noexcept;
    juce::int64 nearestOnLine (juce::int64 frame, juce::int64 sample) const noexcept;

    //==============================================================================
    const ChaseSettings settings;
    const double nominalLength;
    const int framesPerDay;

    State state = State::waiting;
    bool haveLine = false;

    static constexpr int maxPoints = 256;
    std::array<Point, maxPoints> points {};
    int pointCount = 0, oldestPoint = 0;
    juce::int64 lineFrame = 0;              // the line's origin: frame count and where it starts
    double lineStart = 0.0, lineLength = 0.0;

    std::optional<Point> candidate;         // an incoming frame off the line, waiting for a second
    juce::int64 lastIncomingSample = 0;
    juce::int64 freewheelFrom = 0;
    static constexpr juce::int64 noOutputYet = std::numeric_limits<juce::int64>::min() / 2;
    juce::int64 lastOutputFrame = noOutputYet;
    juce::int64 framesIn = 0;
    int jumps = 0;
};
