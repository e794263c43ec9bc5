/*
 * Turns a stream of decoded frames into one summary of a file's timecode. Frames arrive through
 * add in file order. The first 40 are held until settleBaseRate picks the label rate, and are then
 * replayed through follow, which classifies any break between each frame and the one before. The
 * frame starts between breaks form runs that closeRun checks for even spacing. finish handles
 * short files and derives the rate, speed and date; the static helpers read its summary.
 */
#include "decode/LtcAnalysis.h"

#include "timecode/SampleClock.h"

#include <cmath>

namespace
{
    // Frames looked at before the base rate is settled: more labels than a second holds at any rate.
    constexpr size_t framesToSettle = 40;

    // Tries each quarter-hour offset from -14:00 to +14:00, 113 in all, and returns the first
    // whose zone code matches. A code that no offset produces gives nothing.
    std::optional<int> zoneMinutesOf (int code) noexcept
    {
        for (int minutes = -14 * 60; minutes <= 14 * 60; minutes += 15)
            if (LtcDate::zoneCode (minutes) == code)
                return minutes;

        return std::nullopt;
    }

    /** The nearest of the six rates to a measured one, given the base rate the labels
        count in and whether the frames say drop-frame.
    */
    FrameRate rateFor (int baseRate, double framesPerSecond, bool dropFrame)
    {
        // Distance is the size of the log of the ratio, so a rate some factor above counts the
        // same as one the same factor below. A tie goes to the first rate.
        const auto closer = [framesPerSecond] (const FrameRate& a, const FrameRate& b)
        {
            return std::abs (std::log (framesPerSecond / a.getEffectiveRate())) <= std::abs (std::log (framesPerSecond / b.getEffectiveRate()))
                       ? a : b;
        };

        if (baseRate == 25)
            return FrameRate::fps25();

        if (baseRate == 24)
            return closer (FrameRate::fps24(), FrameRate::fps23976());

        // At base 30 the drop-frame flag alone chooses drop over non-drop, whatever the measured
        // speed.
        if (dropFrame)
            return FrameRate::fps2997Df();

        return closer (FrameRate::fps30(), FrameRate::fps2997Nd());
    }
}

juce::String LtcDiscontinuity::nameOf (Kind kind)
{
    switch (kind)
    {
        case Kind::jump:        return "jump";
        case Kind::repeat:      return "repeat";
        case Kind::gap:         return "gap";
        case Kind::reversal:    return "reversal";
    }

    return {};
}

//==============================================================================
LtcAnalysis::LtcAnalysis (double sampleRateToUse) : sampleRate (sampleRateToUse) {}

void LtcAnalysis::add (const DecodedLtcFrame& frame)
{
    // The post-increment makes this branch run for the first frame only; that frame's direction
    // and user bits stand for the whole file.
    if (summary.frames++ == 0)
    {
        summary.first = frame;
        summary.reversed = frame.reversed;
        summary.userBits = UserBits::of (frame.word);
    }

    summary.last = frame;
    lengthSum += (double) (frame.end - frame.start);
    maxFrameNumber = std::max (maxFrameNumber, frame.label.frames);

    if (baseRate != 0)
    {
        follow (frame);
        return;
    }

    // Breaks cannot be judged before the base rate is known, so early frames wait here and follow
    // sees them later in the same order.
    firstFrames.push_back (frame);

    if (firstFrames.size() >= framesToSettle)
        settleBaseRate();
}

void LtcAnalysis::settleBaseRate()
{
    settledSamplesPerFrame = lengthSum / (double) summary.frames;
    // Example: at 48000 Hz an average length of 1600 samples measures 30 frames per second, so
    // with labels reaching only frame 14 the fallback picks 30. An average of 1900 samples (about
    // 25.3) would pick 25.
    const auto measured = sampleRate / settledSamplesPerFrame;

    // The labels count to 23, 24 or 29 within any second of them, whatever the speed the
    // material plays at; only a file too short to show a whole second falls back on the
    // frames' length.
    if (maxFrameNumber >= 25)
        baseRate = 30;
    else if (maxFrameNumber == 24)
        baseRate = 25;
    else if (maxFrameNumber == 23 && summary.frames >= 24)
        baseRate = 24;
    else
        baseRate = std::max (measured < 24.5 ? 24 : measured < 27.5 ? 25 : 30, maxFrameNumber >= 24 ? 25 : 24);

    for (const auto& frame : firstFrames)
        follow (frame);

    firstFrames.clear();
}

