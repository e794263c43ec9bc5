/*
 * Runs a program as a forked child with stdout and stderr on pipes or pseudo-terminals, then lets
 * a test read its output, hold it at a known point and collect how it ended. The CliProcess
 * constructor builds the channels and execs the child, and readSome polls the two parent ends for
 * waitForError and finish. finish reaps the child, so the destructor then only closes descriptors.
 * A stopped terminal keeps the child blocked mid-write until resume(), which finish and the
 * destructor call first. WorkingFolder makes a temporary current folder and lists its tree with
 * sizes and modification times.
 */
#include "helpers/CliRunner.h"

#include <cerrno>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace
{
    /** A pipe, or a pseudo-terminal when the child should see a terminal. */
    struct Channel
    {
        // Both stay -1 when creation fails, which the CliProcess constructor checks through
        // parentEnd.
        int parentEnd = -1, childEnd = -1;

        explicit Channel (bool terminal)
        {
            int ends[2];

            // openpty returns the master in ends[0] and pipe returns the read end there, so index
            // 0 is always the end the parent reads; only that end is close-on-exec, so the
            // executed program does not hold it.
            if (terminal ? ::openpty (&ends[0], &ends[1], nullptr, nullptr, nullptr) == 0 : ::pipe (ends) == 0)
            {
                parentEnd = ends[0];
                childEnd = ends[1];
                ::fcntl (parentEnd, F_SETFD, FD_CLOEXEC);
            }
        }
    };

    void resetSignals()
    {
        // NSIG is one past the highest signal number; setting SIGKILL and SIGSTOP fails, which is
        // ignored.
        for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber)
            std::signal (signalNumber, SIG_DFL);

        sigset_t none;
        // A blocked mask survives fork and exec, so it is emptied to give the child the default
        // mask.
        sigemptyset (&none);
        ::sigprocmask (SIG_SETMASK, &none, nullptr);
    }
}

//==============================================================================
CliProcess::CliProcess (const std::vector<std::string>& args, const CliLaunch& launch)
{
    // Pausing needs a terminal on stderr, since flow control only exists on a terminal.
    Channel out (launch.stdoutOnTerminal), err (launch.stderrOnTerminal || launch.pauseAtFirstProgress);

    // pid stays -1, so started() is false and finish returns an empty run.
    if (out.parentEnd < 0 || err.parentEnd < 0)
        return;

    if (launch.pauseAtFirstProgress)
    {
        ::tcflow (err.childEnd, TCOOFF);
        // err.childEnd is closed in the parent after fork, so a duplicate is kept for resume() to
        // restart output with.
        stoppedTerminal = ::dup (err.childEnd);
    }

    // Everything the child needs is made before fork: after it only async-signal-safe calls.
    std::vector<std::string> words { launch.program };
    // argv[0] is the program path, which execve also uses as the file to run.
    words.insert (words.end(), args.begin(), args.end());
    std::vector<char*> argv;

    // words is not resized after this, so these pointers stay valid until execve.
    for (auto& word : words)
        argv.push_back (word.data());

    argv.push_back (nullptr);

    std::vector<std::string> environment;

    for (auto** variable = environ; *variable != nullptr; ++variable)
        environment.emplace_back (*variable);

    if (! launch.holdAt.empty())
        environment.push_back ("LINTORO_CLI_HOLD_AT=" + launch.holdAt);

    std::vector<char*> envp;

    for (auto& variable : environment)
        envp.push_back (variable.data());

    envp.push_back (nullptr);

    // All buffers are built before this point, so the child only calls async-signal-safe functions
    // after fork.
    pid = ::fork();

    if (pid == 0)
    {
        resetSignals();

        if (launch.fileSizeLimit.has_value())
        {
            // Soft and hard limits are equal, so the child cannot raise the limit again.
            const rlimit limit { *launch.fileSizeLimit, *launch.fileSizeLimit };
            ::setrlimit (RLIMIT_FSIZE, &limit);
        }

        // stdin is /dev/null, so the child never waits for input from the test's own terminal.
        const int nothing = ::open ("/dev/null", O_RDONLY);
        const int stdoutTarget = launch.stdoutFile.empty() ? out.childEnd
                                                           : ::open (launch.stdoutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2 (nothing, STDIN_FILENO);
        ::dup2 (stdoutTarget, STDOUT_FILENO);
        ::dup2 (err.childEnd, STDERR_FILENO);

        // Closing after dup2 leaves descriptor 1 closed inside the executed program.
        if (launch.stdoutClosed)
            ::close (STDOUT_FILENO);

        ::execve (argv[0], argv.data(), envp.data());
        ::_exit (127);
    }

    ::close (out.childEnd);
    ::close (err.childEnd);
    outFd = out.parentEnd;
    errFd = err.parentEnd;
    // A failed fork returns -1, which leaves both streams closed, so finish reads nothing.
    outOpen = errOpen = pid > 0;
}

bool CliProcess::waitUntilPaused (int timeoutMs) const
{
    // /proc/PID/syscall starts with the number of the call the process is blocked in,
    // then its arguments: a write to descriptor 2.
    const auto blockedWrite = juce::String (SYS_write) + " 0x2 ";
    // On x86-64, where SYS_write is 1, a child blocked writing to stderr shows the prefix "1 0x2
    // ".
    const auto syscallFile = juce::File ("/proc/" + juce::String (pid) + "/syscall");
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (juce::Time::getMillisecondCounter() < deadline)
    {
        if (syscallFile.loadFileAsString().startsWith (blockedWrite))
            return true;

        siginfo_t ended {};

        // WNOWAIT only peeks at the exit without reaping, so finish can still collect the status;
        // a non-zero si_pid means the child has ended.
        if (::waitid (P_PID, (id_t) pid, &ended, WEXITED | WNOHANG | WNOWAIT) != 0 || ended.si_pid != 0)
            return false;

        juce::Thread::sleep (2);
    }

    return false;
}

bool CliProcess::waitUntilStopped (int timeoutMs) const
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (juce::Time::getMillisecondCounter() < deadline)
    {
        siginfo_t changed {};

        if (::waitid (P_PID, (id_t) pid, &changed, WEXITED | WSTOPPED | WNOHANG | WNOWAIT) != 0)
            return false;

        // The first state change decides: a stop (the SIGSTOP requested by holdAt) gives true, an
        // exit gives false.
        if (changed.si_pid != 0)
            return changed.si_code == CLD_STOPPED;

        juce::Thread::sleep (2);
    }

    return false;
}

