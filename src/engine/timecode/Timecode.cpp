/*
 * Implements frame rate naming and validity, label formatting, and the arithmetic between labels,
 * nominal indices and the labels actually written at drop-frame. Naming and parsing both walk
 * all(), so fromShortName accepts exactly what getShortName produces for the six rates, ignoring
 * case. Drop-frame counting rests on droppedLabelsBefore, which counts the skipped labels among
 * the first n nominal indices. countWrittenLabels takes the difference of two such counts.
 */
#include "timecode/Timecode.h"

double FrameRate::getEffectiveRate() const noexcept
{
    // 24.0 / 1.001 and 30.0 / 1.001 exactly: the per-frame sample counts depend on these doubles.
    return pullDown ? (double) baseRate / 1.001 : (double) baseRate;
}

bool FrameRate::isValid() const noexcept
{
    // Only an exact match of all three fields counts, so 25 with pullDown set is not valid.
    for (auto rate : all())
        if (rate == *this)
            return true;

    return false;
}

juce::String FrameRate::getShortName() const
{
    // Non-drop 29.97 is tested before drop, and 23.976 before the plain base rate. Any other
    // combination, valid or not, falls back to its base rate as a number.
    if (isNonDrop2997())    return "29.97nd";
    if (isDropFrame())      return "29.97df";
    if (isPullDown23976())  return "23.976";

    return juce::String (baseRate);
}

juce::String FrameRate::getCaption() const
{
    // Whole rates say their unit; the others are known by their decimals.
    if (! pullDown)
        return getShortName() + " FPS";

    // 23.976 has no suffix and stays as it is, while "29.97df" becomes "29.97 DF".
    return getShortName().replace ("df", " DF").replace ("nd", " ND");
}

std::optional<FrameRate> FrameRate::fromShortName (const juce::String& name)
{
    for (auto rate : all())
        if (rate.getShortName().equalsIgnoreCase (name))
            return rate;

    return std::nullopt;
}

std::array<FrameRate, 6> FrameRate::all() noexcept
{
    return { fps23976(), fps24(), fps25(), fps30(), fps2997Df(), fps2997Nd() };
}

juce::String Timecode::toString (bool dropFrame) const
{
    return juce::String::formatted ("%02d:%02d:%02d", hours, minutes, seconds)
         + (dropFrame ? ";" : ":")
         + juce::String::formatted ("%02d", frames);
}

namespace
{
    /** Labels drop-frame counting skips among the labels 0 .. index - 1 (of any day:
        a day is a whole number of ten-minute blocks).
    */
    juce::int64 droppedLabelsBefore (juce::int64 index) noexcept
    {
        constexpr int labelsPerMinute = 60 * 30;
        constexpr int labelsPerTenMinutes = 10 * labelsPerMinute;
        constexpr int droppedPerTenMinutes = 9 * 2;

        // Each whole ten-minute block adds 18. The loop then adds, for each minute 1 to 9 already
        // begun in the current block, how many of its two skipped labels lie below the index. For
        // example, withinTenMinutes 1801 adds 1, because only label 1800 is below it.
        const auto withinTenMinutes = index % labelsPerTenMinutes;
        auto dropped = index / labelsPerTenMinutes * droppedPerTenMinutes;

        // Minutes 1 to 9 of each ten start with two skipped labels.
        for (int minute = 1; minute < 10; ++minute)
            dropped += juce::jlimit ((juce::int64) 0, (juce::int64) 2, withinTenMinutes - minute * labelsPerMinute);

        return dropped;
    }
}

namespace TimecodeMath
{
    int labelsPerDay (int fps) noexcept
    {
        // At 30 labels a second this is 2592000, well within an int.
        return 24 * 3600 * fps;
    }

    int countWrittenLabels (juce::int64 from, juce::int64 to, const FrameRate& rate) noexcept
    {
        if (to <= from)
            return 0;

        // Both counts start from the same midnight, so their difference is the number skipped in
        // from .. to - 1. From 0 to 108000 at drop-frame this gives 108000 - 108 = 107892.
        const auto skipped = rate.isDropFrame() ? droppedLabelsBefore (to) - droppedLabelsBefore (from) : 0;
        return (int) (to - from - skipped);
    }

    int labelToFrameIndex (const Timecode& label, int fps) noexcept
    {
        // The index is nominal: 00:01:00;02 at 30 is 1802, even though labels 1800 and 1801 are
        // never written.
        return (label.hours * 3600 + label.minutes * 60 + label.seconds) * fps + label.frames;
    }

    Timecode frameIndexToLabel (int frameIndex, int fps) noexcept
    {
        // Hours wrap with % 24, so index 2592000 at 30 comes back to 00:00:00:00.
        return { (frameIndex / (3600 * fps)) % 24,
                 (frameIndex / (60 * fps)) % 60,
                 (frameIndex / fps) % 60,
                 frameIndex % fps };
    }

    bool isDroppedLabel (const Timecode& label, bool dropFrame) noexcept
    {
        // 00:10:00;00 is kept because 10 % 10 is 0, while 00:11:00;01 is skipped.
        return dropFrame
            && label.seconds == 0
            && (label.frames == 0 || label.frames == 1)
            && label.minutes % 10 != 0;
    }
}
