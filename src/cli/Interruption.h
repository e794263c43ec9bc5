#pragma once

#include <juce_core/juce_core.h>

//==============================================================================
/** The signals a user sends to stop lintoro-cli, turned into a request the job
    reads between ticks, so it stops at a frame boundary and cleans up after itself.

    SIGINT, SIGTERM and SIGHUP only set a flag, from start to end of the run (writing,
    putting in place, verifying), so none is lost and each phase reports what it left.
    A second one ends the process at once (removing a named temporary file first), for
    a run stuck in a call that never returns. SIGXFSZ and SIGPIPE are ignored, so a
    file size limit or a closed pipe becomes a write error with its reason.
*/
namespace Interruption
{
    void install();

    /** The signal that asked the job to stop, or 0 if none has. */
    int requestedSignal() noexcept;

    /** A named temporary file that a second signal removes before the process dies;
        nullptr when there is none (again).
    */
    void setTemporaryFile (const char* path) noexcept;

    /** While one lives, a stop signal interrupts a blocked call instead of letting it
        restart: a write to a pipe whose reader has stalled then returns, so the run can
        say what it left. For the stream's writing only: elsewhere calls restart.
    */
    struct InterruptibleWrites
    {
        InterruptibleWrites();
        ~InterruptibleWrites();

        JUCE_DECLARE_NON_COPYABLE (InterruptibleWrites)
    };

    /** The phases of a run, for holdIfAsked(). */
    enum class Phase { writing, placing, verifying, streamed };

    /** Stops the process (SIGSTOP) when the environment variable LINTORO_CLI_HOLD_AT
        names this phase, so a test can send signals at an exact point of the run.
    */
    void holdIfAsked (Phase phase);

    /** "SIGINT", "SIGTERM"... */
    juce::String nameOf (int signalNumber);
}
