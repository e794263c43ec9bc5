#pragma once

#include "timecode/JobSettings.h"
#include "OutputFile.h"

#include <functional>

//==============================================================================
/** One job of lintoro-cli: the app's engine, driven tick after tick with no timer
    in between, so the file holds the same bytes the app writes for the settings.
*/
namespace RenderJob
{
    /** How a job ended, and what reached the writer. */
    struct Outcome
    {
        enum class Status { completed, failed, interrupted };

        Status status = Status::failed;
        juce::String error;                 // the operating system's reason, when a write failed
        int labelsDone = 0;
        juce::int64 samplesWritten = 0;     // counted as the writer took them, not read back
    };

    /** Runs the job into the output until it ends, fails or a stop signal arrives,
        calling onProgress with the labels done after each tick. The signal is checked
        between ticks, so the job stops at a frame boundary.
    */
    Outcome run (const JobSettings& job, const OutputFile& output,
                 const std::function<void (int labelsDone)>& onProgress);

    /** The samples a job writes, before any of them is written: a stream's header
        must state the length first. Under exact timing that is where the frame after
        the last would start; the chunked rule is counted by running a fresh engine
        into a writer that keeps nothing, so the count is the engine's own.
    */
    juce::int64 countSamples (const JobSettings& job);

    /** The bytes the job's file takes, before it is written: exact under the exact
        timing rule, at most a tick's frames more under the chunked one.
    */
    juce::int64 fileBytes (const JobSettings& job);

    /** One line: file, labels, frames written, samples, seconds. */
    juce::String describe (const juce::String& outputName, const JobSettings& job, juce::int64 samplesWritten);
}
