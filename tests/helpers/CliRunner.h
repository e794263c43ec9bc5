#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <string>
#include <sys/resource.h>
#include <sys/types.h>
#include <vector>

//==============================================================================
/** What one run of the built lintoro-cli gave back. */
struct CliRun
{
    int exitCode = -1;          // -1 when it did not exit by itself
    int killedBy = 0;           // the signal that ended it, if one did
    std::string out;            // stdout, byte for byte
    juce::String err;           // stderr as text
};

/** The lintoro-cli this build made. Only CliRunner.cpp is compiled with the path, so the
    suites that include this header compile alike in every build folder.
*/
std::string builtCliPath();

/** How the child is set up. Its signal dispositions and mask are reset to the
    defaults, so what it ignores it ignores by itself.
*/
struct CliLaunch
{
    std::string program = builtCliPath();
    std::optional<rlim_t> fileSizeLimit;        // RLIMIT_FSIZE in bytes
    bool stderrOnTerminal = false;              // a pseudo-terminal, so the progress bar is drawn

    // stderr on a terminal whose output is stopped (as Ctrl-S stops it): the first
    // progress bar, drawn after the first tick, blocks the child midway until resume().
    bool pauseAtFirstProgress = false;
    bool stdoutOnTerminal = false;
    std::string stdoutFile;                     // when set, stdout is this file (created, emptied)
    bool stdoutClosed = false;

    // The phase of the run (writing, placing, verifying, streamed) at which the child
    // stops itself with SIGSTOP, so signals can be sent at that exact point; see waitUntilStopped().
    std::string holdAt;
};

//==============================================================================
/** lintoro-cli (or another program) running as a child, with its arguments passed
    exactly as given: empty ones, spaces and quotes included.
*/
class CliProcess
{
public:
    explicit CliProcess (const std::vector<std::string>& args, const CliLaunch& launch = {});
    ~CliProcess();

    bool started() const noexcept   { return pid > 0; }

    /** Reads stderr until it holds `text`; false if the child ended or time ran out first. */
    bool waitForError (const juce::String& text, int timeoutMs = 60000);

    /** What the child has written on stderr so far (as far as waitForError has read). */
    juce::String errorSoFar() const     { return juce::String::fromUTF8 (errBytes.data(), (int) errBytes.size()); }

    /** With pauseAtFirstProgress: waits until the child is blocked writing its first
        progress bar, after its first tick; false if it never gets there.
    */
    bool waitUntilPaused (int timeoutMs = 60000) const;

    /** Lets a paused child go on. */
    void resume();

    /** With holdAt: waits until the child has stopped itself; false if it ended first. */
    bool waitUntilStopped (int timeoutMs = 60000) const;

    /** Lets a stopped child go on (SIGCONT): signals sent meanwhile reach it now. */
    void continueStopped() const;

    void sendSignal (int signalNumber) const;

    /** Waits until the child is blocked in the system call `number` (as /proc shows it);
        false if it ended or time ran out first.
    */
    bool waitUntilBlockedIn (long number, int timeoutMs = 60000) const;

    /** Reads both streams to their end and waits for the child; kills it after the timeout. */
    CliRun finish (int timeoutMs = 120000);

private:
    bool readSome (int timeoutMs);

    pid_t pid = -1;
    int outFd = -1, errFd = -1;
    int stoppedTerminal = -1;     // the child's end of a stopped terminal, kept to start it again
    bool outOpen = false, errOpen = false;
    CliRun run;
    std::string errBytes;

    JUCE_DECLARE_NON_COPYABLE (CliProcess)
};

/** Runs the built lintoro-cli in the current working folder and waits for it. */
CliRun runCli (const std::vector<std::string>& args, const CliLaunch& launch = {});

/** Runs a shell command line, with the path of lintoro-cli as $0 and `args` as "$@". */
CliRun runShell (const std::string& commandLine, const std::vector<std::string>& args = {}, const CliLaunch& launch = {});

//==============================================================================
/** An empty folder that is the working folder while it lives, where the tool
    puts its default output.
*/
struct WorkingFolder
{
    WorkingFolder();
    ~WorkingFolder();

    juce::File file (const juce::String& name) const   { return folder.getChildFile (name); }

    /** The names in the folder (hidden ones too) with sizes and times, to see that a
        run left it alone.
    */
    juce::StringArray listing() const;

    const juce::File previous = juce::File::getCurrentWorkingDirectory();
    const juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                  .getChildFile ("lintoro-cli-test-" + juce::Uuid().toString()); // unique: tests run in parallel
};

/** Arguments as one line, for a test's trace. */
std::string joined (const std::vector<std::string>& args);
