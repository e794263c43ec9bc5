#include "live/LiveReader.h"

#include "decode/LtcAnalysis.h"
#include "decode/LtcDecoder.h"
#include "timecode/SampleClock.h"

#include <algorithm>
#include <cmath>
#include <thread>

namespace
{
    // Two seconds of room: the owner's thread may be late by far less.
    constexpr double fifoSeconds = 2.0;
    constexpr int timeSlots = 4096;

    juce::String labelText (const Timecode& label, const FrameRate& rate)
    {
        return label.toString (rate.isDropFrame());
    }

    double dbfsOf (float peak)
    {
        return peak > 0.0f ? 20.0 * std::log10 ((double) peak) : -200.0;
    }
}

//==============================================================================
juce::String ReadEvent::nameOf (Kind kind)
{
    switch (kind)
    {
        case Kind::dropout:     return "dropout";
        case Kind::jump:        return "jump";
        case Kind::repeat:      return "repeat";
        case Kind::reversal:    return "reversal";
        case Kind::rateChange:  return "rate change";
    }

    return {};
}

juce::String ReadEvent::describe() const
{
    switch (kind)
    {
        case Kind::dropout:     return "dropout of " + juce::String (juce::roundToInt (lengthMs)) + " ms before " + to;
        case Kind::jump:        return "jump from " + from + " to " + to;
        case Kind::repeat:      return "repeat of " + to;
        case Kind::reversal:    return "reversal at " + to;
        case Kind::rateChange:  return "rate change from " + from + " to " + to;
    }

    return {};
}

//==============================================================================
LiveReader::LiveReader (int inputChannel, bool inUtc, bool isUnpaced, const LiveTimeSource& timeSource)
    : channel (inputChannel), utc (inUtc), unpaced (isUnpaced), clock (timeSource)
{
}

LiveReader::~LiveReader() = default;

void LiveReader::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    sampleRate = juce::roundToInt (device->getCurrentSampleRate());
    inputLatencySamples.store (device->getInputLatencyInSamples());

    const int capacity = (int) (fifoSeconds * sampleRate);
    sampleFifo.setTotalSize (capacity);
    sampleBuffer.assign ((size_t) capacity, 0.0f);
    timeFifo.setTotalSize (timeSlots);
    timeBuffer.assign ((size_t) timeSlots, BufferTime {});
    callbackPosition = 0;

    decoder = std::make_unique<LtcDecoder> ((double) sampleRate);
    chunk.assign ((size_t) capacity, 0.0f);
    decodedPosition = 0;
}

void LiveReader::audioDeviceError (const juce::String& message)
{
    if (hasDeviceError.load())
        return;

    message.copyToUTF8 (deviceError, sizeof (deviceError));
    hasDeviceError.store (true);
}

juce::String LiveReader::getDeviceError() const
{
    return hasDeviceError.load() ? juce::String::fromUTF8 (deviceError) : juce::String();
}

//==============================================================================
void LiveReader::audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs,
                                                   int numOutputs, int numSamples,
                                                   const juce::AudioIODeviceCallbackContext& context)
{
    for (int i = 0; i < numOutputs; ++i)
        if (outputs[i] != nullptr)
            std::fill_n (outputs[i], numSamples, 0.0f);

    const float* input = channel < numInputs ? inputs[channel] : nullptr;
    const auto hostNs = context.hostTimeNs != nullptr ? (juce::int64) *context.hostTimeNs : clock.monotonicNs();

    if (timeFifo.getFreeSpace() > 0)
    {
        const auto scope = timeFifo.write (1);
        timeBuffer[(size_t) (scope.blockSize1 > 0 ? scope.startIndex1 : scope.startIndex2)] = { callbackPosition, hostNs };
    }

    while (unpaced && sampleFifo.getFreeSpace() < numSamples)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));

    // What does not fit is lost, and counted: the decoder then sees a gap, as a dropout.
    const int fits = juce::jmin (numSamples, sampleFifo.getFreeSpace());
    const auto scope = sampleFifo.write (fits);

    auto copy = [this, input] (int start, int count, int from)
    {
        if (input != nullptr)
            std::copy_n (input + from, count, sampleBuffer.data() + start);
        else
            std::fill_n (sampleBuffer.data() + start, count, 0.0f);
    };

    copy (scope.startIndex1, scope.blockSize1, 0);
    copy (scope.startIndex2, scope.blockSize2, scope.blockSize1);

    if (fits < numSamples)
        samplesLost.fetch_add (numSamples - fits, std::memory_order_relaxed);

    callbackPosition += numSamples;
    callbacks.fetch_add (1, std::memory_order_relaxed);
}

//==============================================================================
void LiveReader::readBufferTimes()
{
    const auto scope = timeFifo.read (timeFifo.getNumReady());

    for (int i = 0; i < scope.blockSize1; ++i)
        bufferTimes.push_back (timeBuffer[(size_t) (scope.startIndex1 + i)]);

    for (int i = 0; i < scope.blockSize2; ++i)
        bufferTimes.push_back (timeBuffer[(size_t) (scope.startIndex2 + i)]);

    // Enough to place any frame still in the decoder: a few seconds' worth.
    while (bufferTimes.size() > (size_t) timeSlots)
        bufferTimes.pop_front();
}

