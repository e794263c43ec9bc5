#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <optional>
#include <string>
#include <vector>
#include <sys/types.h>

/** The variables a child process starts with. */
using Environment = std::map<std::string, std::string>;

/** What one short command printed on its standard output, and how it ended. */
struct CommandResult
{
    int exitCode = -1;
    juce::String output;

    bool succeeded() const noexcept     { return exitCode == 0; }
};

//==============================================================================
/** A program started in the background with an environment of our choosing.
    Stopped when this object goes, so a failing test leaves nothing running.
*/
class SpawnedProgram
{
public:
    SpawnedProgram() = default;
    ~SpawnedProgram()   { stop(); }

    /** Standard input is empty; an output or error fd of -1 means that stream is thrown
        away. `passedFd`, if not -1, reaches the program as its fd 3. The program is killed
        when the thread that started it ends, so a killed test leaves nothing running.
    */
    juce::Result start (const juce::StringArray& arguments, const Environment& environment,
                        int outputFd = -1, int errorFd = -1, int passedFd = -1);

    pid_t getPid() const noexcept       { return pid; }
    bool hasExited();
    bool waitForExit (double timeoutSeconds);

    /** The exit status, or 128 + the signal that ended it; -1 while it runs. */
    int getExitCode() const noexcept    { return exitCode; }

    /** Asks the program to end, and insists if it does not. */
    void stop();

private:
    pid_t pid = -1;
    int exitCode = -1;

    JUCE_DECLARE_NON_COPYABLE (SpawnedProgram)
};

/** Runs a command to its end, or kills it once the time is up. */
CommandResult runCommand (const juce::StringArray& arguments, const Environment& environment, double timeoutSeconds);

/** The test process's own environment, as a starting point for a child's. */
Environment inheritedEnvironment();

//==============================================================================
/** A private X server with a window manager on it, as a person's desktop has one:
    windows get a title bar and a close button, and the window manager decides what
    the user may do with them. Every child started through it gets DISPLAY and HOME
    explicitly, so nothing falls back to another display.
*/
class DesktopSession
{
public:
    DesktopSession (const juce::File& homeFolder, const juce::File& logFolder);

    /** Starts the X server, then the window manager, and waits until both answer. */
    juce::Result start();

    /** Makes the first try at starting the X server ask for this display number, and not
        for any free one: a test of the session can hand it a number that is taken.
    */
    void setFirstDisplayToTry (int number)                  { firstDisplayToTry = number; }

    const juce::String& getDisplayName() const noexcept     { return displayName; }
    Environment environment() const;

    /** Runs a short X client (xdotool, xprop, wmctrl, import) on this desktop. */
    CommandResult run (const juce::StringArray& arguments, double timeoutSeconds = 60.0) const;

    /** Starts a long-running program on this desktop, its output going to a log file;
        `extraEnvironment` adds to the desktop's variables or replaces them.
    */
    juce::Result launch (SpawnedProgram& program, const juce::StringArray& arguments, const juce::String& logName,
                         const Environment& extraEnvironment = {}) const;

    /** The save dialog's program as the desktop's PATH finds it: zenity, behind a script that
        writes each start and what zenity says on stderr into zenity.log beside the other logs.
        JUCE's file chooser discards the dialog's stderr and its exit status, and a dialog that
        ends at once looks to the app like one the user cancelled.
    */
    juce::File saveDialogProgram() const;

    /** A picture of the whole screen, dialogs included. */
    bool captureScreen (const juce::File& pngFile) const;

    /** The X server and the window manager, while they run. */
    std::vector<pid_t> getProgramIds() const;

private:
    juce::Result startXServer();
    juce::Result startXServerOn (std::optional<int> display);
    juce::Result startWindowManager();

    juce::File home, logs;
    juce::String displayName;
    std::optional<int> firstDisplayToTry;
    SpawnedProgram xServer, windowManager;
};

//==============================================================================
/** Polls a condition until it holds or the time is up. Generous limits only: a wait
    fails when something never happens, not when the machine is slow.
*/
template <typename Condition>
bool waitUntil (Condition&& condition, double timeoutSeconds = 60.0)
{
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutSeconds * 1000.0;

    for (;;)
    {
        if (condition())
            return true;

        if (juce::Time::getMillisecondCounterHiRes() > deadline)
            return false;

        juce::Thread::sleep (100);
    }
}
