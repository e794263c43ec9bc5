#pragma once

#include <juce_core/juce_core.h>

//==============================================================================
/** lintoro-cli's exit statuses, as shells and scripts read them. */
namespace ExitStatus
{
    constexpr int done = 0;
    constexpr int fault = 1;            // a write failed, or --verify found a fault
    constexpr int usage = 2;            // bad arguments: nothing was written
    constexpr int signalBase = 128;     // stopped by signal N: 128 + N, as shells report it
}

//==============================================================================
/** Ends the run: main prints "lintoro-cli: " and the message on stderr and exits
    with the status. Thrown only before a job starts or after it ended, never from
    inside a tick, so nothing is left half done.
*/
struct CliFailure
{
    juce::String message;
    int exitStatus = ExitStatus::fault;
};

/** Throws the usage error "ARGUMENT: PROBLEM", where PROBLEM ends with what is allowed. */
[[noreturn]] inline void failWithUsageError (const juce::String& argument, const juce::String& problem)
{
    throw CliFailure { argument + ": " + problem, ExitStatus::usage };
}
