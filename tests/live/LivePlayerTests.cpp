/*
 * Tests a live LTC player, its time-of-day clock helpers and its chase mode, judging the audio it
 * writes by decoding it back into frames. Global operator new and delete and pthread_mutex_lock
 * are replaced with counting versions that count only while a flag is raised around each audio
 * callback, so a test can show the callback neither allocates nor locks. PlayerRun drives a
 * LivePlayer through a FakeOutputDevice buffer by buffer with made-up host times that can drift by
 * a ppm figure or jump once. It keeps the left channel and the wall time each buffer leaves, and
 * errorMs compares a decoded frame against the time of day its label names.
 */
#include "DecoderDelay.h"
#include "FakeOutputDevice.h"
#include "helpers/LtcDecoding.h"
#include "live/LiveClock.h"
#include "live/LiveReader.h"
#include "timecode/SampleClock.h"

#include <gtest/gtest.h>

#include <iostream>

#include <atomic>
#include <cmath>
#include <map>
#include <dlfcn.h>
#include <mutex>
#include <new>
#include <pthread.h>

//==============================================================================
// Allocation and lock counters, armed only while a callback runs.
namespace
{
    // Raised only around player callbacks; the counters are read after the run, so work done
    // outside the callback never counts.
    std::atomic<bool> countingInCallback { false };
    std::atomic<int> allocationsInCallback { 0 }, locksInCallback { 0 };
}

// Counts allocations from any thread while the flag is up, then allocates with malloc so the
// replaced delete can free it.
void* operator new (std::size_t size)
{
    if (countingInCallback.load())
        ++allocationsInCallback;

    // A zero size is asked for as one byte, because malloc(0) may return null, which would be
    // taken for a failure here.
    if (void* memory = std::malloc (size == 0 ? 1 : size))
        return memory;

    throw std::bad_alloc();
}

// Both sides are replaced, new with malloc and delete with free: GCC, seeing only the
// library's allocator inlined, takes them for a mismatch.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete (void* memory) noexcept                 { std::free (memory); }
// The sized form must free too, since every block came from malloc.
void operator delete (void* memory, std::size_t) noexcept    { std::free (memory); }
#pragma GCC diagnostic pop

// Interposes the C library's lock: the real one is found once through dlsym with RTLD_NEXT, and
// every call is forwarded to it after being counted.
extern "C" int pthread_mutex_lock (pthread_mutex_t* mutex)
{
    using Lock = int (*) (pthread_mutex_t*);
    static const auto realLock = reinterpret_cast<Lock> (::dlsym (RTLD_NEXT, "pthread_mutex_lock"));

    if (countingInCallback.load())
        ++locksInCallback;

    return realLock (mutex);
}

namespace
{
    //==============================================================================
    /** Drives a player as a device would: buffer after buffer, with host times of a clock
        running `ppm` fast against the system's, and an optional jump at one buffer.
    */
    struct PlayerRun
    {
        LiveSettings settings;
        int sampleRate = 48000;
        int bufferSize = 1024;
        // Output latency in samples, added to each buffer's host time to get when its first sample
        // leaves; 2048 at 48000 Hz is 42666666 ns.
        int latency = 2048;
        // Positive means host time advances less than the samples played, so the sound card runs
        // fast against the system clock.
        double ppm = 0.0;
        // Buffer index from which jumpMs is added to every later host time; -1 never matches, so
        // there is no jump.
        int jumpAtBuffer = -1;
        double jumpMs = 0.0;

        std::vector<float> output;
        std::vector<juce::int64> leaveNs;      // per buffer: when its first sample leaves, wall clock
        LivePlayer::Status status;

