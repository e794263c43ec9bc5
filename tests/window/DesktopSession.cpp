#include "DesktopSession.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
    /** Both ends close on exec: a child only gets what it is handed explicitly. */
    bool makePipe (int (&fds)[2])
    {
        return ::pipe2 (fds, O_CLOEXEC) == 0;
    }

    std::vector<char*> toPointers (std::vector<std::string>& strings)
    {
        std::vector<char*> pointers;

        for (auto& s : strings)
            pointers.push_back (s.data());

        pointers.push_back (nullptr);
        return pointers;
    }

    double millisecondsLeft (double deadline)
    {
        return deadline - juce::Time::getMillisecondCounterHiRes();
    }

    /** A log file that a child writes into; -1 (output thrown away) if it cannot be made. */
    int openLog (const juce::File& file)
    {
        return ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    }
}

//==============================================================================
Environment inheritedEnvironment()
{
    Environment environment;

    for (auto** entry = environ; *entry != nullptr; ++entry)
    {
        const std::string text (*entry);
        const auto equals = text.find ('=');

        if (equals != std::string::npos)
            environment[text.substr (0, equals)] = text.substr (equals + 1);
    }

    return environment;
}

//==============================================================================
juce::Result SpawnedProgram::start (const juce::StringArray& arguments, const Environment& environment,
                                    int outputFd, int errorFd, int passedFd)
{
    jassert (pid < 0);

    std::vector<std::string> argumentStrings, environmentStrings;

    for (const auto& argument : arguments)
        argumentStrings.push_back (argument.toStdString());

    for (const auto& [name, value] : environment)
        environmentStrings.push_back (name + "=" + value);

    auto argv = toPointers (argumentStrings);
    auto envp = toPointers (environmentStrings);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0);

    auto sendTo = [&actions] (int fd, int target)
    {
        if (fd >= 0)
            posix_spawn_file_actions_adddup2 (&actions, fd, target);
        else
            posix_spawn_file_actions_addopen (&actions, target, "/dev/null", O_WRONLY, 0);
    };

    sendTo (outputFd, 1);
    sendTo (errorFd, 2);

    if (passedFd >= 0)
        posix_spawn_file_actions_adddup2 (&actions, passedFd, 3);

    // Its own process group, so that stopping it also reaches what it started.
    posix_spawnattr_t attributes;
    posix_spawnattr_init (&attributes);
    posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup (&attributes, 0);

    const auto error = ::posix_spawnp (&pid, argv[0], &actions, &attributes, argv.data(), envp.data());

    posix_spawnattr_destroy (&attributes);
    posix_spawn_file_actions_destroy (&actions);

    if (error != 0)
    {
        pid = -1;
        return juce::Result::fail ("cannot start " + arguments[0] + ": " + juce::String (std::strerror (error)));
    }

    exitCode = -1;
    return juce::Result::ok();
}

bool SpawnedProgram::hasExited()
{
    if (pid < 0)
        return true;

    int status = 0;

    if (::waitpid (pid, &status, WNOHANG) != pid)
        return false;

    exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
    pid = -1;
    return true;
}

bool SpawnedProgram::waitForExit (double timeoutSeconds)
{
    return waitUntil ([this] { return hasExited(); }, timeoutSeconds);
}

void SpawnedProgram::stop()
{
    if (hasExited())
        return;

    ::kill (-pid, SIGTERM);

    if (! waitForExit (10.0))
    {
        ::kill (-pid, SIGKILL);
        waitForExit (10.0);
    }
}

//==============================================================================
CommandResult runCommand (const juce::StringArray& arguments, const Environment& environment, double timeoutSeconds)
{
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutSeconds * 1000.0;
    int fds[2];

    if (! makePipe (fds))
        return { -1, "no pipe" };

    SpawnedProgram program;
    // Only standard output: an X error a client reports on stderr must not pass for its answer.
    const auto started = program.start (arguments, environment, fds[1], -1);
    ::close (fds[1]);

    if (started.failed())
    {
        ::close (fds[0]);
        return { -1, started.getErrorMessage() };
    }

    std::string output;
    char buffer[4096];

    while (millisecondsLeft (deadline) > 0)
    {
        pollfd readable { fds[0], POLLIN, 0 };
        const auto ready = ::poll (&readable, 1, (int) millisecondsLeft (deadline));

        if (ready < 0 && errno == EINTR)
            continue;

        if (ready <= 0)
            break;

        const auto count = ::read (fds[0], buffer, sizeof (buffer));

        if (count <= 0)
            break;

        output.append (buffer, (size_t) count);
    }

    ::close (fds[0]);

    if (! program.waitForExit (juce::jmax (0.0, millisecondsLeft (deadline) / 1000.0)))
        program.stop();

    return { program.getExitCode(), juce::String::fromUTF8 (output.data(), (int) output.size()) };
}

