#include "live/ChaseLock.h"

#include "live/LiveClock.h"
#include "timecode/SampleClock.h"

#include <cmath>

namespace
{
    // The decoder hands a frame over once it has ended, a buffer or so later: three frame
    // lengths without one is a lost input, not a late one.
    constexpr double framesBeforeLoss = 3.0;

    // How far a frame may start from where the line puts it and still be on it.
    constexpr double toleranceInFrames = 0.25;
}

ChaseLock::ChaseLock (const ChaseSettings& s) noexcept
    : settings (s),
      nominalLength (s.sampleRate / s.rate.getEffectiveRate()),
      framesPerDay (LiveClock::framesPerDay (s.rate))
{
    lineLength = nominalLength;
}

void ChaseLock::addIncomingFrame (const Timecode& label, juce::int64 startSample) noexcept
{
    if (state == State::jammed)
        return;

    ++framesIn;
    const auto index = TimecodeMath::labelToFrameIndex (label, settings.rate.baseRate);
    const Point point { SampleClock::framesSinceMidnight (settings.rate, index), startSample };

    if (haveLine)
    {
        const auto onLine = nearestOnLine (point.frame, point.sample);

        if (liesOnLine (onLine, point.sample))
        {
            addToLine ({ onLine, point.sample });
            candidate.reset();
            lastIncomingSample = point.sample;
            state = State::locked;
            return;
        }
    }

    // Off the line (or no line yet): one frame could be a misreading, two in a row are the input.
    const bool followsCandidate = candidate.has_value()
                               && (point.frame - candidate->frame + framesPerDay) % framesPerDay == 1
                               && std::abs ((double) (point.sample - candidate->sample) - nominalLength)
                                      < toleranceInFrames * nominalLength;

    if (! followsCandidate)
    {
        candidate = point;
        return;
    }

    if (haveLine)
        ++jumps;

    startLine (*candidate, point);
    candidate.reset();
    lastIncomingSample = point.sample;
    lastOutputFrame = noOutputYet;
    state = settings.jamOnce ? State::jammed : State::locked;
}

void ChaseLock::advanceTo (juce::int64 now) noexcept
{
    if (state == State::locked && (double) (now - lastIncomingSample) > framesBeforeLoss * lineLength)
    {
        state = State::freewheeling;
        freewheelFrom = lastIncomingSample + (juce::int64) lineLength;
    }

    if (state == State::freewheeling && settings.freewheelSeconds >= 0.0
        && (double) (now - freewheelFrom) >= settings.freewheelSeconds * settings.sampleRate)
        state = State::muted;
}

std::optional<ChaseLock::OutputFrame> ChaseLock::nextOutputFrame (juce::int64 notBefore) const noexcept
{
    if (! haveLine || state == State::waiting || state == State::muted)
        return std::nullopt;

    const auto startOf = [this] (juce::int64 f) { return std::llround (predictedStart (f)) + settings.offsetSamples; };

    // The frame after the last one follows it without a break, even when a refit of the line
    // moved its start by a sample or two: a frame is never dropped or played twice for that.
    auto frame = lastOutputFrame + 1;
    auto start = notBefore;

    if (lastOutputFrame == noOutputYet || std::abs ((double) (startOf (frame) - notBefore)) >= lineLength / 2)
    {
        // From a frame early, since the line's starts are rounded to whole samples.
        const auto target = (double) (notBefore - settings.offsetSamples);
        frame = lineFrame + (juce::int64) std::floor ((target - lineStart) / lineLength) - 1;

        while (startOf (frame) < notBefore)
            ++frame;

        start = startOf (frame);
    }

    const auto end = juce::jmax (start + 1, startOf (frame + 1));
    const auto inDay = (int) (((frame % framesPerDay) + framesPerDay) % framesPerDay);

    OutputFrame output;
    output.frame = frame;
    output.labelIndex = LiveClock::labelIndexOfFrame (settings.rate, inDay);
    output.startSample = start;
    output.lengthInSamples = (int) (end - start);
    output.continuous = frame == lastOutputFrame + 1;
    return output;
}

double ChaseLock::getFreewheelSecondsLeft (juce::int64 now) const noexcept
{
    if (settings.freewheelSeconds < 0.0)
        return -1.0;

    if (state != State::freewheeling)
        return state == State::muted ? 0.0 : settings.freewheelSeconds;

    return juce::jmax (0.0, settings.freewheelSeconds - (double) (now - freewheelFrom) / settings.sampleRate);
}

//==============================================================================
juce::int64 ChaseLock::nearestOnLine (juce::int64 frame, juce::int64 sample) const noexcept
{
    // Labels wrap at midnight; the line counts on. Take the day that puts the frame nearest.
    const auto expected = lineFrame + (juce::int64) std::llround (((double) sample - lineStart) / lineLength);
    const auto days = (juce::int64) std::llround ((double) (expected - frame) / framesPerDay);
    return frame + days * framesPerDay;
}

bool ChaseLock::liesOnLine (juce::int64 frame, juce::int64 sample) const noexcept
{
    return std::abs (predictedStart (frame) - (double) sample) < toleranceInFrames * lineLength;
}

double ChaseLock::predictedStart (juce::int64 frame) const noexcept
{
    return lineStart + (double) (frame - lineFrame) * lineLength;
}

void ChaseLock::startLine (const Point& first, const Point& second) noexcept
{
    pointCount = 0;
    oldestPoint = 0;
    haveLine = true;
    lineLength = nominalLength;
    addToLine (first);
    addToLine ({ first.frame + 1, second.sample });
}

void ChaseLock::addToLine (const Point& point) noexcept
{
    if (pointCount < maxPoints)
        points[(size_t) pointCount++] = point;
    else
    {
        points[(size_t) oldestPoint] = point;
        oldestPoint = (oldestPoint + 1) % maxPoints;
    }

    fitLine();
}

void ChaseLock::fitLine() noexcept
{
    // Least squares about the newest point, so the sums stay small.
    const auto& newest = points[(size_t) ((oldestPoint + pointCount - 1) % pointCount)];
    double sx = 0, sy = 0, sxx = 0, sxy = 0;

    for (int i = 0; i < pointCount; ++i)
    {
        const auto x = (double) (points[(size_t) i].frame - newest.frame);
        const auto y = (double) (points[(size_t) i].sample - newest.sample);
        sx += x; sy += y; sxx += x * x; sxy += x * y;
    }

    const auto n = (double) pointCount;
    const auto spread = n * sxx - sx * sx;

    // A few frames say little about the speed: until they span a second, trust the rate.
    if (pointCount >= settings.rate.baseRate && spread > 0.0)
        lineLength = (n * sxy - sx * sy) / spread;
    else
        lineLength = nominalLength;

    lineFrame = newest.frame;
    lineStart = (double) newest.sample + (sy - lineLength * sx) / n;
}
