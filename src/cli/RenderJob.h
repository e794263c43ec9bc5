#pragma once

#include "CliSettings.h"
#include "LtcEngine.h"

#include <functional>

//==============================================================================
/** One job of lintoro-cli: the app's engine, driven tick after tick with no timer
    in between, so the file holds the same bytes the app writes for the settings.
*/
namespace RenderJob
{
    /** What the finished file holds, for the summary line. */
    struct Summary
    {
        juce::File file;
        int labels = 0;
        int framesWritten = 0;
        juce::int64 samples = 0;
        double seconds = 0.0;
    };

    /** Opens the output file on the engine. If it cannot be written the run ends
        with a usage error naming -o, and a file that did not exist before is removed.
    */
    void start (LtcEngine& engine, const CliSettings& settings);

    /** Runs ticks back to back until the job ends, calling onProgress with the
        labels done after each one. Fails with the engine's message if a write fails.
    */
    juce::Result runToEnd (LtcEngine& engine, const CliSettings& settings,
                           const std::function<void (int labelsDone)>& onProgress);

    Summary summarise (const CliSettings& settings);

    /** One line: file, labels, frames written, samples, seconds. */
    juce::String describe (const Summary& summary);

}
