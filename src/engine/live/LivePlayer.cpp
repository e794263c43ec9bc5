/*
 * Plays LTC generated live from the audio callback, one frame at a time. It runs in one of three
 * ways: a run of labels from the job's start, time of day held to the wall clock through
 * ClockLock, or a copy of an input's timecode through a ChaseLock fed by a LiveReader.
 * audioDeviceAboutToStart resets all per-run state and comes before the callbacks. In each
 * callback, fillOutput renders a frame into frameSamples and copies it out; stopping, correcting
 * and realigning happen only between two frames. Other threads reach the callback only through
 * atomics and the FIFOs: decodeInput fills incomingFifo, popStartedFrame drains startedFifo, and
 * getStatus reads the counters.
 */
#include "live/LivePlayer.h"

#include "live/LiveReader.h"
#include "timecode/SampleClock.h"

#include <cmath>
#include <cstring>
#include <ctime>

namespace
{
    // One day in nanoseconds, the step measureAgainstClock uses to find the midnight before its
    // first measurement.
    constexpr juce::int64 nanosPerDay = 86400 * LiveTimeSource::nanosPerSecond;

    // clock_gettime goes through the vDSO on Linux: no system call in the callback.
    juce::int64 nanosNow (clockid_t clock) noexcept
    {
        timespec now {};
        ::clock_gettime (clock, &now);
        return (juce::int64) now.tv_sec * LiveTimeSource::nanosPerSecond + now.tv_nsec;
    }

    // Raw monotonic time is the clock JackDevice gives as host time, so device times and
    // monotonicNs() can be subtracted. wallNs() gives the real time of day.
    class SystemTimeSource  : public LiveTimeSource
    {
    public:
        juce::int64 monotonicNs() const noexcept override   { return nanosNow (CLOCK_MONOTONIC_RAW); }
        juce::int64 wallNs() const noexcept override        { return nanosNow (CLOCK_REALTIME); }
    };

    // Rounds toward minus infinity, where / rounds toward zero: floorDiv (-1, 10) is -1, not 0. So
    // a time or frame just before day zero lands in the previous day.
    juce::int64 floorDiv (juce::int64 value, juce::int64 divisor) noexcept
    {
        const auto quotient = value / divisor;
        return (value % divisor != 0 && (value < 0) != (divisor < 0)) ? quotient - 1 : quotient;
    }

    // A measurement window of about a quarter of a second: long enough to hold a few
    // undisturbed wake-ups, short against the drift of a sound card's clock.
    int windowFor (int sampleRate, int bufferSize) noexcept
    {
        // At 48000 Hz with 256-sample buffers, 0.25 * 48000 / 256 = 46.875, so 47 measurements;
        // 2048-sample buffers give 5.86, so 6. Anything under 4 is raised to 4, and the jmax keeps
        // a zero buffer size from dividing by zero.
        return juce::jlimit (4, ClockLock::maxWindow, (int) std::ceil (0.25 * sampleRate / juce::jmax (1, bufferSize)));
    }
}

//==============================================================================
juce::String LiveSettings::findProblem() const
{
    // The first problem found wins, the live settings' own before the job's.
    if (timeOfDay)
        if (const auto why = LiveClock::whyNotTimeOfDay (job.frameRate); why.isNotEmpty())
            return why;

    if (dateToday && (job.date.has_value() || job.userBits.has_value()))
        return "the date of today cannot go with another date or user bits";

    // Chasing needs untilStopped and no time of day, since the input decides which labels play and
    // when.
    if (chase.has_value() && (timeOfDay || ! untilStopped))
        return "chasing an input plays its labels, neither time of day nor a length";

    if (mtc)
        if (const auto why = MidiTimecode::findRateProblem (job.frameRate); why.isNotEmpty())
            return why;

    return job.findProblem();
}

//==============================================================================
const LiveTimeSource& LiveTimeSource::system() noexcept
{
    // A function-local static: made once, on the first call, and shared by every caller.
    static const SystemTimeSource systemClocks;
    return systemClocks;
}

