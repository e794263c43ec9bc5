#include "Interruption.h"

#include <climits>
#include <csignal>
#include <cstring>
#include <iterator>
#include <unistd.h>

namespace
{
    constexpr int stopSignals[] = { SIGINT, SIGTERM, SIGHUP };

    volatile std::sig_atomic_t pendingSignal = 0;

    // What each stop signal did before: a signal ignored on entry (nohup, a job started
    // with '&' by a script) stays ignored.
    struct sigaction originalActions[std::size (stopSignals)] {};

    // The handler reads the path only while the flag is set, and the flag is cleared
    // before the path changes.
    char temporaryPath[PATH_MAX + 1] {};
    volatile std::sig_atomic_t hasTemporaryPath = 0;

    // Only async-signal-safe calls in here: unlink, signal, raise.
    void onStopSignal (int signalNumber)
    {
        if (pendingSignal == 0)
        {
            pendingSignal = signalNumber;
            return;
        }

        if (hasTemporaryPath != 0)
            ::unlink (temporaryPath);

        std::signal (signalNumber, SIG_DFL);
        std::raise (signalNumber);
    }

    void setAction (int signalNumber, void (*handler) (int))
    {
        struct sigaction action {};
        action.sa_handler = handler;
        sigemptyset (&action.sa_mask);

        // Restarted calls: a signal never turns a write into a failure of its own;
        // the job sees the flag at the next tick.
        action.sa_flags = SA_RESTART;
        ::sigaction (signalNumber, &action, nullptr);
    }
}

namespace Interruption
{
    void install()
    {
        for (size_t i = 0; i < std::size (stopSignals); ++i)
        {
            ::sigaction (stopSignals[i], nullptr, &originalActions[i]);

            if (originalActions[i].sa_handler != SIG_IGN)
                setAction (stopSignals[i], onStopSignal);
        }

        setAction (SIGXFSZ, SIG_IGN);
        setAction (SIGPIPE, SIG_IGN);
    }

    int requestedSignal() noexcept
    {
        return pendingSignal;
    }

    void setTemporaryFile (const char* path) noexcept
    {
        hasTemporaryPath = 0;

        if (path == nullptr || std::strlen (path) > PATH_MAX)
            return;

        std::strcpy (temporaryPath, path);
        hasTemporaryPath = 1;
    }

    void restoreOriginalActions()
    {
        for (size_t i = 0; i < std::size (stopSignals); ++i)
            ::sigaction (stopSignals[i], &originalActions[i], nullptr);
    }

    juce::String nameOf (int signalNumber)
    {
        switch (signalNumber)
        {
            case SIGINT:   return "SIGINT";
            case SIGTERM:  return "SIGTERM";
            case SIGHUP:   return "SIGHUP";
            default:       return "signal " + juce::String (signalNumber);
        }
    }
}
