/*
 * Checks a job's settings and counts the frames a job writes. findProblem returns a sentence for
 * the first check that fails, or an empty string when all pass. countFramesWritten relies on those
 * checks, since its loop runs up to startFrame + durationFrames.
 */
#include "JobSettings.h"

#include <algorithm>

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

    // Written as a subtraction so the test cannot overflow itself: it rejects exactly the cases
    // where startFrame + durationFrames would exceed the largest int.
    if (startFrame > std::numeric_limits<int>::max() - durationFrames)
        return "the start and duration run past the largest frame index";

    return {};
}

int JobSettings::countFramesWritten() const noexcept
{
    if (! frameRate.isDropFrame())
        return durationFrames;

    // Indices are nominal, so dropped labels inside the range are not counted: at base rate 30, a
    // start of 1800 (00:01:00:00) with a duration of 2 gives 0.
    int frames = 0;

    for (int n = startFrame; n < startFrame + durationFrames; ++n)
        if (! TimecodeMath::isDroppedLabel (TimecodeMath::frameIndexToLabel (n, frameRate.baseRate), true))
            ++frames;

    return frames;
}
