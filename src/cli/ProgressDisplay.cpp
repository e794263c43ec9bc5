/*
 * Draws one redrawn progress line for a render. update throttles the redraws by the
 * high-resolution millisecond counter, describe builds the bar's text, and finish blanks the line,
 * but only when something was drawn.
 */
#include "ProgressDisplay.h"

#include "Console.h"

namespace
{
    constexpr double redrawIntervalMs = 100.0;
    constexpr int barWidth = 30;
}

// The total is kept at 1 or more, so a job with no labels never divides by zero.
ProgressDisplay::ProgressDisplay (int totalLabels, bool shouldDraw)
    : total (juce::jmax (1, totalLabels)), enabled (shouldDraw)
{
}

bool ProgressDisplay::wanted (bool quiet)
{
    return ! quiet && Console::canRedraw();
}

void ProgressDisplay::update (int labelsDone)
{
    if (! enabled)
        return;

    const auto now = juce::Time::getMillisecondCounterHiRes();

    // A redraw within 100 ms of the last is skipped, except before the first draw and once every
    // label is done, so the final 100% is always shown.
    if (drawn && labelsDone < total && now - lastDrawMs < redrawIntervalMs)
        return;

    Console::redrawLine (describe (labelsDone, total, (now - startMs) / 1000.0));
    lastDrawMs = now;
    drawn = true;
}

void ProgressDisplay::finish()
{
    if (drawn)
        Console::redrawLine ({});
}

juce::String ProgressDisplay::describe (int labelsDone, int totalLabels, double elapsedSeconds)
{
    const auto fraction = juce::jlimit (0.0, 1.0, (double) labelsDone / juce::jmax (1, totalLabels));
    const auto filled = (int) (fraction * barWidth);
    // Remaining time scales the elapsed time by the part still to go. For example, 5 s at 25% done
    // gives 5 × 0.75 / 0.25 = 15 s. With no label done it is unknown, shown as --:--.
    const auto remaining = labelsDone > 0 ? elapsedSeconds * (1.0 - fraction) / fraction : 0.0;

    return "[" + juce::String::repeatedString ("#", filled) + juce::String::repeatedString ("-", barWidth - filled) + "] "
         + juce::String ((int) (fraction * 100.0)).paddedLeft (' ', 3) + "%  "
         + juce::String (labelsDone) + "/" + juce::String (totalLabels) + " labels  "
         + "elapsed " + formatTime (elapsedSeconds) + "  remaining " + (labelsDone > 0 ? formatTime (remaining) : "--:--");
}

juce::String ProgressDisplay::formatTime (double seconds)
{
    const auto whole = juce::roundToInt (seconds);
    return juce::String::formatted ("%d:%02d", whole / 60, whole % 60);
}
