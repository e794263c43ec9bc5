#include "decode/LtcDecoder.h"

#include <cmath>
#include <limits>

namespace
{
    // Bits 64-79 as they arrive, bit 64 in the highest place.
    constexpr uint64_t syncForward = 0x3ffd;

    // The same bits arriving backwards (79 first), as the oldest 16 of the last 80.
    constexpr uint64_t syncReversed = 0xbffc;

    // Each threshold lies this share of the distance between the levels away from the
    // middle: noise must swing 0.7 of a level's height to add an edge, while a short
    // half-cell rounded off by a low-pass filter still crosses.
    constexpr float hysteresis = 0.15f;

    // How fast the bit period follows the bits read: a few bits, so varispeed is followed.
    constexpr double adaptation = 0.25;

    // A bit of frames 80 bits long at 23.976 to 30 frames, played at half to twice their
    // speed, with room; the start value lies between.
    constexpr double slowestBitRate = 24.0 * 80.0 / 2.2;
    constexpr double fastestBitRate = 30.0 * 80.0 * 2.2;
    constexpr double typicalBitRate = 27.0 * 80.0;
}

LtcDecoder::LtcDecoder (double sampleRateToUse) noexcept
    : shortestBitPeriod (sampleRateToUse / fastestBitRate),
      longestBitPeriod (sampleRateToUse / slowestBitRate),
      bitPeriod (sampleRateToUse / typicalBitRate)
{
}

//==============================================================================
void LtcDecoder::process (const float* samples, int count, std::vector<DecodedLtcFrame>& frames)
{
    int i = 0;

    if (! started)
    {
        while (i < count && samples[i] == 0.0f)
            ++i;

        if (i < count)
        {
            // Where a signal starts out of silence, its first bit starts too.
            started = true;
            high = samples[i] > middle;
            extreme = samples[i];
            onEdge ((double) (position + i) - 0.5, frames);
            ++i;
        }
    }

    // The hot loops: one comparison and one max or min a sample.
    while (i < count)
    {
        if (high)
        {
            auto top = extreme;
            const auto limit = lower;

            for (; i < count; ++i)
            {
                const auto x = samples[i];

                if (x < limit)
                    break;

                top = std::max (top, x);
            }

            extreme = top;
        }
        else
        {
            auto bottom = extreme;
            const auto limit = upper;

            for (; i < count; ++i)
            {
                const auto x = samples[i];

                if (x > limit)
                    break;

                bottom = std::min (bottom, x);
            }

            extreme = bottom;
        }

        if (i < count)
        {
            const auto edge = crossingBefore (samples, i);
            flip (samples, i);
            onEdge (edge, frames);
            ++i;
        }
    }

    if (count >= tailSize)
    {
        std::copy (samples + count - tailSize, samples + count, tail);
    }
    else
    {
        std::move (tail + count, tail + tailSize, tail);
        std::copy (samples, samples + count, tail + tailSize - count);
    }

    position += count;

    // A short burst before a pause is decoded with what its first edges showed.
    if (! periodKnown && firstEdgeCount > 0 && (double) position - firstEdges[firstEdgeCount - 1] > 2.0 * longestBitPeriod)
        settlePeriod (frames);

    closeAfterStop (frames);

    // After a long silence the signal may come back at another level.
    if (haveEdge && (highKnown || lowKnown) && (double) position - lastEdge > 16.0 * longestBitPeriod)
        forgetLevels();
}

void LtcDecoder::finish (std::vector<DecodedLtcFrame>& frames)
{
    peak = std::max (peak, std::abs (extreme));

    if (! periodKnown && firstEdgeCount > 0)
        settlePeriod (frames);

    if (! haveEdge)
        return;

    // The edge that would come after the last sample.
    const auto end = (double) position - 0.5;
    const auto elapsed = end - lastEdge;

    if (elapsed > 0.25 * bitPeriod && elapsed < 1.5 * bitPeriod)
        onEdge (end, frames);
    else
        closeAfterStop (frames);
}

void LtcDecoder::closeAfterStop (std::vector<DecodedLtcFrame>& frames)
{
    // A signal that stops (silence, codec padding, a cut) never gives the closing edge of
    // its last bit, a 1 whose middle edge came: where that edge was due stands in for it.
    if (! haveEdge || ! pendingHalf || (double) position - 0.5 - lastEdge < 1.5 * bitPeriod)
        return;

    followEdge (lastEdge + (lastEdge - pendingStart), frames);
}

//==============================================================================
double LtcDecoder::crossingBefore (const float* samples, int index) const noexcept
{
    auto at = [samples, this] (int j) { return j >= 0 ? samples[j] : tail[tailSize + j]; };
    const auto earliest = std::max (index - tailSize, position > 0 ? -tailSize : 0);

    // The last sample on the old side of the middle: the signal crossed right after it.
    for (int j = index - 1; j >= earliest; --j)
    {
        const auto x = at (j);

        if (high ? x >= middle : x <= middle)
        {
            const auto next = at (j + 1);
            return (double) (position + j) + (double) ((x - middle) / (x - next));
        }
    }

    return (double) (position + index) - 0.5;
}

void LtcDecoder::flip (const float* samples, int index)
{
    // Half-way to the newest level: follows hum and level changes within a few edges.
    if (high)
    {
        highLevel = highKnown ? 0.5f * (highLevel + extreme) : extreme;
        highKnown = true;
    }
    else
    {
        lowLevel = lowKnown ? 0.5f * (lowLevel + extreme) : extreme;
        lowKnown = true;
    }

    peak = std::max (peak, std::abs (extreme));
    high = ! high;
    extreme = samples[index];
    updateThresholds();
}