//==============================================================================
LivePlayer::LivePlayer (const LiveSettings& s, const LiveTimeSource& timeSource)
    : settings (s), clock (timeSource), rate (s.job.frameRate)
{
    // The reader exists only when chasing; every input step below checks it for null.
    if (settings.chase.has_value())
        input = std::make_unique<LiveReader> (settings.chase->channel, false, false, timeSource);
}

LivePlayer::~LivePlayer() = default;

void LivePlayer::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    // All sample counts are whole numbers from here on. At 48000 Hz frameSamples gets 48000 / 23 +
    // 4 = 2091 slots, against 2002 samples for a 23.976 frame.
    sampleRate = juce::roundToInt (device->getCurrentSampleRate());
    outputLatencySamples.store (device->getOutputLatencyInSamples());

    // The longest frame, 23.976 at this rate, with room for one added sample.
    frameSamples.assign ((size_t) (sampleRate / 23 + 4), 0.0f);
    renderer.prepare (settings.job, sampleRate);
    clockWindow = windowFor (sampleRate, device->getCurrentBufferSizeSamples());
    clockLock.reset (clockWindow);

    streamPosition = 0;
    frameLength = framePosition = 0;
    gapRemaining = 0;
    framesStarted = 0;
    // With untilStopped the count never reaches zero, so only stopRequested ends the run.
    framesLeft = settings.untilStopped ? std::numeric_limits<juce::int64>::max()
                                       : (juce::int64) settings.job.countFramesWritten();
    nextLabel = settings.job.startFrame;
    labelDay = 0;
    haveDayZero = false;
    realignPending = false;
    frameDueAfterGap = false;
    // Takes the values seen now, so measureAgainstClock restarts its measurement only on changes
    // that come later.
    underrunsSeen = underruns.load();
    zoneSeen = zoneOffsetSeconds.load();
    latencySeen = outputLatencySamples.load();
    // Time of day stays silent until ClockLock has a full window; the other modes play at once.
    phase = settings.timeOfDay ? Phase::waitingForClock : Phase::playing;
    finished.store (false);
    started.store (false);

    if (input != nullptr)
    {
        input->audioDeviceAboutToStart (device);
        inputLatencySamples.store (device->getInputLatencyInSamples());

        chaseSettings = {};
        chaseSettings.rate = rate;
        chaseSettings.sampleRate = sampleRate;
        chaseSettings.freewheelSeconds = settings.chase->freewheelSeconds;
        chaseSettings.jamOnce = settings.chase->jamOnce;

        // Output frames leave when the incoming ones reached the input, moved by --offset:
        // the input's latency before the stream, the output's after it.
        chaseLatency = inputLatencySamples.load() + outputLatencySamples.load();
        // The latencies are taken off the offset. At 48000 Hz, 2 ms (96 samples) with input
        // latency 256 and output latency 512 gives 96 - 768 = -672.
        chaseSettings.offsetSamples = std::llround (settings.offsetMs * sampleRate / 1000.0) - chaseLatency;
        // emplace rebuilds the lock in place, as takeIncomingFrames does later inside the
        // callback.
        chaseLock.emplace (chaseSettings);
        jumpsOfEarlierLocks = 0;
        incomingFifo.reset();
        incomingUserBits.reset();
        chaseSilent = true;
        dayZeroDate = settings.job.date.has_value() ? settings.job.date->date : CalendarDate();
        dateZoneMinutes = settings.job.date.has_value() ? settings.job.date->zoneMinutes : 0;
    }

    if (settings.mtc)
        mtcStream.emplace (MidiTimecode::rateType (rate).value_or (1));

    // Drops queued MIDI and reported frame starts left from an earlier run.
    pendingFirst = pendingCount = 0;
    startedFifo.reset();
    frameContinuous = false;
}

void LivePlayer::setInputLatency (int samples) noexcept
{
    inputLatencySamples.store (samples);

    if (input != nullptr)
        input->setInputLatency (samples);
}

