/*
 * Starts the JUCE application that shows the generator panel in one fixed-size window with the
 * system's title bar. The application owns the window and the window owns the MainComponent panel;
 * the close button and a system request both end in quit(), after which shutdown destroys the
 * window and, with it, the panel.
 */
#include <juce_gui_basics/juce_gui_basics.h>

#include "MainComponent.h"

//==============================================================================
class GeneratorApplication  : public juce::JUCEApplication
{
public:
    GeneratorApplication() = default;

    const juce::String getApplicationName() override       { return LINTORO_APPLICATION_NAME; }
    const juce::String getApplicationVersion() override    { return LINTORO_APPLICATION_VERSION; }
    // Each launch runs as a separate process with its own window, so anotherInstanceStarted below
    // does nothing.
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
            : DocumentWindow (name, juce::Colour (0xff282828), DocumentWindow::allButtons, true)
        {
            setUsingNativeTitleBar (true);
            setContentOwned (new MainComponent(), true);
            setResizable (false, true);
            // The window already took the panel's size, because setContentOwned's second argument
            // resizes it to its content, so centring uses that size.
            centreWithSize (getWidth(), getHeight());
            setVisible (true);
        }

        void closeButtonPressed() override
        {
            // Sends the close button down the same quit path as a system request.
            juce::JUCEApplication::getInstance()->systemRequestedQuit();
        }

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
    };

private:
    std::unique_ptr<MainWindow> mainWindow;
};

//==============================================================================
START_JUCE_APPLICATION (GeneratorApplication)
