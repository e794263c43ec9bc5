#include <juce_gui_basics/juce_gui_basics.h>

#include "BinaryData.h"
#include "WindowContent.h"
#include "NativeDisplay.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>

//==============================================================================
class GeneratorApplication  : public juce::JUCEApplication
{
public:
    GeneratorApplication() = default;

    const juce::String getApplicationName() override       { return LINTORO_APPLICATION_NAME; }
    const juce::String getApplicationVersion() override    { return LINTORO_APPLICATION_VERSION; }
    bool moreThanOneInstanceAllowed() override             { return true; }

    void initialise (const juce::String&) override
    {
        mainWindow = std::make_unique<MainWindow> (getApplicationName());

        // A file manager's "Open With" hands over the files: their report opens beside the panel.
        if (const auto files = filesNamed (getCommandLineParameterArray()); ! files.isEmpty())
            if (auto* content = dynamic_cast<WindowContent*> (mainWindow->getContentComponent()))
                content->openReport (files);
    }

    /** The operands: what is not an option, and everything after "--". */
    static juce::StringArray filesNamed (const juce::StringArray& arguments)
    {
        juce::StringArray files;
        bool optionsEnded = false;

        for (const auto& argument : arguments)
        {
            if (! optionsEnded && argument == "--")
                optionsEnded = true;
            else if (optionsEnded || ! argument.startsWith ("-"))
                files.add (argument);
        }

        return files;
    }

    void shutdown() override
    {
        // Destroying the panel closes a file still being written as a valid WAV.
        mainWindow = nullptr;
    }

    void anotherInstanceStarted (const juce::String&) override {}

    void systemRequestedQuit() override
    {
        quit();
    }

    //==============================================================================
    class MainWindow  : public juce::DocumentWindow
    {
    public:
        explicit MainWindow (juce::String name)
            : DocumentWindow (name, juce::Colour (0xff282828), DocumentWindow::allButtons, false)
        {
            setUsingNativeTitleBar (true);
            setContentOwned (new WindowContent(), true);
            setResizable (false, true);
            centreWithSize (getWidth(), getHeight());

            // Joins the desktop only once its size is final: a window shown at its provisional
            // size can be left there by a busy window manager.
            addToDesktop();

            // The native title bar ignores DocumentWindow's own icon: the window system's
            // property (_NET_WM_ICON) is what task bars and switchers show.
            if (auto* peer = getPeer())
                peer->setIcon (juce::ImageCache::getFromMemory (BinaryData::lintoro64_png, BinaryData::lintoro64_pngSize));

            setVisible (true);
        }

        /** The title doubles as the job's progress display: show each change at once. */
        void setName (const juce::String& newName) override
        {
            DocumentWindow::setName (newName);
            flushNativeDisplay();
        }

        void closeButtonPressed() override
        {
            juce::JUCEApplication::getInstance()->systemRequestedQuit();
        }

        /** A click on a menu title of an inactive window opens the menu, and the window
            manager raises the window as it activates it, which can land after the menu has
            appeared and bury it: the title only highlights. Menus and dialogs go back on top.
        */
        void activeWindowStatusChanged() override
        {
            DocumentWindow::activeWindowStatusChanged();

            if (isActiveWindow())
                raiseModalWindows();
        }

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
    };

private:
    std::unique_ptr<MainWindow> mainWindow;
};

//==============================================================================
namespace
{
    const char* const helpText =
        "Usage: lintoro [--help | --version] [FILE|FOLDER...]\n"
        "Opens the Lintoro window, which writes Linear Timecode (LTC) into a WAV file and plays it live.\n"
        "Files and folders given open in a report of their timecode, as File > Check Recordings does.\n"
        "\n"
        "  -h, --help     print this help and exit\n"
        "  -V, --version  print the version and exit\n"
        "\n"
        "The window's menus:\n"
        "  File      Check Recordings (a report of the timecode in recordings; files and folders\n"
        "            dropped on the window open one too), Show Output Folder, Quit\n"
        "  Options   Broadcast WAV Time Reference, Level, User Bits (hex, a date or today), Channels, Reset\n"
        "  Timecode  Play or Stop the panel's timecode, Play Time of Day,\n"
        "            Read Input (the timecode coming in, live), Audio Devices\n"
        "  Help      About Lintoro\n"
        "\n"
        "From the command line: lintoro-cli --help (files), lintoro-cli play --help (live),\n"
        "lintoro-cli check --help (reading the timecode of recordings).\n";

    /** What --help or --version print, if one of them is among the arguments. */
    std::optional<std::string> informationAskedFor (int argc, char* argv[])
    {
        for (int i = 1; i < argc; ++i)
        {
            const std::string_view argument (argv[i]);

            if (argument == "--help" || argument == "-h")
                return helpText;

            if (argument == "--version" || argument == "-V")
                return std::string ("lintoro ") + LINTORO_APPLICATION_VERSION + "\n";
        }

        return std::nullopt;
    }

    int printToStdout (const std::string& text)
    {
        if (std::fputs (text.c_str(), stdout) < 0 || std::fflush (stdout) != 0)
        {
            std::fprintf (stderr, "%s: cannot write to stdout (%s)\n", LINTORO_APPLICATION_NAME, std::strerror (errno));
            return 1;
        }

        return 0;
    }
}

//==============================================================================
// START_JUCE_APPLICATION spelled out, with steps first: --help and --version need no
// window, and without a display JUCE's window system crashes, so the user gets the
// reason and the usual failure status instead.
int main (int argc, char* argv[])
{
    if (const auto information = informationAskedFor (argc, argv))
        return printToStdout (*information);

    // A file size limit then makes a write fail with "File too large", which the job
    // reports, instead of killing the app with the file half written.
    std::signal (SIGXFSZ, SIG_IGN);

    if (const auto problem = describeMissingDisplay(); problem.isNotEmpty())
    {
        std::fprintf (stderr, "%s: %s\n", LINTORO_APPLICATION_NAME, problem.toRawUTF8());
        return 1;
    }

    juce::JUCEApplicationBase::createInstance = [] () -> juce::JUCEApplicationBase* { return new GeneratorApplication(); };
    return juce::JUCEApplicationBase::main (argc, const_cast<const char**> (argv));
}