void LtcAnalysis::follow (const DecodedLtcFrame& frame)
{
    if (previous.has_value())
    {
        const auto& before = *previous;

        int unreadLabels = 0;

        // A frame that simply follows on gets no kind. addDiscontinuity ends the current run
        // before this frame's start is pushed, so the frame after a break opens the next run.
        if (const auto kind = classify (before, frame, unreadLabels))
            addDiscontinuity (*kind, before, frame, unreadLabels);

        if (UserBits::of (frame.word) != UserBits::of (before.word))
            ++summary.userBitsChanges;
    }

    runStarts.push_back (frame.start);
    previous = frame;
}

std::optional<LtcDiscontinuity::Kind> LtcAnalysis::classify (const DecodedLtcFrame& before, const DecodedLtcFrame& after,
                                                              int& unreadLabels) const
{
    using Kind = LtcDiscontinuity::Kind;

    if (after.reversed != before.reversed)
        return Kind::reversal;

    const bool unreadTime = (double) (after.start - before.end) > 0.5 * settledSamplesPerFrame;
    const bool dropFrame = before.word.dropFrameFlag;

    // The next frame must carry the next label in the direction of play, with dropped labels
    // skipped, and arrive without unread time.
    if (! unreadTime && after.label == neighbour (before.label, dropFrame, before.reversed))
        return std::nullopt;

    if (after.label == before.label)
        return Kind::repeat;

    // Labels counted forwards in the direction of play, and frames by the time that passed.
    const int labelsPerDay = TimecodeMath::labelsPerDay (baseRate);
    const auto from = TimecodeMath::labelToFrameIndex (before.label, baseRate);
    const auto to = TimecodeMath::labelToFrameIndex (after.label, baseRate);
    // Example at base 25, playing forwards: from 00:00:10:00 (index 250) to 00:00:09:20 (index
    // 245), to - from is -5. The double modulo turns that into labelsPerDay - 5, which the test
    // below calls a repeat.
    const auto ahead = ((before.reversed ? from - to : to - from) % labelsPerDay + labelsPerDay) % labelsPerDay;
    const FrameRate counting { baseRate, dropFrame, dropFrame };
    const auto earlier = before.reversed ? to : from;
    const auto labelsAhead = TimecodeMath::countWrittenLabels (earlier, earlier + ahead, counting);
    const auto framesPassed = (int) std::llround ((double) (after.start - before.start) / settledSamplesPerFrame);

    // Time without frames over which the labels went on as the clock did.
    if (unreadTime && std::abs (labelsAhead - framesPassed) <= 1)
    {
        // Example with 1920-sample frames: a frame ending at 1920 and the next starting at 7680
        // leave 5760 unread samples, and 4 frame slots have passed. With 4 labels ahead, the gap
        // holds 3 unread labels.
        unreadLabels = std::max (0, labelsAhead - 1);
        return Kind::gap;
    }

    // Back by up to a second: the labels come again.
    if (labelsPerDay - ahead <= baseRate)
        return Kind::repeat;

    return Kind::jump;
}

void LtcAnalysis::addDiscontinuity (LtcDiscontinuity::Kind kind, const DecodedLtcFrame& before, const DecodedLtcFrame& after,
                                    int unreadLabels)
{
    // Only the first maxListed are kept, but every one is counted. unreadSamples is held at 0 when
    // the frames overlap.
    if (summary.discontinuities.size() < LtcSummary::maxListed)
        summary.discontinuities.push_back ({ kind, after.start, before.label, after.label, before.word.dropFrameFlag,
                                             std::max ((juce::int64) 0, after.start - before.end), unreadLabels });

    ++summary.discontinuityCount;
    closeRun();
}

void LtcAnalysis::closeRun()
{
    // Even spacing: the line through the run's first and last frame starts.
    if (runStarts.size() > 2)
    {
        const auto first = (double) runStarts.front();
        // Runs of two or fewer starts fit any line and are skipped. Example: starts 0, 1602 and
        // 3203 give a step of 1601.5, so the middle start lies 0.5 off and counts as 0. A start at
        // 1603 would lie 1.5 off and count as 1.
        const auto step = (double) (runStarts.back() - runStarts.front()) / (double) (runStarts.size() - 1);

        for (size_t i = 0; i < runStarts.size(); ++i)
        {
            const auto deviation = std::abs ((double) runStarts[i] - (first + step * (double) i));
            // Whole-sample positions of an even spacing that is not whole lie up to half a sample off.
            summary.largestDeviation = std::max (summary.largestDeviation, (juce::int64) std::ceil (deviation - 0.5));
        }
    }

    runStarts.clear();
}