// Runs outside the callback. poll appends to the caller's vector, and only the frames it added,
// from index first on, are copied into incomingFifo; the callback alone reads that FIFO.
void LivePlayer::decodeInput (std::vector<ReadFrame>& frames)
{
    if (input == nullptr)
        return;

    const auto first = frames.size();
    input->poll (frames);

    for (auto i = first; i < frames.size(); ++i)
    {
        // A full FIFO means the callback has not run for seconds: the oldest frames are stale anyway.
        if (incomingFifo.getFreeSpace() == 0)
            break;

        const auto scope = incomingFifo.write (1);
        // write (1) hands out one slot, in whichever of the two blocks it falls; the reads below
        // work the same way.
        incoming[(size_t) (scope.blockSize1 > 0 ? scope.startIndex1 : scope.startIndex2)]
            = { frames[i].label, frames[i].sampleTime, frames[i].userBits };
    }
}

bool LivePlayer::popStartedFrame (StartedFrame& frame) noexcept
{
    if (startedFifo.getNumReady() == 0)
        return false;

    const auto scope = startedFifo.read (1);
    frame = startedFrames[(size_t) (scope.blockSize1 > 0 ? scope.startIndex1 : scope.startIndex2)];
    return true;
}

void LivePlayer::audioDeviceError (const juce::String& message)
{
    // Keeps only the first error. The text is copied before the flag is set, so a reader that sees
    // the flag sees the whole text.
    if (hasDeviceError.load())
        return;

    message.copyToUTF8 (deviceError, sizeof (deviceError));
    hasDeviceError.store (true);
}

juce::String LivePlayer::getDeviceError() const
{
    return hasDeviceError.load() ? juce::String::fromUTF8 (deviceError) : juce::String();
}

juce::String LivePlayer::Status::describeChase() const
{
    switch (chaseState)
    {
        case ChaseLock::State::waiting:         return "waiting for the input";
        case ChaseLock::State::locked:          return "locked";
        case ChaseLock::State::jammed:          return "jammed";
        case ChaseLock::State::muted:           return "muted: the input is lost";
        case ChaseLock::State::freewheeling:
            // A negative number of seconds left leaves the time out, giving "freewheeling" alone.
            return "freewheeling" + (freewheelSecondsLeft < 0.0 ? juce::String()
                                                                : ", " + juce::String (freewheelSecondsLeft, 1) + " s left");
    }

    return {};
}

LivePlayer::Status LivePlayer::getStatus() const noexcept
{
    // Each field is loaded on its own, so the values may come from different callbacks.
    Status status;
    status.playing = started.load();
    status.finished = finished.load();
    status.labelIndex = labelPlaying.load();
    status.framesPlayed = framesPlayed.load();
    status.offsetMs = offsetMs.load();
    status.samplesAdded = samplesAdded.load();
    status.samplesDropped = samplesDropped.load();
    status.realigns = realigns.load();
    status.lastJumpMs = lastJumpMs.load();
    status.underruns = underruns.load();
    status.callbacks = callbacks.load();
    status.chaseState = (ChaseLock::State) chaseState.load();
    status.freewheelSecondsLeft = freewheelLeft.load();
    status.jumps = chaseJumps.load();
    status.silent = outputSilent.load();
    return status;
}

