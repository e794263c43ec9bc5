#include "DesktopSession.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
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
namespace
{
    /** Makes `fd` the child's descriptor `target`, open across exec. */
    bool placeDescriptor (int fd, int target)
    {
        if (fd == target)
            return ::fcntl (fd, F_SETFD, 0) == 0;

        return ::dup2 (fd, target) == target;
    }

    bool placeNullDevice (int target, int flags)
    {
        const auto fd = ::open ("/dev/null", flags | O_CLOEXEC);
        return fd >= 0 && placeDescriptor (fd, target);
    }

    /** Runs in the forked child: only async-signal-safe calls until exec. */
    [[noreturn]] void becomeProgram (char* const* argv, char* const* envp, pid_t parent, int reportFd,
                                     int outputFd, int errorFd, int passedFd)
    {
        // Out of the way of descriptors 0 to 3, which are about to be replaced.
        reportFd = ::fcntl (reportFd, F_DUPFD_CLOEXEC, 10);

        auto fail = [reportFd]
        {
            const int error = errno;
            [[maybe_unused]] const auto written = ::write (reportFd, &error, sizeof (error));
        };

        // Its own process group, so that stopping it also reaches what it started.
        ::setpgid (0, 0);

        // Ends with the test process, also when that is killed outright: an X server, window
        // manager or app left behind would run on for nobody on a shared machine. (The X server
        // clears its own stale lock file when the next one starts.)
        const auto ready = ::prctl (PR_SET_PDEATHSIG, SIGKILL) == 0
                             && placeNullDevice (0, O_RDONLY)
                             && (outputFd >= 0 ? placeDescriptor (outputFd, 1) : placeNullDevice (1, O_WRONLY))
                             && (errorFd >= 0 ? placeDescriptor (errorFd, 2) : placeNullDevice (2, O_WRONLY))
                             && (passedFd < 0 || placeDescriptor (passedFd, 3));

        if (::getppid() != parent)  // the parent died before PR_SET_PDEATHSIG took hold
            ::_exit (127);

        if (ready)
            ::execvpe (argv[0], argv, envp);

        fail();
        ::_exit (127);
    }
}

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

    // The child reports a failed exec here; a successful one closes the pipe.
    int report[2];

    if (! makePipe (report))
        return juce::Result::fail ("cannot start " + arguments[0] + ": no pipe: " + juce::String (std::strerror (errno)));

    const auto parent = ::getpid();
    pid = ::fork();

    if (pid == 0)
        becomeProgram (argv.data(), envp.data(), parent, report[1], outputFd, errorFd, passedFd);

    const auto forkError = errno;
    ::close (report[1]);

    if (pid < 0)
    {
        ::close (report[0]);
        return juce::Result::fail ("cannot start " + arguments[0] + ": " + juce::String (std::strerror (forkError)));
    }

    int childError = 0;
    ssize_t count;

    do
        count = ::read (report[0], &childError, sizeof (childError));
    while (count < 0 && errno == EINTR);

    ::close (report[0]);
    exitCode = -1;

    if (count == (ssize_t) sizeof (childError))
    {
        waitForExit (10.0);
        pid = -1;
        return juce::Result::fail ("cannot start " + arguments[0] + ": " + juce::String (std::strerror (childError)));
    }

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
    const auto program = saveDialogProgram();
    const auto log = logs.getChildFile ("zenity.log").getFullPathName().quoted ('\'');

    program.getParentDirectory().createDirectory();
    program.replaceWithText ("#!/bin/sh\n"
                             "echo \"$(/bin/date +%T.%N) started: $*\" >> " + log + "\n"
                             "exec /usr/bin/zenity \"$@\" 2>> " + log + "\n",
                             false, false, "\n");
    program.setExecutePermission (true);
}

juce::File DesktopSession::saveDialogProgram() const
{
    return home.getChildFile (".test-bin/zenity");
}

juce::Result DesktopSession::start()
{
    // On a loaded machine a fresh desktop now and then never frames its first window
    // (seen about once in a hundred starts): a new X server and window manager then do.
    juce::StringArray failures;

    for (int attempt = 0; attempt < 3; ++attempt)
    {
        auto result = startXServer();

        if (result.wasOk())
            result = startWindowManager();

        if (result.wasOk())
            return result;

        failures.add (result.getErrorMessage());
        windowManager.stop();
        xServer.stop();
    }

    return juce::Result::fail ("no desktop came up: " + failures.joinIntoString ("; "));
}

