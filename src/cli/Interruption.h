#pragma once

#include <juce_core/juce_core.h>

//==============================================================================
/** The signals a user sends to stop lintoro-cli, turned into a request the job
    reads between ticks, so it stops at a frame boundary and cleans up after itself.

    SIGINT, SIGTERM and SIGHUP only set a flag. A second one while the job is still
    stopping ends the process at once (removing a named temporary file first), for
    a job stuck in a write that never returns. SIGXFSZ and SIGPIPE are ignored, so a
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

    /** Once the file is in place there is nothing left to clean up: the signals act
        as they did before install(), so they stop --verify at once.
    */
    void restoreOriginalActions();

    /** "SIGINT", "SIGTERM"... */
    juce::String nameOf (int signalNumber);
}