//==============================================================================
void LivePlayer::audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs, int numOutputs,
                                                   int numSamples, const juce::AudioIODeviceCallbackContext& context)
{
    // Clears every channel first, so gaps, silence while waiting and channels other than the LTC
    // one stay at zero with no further writes.
    for (int channel = 0; channel < numOutputs; ++channel)
        if (outputs[channel] != nullptr)
            std::fill_n (outputs[channel], numSamples, 0.0f);

    bufferStartSample = streamPosition;
    // The buffer's start on the device's clock, or the time of the call when the device gives
    // none; frameStarted times frame departures from it.
    bufferHostNs = context.hostTimeNs != nullptr ? (juce::int64) *context.hostTimeNs : clock.monotonicNs();

    if (input != nullptr)
    {
        // The reader takes the inputs only and writes no output.
        input->audioDeviceIOCallbackWithContext (inputs, numInputs, nullptr, 0, numSamples, context);
        takeIncomingFrames();
    }

    if (settings.timeOfDay)
        measureAgainstClock (numSamples, context);

    // ltcChannel counts from 1.
    const int ltcIndex = settings.job.ltcChannel - 1;
    static float discard[8192];     // a device without the channel asked for still keeps time

    // Without that channel the signal is rendered into discard, so the stream position and frame
    // timing go on as if it played.
    float* const out = ltcIndex < numOutputs && outputs[ltcIndex] != nullptr ? outputs[ltcIndex] : nullptr;

    // Chunks fit discard: 10000 samples go as 8192 then 1808. fillOutput always returns the count
    // it was given.
    for (int done = 0; done < numSamples;)
    {
        const int chunk = juce::jmin (numSamples - done, (int) std::size (discard));
        done += fillOutput (out != nullptr ? out + done : discard, chunk);
    }

    // Runs after filling, so messages of frames started in this buffer go out in it when their
    // sample falls inside.
    sendDueMidi (numSamples);

    // Published with relaxed stores for getStatus; each value stands alone.
    if (chaseLock.has_value())
    {
        chaseState.store ((int) chaseLock->getState(), std::memory_order_relaxed);
        freewheelLeft.store (chaseLock->getFreewheelSecondsLeft (streamPosition), std::memory_order_relaxed);
        chaseJumps.store (jumpsOfEarlierLocks + chaseLock->getJumps(), std::memory_order_relaxed);
        outputSilent.store (chaseSilent, std::memory_order_relaxed);
    }

    callbacks.fetch_add (1, std::memory_order_relaxed);
}

void LivePlayer::takeIncomingFrames() noexcept
{
    // A new connection moves where output frames must start: the lock starts again from the
    // next two frames in (the lock is made in place, without allocating), as play re-aligns.
    if (const int latency = inputLatencySamples.load (std::memory_order_relaxed) + outputLatencySamples.load (std::memory_order_relaxed);
        latency != chaseLatency)
    {
        // A change of total latency moves the offset by the difference: going from 768 to 1024
        // takes 256 more samples off it. The old lock's jumps are added to jumpsOfEarlierLocks
        // before emplace replaces the lock, so the reported count keeps growing.
        chaseSettings.offsetSamples += chaseLatency - latency;
        chaseLatency = latency;
        jumpsOfEarlierLocks += chaseLock->getJumps();
        chaseLock.emplace (chaseSettings);
        realigns.fetch_add (1, std::memory_order_relaxed);
    }

    // Reads all ready frames at once; the two blocks cover a wrap of the ring.
    const auto scope = incomingFifo.read (incomingFifo.getNumReady());

    auto take = [this] (int start, int count)
    {
        for (int i = start; i < start + count; ++i)
        {
            const auto& frame = incoming[(size_t) i];
            chaseLock->addIncomingFrame (frame.label, frame.startSample);
            // The user bits of the last frame taken are the ones renderFrame copies.
            incomingUserBits = frame.userBits;
        }
    };

    take (scope.startIndex1, scope.blockSize1);
    take (scope.startIndex2, scope.blockSize2);
    // Brings the lock up to this buffer's first sample before any output frame is asked of it.
    chaseLock->advanceTo (streamPosition);
}

