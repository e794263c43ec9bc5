/*
 * Names the six frame rates, converts between frame indices and HH:MM:SS:FF labels, and says which
 * labels drop-frame counting skips. Labels are counted at the nominal fps throughout; only
 * trueFrameRate applies the 1.001 slowdown.
 */
#include "Timecode.h"

double FrameRateChoice::trueFrameRate() const noexcept
{
    if (fps == 24 && pullDown23976)
        return 24.0 / 1.001;

    if (fps == 30 && (dropFrame || nonDrop2997))
        return 30.0 / 1.001;

    return (double) fps;
}

juce::String FrameRateChoice::getShortName() const
{
    // The flags are tested before fps because 29.97 and 23.976 share their fps with 30 and 24.
    if (nonDrop2997)    return "29.97nd";
    if (dropFrame)      return "29.97df";
    if (pullDown23976)  return "23.976";

    return juce::String (fps);
}

std::optional<FrameRateChoice> FrameRateChoice::fromShortName (const juce::String& name)
{
    // Matching goes through getShortName, so parsing accepts exactly the names that are printed,
    // ignoring case and surrounding spaces.
    for (auto choice : { fps23976(), fps24(), fps25(), fps30(), fps2997Df(), fps2997Nd() })
        if (choice.getShortName().equalsIgnoreCase (name.trim()))
            return choice;

    return std::nullopt;
}

juce::String Timecode::toString (bool dropFrame) const
{
    return juce::String::formatted ("%02d:%02d:%02d", hours, minutes, seconds)
         + (dropFrame ? ";" : ":")
         + juce::String::formatted ("%02d", frames);
}

namespace TimecodeMath
{
    int labelToFrameIndex (const Timecode& label, int fps) noexcept
    {
        return (label.hours * 3600 + label.minutes * 60 + label.seconds) * fps + label.frames;
    }

    Timecode frameIndexToLabel (int frameIndex, int fps) noexcept
    {
        // Hours wrap at 24: at 30 fps, index 2592000 (one full day) gives 00:00:00:00 again.
        return { (frameIndex / (3600 * fps)) % 24,
                 (frameIndex / (60 * fps)) % 60,
                 (frameIndex / fps) % 60,
                 frameIndex % fps };
    }

    bool isDroppedLabel (const Timecode& label, bool dropFrame) noexcept
    {
        // Minutes 00, 10, 20 and so on keep their frames 0 and 1, so 00:01:00:00 is dropped and
        // 00:10:00:00 is not.
        return dropFrame
            && label.seconds == 0
            && (label.frames == 0 || label.frames == 1)
            && label.minutes % 10 != 0;
    }
}
