#include <juce_gui_basics/juce_gui_basics.h>

#include "WindowContent.h"
#include "NativeDisplay.h"

#include <csignal>
#include <cstdio>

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

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
    };

private:
    std::unique_ptr<MainWindow> mainWindow;
};

//==============================================================================
// START_JUCE_APPLICATION spelled out, with one step first: without a display JUCE's window
// system crashes, so the user gets the reason and the usual failure status instead.
int main (int argc, char* argv[])
{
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