void CliProcess::continueStopped() const
{
    sendSignal (SIGCONT);
}

void CliProcess::resume()
{
    // Setting -1 below makes a second call a no-op, so finish and the destructor can both call it.
    if (stoppedTerminal < 0)
        return;

    ::tcflow (stoppedTerminal, TCOON);
    ::close (stoppedTerminal);   // the child's end must close for the parent to see the end of its output
    stoppedTerminal = -1;
}

CliProcess::~CliProcess()
{
    resume();

    // After finish, pid is -1 and nothing is killed; otherwise the child is killed and reaped so
    // it leaves no zombie.
    if (pid > 0)
    {
        ::kill (pid, SIGKILL);
        ::waitpid (pid, nullptr, 0);
    }

    for (int fd : { outFd, errFd })
        if (fd >= 0)
            ::close (fd);
}

bool CliProcess::readSome (int timeoutMs)
{
    // poll ignores entries with a negative descriptor; with both streams closed it just waits
    // timeoutMs and returns 0.
    pollfd fds[2] = { { outOpen ? outFd : -1, POLLIN, 0 }, { errOpen ? errFd : -1, POLLIN, 0 } };

    if (::poll (fds, 2, timeoutMs) <= 0)
        return false;

    char chunk[65536];

    for (int i = 0; i < 2; ++i)
    {
        // POLLHUP also sets revents; the read then gives 0 from a pipe or -1 from a
        // pseudo-terminal, and either one marks the stream closed.
        if (fds[i].revents == 0)
            continue;

        // Each call does at most one read of 64 KiB per ready stream; stdout goes straight into
        // run.out, and stderr is decoded only when needed.
        const auto count = ::read (fds[i].fd, chunk, sizeof (chunk));

        // A pseudo-terminal reports EIO once the child has closed its end.
        if (count <= 0)
            (i == 0 ? outOpen : errOpen) = false;
        else
            (i == 0 ? run.out : errBytes).append (chunk, (size_t) count);
    }

    return true;
}

bool CliProcess::waitForError (const juce::String& text, int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (errOpen && juce::Time::getMillisecondCounter() < deadline)
    {
        // The whole buffer is decoded each time, so text split across two reads still matches.
        if (juce::String::fromUTF8 (errBytes.data(), (int) errBytes.size()).contains (text))
            return true;

        readSome (100);
    }

    // Checked once more because the read that closed stderr may have brought the text.
    return juce::String::fromUTF8 (errBytes.data(), (int) errBytes.size()).contains (text);
}

void CliProcess::sendSignal (int signalNumber) const
{
    if (pid > 0)
        ::kill (pid, signalNumber);
}

bool CliProcess::waitUntilBlockedIn (long number, int timeoutMs) const
{
    const auto calls = juce::File ("/proc/" + juce::String (pid) + "/syscall");
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    // The first field is the call the task sleeps in; "running" while it runs.
    while (juce::Time::getMillisecondCounter() < deadline)
    {
        // A running task shows "running"; an unreadable file gives an empty list.
        const auto fields = juce::StringArray::fromTokens (calls.loadFileAsString(), " ", "");

        if (fields.isEmpty())
            return false;   // the child is gone

        if (fields[0] == juce::String (number))
            return true;

        juce::Thread::sleep (5);
    }

    return false;
}