bool LivePlayer::startChaseFrame() noexcept
{
    const auto next = chaseLock->nextOutputFrame (streamPosition);

    // Silent (waiting, or freewheel run out) to the end of this buffer, or until the frame
    // the line puts next: the lock may have moved by the next buffer.
    if (! next.has_value() || next->startSample > streamPosition)
    {
        chaseSilent = ! next.has_value();
        // With 500 samples left in the buffer and the next frame 200 samples ahead, the gap is
        // 200, after which fillOutput asks again. With no frame at all, the rest of the buffer is
        // silent.
        gapRemaining = next.has_value() ? juce::jmin ((juce::int64) bufferRemaining, next->startSample - streamPosition)
                                        : (juce::int64) bufferRemaining;
        return false;
    }

    chaseLock->outputFrameStarted (*next);
    chaseSilent = false;
    frameContinuous = next->continuous;
    // The length is kept between 1 and the size of frameSamples.
    renderFrame (next->labelIndex, 0, juce::jlimit (1, (int) frameSamples.size(), next->lengthInSamples));
    return true;
}

void LivePlayer::frameStarted (const Timecode& label, int numSamples) noexcept
{
    // MIDI timecode is queued only with both a stream and an output; its messages carry offsets
    // from the frame's start.
    if (mtcStream.has_value() && midiOutput != nullptr)
    {
        int count = 0;
        const auto& messages = mtcStream->startFrame (label, numSamples, frameContinuous, count);

        // Messages wait in a ring of maxPending slots, in sample order; any that do not fit are
        // not queued.
        for (int i = 0; i < count && pendingCount < maxPending; ++i)
            pending[(size_t) ((pendingFirst + pendingCount++) % maxPending)] = { streamPosition + messages[(size_t) i].sampleOffset,
                                                                                 messages[(size_t) i] };
    }

    if (settings.frameTimes && startedFifo.getFreeSpace() > 0)
    {
        // For a frame starting 100 samples into the buffer with output latency 412, at 48000 Hz:
        // 512 * 1000000000 / 48000 = 10666666 ns after bufferHostNs.
        const auto leavesAt = bufferHostNs
                            + (streamPosition - bufferStartSample + outputLatencySamples.load (std::memory_order_relaxed))
                                  * LiveTimeSource::nanosPerSecond / sampleRate;
        const auto scope = startedFifo.write (1);
        startedFrames[(size_t) (scope.blockSize1 > 0 ? scope.startIndex1 : scope.startIndex2)]
            = { labelPlaying.load (std::memory_order_relaxed), leavesAt };
    }

    // The next frame follows this one without a break unless a realignment or the chase marks it
    // otherwise.
    frameContinuous = true;
}

void LivePlayer::sendDueMidi (int numSamples) noexcept
{
    const auto bufferEnd = bufferStartSample + numSamples;

    // Messages due before this buffer's end go out, those already late at offset 0; the rest wait,
    // in order, for a later buffer.
    while (pendingCount > 0)
    {
        const auto& next = pending[(size_t) pendingFirst];

        if (next.atSample >= bufferEnd)
            break;

        midiOutput->writeMidi ((int) juce::jmax ((juce::int64) 0, next.atSample - bufferStartSample),
                               next.message.bytes.data(), next.message.size);
        pendingFirst = (pendingFirst + 1) % maxPending;
        --pendingCount;
    }
}

int LivePlayer::fillOutput (float* out, int numSamples) noexcept
{
    int position = 0;

    // Each pass copies part of the current frame, plays part of a gap, or starts a new frame. A
    // frame or gap can run across buffers, since framePosition and gapRemaining persist between
    // calls.
    while (position < numSamples)
    {
        if (phase == Phase::finished)
            break;

        if (phase == Phase::waitingForClock)
        {
            // Until the clock window fills, the rest of the buffer stays silent.
            if (! clockLock.isReady())
                break;

            alignToClock();
            phase = Phase::playing;
        }

        if (framePosition < frameLength)
        {
            const int count = juce::jmin (frameLength - framePosition, numSamples - position);
            std::memcpy (out + position, frameSamples.data() + framePosition, sizeof (float) * (size_t) count);
            framePosition += count;
            position += count;
            streamPosition += count;
            continue;
        }

        if (gapRemaining > 0)
        {
            // The buffer was cleared on entry.
            const int count = (int) juce::jmin ((juce::int64) (numSamples - position), gapRemaining);
            gapRemaining -= count;
            position += count;
            streamPosition += count;
            continue;
        }

        // Between two frames: the only place anything changes.
        if (stopRequested.load (std::memory_order_relaxed) || framesLeft <= 0)
        {
            // A stop or the end of the count takes effect only here, so the last frame always
            // plays out whole.
            finish();
            break;
        }

        // startChaseFrame bounds its gap by this, so it asks the lock again in the next buffer.
        bufferRemaining = numSamples - position;

        // Starting a frame may instead set a gap when the chase or the clock says to wait; the
        // next pass plays that gap.
        startNextFrame();
    }

    // Silence past the last frame, or while waiting for the clock, still counts as output.
    streamPosition += numSamples - position;
    // Accounts for the whole chunk, so streamPosition stays the count of samples given to the
    // device.
    return numSamples;
}