juce::Result DesktopSession::startXServer()
{
    // First the server picks a free display itself and tells us which. That can still fail
    // when a number looks free but is held (a lock file of a server this machine cannot see,
    // or a race with another start): then other numbers are tried, picked at random.
    juce::StringArray failures;
    juce::Random random;

    for (int attempt = 0; attempt < 6; ++attempt)
    {
        std::optional<int> display;

        if (attempt == 0)
            display = firstDisplayToTry;
        else if (attempt > 1)
            display = 200 + random.nextInt (9000);

        if (const auto result = startXServerOn (display); result.wasOk())
            return result;
        else
            failures.add (result.getErrorMessage());
    }

    return juce::Result::fail ("no X server could be started: " + failures.joinIntoString ("; ") + " (see xvfb.log)");
}

juce::Result DesktopSession::startXServerOn (std::optional<int> display)
{
    int fds[2];

    if (! makePipe (fds))
        return juce::Result::fail ("no pipe for the X server");

    juce::StringArray arguments { "Xvfb", "-displayfd", "3", "-screen", "0", "1024x768x24", "-nolisten", "tcp" };

    if (display.has_value())
        arguments.insert (1, ":" + juce::String (*display));

    const auto log = openLog (logs.getChildFile ("xvfb.log"));
    const auto started = xServer.start (arguments, inheritedEnvironment(), log, log, fds[1]);
    ::close (fds[1]);

    if (log >= 0)
        ::close (log);

    // The server writes its display number once it accepts connections; it closes the pipe
    // unwritten when it gives up.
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

    const auto wanted = display.has_value() ? ":" + juce::String (*display) : juce::String ("a free display");

    if (! number.trim().containsOnly ("0123456789") || number.trim().isEmpty())
    {
        xServer.stop();
        return juce::Result::fail ("the X server for " + wanted + " did not start (exit code "
                                   + juce::String (xServer.getExitCode()) + ")");
    }

    displayName = ":" + number.trim();
    return juce::Result::ok();
}

juce::Result DesktopSession::startWindowManager()
{
    if (auto result = launch (windowManager, { "openbox", "--sm-disable" }, "openbox.log"); result.failed())
        return result;

    // wmctrl answers once the window manager has claimed the screen...
    if (! waitUntil ([this] { return run ({ "wmctrl", "-m" }, 10.0).succeeded() || windowManager.hasExited(); })
         || windowManager.hasExited())
        return juce::Result::fail ("the window manager did not come up on " + displayName
                                   + (windowManager.hasExited() ? " (it ended with status " + juce::String (windowManager.getExitCode()) + ")"
                                                                : juce::String (" (it still runs)")));

    // ...but it may still be starting up and holding back what windows ask for. A desktop
    // is ready once the manager has framed a window: until then a new window can be stuck
    // at whatever size it had when the manager got to it.
    SpawnedProgram probe;

    if (auto result = launch (probe, { "xmessage", "-title", "desktop-probe", "ready" }, "probe.log"); result.failed())
        return result;

    const auto framed = waitUntil ([this]
    {
        return run ({ "xprop", "-name", "desktop-probe", "_NET_FRAME_EXTENTS" }).output.contains ("=");
    }, 30.0);

    const auto probeGone = probe.hasExited();
    probe.stop();

    if (framed)
        return juce::Result::ok();

    return juce::Result::fail ("the window manager framed no window on " + displayName
                               + (probeGone ? " (the window's program ended with status " + juce::String (probe.getExitCode()) + ")"
                                            : juce::String (" (the window's program still runs)"))
                               + (windowManager.hasExited() ? ", and the window manager ended with status "
                                                                  + juce::String (windowManager.getExitCode())
                                                            : juce::String()));
}

std::vector<pid_t> DesktopSession::getProgramIds() const
{
    return { xServer.getPid(), windowManager.getPid() };
}

Environment DesktopSession::environment() const
{
    auto environment = inheritedEnvironment();
    environment["DISPLAY"] = displayName.toStdString();
    environment["HOME"] = home.getFullPathName().toStdString();
    environment["PATH"] = saveDialogProgram().getParentDirectory().getFullPathName().toStdString()
                        + (environment.count ("PATH") > 0 ? ":" + environment["PATH"] : std::string());
    environment.erase ("XAUTHORITY");   // our server needs no cookie; another display's would not fit
    return environment;
}

CommandResult DesktopSession::run (const juce::StringArray& arguments, double timeoutSeconds) const
{
    return runCommand (arguments, environment(), timeoutSeconds);
}

juce::Result DesktopSession::launch (SpawnedProgram& program, const juce::StringArray& arguments,
                                     const juce::String& logName, const Environment& extraEnvironment) const
{
    auto variables = environment();

    for (const auto& [name, value] : extraEnvironment)
        variables[name] = value;

    const auto log = openLog (logs.getChildFile (logName));
    const auto result = program.start (arguments, variables, log, log);

    if (log >= 0)
        ::close (log);

    return result;
}

bool DesktopSession::captureScreen (const juce::File& pngFile) const
{
    return run ({ "import", "-window", "root", pngFile.getFullPathName() }).succeeded();
}
