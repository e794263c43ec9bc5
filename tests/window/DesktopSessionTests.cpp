#include "DesktopSession.h"
#include "BuildPaths.h"

#include "helpers/TempFolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
    /** Gone, or a zombie only its new parent has yet to reap. */
    bool hasEnded (pid_t pid)
    {
        if (::kill (pid, 0) != 0)
            return errno == ESRCH;

        const auto stat = juce::File ("/proc/" + juce::String (pid) + "/stat").loadFileAsString();
        return stat.fromLastOccurrenceOf (")", false, false).trimStart().startsWithChar ('Z');
    }

    /** A stand-in for a test process: a session with the app running, the ids of all three
        written to `reportFd`, then waiting to be killed. Runs in a forked child; never returns.
    */
    [[noreturn]] void runSessionUntilKilled (const juce::File& home, const juce::File& logs, int reportFd)
    {
        DesktopSession desktop (home, logs);
        SpawnedProgram app;

        if (desktop.start().failed() || desktop.launch (app, { BuildPaths::app() }, "app.log").failed())
            ::_exit (1);

        juce::String ids;

        for (auto pid : desktop.getProgramIds())
            ids << (int) pid << " ";

        ids << (int) app.getPid() << "\n";
        [[maybe_unused]] const auto written = ::write (reportFd, ids.toRawUTF8(), ids.getNumBytesAsUTF8());

        for (;;)
            ::pause();
    }
}

//==============================================================================
TEST (DesktopHarness, NothingItStartedOutlivesAKilledTestProcess)
{
    TempFolder temp;
    ASSERT_TRUE (temp.file ("home/Documents").createDirectory());
    ASSERT_TRUE (temp.file ("logs").createDirectory());

    int report[2];
    ASSERT_EQ (::pipe2 (report, O_CLOEXEC), 0);

    const auto child = ::fork();
    ASSERT_GE (child, 0);

    if (child == 0)
        runSessionUntilKilled (temp.file ("home"), temp.file ("logs"), report[1]);

    ::close (report[1]);

    // One line of ids; the pipe stays open while the stand-in waits.
    juce::String ids;
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + 120000.0;

    while (! ids.endsWithChar ('\n') && juce::Time::getMillisecondCounterHiRes() < deadline)
    {
        pollfd readable { report[0], POLLIN, 0 };
        char c = 0;

        if (::poll (&readable, 1, 1000) < 0 || ((readable.revents & (POLLIN | POLLHUP)) != 0 && ::read (report[0], &c, 1) != 1))
            break;

        if (c != 0)
            ids += juce::String::charToString (c);
    }

    ::close (report[0]);

    // Killed outright, as a timeout or a user's kill -9 does: no chance to clean up.
    ::kill (child, SIGKILL);
    ::waitpid (child, nullptr, 0);

    juce::StringArray pids;
    pids.addTokens (ids.trim(), " ", "");
    ASSERT_EQ (pids.size(), 3) << "the session did not start (see " << temp.file ("logs").getFullPathName() << ")";

    for (const auto& pid : pids)
        EXPECT_TRUE (waitUntil ([&] { return hasEnded ((pid_t) pid.getIntValue()); }, 20.0))
            << "process " << pid << " still runs: " << juce::File ("/proc/" + pid + "/cmdline").loadFileAsString();
}

TEST (DesktopHarness, StartsOnAnotherDisplayWhenItsFirstChoiceIsTaken)
{
    TempFolder temp;
    ASSERT_TRUE (temp.file ("home").createDirectory());
    ASSERT_TRUE (temp.file ("first").createDirectory());
    ASSERT_TRUE (temp.file ("second").createDirectory());

    DesktopSession first (temp.file ("home"), temp.file ("first"));
    ASSERT_TRUE (first.start().wasOk());

    DesktopSession second (temp.file ("home"), temp.file ("second"));
    second.setFirstDisplayToTry (first.getDisplayName().substring (1).getIntValue());
    const auto started = second.start();

    ASSERT_TRUE (started.wasOk()) << started.getErrorMessage();
    EXPECT_NE (second.getDisplayName(), first.getDisplayName());
    EXPECT_TRUE (second.run ({ "wmctrl", "-m" }).succeeded()) << "no window manager answers on " << second.getDisplayName();

    // The refused first try is in the log, so the retry really happened.
    EXPECT_TRUE (temp.file ("second/xvfb.log").loadFileAsString().contains ("already"))
        << temp.file ("second/xvfb.log").loadFileAsString();
}
