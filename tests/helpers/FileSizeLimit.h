#pragma once

#include <juce_core/juce_core.h>

#include <csignal>
#include <functional>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

/** Runs `work` in a forked child whose files may not grow past `limitBytes`, with
    SIGXFSZ ignored: a write beyond the limit then fails with EFBIG ("File too large"),
    the way writes fail on a full disk. Returns the text `work` returned.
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
        ::signal (SIGXFSZ, SIG_IGN);
        rlimit limit { (rlim_t) limitBytes, (rlim_t) limitBytes };
        ::setrlimit (RLIMIT_FSIZE, &limit);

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