double LiveReader::wallSecondsOf (double sample) const
{
    if (bufferTimes.empty())
        return 0.0;

    // The buffer that holds the sample (or the nearest one), then its place in it.
    auto buffer = bufferTimes.front();

    for (const auto& each : bufferTimes)
    {
        if ((double) each.firstSample > sample)
            break;

        buffer = each;
    }

    const double arrivalNs = (double) buffer.hostNs + (sample - (double) buffer.firstSample) * (double) LiveTimeSource::nanosPerSecond / sampleRate
                             - (double) inputLatencySamples.load() * (double) LiveTimeSource::nanosPerSecond / sampleRate;
    return (arrivalNs + (double) wallMinusMonotonicNs) / (double) LiveTimeSource::nanosPerSecond;
}

void LiveReader::poll (std::vector<ReadFrame>& frames)
{
    if (decoder == nullptr)
        return;

    wallMinusMonotonicNs = clock.wallNs() - clock.monotonicNs();
    readBufferTimes();

    const int ready = sampleFifo.getNumReady();
    const auto scope = sampleFifo.read (ready);
    std::copy_n (sampleBuffer.data() + scope.startIndex1, scope.blockSize1, chunk.data());
    std::copy_n (sampleBuffer.data() + scope.startIndex2, scope.blockSize2, chunk.data() + scope.blockSize1);

    // Fed in pieces, so the level is known for the frame each piece ends.
    constexpr int piece = 256;

    for (int done = 0; done < ready; done += piece)
    {
        const int count = juce::jmin (piece, ready - done);

        for (int i = 0; i < count; ++i)
            peakSinceFrame = juce::jmax (peakSinceFrame, std::abs (chunk[(size_t) (done + i)]));

        completed.clear();
        decoder->process (chunk.data() + done, count, completed);

        for (const auto& frame : completed)
            onFrame (frame, frames);
    }

    decodedPosition += ready;
    summary.secondsRead = (double) decodedPosition / sampleRate;
    summary.samplesLost = samplesLost.load();
}

ReadSummary LiveReader::getSummary() const
{
    return summary;
}

//==============================================================================
void LiveReader::detectRate (const DecodedLtcFrame& decoded, ReadFrame& frame)
{
    // A run of frames that follow each other, and the flags of the last second or so: one
    // damaged frame at the edge of a dropout moves neither.
    const bool follows = havePrevious && decoded.start - previous.end < (previous.end - previous.start) / 2;

    if (! follows)
        recentStarts.clear();

    recentStarts.push_back (decoded.start);
    recentDropFlags.push_back (decoded.word.dropFrameFlag);

    while (recentStarts.size() > 300)
        recentStarts.pop_front();

    while (recentDropFlags.size() > 25)
        recentDropFlags.pop_front();

    const auto frames = (int) recentStarts.size() - 1;
    const auto span = frames > 0 ? (double) (recentStarts.back() - recentStarts.front()) / sampleRate : 0.0;
    const double measured = span > 0.0 ? frames / span : 0.0;
    const auto dropVotes = (int) std::count (recentDropFlags.begin(), recentDropFlags.end(), true);

    // Half a second of frames in a row tells 24, 25 and 30 apart by their speed.
    if (span < 0.5)
    {
        frame.rate = rateKnown ? detectedRate : FrameRate {};
        frame.rateKnown = rateKnown;
        return;
    }

    const int base = measured < 24.5 ? 24 : (measured < 27.5 ? 25 : 30);
    const bool drop = base == 30 && dropVotes * 2 > (int) recentDropFlags.size();
    FrameRate rate { base, drop, drop };

    // 23.976 and 29.97 non-drop carry the same labels as 24 and 30: only their speed tells
    // them apart, 0.1 %, which two seconds of frame starts show to a tenth of that.
    if (! drop && base != 25)
    {
        if (span < 2.0)
        {
            const bool sameBase = rateKnown && detectedRate.baseRate == base && ! detectedRate.isDropFrame();
            frame.rate = sameBase ? detectedRate : rate;
            frame.rateKnown = sameBase;
            return;
        }

        rate.pullDown = measured < base * (1.0 - 0.0005);
    }

    if (rateKnown && ! (rate == detectedRate))
    {
        frame.events.push_back ({ ReadEvent::Kind::rateChange, 0.0, detectedRate.getShortName(), rate.getShortName() });

        // Offsets taken at another rate name other times: the drift starts again.
        recentOffsets.clear();
    }

    detectedRate = rate;
    rateKnown = true;
    frame.rate = rate;
    frame.rateKnown = true;
}

