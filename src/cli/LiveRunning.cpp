/*
 * Holds what play and read share while a device runs: a status line, hints added to known engine
 * messages, an immediate exit and a watchdog for blocking work. The status line draws only when
 * not quiet and the console can redraw. endsInTime runs the work on a worker thread and polls it
 * every 5 ms while also watching the stop flag. The main thread therefore keeps reacting to a
 * signal even when a call never returns, and leaveNow can then exit without unwinding.
 */
#include "LiveRunning.h"

#include "CliFailure.h"
#include "Console.h"
#include "Interruption.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <thread>

namespace LiveRunning
{
    StatusLine::StatusLine (bool quiet) : enabled (! quiet && Console::canRedraw()) {}

    void StatusLine::draw (const juce::String& text)
    {
        if (! enabled)
            return;

        Console::redrawLine (text);
        drawn = true;
    }

    void StatusLine::clear()
    {
        // Clearing draws an empty line, and only after something was drawn, so a quiet or
        // non-terminal run prints nothing here.
        if (drawn)
            draw ({});
    }

    juce::String withHint (const juce::String& message)
    {
        // Matches fragments of the engine's message text; the first match wins, and an unmatched
        // message comes back unchanged.
        if (message.contains ("name the ports to play into"))
            return message + " with --to PORT (jack_lsp lists them)";

        if (message.contains ("cannot be used (JACK server"))
            return message + "; --buffer and --sample-rate apply to ALSA, or to a server started with them";

        // A message that already mentions the time of day gets no hint; one that starts with
        // "cannot read" gets the reading form of --unpaced.
        if (message.contains ("no clock paces it") && ! message.contains ("time of day"))
            return message + (message.startsWith ("cannot read") ? "; --unpaced reads it anyway" : "; --unpaced plays on it anyway");

        if (message.contains ("there is no such device") || message.contains ("ALSA has no usable default"))
            return message + "; --device alsa:NAME chooses one, --list-devices shows them";

        return message;
    }

    void leaveNow (const juce::String& message, int status)
    {
        Console::printMessage ("lintoro-cli: " + message);
        // Flushed by hand because _Exit flushes no streams and runs no exit handlers, so buffered
        // output would be lost.
        std::fflush (stdout);
        std::_Exit (status);
    }

    bool endsInTime (std::function<void()> work, double limitMs)
    {
        // The flag is shared, so a detached worker that ends later still has a live flag to set.
        auto done = std::make_shared<std::atomic<bool>> (false);
        std::thread worker ([done, work = std::move (work)] { work(); done->store (true); });
        const auto startMs = juce::Time::getMillisecondCounterHiRes();
        std::optional<double> signalledMs;

        for (;;)
        {
            if (done->load())
            {
                worker.join();
                return true;
            }

            const auto nowMs = juce::Time::getMillisecondCounterHiRes();

            if (! signalledMs.has_value() && Interruption::requestedSignal() != 0)
                signalledMs = nowMs;

            // Gives up at the overall limit or 500 ms after a signal was first seen; with a limit
            // of 10000 ms and a signal at 2000 ms, it gives up at about 2500 ms.
            if (nowMs - startMs > limitMs || (signalledMs.has_value() && nowMs - *signalledMs > 500.0))
            {
                // Detached, not joined: joining a worker stuck in a call would block this thread
                // too.
                worker.detach();
                return false;
            }

            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
    }

    int signalStatus()
    {
        // Meaningful only once a signal is pending; with none it returns the base alone.
        return ExitStatus::signalBase + Interruption::requestedSignal();
    }
}