void LivePlayer::finish() noexcept
{
    phase = Phase::finished;
    finished.store (true);
}

void LivePlayer::startNextFrame() noexcept
{
    if (chaseLock.has_value())
    {
        if (! startChaseFrame())
            return;
    }
    else if (settings.timeOfDay)
    {
        if (! startTimeOfDayFrame())
            return;
    }
    else
    {
        startLabelFrame();
    }

    // The counts move only when a frame did start, not when a gap was chosen instead.
    ++framesStarted;
    --framesLeft;
    framesPlayed.store (framesStarted, std::memory_order_relaxed);
    started.store (true, std::memory_order_relaxed);
}

void LivePlayer::renderFrame (int labelIndex, int dayOffset, int numSamples) noexcept
{
    // The user bits come from the job's own bits first, then from a date (the job's or today's,
    // moved on by dayOffset days), then from the bits read off the input. Otherwise they stay as
    // forLabel made them.
    const auto label = TimecodeMath::frameIndexToLabel (labelIndex, rate.baseRate);
    auto word = LtcFrameWord::forLabel (label, rate.isDropFrame());
    const auto& job = settings.job;

    if (job.userBits.has_value())
    {
        job.userBits->applyTo (word);
    }
    else if (job.date.has_value() || settings.dateToday)
    {
        const LtcDate date { dayZeroDate.plusDays (dayOffset), dateZoneMinutes };
        date.toUserBits().applyTo (word);
        LtcDate::markAsDate (word, rate.baseRate);
    }
    else if (incomingUserBits.has_value())
    {
        incomingUserBits->applyTo (word);
    }

    LtcFrameWord::Bits bits;
    word.toBits (bits);
    renderer.renderFrame (bits, numSamples, frameSamples.data());

    frameLength = numSamples;
    framePosition = 0;
    labelPlaying.store (labelIndex, std::memory_order_relaxed);
    // Called after labelPlaying is stored, so the frame times it reports carry this frame's label.
    frameStarted (label, numSamples);
}

//==============================================================================
void LivePlayer::startLabelFrame() noexcept
{
    // The first frame takes its date from the job; later frames add labelDay days to it.
    if (framesStarted == 0)
    {
        dayZeroDate = settings.job.date.has_value() ? settings.job.date->date : CalendarDate();
        dateZoneMinutes = settings.job.date.has_value() ? settings.job.date->zoneMinutes : 0;
    }

    const int labelsPerDay = TimecodeMath::labelsPerDay (rate.baseRate);
    const int label = nextLabel;
    const int day = labelDay;

    // Labels wrap at 24 hours; the date moves on with them.
    do
    {
        // At 29.97 drop-frame, after 00:00:59;29 the labels ;00 and ;01 of the next minute are
        // dropped, so the loop steps three times. Reaching labelsPerDay wraps to 0 and moves the
        // date on one day.
        if (++nextLabel == labelsPerDay)
        {
            nextLabel = 0;
            ++labelDay;
        }
    }
    while (TimecodeMath::isDroppedLabel (TimecodeMath::frameIndexToLabel (nextLabel, rate.baseRate), rate.isDropFrame()));

    // Lengths follow framesStarted, not the label, so at 23.976 the fractional frame lengths add
    // up exactly over the run, whatever label it began from.
    renderFrame (label, day, SampleClock::exactFrameLength (rate, sampleRate, framesStarted));
}

