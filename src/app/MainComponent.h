#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "IosLookAndFeel.h"
#include "render/LtcEngine.h"
#include "OrvoTextButton.h"
#include "PostOptions.h"

#include <functional>
#include <optional>

//==============================================================================
/**
    The generator panel: every control, the settings, and the engine that writes
    the job. All of it runs on the message thread; the timer writes one chunk of
    labels per tick so the window stays responsive.
*/
class MainComponent  : public juce::Component,
                       public juce::Button::Listener,
                       public juce::Label::Listener,
                       public juce::Timer
{
public:
    //==============================================================================
    MainComponent();
    ~MainComponent() override;

    //==============================================================================
    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;
    void buttonClicked (juce::Button*) override;
    void labelTextChanged (juce::Label*) override;

    /** Proposes a file, lets the user choose one and starts writing it. */
    void generateWav (int fps, int sampleRate, int startFrame, int durationFrames);

    //==============================================================================
    /** Asks the user where to save; returns nothing when the dialog is cancelled.
        The native dialog by default; tests put a file of their own here.
    */
    std::function<std::optional<juce::File> (const juce::File& proposedFile)> chooseOutputFile;

    /** Asks whether an existing file may be replaced; true if it may.
        A message box by default; tests put an answer of their own here.
    */
    std::function<bool (const juce::File& existingFile)> confirmReplace;

    /** Shows a warning with one OK button and returns at once. */
    std::function<void (const juce::String& title, const juce::String& message)> showWarning;

    /** The folder the save dialog starts in: the documents folder + "/Orvo/Lintoro". */
    static juce::File getDefaultOutputFolder();

    FrameRate getFrameRate() const noexcept   { return frameRateOf (fps, dropFrame, nonDrop2997, pullDown23976); }

    /** The panel's rate members as one frame rate: every flag but drop means pull-down. */
    static FrameRate frameRateOf (int fps, bool dropFrame, bool nonDrop2997, bool pullDown23976) noexcept
    {
        return { fps, dropFrame || nonDrop2997 || pullDown23976, dropFrame };
    }
    LtcEngine& getEngine() noexcept                 { return engine; }

    /** The options the panel has no control for; the next job takes them. */
    void setPostOptions (const PostOptions& options)    { postOptions = options; }
    const PostOptions& getPostOptions() const noexcept  { return postOptions; }

    int getBitDepth() const noexcept                { return bitDepth; }

    /** The file the last job was started on; none before the first. */
    juce::File getLastOutputFile() const            { return outputFile; }

    bool isGenerating() const noexcept              { return engine.isGenerating(); }

    static constexpr const char* warningTitle = "Cannot generate LTC WAV";
    static constexpr const char* replaceTitle = "File already exists";

private:
    //==============================================================================
    void setUpChoiceButton (juce::TextButton&, const juce::String& text, int connectedEdges, juce::Colour onColour);
    void setUpTimeField (juce::Label&);
    void setUpHeading (juce::Label&, const juce::String& text);
    void setUpCustomRateField();
    void setUpGenerateButton();
    void createDefaultOutputFolder();
    std::optional<juce::File> askForOutputFile (const juce::File& proposedFile);

    void selectFrameRate (juce::Button*);
    void selectBitDepth (juce::Button*);
    void selectSampleRate (juce::Button*);
    void setCustomRateMode (bool shouldBeOn);
    void pressGenerateButton();
    void setWindowTitle (const juce::String&);
    void finishJob (const juce::String& title);

    int largestFrameNumberOfSelectedRate() const;
    void clampFramesField (juce::Label&);
    void checkCustomRate();
    static void acceptEntry (juce::Label& changed, juce::Label& field, int& member);
    static void normalise (int& hours, int& minutes, int& seconds, int& totalSeconds,
                           juce::Label& hoursField, juce::Label& minutesField, juce::Label& secondsField);

    //==============================================================================
    IosLookAndFeel iosLookAndFeel;
    LtcEngine engine;

    int fps = 24;
    int sampleRate = 44100;
    int bitDepth = 8;
    bool dropFrame = false;
    bool nonDrop2997 = false;
    bool pullDown23976 = false;
    juce::File outputFile;
    PostOptions postOptions;

    int startTotalSeconds = 0;
    int durationTotalSeconds = 600;

    juce::Label startHoursLabel, startMinutesLabel, startSecondsLabel, startFramesLabel;
    int startHours = 0, startMinutes = 0, startSeconds = 0;

    juce::Label durationHoursLabel, durationMinutesLabel, durationSecondsLabel, durationFramesLabel;
    int durationHours = 0, durationMinutes = 10, durationSeconds = 0;

    juce::Label startHeadingLabel, durationHeadingLabel;
    juce::Label customRateLabel;

    std::unique_ptr<OrvoTextButton> generateButton;

    juce::TextButton fps24Button, fps25Button, fps30Button, fps2997DfButton, fps2997NdButton, fps23976Button;
    juce::TextButton bits8Button, bits16Button, bits24Button;
    juce::TextButton customRateButton, rate44100Button, rate48000Button, rate96000Button;

    bool customRateMode = false;

    friend struct MainComponentTestAccess;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};
