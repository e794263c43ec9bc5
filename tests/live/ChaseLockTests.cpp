/*
 * Tests ChaseLock by simulating an incoming LTC source on the audio stream's sample clock and
 * driving the lock buffer by buffer. Source computes where each frame starts and which label it
 * carries; framesOf turns that into what a decoder would deliver, measured to within a sample,
 * handed over after the frame ends, with gaps or a label jump if asked. runChase feeds those
 * frames in when due, records the lock's state at each buffer and collects every output frame. The
 * tests compare output starts and labels with sourceStarts to check the offset, freewheeling,
 * muting, jumps and jam-once.
 */
#include "live/ChaseLock.h"
#include "live/LiveClock.h"
#include "timecode/SampleClock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

namespace
{
    constexpr int chaseRate = 48000;
    constexpr int chaseBufferSize = 1024;
    // At 48000 Hz, 700 samples is about 15 ms.
    constexpr int decodeDelay = 700;        // after a frame's end, before the decoder hands it over

    // The decoder measures a frame's start to a sample either way, and hands it over once the frame
    // has ended, a little later.
    struct Incoming { Timecode label; juce::int64 start = 0, measuredStart = 0, due = 0; };

    // For k from 0 on this cycles -1, 0, +1: k = 0 gives 0 - 1 = -1, k = 1 gives 7 % 3 - 1 = 0, k
    // = 2 gives 14 % 3 - 1 = 1.
    juce::int64 edgeJitter (int k)     { return (k * 7) % 3 - 1; }

    /** A source generator on the stream's clock: frame k starts at `firstSample` plus k frame
        lengths (scaled by `speed`).
    */
    struct Source
    {
        FrameRate rate;
        int firstFrame = 0;                 // frames since midnight of the first label
        juce::int64 firstSample = 10000;
        double speed = 1.0;

        juce::int64 start (int k) const
        {
            // A speed above 1 shortens the distance from firstSample, so frames come slightly
            // earlier; the cast truncates the start toward zero.
            const auto exact = (double) SampleClock::exactFrameStart (rate, chaseRate, k) / speed;
            return firstSample + (juce::int64) exact;
        }

        int frameSinceMidnight (int k) const   { return (firstFrame + k) % LiveClock::framesPerDay (rate); }

        Timecode label (int k, int frameShift = 0) const
        {
            // The shift is added in frames, wrapped at a day, then passed through
            // LiveClock::labelIndexOfFrame before the label is built.
            const auto frame = (frameSinceMidnight (k) + frameShift) % LiveClock::framesPerDay (rate);
            return TimecodeMath::frameIndexToLabel (LiveClock::labelIndexOfFrame (rate, frame), rate.baseRate);
        }
    };

    struct Played { int labelIndex; juce::int64 start; bool continuous; };

    struct Run
    {
        std::vector<Played> frames;
        // Entries are appended in sample order, one per buffer, starting at sample 0.
        std::vector<std::pair<juce::int64, ChaseLock::State>> states;   // state at each buffer
        int jumps = 0;

        ChaseLock::State stateAt (juce::int64 sample) const
        {
            // upper_bound finds the first buffer starting after `sample`; the entry before it is
            // the buffer containing it, which needs a sample of 0 or more.
            auto it = std::upper_bound (states.begin(), states.end(), sample,
                                        [] (juce::int64 s, const auto& entry) { return s < entry.first; });
            return std::prev (it)->second;
        }
    };

    /** Drives the lock as the audio callback would, buffer by buffer. */
    Run runChase (const ChaseSettings& settings, const std::vector<Incoming>& incoming, juce::int64 length)
    {
        ChaseLock lock (settings);
        Run run;
        size_t next = 0;
        juce::int64 playedUpTo = 0;

        for (juce::int64 now = 0; now < length; now += chaseBufferSize)
        {
            // Frames reach the lock before it advances, and only those due at or before the
            // buffer's start; this needs incoming sorted by due time, as framesOf produces it.
            for (; next < incoming.size() && incoming[next].due <= now; ++next)
                lock.addIncomingFrame (incoming[next].label, incoming[next].measuredStart);

            lock.advanceTo (now);
            run.states.emplace_back (now, lock.getState());
            playedUpTo = std::max (playedUpTo, now);

            // A frame starting at or after this buffer's end is not played now; it is asked for
            // again in the next buffer. Each played frame moves playedUpTo to its end, so the next
            // request is for the frame after it.
            while (auto frame = lock.nextOutputFrame (playedUpTo))
            {
                if (frame->startSample >= now + chaseBufferSize)
                    break;

                lock.outputFrameStarted (*frame);
                run.frames.push_back ({ frame->labelIndex, frame->startSample, frame->continuous });
                playedUpTo = frame->startSample + frame->lengthInSamples;
            }
        }

        run.jumps = lock.getJumps();
        return run;
    }