        // Device, clock and player are made fresh on each call, so nothing carries over between
        // runs.
        void play (double seconds)
        {
            FakeOutputDevice device (sampleRate, bufferSize, latency);
            MadeUpClock clock;
            LivePlayer player (settings, clock);
            player.setZoneOffset (0);
            player.audioDeviceAboutToStart (&device);

            std::vector<float> left ((size_t) bufferSize), right ((size_t) bufferSize);
            float* channels[] = { left.data(), right.data() };
            const auto startRaw = clock.now;
            double jumpNs = 0.0;
            // Truncates: 5 s of 1024-sample buffers at 48000 Hz gives 234 buffers, not 234.375.
            const int buffers = (int) (seconds * sampleRate / bufferSize);

            for (int buffer = 0; buffer < buffers; ++buffer)
            {
                if (buffer == jumpAtBuffer)
                    jumpNs = jumpMs * 1.0e6;

                // Buffer 1 of 1024 samples at 48000 Hz is 21333333 ns after the start; at 60 ppm
                // it is 1280 ns less.
                const double elapsedNs = (double) buffer * bufferSize * 1.0e9 / sampleRate * (1.0 - ppm * 1.0e-6) + jumpNs;
                const auto hostTime = (uint64_t) (startRaw + (juce::int64) elapsedNs);
                clock.now = (juce::int64) hostTime;
                juce::AudioIODeviceCallbackContext context;
                context.hostTimeNs = &hostTime;

                countingInCallback = true;
                // No input channels: this run only plays.
                player.audioDeviceIOCallbackWithContext (nullptr, 0, channels, 2, bufferSize, context);
                countingInCallback = false;

                // Only the left channel is kept; the decoders read that one.
                output.insert (output.end(), left.begin(), left.end());
                // Turns the monotonic host time into wall time through the clock's offset, then
                // adds the latency.
                leaveNs.push_back ((juce::int64) hostTime + clock.wallMinusMonotonic
                                   + (juce::int64) latency * 1000000000 / sampleRate);
            }

            status = player.getStatus();
        }

        /** Where frame `index` of the output left, against the time of day its label names, in ms. */
        double errorMs (const DecodedFrame& frame, juce::int64 decoderDelay) const
        {
            // The decoder places a frame later than it starts; removing that delay gives the
            // sample the frame was written at, which fixes its buffer and its offset inside it.
            const auto sample = frame.firstSample - decoderDelay;
            const auto buffer = (size_t) (sample / bufferSize);
            const auto leaves = leaveNs[buffer] + (sample - (juce::int64) buffer * bufferSize) * 1000000000 / sampleRate;
            const auto& rate = settings.job.frameRate;
            const int labelIndex = TimecodeMath::labelToFrameIndex (frame.label, rate.baseRate);
            const double named = (double) SampleClock::framesSinceMidnight (rate, labelIndex) / rate.getEffectiveRate();
            // Takes the leave time modulo one day in nanoseconds, then in seconds, to compare it
            // with the label's seconds since midnight.
            const double leavesInDay = std::fmod ((double) (leaves % (86400LL * 1000000000)) / 1.0e9, 86400.0);
            // Wraps the difference into plus or minus half a day, so a frame leaving just before
            // midnight against a label just after gives a small error, not nearly a day.
            return std::remainder (leavesInDay - named, 86400.0) * 1000.0;
        }
    };

}

//==============================================================================
TEST (LiveClockTests, FramesSinceMidnightAndLabelsAreInverse)
{
    // Every label of a day, less dropped ones, must map to a frame count and back to itself.
    for (const auto rate : { FrameRate::fps2997Df(), FrameRate::fps25() })
    {
        const int labelsPerDay = 24 * 3600 * rate.baseRate;

        for (int label = 0; label < labelsPerDay; ++label)
        {
            if (TimecodeMath::isDroppedLabel (TimecodeMath::frameIndexToLabel (label, rate.baseRate), rate.isDropFrame()))
                continue;

            const auto frame = (int) SampleClock::framesSinceMidnight (rate, label);
            ASSERT_EQ (LiveClock::labelIndexOfFrame (rate, frame), label) << rate.getShortName().toStdString();
        }

        // 24 h at 30 labels/s is 2592000; drop frame skips 2 labels in 1296 of the 1440 minutes,
        // 2592 in all, leaving 2589408. At 25 fps it is 24 * 3600 * 25 = 2160000.
        EXPECT_EQ (LiveClock::framesPerDay (rate), rate.isDropFrame() ? 2589408 : 2160000);
    }
}