void LtcDecoder::updateThresholds() noexcept
{
    if (! (highKnown && lowKnown))
        return;

    middle = 0.5f * (highLevel + lowLevel);
    const auto margin = hysteresis * (highLevel - lowLevel);
    upper = middle + margin;
    lower = middle - margin;
}

void LtcDecoder::forgetLevels() noexcept
{
    highKnown = lowKnown = false;
    upper = lower = middle = 0.0f;
    started = haveEdge = false;
    periodKnown = false;
    firstEdgeCount = 0;
    loseSync();
}

//==============================================================================
void LtcDecoder::onEdge (double edge, std::vector<DecodedLtcFrame>& frames)
{
    if (periodKnown)
    {
        followEdge (edge, frames);
        return;
    }

    firstEdges[firstEdgeCount++] = edge;

    if (firstEdgeCount == numFirstEdges)
        settlePeriod (frames);
}

void LtcDecoder::settlePeriod (std::vector<DecodedLtcFrame>& frames)
{
    // The first edges of a signal show its bit period at any speed: they span a frame, so
    // they hold the sync word's run of ones (half cells) and zeros (whole cells), and the
    // longest interval is a whole cell. Without both, the period is found as the bits go.
    double longest = 0.0, shortest = std::numeric_limits<double>::max();

    // The first interval may start mid-cell, where the signal came out of silence.
    for (int i = 2; i < firstEdgeCount; ++i)
    {
        const auto interval = firstEdges[i] - firstEdges[i - 1];
        longest = std::max (longest, interval);
        shortest = std::min (shortest, interval);
    }

    if (firstEdgeCount > 3 && longest > 1.6 * shortest && longest < 2.5 * shortest)
        bitPeriod = juce::jlimit (shortestBitPeriod, longestBitPeriod, longest);

    periodKnown = true;

    for (int i = 0; i < firstEdgeCount; ++i)
        followEdge (firstEdges[i], frames);

    firstEdgeCount = 0;
}

void LtcDecoder::followEdge (double edge, std::vector<DecodedLtcFrame>& frames)
{
    if (! haveEdge)
    {
        haveEdge = true;
        lastEdge = edge;
        return;
    }

    // A 1's closing edge missing where a splice or a stop leaves the level as it was: a
    // half cell was due and more than a whole one passed. The same stand-in whether a
    // block ended during a pause or not.
    if (pendingHalf && edge - lastEdge > 1.25 * bitPeriod)
        followEdge (lastEdge + (lastEdge - pendingStart), frames);

    const auto previous = lastEdge;
    const auto interval = edge - previous;
    lastEdge = edge;

    if (interval < 0.25 * bitPeriod || interval > 1.5 * bitPeriod)
    {
        // Noise can pull the period down to its own short intervals; a longer interval
        // after it is taken as a whole cell, so the period widens back to the signal's
        // wherever it had gone, and the sync word is found again.
        if (interval > 1.5 * bitPeriod && interval <= longestBitPeriod)
            bitPeriod = interval;

        loseSync();
        return;
    }

    auto adapt = [this] (double measured)
    {
        bitPeriod = juce::jlimit (shortestBitPeriod, longestBitPeriod, bitPeriod + adaptation * (measured - bitPeriod));
    };

    if (interval < 0.75 * bitPeriod)
    {
        if (! pendingHalf)
        {
            pendingHalf = true;
            pendingStart = previous;
            return;
        }

        pendingHalf = false;
        adapt (edge - pendingStart);
        pushBit (1, pendingStart, edge, frames);
        return;
    }

    // A lone half-cell before a whole one: the pairing was out of step; a 0 puts it right.
    if (pendingHalf)
    {
        pendingHalf = false;
        validBits = 0;
    }

    adapt (interval);
    pushBit (0, previous, edge, frames);
}

void LtcDecoder::pushBit (int bit, double bitStart, double bitEnd, std::vector<DecodedLtcFrame>& frames)
{
    older = (older << 1) | (newest >> 63);
    newest = (newest << 1) | (uint64_t) bit;
    bitStarts[bitCount++ & 127] = bitStart;
    validBits = std::min (validBits + 1, 80);

    if (validBits < 80)
        return;

    if ((newest & 0xffff) == syncForward)
    {
        // Data bit k arrived 79 - k bits ago.
        uint64_t data = 0;

        for (int k = 0; k < 64; ++k)
        {
            const int age = 79 - k;
            const auto value = age >= 64 ? (older >> (age - 64)) & 1 : (newest >> age) & 1;
            data |= value << k;
        }

        emitFrame (data, false, bitEnd, frames);
    }
    else if ((older & 0xffff) == syncReversed)
    {
        // Backwards, data bit k arrived k bits ago.
        emitFrame (newest, true, bitEnd, frames);
    }
}

void LtcDecoder::emitFrame (uint64_t dataBits, bool reversed, double frameEnd, std::vector<DecodedLtcFrame>& frames)
{
    DecodedLtcFrame frame;
    frame.word = LtcFrameWord::fromDataBits (dataBits);
    frame.label = labelOf (frame.word);
    frame.start = sampleAfter (bitStarts[(bitCount - 80) & 127]);
    frame.end = sampleAfter (frameEnd);
    frame.reversed = reversed;
    frames.push_back (frame);
}

void LtcDecoder::loseSync() noexcept
{
    pendingHalf = false;
    validBits = 0;
}

juce::int64 LtcDecoder::sampleAfter (double edge) noexcept
{
    return (juce::int64) std::floor (edge) + 1;
}

//==============================================================================
Timecode LtcDecoder::labelOf (const LtcFrameWord& word) noexcept
{
    return { word.hoursTens * 10 + word.hoursUnits, word.minutesTens * 10 + word.minutesUnits,
             word.secondsTens * 10 + word.secondsUnits, word.frameTens * 10 + word.frameUnits };
}
