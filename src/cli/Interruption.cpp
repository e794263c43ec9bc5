#include "Interruption.h"

#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace
{
    constexpr int stopSignals[] = { SIGINT, SIGTERM, SIGHUP };

    volatile std::sig_atomic_t pendingSignal = 0;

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

    void setAction (int signalNumber, void (*handler) (int), bool restartCalls = true)
    {
        struct sigaction action {};
        action.sa_handler = handler;
        sigemptyset (&action.sa_mask);

        // Restarted calls: a signal never turns a write into a failure of its own;
        // the job sees the flag at the next tick.
        action.sa_flags = restartCalls ? SA_RESTART : 0;
        ::sigaction (signalNumber, &action, nullptr);
    }

    /** Sets the stop signals' handler again, where install() set it. */
    void setStopActions (bool restartCalls)
    {
        for (const int signalNumber : stopSignals)
        {
            struct sigaction current {};
            ::sigaction (signalNumber, nullptr, &current);

            if (current.sa_handler == onStopSignal)
                setAction (signalNumber, onStopSignal, restartCalls);
        }
    }
}

namespace Interruption
{
    void install()
    {
        // A signal ignored on entry (nohup, a job started with '&' by a script) stays ignored.
        for (const int signalNumber : stopSignals)
        {
            struct sigaction original {};
            ::sigaction (signalNumber, nullptr, &original);

            if (original.sa_handler != SIG_IGN)
                setAction (signalNumber, onStopSignal);
        }

        setAction (SIGXFSZ, SIG_IGN);
        setAction (SIGPIPE, SIG_IGN);
    }

    InterruptibleWrites::InterruptibleWrites()     { setStopActions (false); }
    InterruptibleWrites::~InterruptibleWrites()    { setStopActions (true); }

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

    void holdIfAsked (Phase phase)
    {
        static const char* const names[] = { "writing", "placing", "verifying", "streamed" };
        const auto* asked = std::getenv ("LINTORO_CLI_HOLD_AT");

        if (asked != nullptr && std::strcmp (asked, names[(size_t) phase]) == 0)
            std::raise (SIGSTOP);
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