//==============================================================================
juce::int64 LivePlayer::clockFrameStart (juce::int64 frame) const noexcept
{
    // Frames count on past midnight: frame perDay + 5 starts one day of samples (86400 *
    // sampleRate) after frame 5 of day zero.
    const int perDay = LiveClock::framesPerDay (rate);
    const auto day = floorDiv (frame, perDay);
    return day * 86400 * (juce::int64) sampleRate + SampleClock::exactFrameStart (rate, sampleRate, frame - day * perDay);
}

void LivePlayer::measureAgainstClock (int numSamples, const juce::AudioIODeviceCallbackContext& context) noexcept
{
    juce::ignoreUnused (numSamples);

    const auto monotonicNow = clock.monotonicNs();
    // Wall minus monotonic turns a monotonic buffer time into time of day.
    const auto wallMinusMonotonic = clock.wallNs() - monotonicNow;

    // The device's time for the buffer when it gives one (on CLOCK_MONOTONIC_RAW, as JACK's
    // clock), else the moment of the call.
    const auto bufferStart = context.hostTimeNs != nullptr ? (juce::int64) *context.hostTimeNs : monotonicNow;
    // The buffer's first sample leaves after the output latency, moved by the configured offset.
    const auto latencyNs = (juce::int64) outputLatencySamples.load (std::memory_order_relaxed) * LiveTimeSource::nanosPerSecond / sampleRate
                         + (juce::int64) std::llround (settings.offsetMs * 1.0e6);
    const int zone = settings.utc ? 0 : zoneOffsetSeconds.load (std::memory_order_relaxed);
    // The local time (UTC plus zone), in nanoseconds, at which the buffer's first sample leaves.
    const auto leavesAt = bufferStart + latencyNs + wallMinusMonotonic + (juce::int64) zone * LiveTimeSource::nanosPerSecond;

    if (! haveDayZero)
    {
        // Day zero is the local midnight before the first measurement. Clock positions count from
        // it and run past a day, so a run through midnight keeps counting.
        dayZeroNs = floorDiv (leavesAt, nanosPerDay) * nanosPerDay;
        haveDayZero = true;
        // Without a job date, the date is the number of whole days since the Unix epoch at day
        // zero.
        dayZeroDate = settings.job.date.has_value() ? settings.job.date->date
                                                    : CalendarDate { 1970, 1, 1 }.plusDays ((int) (dayZeroNs / nanosPerDay));
        dateZoneMinutes = settings.job.date.has_value() ? settings.job.date->zoneMinutes : zone / 60;
    }

    // A new underrun, the zone changing (summer time) or the latency (a new connection)
    // restarts the measurement.
    const int latency = outputLatencySamples.load (std::memory_order_relaxed);

    // A new underrun, zone or latency empties the window; while playing, a realignment follows
    // once it fills again.
    if (const int seen = underruns.load (std::memory_order_relaxed); seen != underrunsSeen || zone != zoneSeen || latency != latencySeen)
    {
        underrunsSeen = seen;
        zoneSeen = zone;
        latencySeen = latency;
        clockLock.reset (clockWindow);
        realignPending = phase == Phase::playing;
    }

    // 1.5 s after day zero at 48000 Hz is 72000 samples; less the stream position, this gives one
    // measurement of clock minus stream.
    const double clockSamples = (double) (leavesAt - dayZeroNs) * sampleRate / (double) LiveTimeSource::nanosPerSecond;
    clockLock.addMeasurement (clockSamples - (double) streamPosition);

    // offsetMs reports how far the clock is from the shift in play.
    if (phase == Phase::playing && clockLock.isReady())
        offsetMs.store ((clockLock.estimate() - (double) shift) * 1000.0 / sampleRate, std::memory_order_relaxed);
}

