#pragma once

#include <juce_core/juce_core.h>

#include <functional>

//==============================================================================
/** What play and read share while a device runs: the status line, the hint that goes
    with an engine's message, and a main thread that keeps answering signals while a call
    into a stalled server or device may never return.
*/
namespace LiveRunning
{
    /** The status line on a terminal, redrawn in place a few times a second. */
    class StatusLine
    {
    public:
        explicit StatusLine (bool quiet);

        void draw (const juce::String& text);

        /** Makes room for a message line. */
        void clear();

    private:
        const bool enabled;
        bool drawn = false;
    };

    /** What the engine says, with the option that changes it. */
    juce::String withHint (const juce::String& message);

    /** Prints the message and leaves at once, without closing the device: a call into a
        stalled server or device would never return.
    */
    [[noreturn]] void leaveNow (const juce::String& message, int status);

    /** Runs `work` on a thread of its own, so this one keeps answering signals. True when it
        ended; false when it had not within `limitMs`, or half a second after a signal.
    */
    bool endsInTime (std::function<void()> work, double limitMs);

    /** 128 + the signal that asked to stop. */
    int signalStatus();
}
