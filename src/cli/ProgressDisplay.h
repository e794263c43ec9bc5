#pragma once

#include <juce_core/juce_core.h>

//==============================================================================
/** A one-line progress bar on stderr: percentage, labels written, elapsed and
    remaining time. It draws only on a terminal, so logs and pipes stay clean.
*/
class ProgressDisplay
{
public:
    ProgressDisplay (int totalLabels, bool shouldDraw);

    /** True when the bar belongs on stderr: asked for, and stderr is a terminal. */
    static bool wanted (bool quiet);

    /** Redraws at most ten times a second, and always for the last label. */
    void update (int labelsDone);

    /** Clears the bar, leaving the line free for what follows. */
    void finish();

    /** The bar's text, without the carriage return that redraws it in place. */
    static juce::String describe (int labelsDone, int totalLabels, double elapsedSeconds);

private:
    static juce::String formatTime (double seconds);

    const int total;
    const bool enabled;
    const double startMs = juce::Time::getMillisecondCounterHiRes();
    double lastDrawMs = 0.0;
    bool drawn = false;

    JUCE_DECLARE_NON_COPYABLE (ProgressDisplay)
};