TEST (LiveClockTests, OnlyRatesThatKeepToTheClockPlayTimeOfDay)
{
    // Only 23.976 pull-down and non-drop 29.97 are refused time of day.
    for (const auto rate : FrameRate::all())
        EXPECT_EQ (LiveClock::whyNotTimeOfDay (rate).isEmpty(), ! rate.isPullDown23976() && ! rate.isNonDrop2997())
            << rate.getShortName().toStdString();
}

TEST (LiveClockTests, DecidesOneSampleAtATimeAndRealignsOnAJump)
{
    const struct { double measured; juce::int64 shift; ClockLock::Action expected; } cases[] = {
        { 100.2, 100, ClockLock::Action::none },
        { 100.9, 100, ClockLock::Action::dropSample },
        { 99.1, 100, ClockLock::Action::addSample },
        { 160.0, 100, ClockLock::Action::realign },
        { 40.0, 100, ClockLock::Action::realign },
        { 100.0, 40, ClockLock::Action::realign },
    };

    for (const auto& c : cases)
    {
        ClockLock lock;
        // Each case gets a fresh lock, so no case sees an earlier one's measurements.
        lock.reset (4);

        // A late wake-up only ever adds: the smallest of the window counts.
        for (const double noise : { 3.0, 0.0, 7.5, 1.0 })
            lock.addMeasurement (c.measured + noise);

        // The smallest noise is 0, so the decision sees c.measured itself against the shift of 100
        // (or 40 in the last case).
        EXPECT_EQ (lock.decide (c.shift, 48.0), c.expected) << c.measured;
    }
}

//==============================================================================
TEST (LivePlayerTests, FromALabelEveryLabelAcrossMidnightWithTheDate)
{
    for (const auto rate : { FrameRate::fps2997Df(), FrameRate::fps2997Nd(), FrameRate::fps24() })
    {
        PlayerRun run;
        run.settings.job.frameRate = rate;
        // Starting two seconds before midnight with four seconds of frames makes the run cross
        // midnight and the date change.
        run.settings.job.startFrame = TimecodeMath::labelToFrameIndex ({ 23, 59, 58, 0 }, rate.baseRate);
        run.settings.job.durationFrames = 4 * rate.baseRate;
        run.settings.job.date = LtcDate { { 2024, 12, 31 }, 60 };
        run.settings.untilStopped = false;
        // A second more than the frames last, so the player reaches the end and reports finished.
        run.play (5.0);

        // The silence after the last frame would hide its closing edge from the decoder.
        while (! run.output.empty() && run.output.back() == 0.0f)
            run.output.pop_back();

        const auto frames = decodeLtc (run.output, run.sampleRate / rate.getEffectiveRate());
        const auto expected = expectedLabels (rate, run.settings.job.startFrame, run.settings.job.durationFrames);
        std::vector<Timecode> wrapped;

        for (const auto& label : expected)
            wrapped.push_back (TimecodeMath::frameIndexToLabel (TimecodeMath::labelToFrameIndex (label, rate.baseRate), rate.baseRate));

        EXPECT_EQ (describeMismatch (frames, wrapped, rate.isDropFrame()), "") << rate.getShortName().toStdString();
        ASSERT_FALSE (frames.empty());
        EXPECT_EQ (frames.front().dateDay, 31);
        EXPECT_EQ (frames.back().dateDay, 1);
        EXPECT_EQ (frames.back().dateMonth, 1);
        // The 60 given with the date comes back in the frames as the zone "+0100".
        EXPECT_EQ (frames.back().timeZone, "+0100");
        EXPECT_TRUE (run.status.finished);

        // Frames at their exact positions: the known start of each one, less the decoder's
        // delay, within the sample the decoder rounds to.
        const auto delay = decoderDelayFor (rate, run.sampleRate);

        // Frame n is compared with the exact start of the nth frame from sample 0; n starts at 1
        // because the first decoded frame after silence is placed roughly.
        for (size_t n = 1; n < frames.size(); ++n)
            ASSERT_NEAR ((double) (frames[n].firstSample - delay), (double) SampleClock::exactFrameStart (rate, run.sampleRate, (juce::int64) n), 1.0) << n;
    }
}

