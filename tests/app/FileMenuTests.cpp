/*
 * Checks that the Show Output Folder command warns when no opener program can be found on PATH,
 * naming the output folder and the missing opener in the message.
 */
#include <gtest/gtest.h>

#include "WindowContent.h"

#include <cstdlib>

TEST (FileMenu, ShowOutputFolderWithoutTheDesktopsOpenerSaysItIsNotInstalled)
{
    // A PATH holding nothing: no opener can be found on it.
    const juce::TemporaryFile emptyFolder;
    ASSERT_TRUE (emptyFolder.getFile().createDirectory());
    // PATH is saved here and put back straight after the command runs, so later tests in the same
    // process can find programs on it again.
    const juce::String savedPath (std::getenv ("PATH"));
    ::setenv ("PATH", emptyFolder.getFile().getFullPathName().toRawUTF8(), 1);

    WindowContent content;
    juce::String warning;
    // The warning callback keeps the title and message as one string, so nothing is shown on
    // screen.
    content.getPanel().showWarning = [&warning] (const juce::String& title, const juce::String& message)
    {
        warning = title + ": " + message;
    };

    content.getCommands().invokeDirectly (WindowContent::showOutputFolder, false);
    ::setenv ("PATH", savedPath.toRawUTF8(), 1);
    emptyFolder.getFile().deleteRecursively();

    EXPECT_TRUE (warning.startsWith ("Cannot show the output folder: \"" + content.getOutputFolder().getFullPathName() + "\""))
        << warning;
    EXPECT_TRUE (warning.contains ("xdg-open, is not installed (it comes with xdg-utils)")) << warning;
}