void LiveReader::updateDrift (ReadFrame& frame)
{
    recentOffsets.emplace_back (frame.wallSeconds, frame.offsetMs);

    while (recentOffsets.size() > 1 && recentOffsets.back().first - recentOffsets.front().first > 60.0)
        recentOffsets.pop_front();

    if (recentOffsets.back().first - recentOffsets.front().first < 2.0)
        return;

    // The least-squares slope of the offset against time: ms per second is 1000 ppm.
    const double t0 = recentOffsets.front().first;
    double sumT = 0.0, sumO = 0.0, sumTT = 0.0, sumTO = 0.0;

    for (const auto& [t, offset] : recentOffsets)
    {
        const double x = t - t0;
        sumT += x;
        sumO += offset;
        sumTT += x * x;
        sumTO += x * offset;
    }

    const double n = (double) recentOffsets.size();
    const double denominator = n * sumTT - sumT * sumT;

    if (denominator <= 0.0)
        return;

    frame.driftPpm = (n * sumTO - sumT * sumO) / denominator * 1000.0;
    frame.driftKnown = true;
}

void LiveReader::onFrame (const DecodedLtcFrame& decoded, std::vector<ReadFrame>& frames)
{
    // A word whose digits spell no time (second 65) is noise that passed for a sync word.
    const auto& l = decoded.label;

    if (l.hours > 23 || l.minutes > 59 || l.seconds > 59 || l.frames > 29)
        return;

    ReadFrame frame;
    frame.label = decoded.label;
    frame.sampleTime = decoded.start;
    frame.reversed = decoded.reversed;
    frame.levelDbfs = dbfsOf (peakSinceFrame);
    frame.userBits = UserBits::of (decoded.word);
    peakSinceFrame = 0.0f;

    detectRate (decoded, frame);
    const auto& rate = frame.rate;

    if (LtcAnalysis::flagsSayDate (decoded.word, rate.baseRate))
        frame.date = LtcAnalysis::dateOf (frame.userBits);

    // Against the time of day the label names, wrapped to the nearest day.
    frame.wallSeconds = wallSecondsOf ((double) decoded.start);
    const double zoneSeconds = utc ? 0.0 : (double) juce::Time::getCurrentTime().getUTCOffsetSeconds();
    const int labelIndex = TimecodeMath::labelToFrameIndex (decoded.label, rate.baseRate);
    const double named = (double) SampleClock::framesSinceMidnight (rate, labelIndex) / rate.getEffectiveRate();
    frame.offsetMs = std::remainder (std::fmod (frame.wallSeconds + zoneSeconds, 86400.0) - named, 86400.0) * 1000.0;

    if (frame.rateKnown)
        updateDrift (frame);

    // Until the rate is known the labels cannot be followed: no event is told from them.
    if (havePrevious && frame.rateKnown)
    {
        const double frameSeconds = 1.0 / rate.getEffectiveRate();
        const double gapSeconds = frame.wallSeconds - previousEndWall;
        const auto before = labelText (previous.label, rate), now = labelText (decoded.label, rate);

        // The frames that fit in between, whole: one frame lost in a stream that goes on is a
        // dropout too, though the gap it leaves is shorter than the threshold for silence.
        const auto elapsed = (juce::int64) std::llround ((frame.wallSeconds - wallSecondsOf ((double) previous.start)) / frameSeconds);
        const auto framesMissed = elapsed - 1;

        if (gapSeconds > 1.5 * frameSeconds || framesMissed > 0)
        {
            frame.events.push_back ({ ReadEvent::Kind::dropout, std::max (gapSeconds, (double) framesMissed * frameSeconds) * 1000.0, before, now });
            ++summary.dropouts;
        }

        // The label expected here: the one before, moved on by the frames that fit in between.
        const auto previousFrames = SampleClock::framesSinceMidnight (rate, TimecodeMath::labelToFrameIndex (previous.label, rate.baseRate));
        const auto nowFrames = SampleClock::framesSinceMidnight (rate, labelIndex);
        const auto framesPerDay = (juce::int64) std::llround (86400.0 * rate.getEffectiveRate());

        if (decoded.reversed != previous.reversed)
        {
            frame.events.push_back ({ ReadEvent::Kind::reversal, 0.0, before, now });
            ++summary.discontinuities;
        }
        else if (decoded.label == previous.label)
        {
            frame.events.push_back ({ ReadEvent::Kind::repeat, 0.0, before, now });
            ++summary.discontinuities;
        }
        else
        {
            const auto step = decoded.reversed ? -elapsed : elapsed;
            const auto expected = ((previousFrames + step) % framesPerDay + framesPerDay) % framesPerDay;

            if (nowFrames != expected)
            {
                frame.events.push_back ({ ReadEvent::Kind::jump, 0.0, before, now });
                ++summary.discontinuities;

                // Offsets on both sides of a jump say nothing about a drift.
                recentOffsets.clear();
                recentOffsets.emplace_back (frame.wallSeconds, frame.offsetMs);
                frame.driftKnown = false;
            }
        }
    }

    previous = decoded;
    havePrevious = true;
    previousEndWall = wallSecondsOf ((double) decoded.end);

    ++summary.frames;

    if (frame.rateKnown && std::abs (frame.offsetMs) > std::abs (summary.worstOffsetMs))
        summary.worstOffsetMs = frame.offsetMs;

    summary.driftPpm = frame.driftPpm;
    summary.driftKnown = frame.driftKnown;
    frames.push_back (std::move (frame));
}