    std::vector<Incoming> framesOf (const Source& source, int count, const std::function<bool (int)>& heard,
                                    int jumpAt = -1, int jumpFrames = 0)
    {
        std::vector<Incoming> incoming;

        for (int k = 0; k < count; ++k)
            if (heard (k))
                incoming.push_back ({ source.label (k, k >= jumpAt && jumpAt >= 0 ? jumpFrames : 0), source.start (k),
                                      source.start (k) + edgeJitter (k), source.start (k + 1) + decodeDelay });

        return incoming;
    }

    // Where the source starts each label it sends.
    std::map<int, juce::int64> sourceStarts (const Source& source, const std::vector<Incoming>& incoming)
    {
        std::map<int, juce::int64> starts;

        for (const auto& frame : incoming)
            starts[TimecodeMath::labelToFrameIndex (frame.label, source.rate.baseRate)] = frame.start;

        return starts;
    }

    auto always = [] (int) { return true; };
}

TEST (ChaseLock, OutputFramesSitAConstantOffsetFromTheSourceWithinASample)
{
    struct Case { FrameRate rate; double speed; };

    for (const auto& c : { Case { FrameRate::fps25(), 1.0 }, Case { FrameRate::fps2997Df(), 1.0 },
                           Case { FrameRate::fps25(), 1.0001 } })
    {
        // The source starts ten hours in: at 25 fps firstFrame is 900000.
        Source source { c.rate, 10 * 3600 * c.rate.baseRate };
        source.speed = c.speed;
        // One minute of frames: 1500 at 25 fps.
        const int count = (int) (60 * c.rate.getEffectiveRate());
        const auto incoming = framesOf (source, count, always);

        ChaseSettings settings;
        settings.rate = c.rate;
        // -480 samples puts output 10 ms ahead of the source at 48000 Hz.
        settings.offsetSamples = -480;
        const auto run = runChase (settings, incoming, source.start (count));
        const auto starts = sourceStarts (source, incoming);

        juce::int64 lowest = std::numeric_limits<juce::int64>::max(), highest = std::numeric_limits<juce::int64>::min();
        int compared = 0;

        for (const auto& frame : run.frames)
        {
            // 2 * chaseRate is 96000 samples, two seconds.
            if (frame.start < 2 * chaseRate || frame.start > incoming.back().start)
                continue;   // a second of frames settles the speed; after the last frame it freewheels

            const auto found = starts.find (frame.labelIndex);
            ASSERT_NE (found, starts.end()) << "a label the source never sent";

            lowest = std::min (lowest, frame.start - found->second);
            highest = std::max (highest, frame.start - found->second);
            ++compared;
        }

        // Up to three seconds of frames may go uncompared: at 25 fps more than 1500 - 75 = 1425
        // must be checked.
        EXPECT_GT (compared, count - 3 * c.rate.baseRate) << c.rate.getShortName();
        // Together with the next check this holds every offset to -481 through -479.
        EXPECT_GE (lowest, settings.offsetSamples - 1) << c.rate.getShortName() << " speed " << c.speed;
        EXPECT_LE (highest, settings.offsetSamples + 1) << c.rate.getShortName() << " speed " << c.speed;
        EXPECT_EQ (run.jumps, 0);
    }
}

