#pragma once

#include "decode/DecodedLtcFrame.h"
#include "live/LivePlayer.h"
#include "timecode/UserBits.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <deque>
#include <memory>
#include <vector>


class LtcDecoder;

//==============================================================================
/** Something the incoming timecode did that a show wants to know about. */
struct ReadEvent
{
    enum class Kind { dropout, jump, repeat, reversal, rateChange };

    Kind kind = Kind::dropout;
    double lengthMs = 0.0;          // a dropout's length
    juce::String from, to;          // labels (a jump, a repeat, a reversal) or rates (a rate change)

    static juce::String nameOf (Kind kind);

    /** In words, for a person: "dropout of 1000 ms before 10:00:05:00". */
    juce::String describe() const;
};

/** One frame as it came in, against the clock. */
struct ReadFrame
{
    Timecode label;
    FrameRate rate;                 // as detected so far
    bool rateKnown = false;         // enough frames to tell 23.976 from 24 and 29.97 from 30
    juce::int64 sampleTime = 0;     // the frame's first sample, counted from the start of reading
    double wallSeconds = 0.0;       // when its first sample reached the input, seconds since the epoch
    double offsetMs = 0.0;          // that moment less the time of day its label names
    double driftPpm = 0.0;          // how fast the offset grows, over the last minute
    bool driftKnown = false;        // two seconds of frames or more
    double levelDbfs = -200.0;
    UserBits userBits;
    juce::String date;              // "YY-MM-DD+HHMM" when the flags say the user bits hold one
    bool reversed = false;
    std::vector<ReadEvent> events;  // found at this frame
};

/** The run so far, for the summary. */
struct ReadSummary
{
    double secondsRead = 0.0;
    juce::int64 frames = 0;
    int dropouts = 0;
    int discontinuities = 0;        // jumps, repeats and reversals
    double worstOffsetMs = 0.0;     // the largest in magnitude
    double driftPpm = 0.0;
    bool driftKnown = false;
    juce::int64 samplesLost = 0;    // the decoding thread fell behind the FIFO
};

//==============================================================================
/**
    Reads LTC from an audio input, live, and puts each frame against the time of day.

    The audio callback copies one channel into a lock-free FIFO (juce::AbstractFifo), with
    each buffer's start on the device's clock beside it, and does nothing else: no
    allocation, no lock, no system call. The owner's thread calls poll(), which decodes
    what has come in with the same decoder as `check` and reports each frame.
*/
class LiveReader  : public juce::AudioIODeviceCallback
{
public:
    /** `channel` counts from 0; `utc` names time of day in UTC rather than local time.
        `unpaced` is for an input no clock paces (a file): its callback then waits for room
        in the FIFO rather than lose samples, since there is no real time to keep.
    */
    LiveReader (int channel, bool utc, bool unpaced = false, const LiveTimeSource& clock = LiveTimeSource::system());
    ~LiveReader() override;

    /** Decodes what has come in since the last call; appends the frames it completed. */
    void poll (std::vector<ReadFrame>& frames);

    ReadSummary getSummary() const;

    /** The device's input latency, re-read by the owner's thread as connections change. */
    void setInputLatency (int samples) noexcept     { inputLatencySamples.store (samples); }

    juce::int64 getCallbacks() const noexcept       { return callbacks.load(); }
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
    struct BufferTime
    {
        juce::int64 firstSample;
        juce::int64 hostNs;
    };

    void readBufferTimes();
    double wallSecondsOf (double sample) const;
    void onFrame (const DecodedLtcFrame& decoded, std::vector<ReadFrame>& frames);
    void detectRate (const DecodedLtcFrame& decoded, ReadFrame& frame);
    void updateDrift (ReadFrame& frame);

    //==============================================================================
    const int channel;
    const bool utc, unpaced;
    const LiveTimeSource& clock;
    int sampleRate = 48000;

    // Filled by the callback, emptied by poll().
    juce::AbstractFifo sampleFifo { 1 };
    std::vector<float> sampleBuffer;
    juce::AbstractFifo timeFifo { 1 };
    std::vector<BufferTime> timeBuffer;
    juce::int64 callbackPosition = 0;
    std::atomic<juce::int64> callbacks { 0 }, samplesLost { 0 };
    std::atomic<int> inputLatencySamples { 0 };
    std::atomic<bool> hasDeviceError { false };
    char deviceError[512] {};

    // The decoding side.
    std::unique_ptr<LtcDecoder> decoder;
    std::vector<float> chunk;
    std::vector<DecodedLtcFrame> completed;
    std::deque<BufferTime> bufferTimes;
    juce::int64 decodedPosition = 0;
    float peakSinceFrame = 0.0f;
    juce::int64 wallMinusMonotonicNs = 0;

    bool havePrevious = false;
    DecodedLtcFrame previous;
    double previousEndWall = 0.0;
    std::deque<juce::int64> recentStarts;     // for the rate: the starts of the frames in a row, up to 300
    std::deque<bool> recentDropFlags;
    FrameRate detectedRate;
    bool rateKnown = false;
    std::deque<std::pair<double, double>> recentOffsets;      // (wall seconds, offset ms) over the last minute

    ReadSummary summary;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LiveReader)
};
