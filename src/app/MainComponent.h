#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "IosLookAndFeel.h"
#include "render/LtcEngine.h"
#include "OrvoTextButton.h"
#include "PostOptions.h"

#include <array>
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

    /** Proposes a file named after the job, lets the user choose one and starts writing it.
        The job is taken by value: the file dialog runs a message loop of its own, and clicks
        it handles change the panel's settings, not the job already asked for.
    */
    void generateWav (JobSettings job);

    /** What the controls show: the settings the next job takes. The start and the
        duration in it are those of the last press of the generate button.
    */
    const JobSettings& getSettings() const noexcept     { return settings; }

    /** The settings with the start, duration and sample rate the controls show now, as a
        press of the generate button would take them.
    */
    JobSettings getShownSettings() const;

    /** Takes the text of a field still being typed in, as leaving the field would. */
    void commitTypedText();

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

    LtcEngine& getEngine() noexcept                 { return engine; }

    /** The options the panel has no control for; the next job takes them. */
    void setPostOptions (const PostOptions& options)    { options.applyTo (settings); }
    PostOptions getPostOptions() const                  { return PostOptions::of (settings); }

    /** The file the last job was started on; none before the first. */
    juce::File getLastOutputFile() const            { return outputFile; }

    bool isGenerating() const noexcept              { return engine.isGenerating(); }

    static constexpr const char* warningTitle = "Cannot generate LTC WAV";
    static constexpr const char* replaceTitle = "File already exists";

    /** The message box confirmReplace shows by default, centred on `over` in its look;
        true if the user chose Replace.
    */
    static bool askToReplace (const juce::File& existingFile, juce::Component* over);

private:
    //==============================================================================
    void setUpChoiceButton (juce::TextButton&, const juce::String& text, int connectedEdges, juce::Colour onColour);
    void setUpTimeField (juce::Label&);
    void setUpHeading (juce::Label&, const juce::String& text);
    void setUpCustomRateField();
    void setUpGenerateButton();
    void createDefaultOutputFolder();
    std::optional<juce::File> askForOutputFile (const juce::File& proposedFile);

    void selectFrameRate (size_t index);
    void selectBitDepth (size_t index);
    void selectPresetSampleRate (size_t index);
    void selectCustomSampleRate();
    void setCustomRateMode (bool shouldBeOn);
    void pressGenerateButton();
    void setWindowTitle (const juce::String&);
    void finishJob (const juce::String& title);

    void clampFramesField (juce::Label&);
    void checkCustomRate();
    static void acceptEntry (juce::Label& changed, juce::Label& field, int& member);
    static void normalise (int& hours, int& minutes, int& seconds, int& totalSeconds,
                           juce::Label& hoursField, juce::Label& minutesField, juce::Label& secondsField);

    //==============================================================================
    IosLookAndFeel iosLookAndFeel;
    LtcEngine engine;

    JobSettings settings;
    juce::File outputFile;

    int startTotalSeconds = 0;
    int durationTotalSeconds = 600;

    juce::Label startHoursLabel, startMinutesLabel, startSecondsLabel, startFramesLabel;
    int startHours = 0, startMinutes = 0, startSeconds = 0;

    juce::Label durationHoursLabel, durationMinutesLabel, durationSecondsLabel, durationFramesLabel;
    int durationHours = 0, durationMinutes = 10, durationSeconds = 0;

    juce::Label startHeadingLabel, durationHeadingLabel;
    juce::Label customRateLabel;

    std::unique_ptr<OrvoTextButton> generateButton;

    // One button per entry of the table it chooses from, in the table's order.
    std::array<juce::TextButton, std::tuple_size_v<decltype (FrameRate::all())>> frameRateButtons;
    std::array<juce::TextButton, JobSettings::bitDepths.size()> bitDepthButtons;
    juce::TextButton customRateButton;
    std::array<juce::TextButton, JobSettings::presetSampleRates.size()> presetRateButtons;

    bool customRateMode = false;

    friend struct MainComponentTestAccess;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};