//==============================================================================
DesktopSession::DesktopSession (const juce::File& homeFolder, const juce::File& logFolder)
    : home (homeFolder), logs (logFolder)
{
}

juce::Result DesktopSession::start()
{
    if (auto result = startXServer(); result.failed())
        return result;

    return startWindowManager();
}

juce::Result DesktopSession::startXServer()
{
    // The server picks a free display itself and tells us which: no clash with
    // another test run or developer on this machine.
    int fds[2];

    if (! makePipe (fds))
        return juce::Result::fail ("no pipe for the X server");

    const auto log = openLog (logs.getChildFile ("xvfb.log"));
    const auto started = xServer.start ({ "Xvfb", "-displayfd", "3", "-screen", "0", "1024x768x24", "-nolisten", "tcp" },
                                        inheritedEnvironment(), log, log, fds[1]);
    ::close (fds[1]);

    if (log >= 0)
        ::close (log);

    juce::String number;
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + 60000.0;

    while (started.wasOk() && ! number.endsWithChar ('\n') && millisecondsLeft (deadline) > 0)
    {
        pollfd readable { fds[0], POLLIN, 0 };
        char c = 0;

        if (::poll (&readable, 1, (int) millisecondsLeft (deadline)) <= 0 || ::read (fds[0], &c, 1) != 1)
            break;

        number << juce::String::charToString (c);
    }

    ::close (fds[0]);

    if (started.failed())
        return started;

    if (! number.trim().containsOnly ("0123456789") || number.trim().isEmpty())
        return juce::Result::fail ("the X server did not say which display it serves (see xvfb.log)");

    displayName = ":" + number.trim();
    return juce::Result::ok();
}

juce::Result DesktopSession::startWindowManager()
{
    if (auto result = launch (windowManager, { "openbox", "--sm-disable" }, "openbox.log"); result.failed())
        return result;

    // wmctrl answers once the window manager has claimed the screen...
    if (! waitUntil ([this] { return run ({ "wmctrl", "-m" }, 10.0).succeeded(); }))
        return juce::Result::fail ("the window manager did not come up on " + displayName);

    // ...but it may still be starting up and holding back what windows ask for. A desktop
    // is ready once the manager has framed a window: until then a new window can be stuck
    // at whatever size it had when the manager got to it.
    SpawnedProgram probe;

    if (auto result = launch (probe, { "xmessage", "-title", "desktop-probe", "ready" }, "probe.log"); result.failed())
        return result;

    const auto framed = waitUntil ([this]
    {
        return run ({ "xprop", "-name", "desktop-probe", "_NET_FRAME_EXTENTS" }).output.contains ("=");
    });

    probe.stop();
    return framed ? juce::Result::ok()
                  : juce::Result::fail ("the window manager framed no window on " + displayName);
}

Environment DesktopSession::environment() const
{
    auto environment = inheritedEnvironment();
    environment["DISPLAY"] = displayName.toStdString();
    environment["HOME"] = home.getFullPathName().toStdString();
    environment.erase ("XAUTHORITY");   // our server needs no cookie; another display's would not fit
    return environment;
}

CommandResult DesktopSession::run (const juce::StringArray& arguments, double timeoutSeconds) const
{
    return runCommand (arguments, environment(), timeoutSeconds);
}

juce::Result DesktopSession::launch (SpawnedProgram& program, const juce::StringArray& arguments,
                                     const juce::String& logName) const
{
    const auto log = openLog (logs.getChildFile (logName));
    const auto result = program.start (arguments, environment(), log, log);

    if (log >= 0)
        ::close (log);

    return result;
}

bool DesktopSession::captureScreen (const juce::File& pngFile) const
{
    return run ({ "import", "-window", "root", pngFile.getFullPathName() }).succeeded();
}
