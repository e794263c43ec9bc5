/*
 * Checks a JobSettings against the allowed values and reports the first problem as a message that
 * names the value and what is allowed. findProblem tests the frame rate, sample rate, bit depth
 * and frame range, then passes the optional output settings to findProblemWithPostOptions.
 */
#include "timecode/JobSettings.h"

#include "timecode/SignalLevel.h"

#include <algorithm>
#include <cmath>

// Both bounds are inclusive: 10001 and 999999 pass, 10000 does not.
bool JobSettings::isValidSampleRate (int rate) noexcept
{
    return rate >= lowestSampleRate && rate <= highestSampleRate;
}

bool JobSettings::isValidBitDepth (int bits) noexcept
{
    return std::find (bitDepths.begin(), bitDepths.end(), bits) != bitDepths.end();
}

juce::String JobSettings::findProblem() const
{
    if (! frameRate.isValid())
        return "the frame rate is not one of 23.976, 24, 25, 30, 29.97df, 29.97nd";

    if (! isValidSampleRate (sampleRate))
        return "the sample rate " + juce::String (sampleRate) + " Hz is outside "
             + juce::String (lowestSampleRate) + " to " + juce::String (highestSampleRate) + " Hz";

    if (! isValidBitDepth (bitDepth))
        return "the bit depth " + juce::String (bitDepth) + " is not 8, 16 or 24";

    if (startFrame < 0)
        return "the start " + juce::String (startFrame) + " is before 00:00:00:00";

    if (durationFrames <= 0)
        return "the duration is zero; at least one frame is needed";

    // Written as a subtraction so the check cannot overflow itself. durationFrames is at least 1
    // by now, so the limit minus it stays in range, and the start plus the duration then fits an
    // int.
    if (startFrame > std::numeric_limits<int>::max() - durationFrames)
        return "the start and duration run past the largest frame index";

    return findProblemWithPostOptions();
}

juce::String JobSettings::findProblemWithPostOptions() const
{
    if (levelDbfs.has_value())
    {
        // The level shown in messages drops trailing zeros and a bare point: -6.50 becomes -6.5.
        // The isfinite test also rejects NaN, which would pass the comparison with 0.
        const auto level = juce::String (*levelDbfs, 2).trimCharactersAtEnd ("0").trimCharactersAtEnd (".");

        if (! std::isfinite (*levelDbfs) || *levelDbfs > 0.0)
            return "the level " + level + " dBFS is above full scale; allowed: 0 dBFS or below";

        if (SignalLevel::peakSample (*levelDbfs, bitDepth) < 1)
            return "the level " + level + " dBFS is below one step at " + juce::String (bitDepth)
                 + " bits; allowed: " + juce::String (SignalLevel::lowestLevel (bitDepth), 1) + " to 0 dBFS";
    }

    if (userBits.has_value() && date.has_value())
        return "both user bits and a date are given, and the date takes the user bits; allowed: one of them";

    if (date.has_value())
    {
        if (! date->date.isValid())
            return "the date " + date->date.toString() + " does not exist";

        if (! LtcDate::zoneCode (date->zoneMinutes).has_value())
            return "the time zone " + LtcDate::zoneText (date->zoneMinutes) + " has no code in the user bits; allowed: "
                 + LtcDate::describeCodedZones();
    }

    // The channel count is checked first, so the timecode channel is then compared with a count
    // already known to be in range.
    if (numChannels < 1 || numChannels > maxChannels)
        return "the channel count " + juce::String (numChannels) + " is outside 1 to " + juce::String (maxChannels);

    if (ltcChannel < 1 || ltcChannel > numChannels)
        return "the timecode channel " + juce::String (ltcChannel) + " is outside 1 to " + juce::String (numChannels)
             + " (the channel count)";

    return {};
}

int JobSettings::countFramesWritten() const noexcept
{
    // The end is one past the last label and is computed in 64 bits.
    return TimecodeMath::countWrittenLabels (startFrame, (juce::int64) startFrame + durationFrames, frameRate);
}
