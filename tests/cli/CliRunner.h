#pragma once

#include <juce_core/juce_core.h>

//==============================================================================
/** What one run of the built lintoro-cli gave back. */
struct CliRun
{
    int exitCode = -1;
    juce::String output;    // the streams asked for, as one text
};

/** Runs the built lintoro-cli in the current working folder and waits for it. */
inline CliRun runCli (const juce::StringArray& args, int streams = juce::ChildProcess::wantStdErr)
{
    juce::StringArray command { LINTORO_CLI_PATH };
    command.addArray (args);

    juce::ChildProcess process;

    if (! process.start (command, streams))
        return {};

    CliRun run;
    run.output = process.readAllProcessOutput();
    process.waitForProcessToFinish (60000);
    run.exitCode = (int) process.getExitCode();
    return run;
}

//==============================================================================
/** An empty folder that is the working folder while it lives, where the tool
    puts its default output.
*/
struct WorkingFolder
{
    WorkingFolder()
    {
        folder.createDirectory();
        folder.setAsCurrentWorkingDirectory();
    }

    ~WorkingFolder()
    {
        previous.setAsCurrentWorkingDirectory();
        folder.deleteRecursively();
    }

    juce::File file (const juce::String& name) const   { return folder.getChildFile (name); }

    /** Names and sizes of everything in the folder, to see that a run left it alone. */
    juce::StringArray listing() const
    {
        juce::StringArray entries;

        for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFilesAndDirectories))
            entries.add (entry.getFile().getRelativePathFrom (folder) + " " + juce::String (entry.getFileSize())
                         + " " + juce::String (entry.getModificationTime().toMilliseconds()));

        entries.sort (false);
        return entries;
    }

    const juce::File previous = juce::File::getCurrentWorkingDirectory();
    const juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                  .getChildFile ("lintoro-cli-test-" + juce::Uuid().toString()); // unique: tests run in parallel
};
