#pragma once

#include "decode/DecodedLtcFrame.h"
#include "timecode/LtcDate.h"

#include <optional>
#include <vector>

//==============================================================================
/** A place where the timecode does not go on as it should. */
struct LtcDiscontinuity
{
    enum class Kind { jump, repeat, gap, reversal };

    Kind kind = Kind::jump;
    juce::int64 sample = 0;     // the first sample of the frame after it
    Timecode from, to;          // the labels either side
    bool dropFrame = false;     // how to write the labels
    juce::int64 unreadSamples = 0;  // between the frames either side: the length of a gap
    int unreadLabels = 0;           // the labels a gap's time held, none of them read

    static juce::String nameOf (Kind kind);
};

//==============================================================================
/** What the frames of one file say, taken together. */
struct LtcSummary
{
    int frames = 0;
    DecodedLtcFrame first, last;

    std::optional<FrameRate> rate;          // once there are frames
    double framesPerSecond = 0.0;           // measured from the frames' lengths
    double speed = 1.0;                     // measured rate / the rate's own
    bool reversed = false;                  // the first frame played backwards

    std::vector<LtcDiscontinuity> discontinuities;     // the first maxListed
    int discontinuityCount = 0;

    juce::int64 largestDeviation = 0;       // of a frame start from an even spacing, in samples

    UserBits userBits;                      // of the first frame
    int userBitsChanges = 0;                // frames whose user bits differ from the frame before

    bool dateFlagged = false;               // the binary group flags say the user bits hold a date
    juce::String date;                      // "YY-MM-DD+HHMM" as carried, from the first frame

    static constexpr size_t maxListed = 1000;

    /** Off by more than a 23.976/24 or 29.97/30 mix-up would leave unnoticed in a short file. */
    bool isOffSpeed() const noexcept        { return std::abs (speed - 1.0) > 2.0e-4; }
};

//==============================================================================
/** The label a recording's sample 0 carries, counted back from its first whole frame. */
struct FirstSampleTimecode
{
    Timecode label;                 // of the frame sample 0 lies in
    juce::int64 firstFrameSample = 0;   // where the next frame starts: 0 when one starts at sample 0
};

//==============================================================================
/**
    Takes a file's frames one by one and works out its rate, speed, discontinuities,
    timing, user bits and date. Memory grows only with a continuous run's frame starts
    (8 bytes a frame) and with the discontinuities found.
*/
class LtcAnalysis
{
public:
    explicit LtcAnalysis (double sampleRate);

    void add (const DecodedLtcFrame& frame);

    LtcSummary finish();

    /** The samples from midnight to the first frame's label, less the first frame's
        position: what a bext TimeReference should say for this file.
    */
    static juce::int64 expectedTimeReference (const LtcSummary& summary, double sampleRate);

    /** What sample 0 carries, from the first frame and the frames' measured length;
        nothing for material that plays backwards or has no frames.
    */
    static std::optional<FirstSampleTimecode> firstSampleTimecode (const LtcSummary& summary, double sampleRate);

    /** The date the user bits carry, as "YY-MM-DD+HHMM"; an unknown zone code shows as "code 0xNN". */
    static juce::String dateOf (const UserBits& bits);

    /** True when the flags say "the user bits hold a date and time zone". */
    static bool flagsSayDate (const LtcFrameWord& word, int baseRate) noexcept;

private:
    void settleBaseRate();
    void follow (const DecodedLtcFrame& frame);
    void addDiscontinuity (LtcDiscontinuity::Kind kind, const DecodedLtcFrame& before, const DecodedLtcFrame& after,
                           int unreadLabels = 0);
    std::optional<LtcDiscontinuity::Kind> classify (const DecodedLtcFrame& before, const DecodedLtcFrame& after, int& unreadLabels) const;
    void closeRun();
    Timecode neighbour (const Timecode& label, bool dropFrame, bool backwards) const noexcept;

    const double sampleRate;
    LtcSummary summary;
    std::vector<DecodedLtcFrame> firstFrames;   // held until the base rate is known
    int baseRate = 0;
    double settledSamplesPerFrame = 0.0;
    std::optional<DecodedLtcFrame> previous;
    std::vector<juce::int64> runStarts;
    double lengthSum = 0.0;
    int maxFrameNumber = 0;
};