CliRun CliProcess::finish (int timeoutMs)
{
    // A paused child must be let go first, or its streams never reach their end.
    resume();

    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while ((outOpen || errOpen) && juce::Time::getMillisecondCounter() < deadline)
        readSome (100);

    // pid is -1 when the launch or fork failed or finish already ran; the run is returned as it
    // stands.
    if (pid <= 0)
        return run;

    // A stream still open at the deadline means the child may never end, so it is killed before
    // waitpid, which would otherwise hang.
    if (outOpen || errOpen)
        ::kill (pid, SIGKILL);

    int status = 0;
    ::waitpid (pid, &status, 0);
    pid = -1;

    // A child ended by SIGKILL gives exitCode -1 and killedBy 9; a failed execve exits with 127.
    run.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
    run.killedBy = WIFSIGNALED (status) ? WTERMSIG (status) : 0;
    run.err = juce::String::fromUTF8 (errBytes.data(), (int) errBytes.size());
    return run;
}

CliRun runCli (const std::vector<std::string>& args, const CliLaunch& launch)
{
    CliProcess process (args, launch);
    return process.finish();
}

CliRun runShell (const std::string& commandLine, const std::vector<std::string>& args, const CliLaunch& launch)
{
    // With sh -c, the word after the command line becomes $0 and the rest $1 onwards.
    std::vector<std::string> shellArgs { "-c", commandLine, launch.program };
    shellArgs.insert (shellArgs.end(), args.begin(), args.end());

    // The copy keeps every other launch setting; only the program is replaced.
    auto shell = launch;
    shell.program = "/bin/sh";
    return runCli (shellArgs, shell);
}

//==============================================================================
WorkingFolder::WorkingFolder()
{
    folder.createDirectory();
    // The current folder belongs to the whole process, so every thread sees the change.
    folder.setAsCurrentWorkingDirectory();
}

WorkingFolder::~WorkingFolder()
{
    // The old folder is restored before deletion so the process does not stay in a removed folder.
    previous.setAsCurrentWorkingDirectory();
    folder.deleteRecursively();
}

namespace
{
    /** A name as text: UTF-8 as it is, any other byte above 127 as \xNN. */
    juce::String textOf (const std::string& bytes)
    {
        // Invalid UTF-8 is escaped byte by byte: the bytes 0x61 0xE9 give "a\xE9", and any
        // multibyte sequences in that name are escaped too.
        if (juce::CharPointer_UTF8::isValidString (bytes.data(), (int) bytes.size()))
            return juce::String::fromUTF8 (bytes.data(), (int) bytes.size());

        juce::String text;

        for (auto byte : bytes)
            text << ((unsigned char) byte < 0x80 ? juce::String::charToString ((juce::juce_wchar) byte)
                                                 : juce::String::formatted ("\\x%02X", (unsigned char) byte));

        return text;
    }

    void listInto (juce::StringArray& entries, const std::string& folder, const std::string& prefix)
    {
        auto* directory = ::opendir (folder.c_str());

        if (directory == nullptr)
            return;

        while (const auto* entry = ::readdir (directory))
        {
            const std::string name (entry->d_name);

            if (name == "." || name == "..")
                continue;

            // With lstat a link is listed as a link and not followed; if lstat fails, the zeroed
            // info lists the entry as "file 0 0.0".
            struct stat info {};
            const auto path = folder + "/" + name;
            ::lstat (path.c_str(), &info);

            const auto type = S_ISLNK (info.st_mode) ? "link" : S_ISDIR (info.st_mode) ? "folder" : "file";
            const auto shown = prefix + name;
            // For example, "sub/a.txt file 5 12.345": name, type, size, then seconds and
            // nanoseconds, with the nanoseconds not zero-padded.
            entries.add (textOf (shown) + " " + type + " "
                         + juce::String ((juce::int64) info.st_size) + " "
                         + juce::String ((juce::int64) info.st_mtim.tv_sec) + "." + juce::String ((juce::int64) info.st_mtim.tv_nsec));

            if (S_ISDIR (info.st_mode))
                listInto (entries, path, shown + "/");
        }

        ::closedir (directory);
    }
}

juce::StringArray WorkingFolder::listing() const
{
    juce::StringArray entries;
    listInto (entries, folder.getFullPathName().toStdString(), {});
    // Case-sensitive sorting removes readdir's order, so two listings of the same tree compare
    // equal.
    entries.sort (false);
    return entries;
}

std::string joined (const std::vector<std::string>& args)
{
    std::string line;

    // Words are joined with single spaces and no quoting, so empty arguments and spaces inside
    // arguments cannot be told apart.
    for (const auto& arg : args)
        line += (line.empty() ? "" : " ") + arg;

    return line;
}

std::string builtCliPath()
{
    return LINTORO_CLI_PATH;
}