TEST (LivePlayerTests, TimeOfDayStaysOnADriftingClockOneSampleAtATime)
{
    for (const double ppm : { 60.0, -40.0 })
    {
        PlayerRun run;
        run.settings.job.frameRate = FrameRate::fps25();
        run.settings.timeOfDay = true;
        run.settings.utc = true;
        run.ppm = ppm;
        run.play (30.0);

        const auto frames = decodeLtc (run.output, run.sampleRate / 25.0);
        const auto delay = decoderDelayFor (FrameRate::fps25(), run.sampleRate);
        ASSERT_GT (frames.size(), 700u);

        double worstMs = 0.0;

        // The decoder's first frame after silence is placed roughly: it is still finding the bits.
        for (size_t n = 1; n < frames.size(); ++n)
            worstMs = std::max (worstMs, std::abs (run.errorMs (frames[n], delay)));

        // One sample is 0.021 ms: the lock holds the frames within about one.
        EXPECT_LT (worstMs, 0.05) << ppm << " ppm";
        // Drift is corrected one sample at a time, so it must never cause a realign.
        EXPECT_EQ (run.status.realigns, 0);

        // A sound card that runs fast is met by adding samples, a slow one by dropping them, never both ways.
        const auto corrections = ppm > 0 ? run.status.samplesAdded : run.status.samplesDropped;
        const auto wrongWay = ppm > 0 ? run.status.samplesDropped : run.status.samplesAdded;
        // 60 ppm over 30 s at 48000 Hz is 86.4 samples; the count must be within 3 of that.
        EXPECT_NEAR ((double) corrections, std::abs (ppm) * 1.0e-6 * 30.0 * run.sampleRate, 3.0) << ppm;
        EXPECT_EQ (wrongWay, 0) << ppm;
        std::cout << "[ figures ] " << ppm << " ppm: worst " << worstMs << " ms, corrections " << corrections << "\n";
    }
}

TEST (LivePlayerTests, AJumpOfTheClockRealignsAtTheNextFrame)
{
    PlayerRun run;
    run.settings.job.frameRate = FrameRate::fps30();
    run.settings.timeOfDay = true;
    run.settings.utc = true;
    // Buffer 200 of 1024 samples falls about 4.27 s into the 8 s run, leaving frames after it to
    // judge the realign by.
    run.jumpAtBuffer = 200;
    run.jumpMs = 5.0;
    run.play (8.0);

    EXPECT_EQ (run.status.realigns, 1);
    EXPECT_NEAR (run.status.lastJumpMs, 5.0, 0.05);

    const auto frames = decodeLtc (run.output, run.sampleRate / 30.0);
    const auto delay = decoderDelayFor (FrameRate::fps30(), run.sampleRate);
    ASSERT_FALSE (frames.empty());
    // Only the last frame is checked: by then the realign must have put the output back on the
    // clock.
    EXPECT_LT (std::abs (run.errorMs (frames.back(), delay)), 0.05);
}

TEST (LivePlayerTests, TheCallbackNeitherAllocatesNorLocks)
{
    // The counters see what they are meant to see.
    countingInCallback = true;
    { std::vector<int> allocates (16); std::mutex mutex; const std::lock_guard<std::mutex> locked (mutex); }
    countingInCallback = false;
    ASSERT_GT (allocationsInCallback.load(), 0);
    ASSERT_GT (locksInCallback.load(), 0);

    for (const bool timeOfDay : { false, true })
    {
        PlayerRun run;
        run.settings.timeOfDay = timeOfDay;
        run.settings.dateToday = timeOfDay;
        run.settings.job.frameRate = FrameRate::fps2997Df();
        // Small buffers give 2250 callbacks in 3 s, so more of the callback's paths are exercised
        // under the counters.
        run.bufferSize = 64;
        allocationsInCallback = 0;
        locksInCallback = 0;
        run.play (3.0);

        EXPECT_GT (run.status.framesPlayed, 50);
        EXPECT_EQ (allocationsInCallback.load(), 0) << timeOfDay;
        EXPECT_EQ (locksInCallback.load(), 0) << timeOfDay;
    }
}