TEST (ChaseLock, DropoutsFreewheelThenRelockOrFallSilent)
{
    const Source source { FrameRate::fps25(), 3600 * 25 };
    const int count = 25 * 12;
    // The dropout starts four seconds in, at frame 100.
    const auto dropFrom = 25 * 4;

    struct Case { int dropFrames; double freewheel; bool silentInside; };

    // Cases: a one-second dropout inside a two-second freewheel, a three-second dropout outlasting
    // it, no freewheel at all, and a negative freewheel expected to keep playing through six
    // seconds of silence.
    for (const auto& c : { Case { 25, 2.0, false }, Case { 75, 2.0, true }, Case { 25, 0.0, true },
                           Case { 150, -1.0, false } })
    {
        const auto incoming = framesOf (source, count, [&] (int k) { return k < dropFrom || k >= dropFrom + c.dropFrames; });
        ChaseSettings settings;
        settings.freewheelSeconds = c.freewheel;
        const auto run = runChase (settings, incoming, source.start (count));
        const auto label = [&] (int k) { return TimecodeMath::labelToFrameIndex (source.label (k), 25); };

        // Whatever plays carries the source's labels at the source's places: freewheel keeps counting.
        bool playedInside = false;

        for (const auto& frame : run.frames)
        {
            // 48000 / 25 = 1920 samples per frame; rounding maps an output start to the nearest
            // source frame k.
            const int k = (int) std::llround ((double) (frame.start - source.firstSample) / 1920.0);
            EXPECT_EQ (frame.labelIndex, label (k)) << "freewheel " << c.freewheel << " at frame " << k;
            // Only frames more than 2 * 25 + 3 = 53 frames into the dropout count as inside, so a
            // 25-frame dropout can never set this.
            playedInside |= k >= dropFrom + 2 * 25 + 3 && k < dropFrom + c.dropFrames;
        }

        // Five frames before the input returns, while it is still missing.
        const auto midDropout = source.start (dropFrom + c.dropFrames - 5);
        EXPECT_EQ (playedInside, ! c.silentInside && c.dropFrames > 2 * 25 + 3) << "freewheel " << c.freewheel;
        EXPECT_EQ (run.stateAt (midDropout) == ChaseLock::State::muted, c.silentInside) << "freewheel " << c.freewheel;
        EXPECT_EQ (run.stateAt (source.start (count - 5)), ChaseLock::State::locked);
        EXPECT_EQ (run.jumps, 0) << "a returning input on the line is no jump";

        // Once the input is back the output plays to the end without a break.
        const auto back = std::find_if (run.frames.begin(), run.frames.end(),
                                        [&] (const Played& f) { return f.start > source.start (dropFrom + c.dropFrames + 3); });
        ASSERT_NE (back, run.frames.end());
        EXPECT_TRUE (std::all_of (back, run.frames.end(), [] (const Played& f) { return f.continuous; }));
    }
}

TEST (ChaseLock, AJumpInTheSourceIsFollowedAtOnce)
{
    const Source source { FrameRate::fps2997Df(), 1000 };
    const int count = 30 * 10, jumpAt = 30 * 5;
    // A day's frames over 24 is one hour of frames at this rate.
    const int anHour = LiveClock::framesPerDay (source.rate) / 24;
    const auto incoming = framesOf (source, count, always, jumpAt, anHour);

    ChaseSettings settings;
    settings.rate = source.rate;
    const auto run = runChase (settings, incoming, source.start (count));
    const auto starts = sourceStarts (source, incoming);

    EXPECT_EQ (run.jumps, 1);

    // Within three frames of the jump the output carries the new labels, at the source's places.
    int followed = 0, breaks = 0;

    for (const auto& frame : run.frames)
    {
        breaks += frame.continuous ? 0 : 1;

        if (frame.start < source.start (jumpAt + 3) || frame.start > incoming.back().start)
            continue;

        const auto found = starts.find (frame.labelIndex);
        ASSERT_NE (found, starts.end());
        EXPECT_NEAR ((double) (frame.start - found->second), 0.0, 1.0);
        ++followed;
    }

    // A frame is not continuous twice: the first output frame and the one at the jump.
    EXPECT_EQ (breaks, 2) << "one start, one jump";
    // With jumpAt 150 and 300 frames, more than 144 frames must follow the new labels.
    EXPECT_GT (followed, count - jumpAt - 6);
}

TEST (ChaseLock, JamOnceRunsOnTheClockWhateverTheInputDoes)
{
    const Source source { FrameRate::fps24(), 500 };
    const int count = 24 * 10;

    // The input stops after two seconds and comes back an hour later in its labels.
    const auto incoming = framesOf (source, count, [] (int k) { return k < 48 || k > 120; }, 120, 24 * 3600);

    ChaseSettings settings;
    settings.rate = source.rate;
    settings.jamOnce = true;
    const auto run = runChase (settings, incoming, source.start (count));

    ASSERT_GT (run.frames.size(), 200u);
    EXPECT_EQ (run.jumps, 0);

    for (size_t i = 1; i < run.frames.size(); ++i)
    {
        EXPECT_TRUE (run.frames[i].continuous);
        // 48000 / 24 = 2000 samples between frame starts, with no drift.
        EXPECT_EQ (run.frames[i].start - run.frames[i - 1].start, 2000);
        EXPECT_EQ (run.frames[i].labelIndex, run.frames[i - 1].labelIndex + 1);
    }

    // Even with input back at other labels, the lock stays jammed to the end.
    EXPECT_EQ (run.stateAt (source.start (count - 1)), ChaseLock::State::jammed);
}
