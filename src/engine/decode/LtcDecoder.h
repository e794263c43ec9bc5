#pragma once

#include "decode/DecodedLtcFrame.h"

#include <cstdint>
#include <vector>

//==============================================================================
/**
    A biphase-mark LTC decoder fed with blocks of one channel's samples.

    A Schmitt trigger whose thresholds sit around the middle of the levels it has seen
    finds the edges: it follows the signal's level, offset and slow wander (hum), needs
    no polarity, and its hysteresis keeps noise from adding edges. Each edge's position
    is where the signal crosses the middle, between two samples. Edge intervals become
    bits against a bit period that the first edges settle and that adapts as it goes, so
    23.976 to 30 frames at any sample rate, played at half to twice their speed, are read
    without being told the rate. After noise or a dropout the period widens back to the
    signal's and the sync word is found again; a 1 whose closing edge a splice or a stop
    leaves out is closed where that edge was due. The sync word is looked for in both
    directions.

    Memory is fixed: a few words of state, a 128-bit history and the first edges.
*/
class LtcDecoder
{
public:
    explicit LtcDecoder (double sampleRate) noexcept;

    /** Reads the next `count` samples; appends every frame they complete to `frames`. */
    void process (const float* samples, int count, std::vector<DecodedLtcFrame>& frames);

    /** The stream has ended: a frame whose last bit runs up to the final sample has no
        edge after it, so the end of the stream closes it.
    */
    void finish (std::vector<DecodedLtcFrame>& frames);

    /** The largest magnitude among the levels the signal held between edges. */
    float getPeak() const noexcept      { return peak; }

    /** The label the word's BCD digits spell. */
    static Timecode labelOf (const LtcFrameWord& word) noexcept;

private:
    //==============================================================================
    void flip (const float* samples, int index);
    double crossingBefore (const float* samples, int index) const noexcept;
    void updateThresholds() noexcept;
    void onEdge (double position, std::vector<DecodedLtcFrame>& frames);
    void settlePeriod (std::vector<DecodedLtcFrame>& frames);
    void followEdge (double position, std::vector<DecodedLtcFrame>& frames);
    void pushBit (int bit, double bitStart, double bitEnd, std::vector<DecodedLtcFrame>& frames);
    void emitFrame (uint64_t dataBits, bool reversed, double frameEnd, std::vector<DecodedLtcFrame>& frames);
    void closeAfterStop (std::vector<DecodedLtcFrame>& frames);
    void loseSync() noexcept;
    void forgetLevels() noexcept;

    static juce::int64 sampleAfter (double edge) noexcept;

    //==============================================================================
    static constexpr int tailSize = 32;
    static constexpr int numFirstEdges = 200;   // more than the 160 edges a frame can hold

    const double shortestBitPeriod, longestBitPeriod;

    juce::int64 position = 0;           // of the first sample of the next block
    bool started = false, high = false;
    float highLevel = 0.0f, lowLevel = 0.0f;
    bool highKnown = false, lowKnown = false;
    float middle = 0.0f, upper = 0.0f, lower = 0.0f;
    float extreme = 0.0f;               // of the level held since the last edge
    float peak = 0.0f;
    float tail[tailSize] {};            // the previous block's last samples, for a crossing at a block's start

    bool periodKnown = false;
    double firstEdges[numFirstEdges] {};
    int firstEdgeCount = 0;

    bool haveEdge = false;
    double lastEdge = 0.0;
    double bitPeriod;
    bool pendingHalf = false;
    double pendingStart = 0.0;

    uint64_t newest = 0, older = 0;     // the last 128 bits, newest in bit 0 of `newest`
    int validBits = 0;
    uint64_t bitCount = 0;
    double bitStarts[128] {};

    JUCE_DECLARE_NON_COPYABLE (LtcDecoder)
};
