#pragma once

#include <juce_core/juce_core.h>

#include <csignal>
#include <functional>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

/** While it lives, files this process writes may not grow past `bytes`, and SIGXFSZ is
    ignored: a write beyond the limit fails with EFBIG ("File too large"), the way writes
    fail on a full disk.
*/
struct ScopedFileSizeLimit
{
    explicit ScopedFileSizeLimit (juce::int64 bytes)
    {
        ::getrlimit (RLIMIT_FSIZE, &previous);
        previousHandler = ::signal (SIGXFSZ, SIG_IGN);
        const rlimit limited { juce::jmin ((rlim_t) bytes, previous.rlim_max), previous.rlim_max };
        ::setrlimit (RLIMIT_FSIZE, &limited);
    }

    ~ScopedFileSizeLimit()
    {
        ::setrlimit (RLIMIT_FSIZE, &previous);
        ::signal (SIGXFSZ, previousHandler);
    }

    rlimit previous {};
    sighandler_t previousHandler = SIG_DFL;

    JUCE_DECLARE_NON_COPYABLE (ScopedFileSizeLimit)
};

/** Runs `work` in a forked child whose files may not grow past `limitBytes`, with
    a ScopedFileSizeLimit, so a process that must not be limited itself can watch the
    failure. Returns the text `work` returned.
*/
inline juce::String runWithFileSizeLimit (juce::int64 limitBytes, const std::function<juce::String()>& work)
{
    int report[2];

    if (::pipe (report) != 0)
        return "no pipe";

    const auto pid = ::fork();

    if (pid < 0)
        return "no fork";

    if (pid == 0)
    {
        ::close (report[0]);
        const ScopedFileSizeLimit limit (limitBytes);
        const auto text = work();
        [[maybe_unused]] auto written = ::write (report[1], text.toRawUTF8(), text.getNumBytesAsUTF8());
        ::_exit (0);
    }

    ::close (report[1]);
    juce::MemoryOutputStream text;
    char chunk[256];

    for (ssize_t got; (got = ::read (report[0], chunk, sizeof (chunk))) > 0;)
        text.write (chunk, (size_t) got);

    ::close (report[0]);
    int status = 0;
    ::waitpid (pid, &status, 0);
    return WIFEXITED (status) && WEXITSTATUS (status) == 0 ? text.toString() : juce::String ("the child crashed");
}