//==============================================================================
// Chasing, driven as a device would with another player's output as its input: the output
// carries the input's labels where the latencies put them, moves when a latency changes,
// and the callback neither allocates nor locks while it takes frames in, sends MTC and
// hands frames out for Art-Net.
TEST (LivePlayerTests, ChasingFollowsTheInputAndALatencyChangeWithoutAllocatingOrLocking)
{
    const auto rate = FrameRate::fps25();
    PlayerRun source;
    source.settings.job.frameRate = rate;
    // 10:00:00:00 as a frame index at 25 fps.
    source.settings.job.startFrame = 10 * 3600 * 25;
    source.bufferSize = 64;
    source.play (8.0);

    struct CountingMidi  : public LiveMidiOutput
    {
        bool writeMidi (int, const std::uint8_t*, int) noexcept override    { ++messages; return true; }
        int messages = 0;
    } midi;

    LiveSettings settings;
    settings.job.frameRate = rate;
    settings.chase = ChaseOptions {};
    settings.mtc = true;
    settings.frameTimes = true;

    // Zero latency, so before the change the output's frames must start on the very samples the
    // input's do.
    FakeOutputDevice device (48000, 64, 0);
    LivePlayer player (settings);
    player.setMidiOutput (&midi);
    player.audioDeviceAboutToStart (&device);

    std::vector<float> right (64), output (source.output.size());
    // Channel 0 is pointed into the output vector for each block, so the callback writes in place
    // and nothing is copied inside the counted window.
    float* channels[] = { nullptr, right.data() };
    std::vector<ReadFrame> read;
    LivePlayer::StartedFrame started;
    int framesHandedOut = 0;
    allocationsInCallback = 0;
    locksInCallback = 0;

    for (size_t done = 0; done + 64 <= source.output.size(); done += 64)
    {
        // From 4 s on the output's latency is 256 samples: frames must start that much earlier.
        if (done == 4 * 48000)
            player.setOutputLatency (256);

        const float* inputs[] = { source.output.data() + done };
        channels[0] = output.data() + done;
        // Host time starts at 1 s and follows the samples exactly: no drift, only the latency
        // change moves the frames.
        const auto hostTime = (uint64_t) (1000000000 + (juce::int64) done * 1000000000 / 48000);
        juce::AudioIODeviceCallbackContext context;
        context.hostTimeNs = &hostTime;

        countingInCallback = true;
        player.audioDeviceIOCallbackWithContext (inputs, 1, channels, 2, 64, context);
        countingInCallback = false;

        // Every fourth block, decoding and handing frames out run outside the counted window, as a
        // thread other than the audio one would.
        if ((done / 64) % 4 == 3)
        {
            player.decodeInput (read);

            while (player.popStartedFrame (started))
                ++framesHandedOut;
        }
    }

    EXPECT_EQ (allocationsInCallback.load(), 0);
    EXPECT_EQ (locksInCallback.load(), 0);

    std::map<juce::int64, juce::int64> inputStarts;

    // 1920 samples per frame is 48000 / 25.
    for (const auto& frame : decodeLtc (source.output, 1920.0))
        inputStarts[SampleClock::framesSinceMidnight (rate, TimecodeMath::labelToFrameIndex (frame.label, 25))] = frame.firstSample;

    int before = 0, after = 0;

    for (const auto& frame : decodeLtc (output, 1920.0))
    {
        const auto found = inputStarts.find (SampleClock::framesSinceMidnight (rate, TimecodeMath::labelToFrameIndex (frame.label, 25)));
        ASSERT_NE (found, inputStarts.end()) << frame.label.toString (false);
        const auto offset = frame.firstSample - found->second;

        // Only frames well inside each latency are judged; the half second after the change is
        // left to the player to move the output.
        if (frame.firstSample > 1 * 48000 && frame.firstSample < 4 * 48000)
        {
            EXPECT_EQ (offset, 0) << frame.label.toString (false);
            ++before;
        }
        else if (frame.firstSample > (juce::int64) (4.5 * 48000))
        {
            EXPECT_EQ (offset, -256) << frame.label.toString (false);
            ++after;
        }
    }

    EXPECT_GT (before, 70);
    EXPECT_GT (after, 70);
    // Four quarter frames per frame at 25 fps over six seconds gives the 600 messages the count
    // must exceed.
    EXPECT_GT (midi.messages, 4 * 25 * 6);
    EXPECT_GT (framesHandedOut, 25 * 6);
}