void LivePlayer::alignToClock() noexcept
{
    const auto oldShift = shift;
    // shift is the whole number of samples that, added to a stream position, gives the clock's
    // position.
    shift = std::llround (clockLock.estimate());

    frameContinuous = false;

    if (framesStarted > 0)
    {
        lastJumpMs.store ((double) (shift - oldShift) * 1000.0 / sampleRate, std::memory_order_relaxed);
        realigns.fetch_add (1, std::memory_order_relaxed);
    }

    // The first frame that starts at or after the clock's position now; silence until it.
    const auto clockNow = streamPosition + shift;
    const int perDay = LiveClock::framesPerDay (rate);
    // Finds the day in samples (86400 * sampleRate each) and the frame within it with
    // firstFrameAtOrAfter; together they give a frame count since day zero.
    const auto day = floorDiv (clockNow, 86400 * (juce::int64) sampleRate);
    const auto withinDay = clockNow - day * 86400 * (juce::int64) sampleRate;
    const int frameInDay = LiveClock::firstFrameAtOrAfter (rate, sampleRate, withinDay);

    nextClockFrame = day * perDay + frameInDay;
    // Silence until that frame's exact start; the gap is zero when the clock lands on a frame
    // start.
    gapRemaining = clockFrameStart (nextClockFrame) - clockNow;
    // Stops the next pass between frames from deciding again, so the chosen frame plays when its
    // gap ends.
    frameDueAfterGap = gapRemaining > 0;
    realignPending = false;
    offsetMs.store ((clockLock.estimate() - (double) shift) * 1000.0 / sampleRate, std::memory_order_relaxed);
}

bool LivePlayer::startTimeOfDayFrame() noexcept
{
    // One millisecond of samples: 48 at 48000 Hz.
    const double realignSamples = sampleRate / 1000.0;
    // After the measurement restarts, realign once the window is full; until then, play on
    // unchanged.
    auto action = realignPending ? (clockLock.isReady() ? ClockLock::Action::realign : ClockLock::Action::none)
                                 : clockLock.decide (shift, realignSamples);

    // The frame a re-alignment chose starts after its gap, whatever the clock said meanwhile.
    if (frameDueAfterGap)
    {
        action = ClockLock::Action::none;
        frameDueAfterGap = false;
    }

    if (action == ClockLock::Action::realign)
    {
        alignToClock();

        // fillOutput plays the gap, then calls back here, where frameDueAfterGap lets the chosen
        // frame start.
        if (gapRemaining > 0)
            return false;   // the frame starts after the gap, at the next pass between frames
    }

    int correction = 0;

    if (action == ClockLock::Action::dropSample)
    {
        // A frame one sample short makes every later frame start one sample sooner in the stream,
        // so the clock-minus-stream shift grows by one; addSample does the reverse.
        correction = -1;
        ++shift;
        samplesDropped.fetch_add (1, std::memory_order_relaxed);
    }
    else if (action == ClockLock::Action::addSample)
    {
        correction = 1;
        --shift;
        samplesAdded.fetch_add (1, std::memory_order_relaxed);
    }

    // nextClockFrame counts since day zero; its day and its frame within that day choose the label
    // and the date.
    const auto frame = nextClockFrame++;
    const int perDay = LiveClock::framesPerDay (rate);
    const auto day = floorDiv (frame, perDay);
    const int frameInDay = (int) (frame - day * perDay);

    // After the day's last frame, the gap set just below lasts about 4147 samples (86.4 ms) at
    // 29.97 drop-frame and 48000 Hz, up to the sample where the next day begins.
    renderFrame (LiveClock::labelIndexOfFrame (rate, frameInDay), (int) day,
                 SampleClock::exactFrameLength (rate, sampleRate, frameInDay) + correction);

    // A day of drop-frame is 86.4 ms short of 24 hours: silence until midnight's frame.
    if (frameInDay == perDay - 1)
        gapRemaining = 86400 * (juce::int64) sampleRate - SampleClock::exactFrameStart (rate, sampleRate, perDay);

    return true;
}