Timecode LtcAnalysis::neighbour (const Timecode& label, bool dropFrame, bool backwards) const noexcept
{
    const int labelsPerDay = TimecodeMath::labelsPerDay (baseRate);
    int index = TimecodeMath::labelToFrameIndex (label, baseRate);

    for (int tries = 0; tries < 3; ++tries)
    {
        // Stepping back adds labelsPerDay - 1 so the index never goes negative. Three tries cover
        // the two labels a drop-frame minute skips: forwards from 00:00:59;29 they land on
        // 00:01:00;00 and ;01, both dropped, and then on 00:01:00;02.
        index = (index + (backwards ? labelsPerDay - 1 : 1)) % labelsPerDay;
        const auto next = TimecodeMath::frameIndexToLabel (index, baseRate);

        if (! TimecodeMath::isDroppedLabel (next, dropFrame))
            return next;
    }

    return label;
}

LtcSummary LtcAnalysis::finish()
{
    if (summary.frames == 0)
        return summary;

    if (baseRate == 0)
        settleBaseRate();

    closeRun();

    summary.framesPerSecond = sampleRate * (double) summary.frames / lengthSum;
    summary.rate = rateFor (baseRate, summary.framesPerSecond, summary.first.word.dropFrameFlag);
    summary.speed = summary.framesPerSecond / summary.rate->getEffectiveRate();
    summary.dateFlagged = flagsSayDate (summary.first.word, baseRate);

    if (summary.dateFlagged)
        summary.date = dateOf (summary.userBits);

    return summary;
}

//==============================================================================
juce::int64 LtcAnalysis::expectedTimeReference (const LtcSummary& summary, double sampleRate)
{
    // Dereferences rate, so the summary must come from finish with at least one frame.
    const auto& rate = *summary.rate;
    const auto index = TimecodeMath::labelToFrameIndex (summary.first.label, rate.baseRate);
    return SampleClock::samplesSinceMidnight (rate, (int) sampleRate, index) - summary.first.start;
}

std::optional<FirstSampleTimecode> LtcAnalysis::firstSampleTimecode (const LtcSummary& summary, double sampleRate)
{
    if (summary.frames == 0 || summary.reversed || ! summary.rate.has_value() || summary.framesPerSecond <= 0.0)
        return std::nullopt;

    const auto& rate = *summary.rate;
    const auto samplesPerFrame = sampleRate / summary.framesPerSecond;
    const auto start = (double) summary.first.start;

    // A frame start within half a sample of 0 is the frame at sample 0.
    const auto framesBack = (juce::int64) std::ceil (start / samplesPerFrame - 0.5 / samplesPerFrame);
    const int labelsPerDay = TimecodeMath::labelsPerDay (rate.baseRate);
    int index = TimecodeMath::labelToFrameIndex (summary.first.label, rate.baseRate);

    for (juce::int64 i = 0; i < framesBack; ++i)
    {
        do
            index = (index + labelsPerDay - 1) % labelsPerDay;
        while (TimecodeMath::isDroppedLabel (TimecodeMath::frameIndexToLabel (index, rate.baseRate), rate.isDropFrame()));
    }

    FirstSampleTimecode result;
    result.label = TimecodeMath::frameIndexToLabel (index, rate.baseRate);
    const auto labelledStart = start - (double) framesBack * samplesPerFrame;
    // Continuing the example, a first frame at 1 gives a labelledStart of -1919, so the next frame
    // starts at 1. A first frame at 1920 gives a labelledStart of 0 and a firstFrameSample of 0.
    result.firstFrameSample = labelledStart > -0.5 ? 0 : std::llround (labelledStart + samplesPerFrame);
    return result;
}

juce::String LtcAnalysis::dateOf (const UserBits& bits)
{
    const auto& g = bits.groups;
    // The zone code is built from two 4-bit groups, group 6 low and group 7 high. The date digits
    // print from group 5 down to group 0.
    const auto code = g[6] | (g[7] << 4);
    const auto zone = zoneMinutesOf (code);

    return juce::String::formatted ("%d%d-%d%d-%d%d", g[5], g[4], g[3], g[2], g[1], g[0])
         + (zone.has_value() ? LtcDate::zoneText (*zone) : " zone code 0x" + juce::String::toHexString (code).paddedLeft ('0', 2));
}

bool LtcAnalysis::flagsSayDate (const LtcFrameWord& word, int baseRate) noexcept
{
    const auto flags = word.getBinaryGroupFlags (baseRate);
    return flags.bgf2 && ! flags.bgf0 && ! flags.bgf1;
}
