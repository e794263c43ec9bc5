#include "MainComponent.h"

#include "BinaryData.h"
#include "NumberParsing.h"

#include <sys/stat.h>

namespace
{
    const juce::Colour buttonOffColour { 0xff464646 };
    const juce::Colour darkTextColour { 0xff282828 };
    const juce::Colour settingsAreaColour { 0xff272727 };
    constexpr float fieldFontHeight = 15.0f;

    const juce::String generateText { "Generate WAV" };
    const juce::String cancelText { "Cancel" };

    std::optional<juce::File> browseWithNativeDialog (juce::Component* parent, const juce::File& proposedFile)
    {
        juce::FileChooser chooser ("Generate your WAV", proposedFile, "*.wav", true, false, parent);

        if (! chooser.browseForFileToSave (true))
            return std::nullopt;

        return chooser.getResult();
    }

    bool askToReplace (juce::Component* parent, const juce::File& existingFile)
    {
        return juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::QuestionIcon,
                                                   MainComponent::replaceTitle,
                                                   "\"" + existingFile.getFileName() + "\" already exists in \""
                                                       + existingFile.getParentDirectory().getFullPathName()
                                                       + "\".\nDo you want to replace it?",
                                                   "Replace", "Cancel", parent, nullptr);
    }

    /** True when the name ends in an extension such as ".wav" or ".aiff": a dot, a letter,
        then up to four letters or digits. The dot in "29.97df-..." or "take-23.976" belongs
        to a frame rate, so those names have none.
    */
    bool hasFileExtension (const juce::File& file)
    {
        const auto extension = file.getFileExtension().substring (1);

        return extension.length() >= 1 && extension.length() <= 5
            && juce::CharacterFunctions::isLetter (extension[0])
            && extension.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
    }

    void setToggle (juce::Button& button, bool shouldBeOn)
    {
        button.setToggleState (shouldBeOn, juce::dontSendNotification);
    }

    const juce::String wavExtension { ".wav" };
}

//==============================================================================
MainComponent::MainComponent()
{
    juce::LookAndFeel::setDefaultLookAndFeel (&iosLookAndFeel);

    using CE = juce::Button::ConnectedEdgeFlags;
    const auto green = juce::Colours::lightgreen;

    setUpChoiceButton (fps23976Button, "23.976", CE::ConnectedOnRight | CE::ConnectedOnBottom, green);
    setUpChoiceButton (fps24Button, "24 FPS", CE::ConnectedOnLeft | CE::ConnectedOnRight, green);
    setUpChoiceButton (fps25Button, "25 FPS", CE::ConnectedOnLeft | CE::ConnectedOnBottom, green);
    setUpChoiceButton (fps30Button, "30 FPS", CE::ConnectedOnRight | CE::ConnectedOnTop, green);
    setUpChoiceButton (fps2997DfButton, "29.97 DF", CE::ConnectedOnLeft | CE::ConnectedOnRight, green);
    setUpChoiceButton (fps2997NdButton, "29.97 ND", CE::ConnectedOnLeft | CE::ConnectedOnTop, green);
    setUpChoiceButton (bits8Button, "8-bit", CE::ConnectedOnRight, green);
    setUpChoiceButton (bits16Button, "16-bit", CE::ConnectedOnLeft | CE::ConnectedOnRight, green);
    setUpChoiceButton (bits24Button, "24-bit", CE::ConnectedOnLeft, green);
    setUpChoiceButton (customRateButton, "Custom", CE::ConnectedOnRight, juce::Colours::lightblue);
    setUpChoiceButton (rate44100Button, "44100Hz", CE::ConnectedOnLeft | CE::ConnectedOnRight, green);
    setUpChoiceButton (rate48000Button, "48000Hz", CE::ConnectedOnLeft | CE::ConnectedOnRight, green);
    setUpChoiceButton (rate96000Button, "96000Hz", CE::ConnectedOnLeft, green);

    createDefaultOutputFolder();
    startTimer (100);

    setUpHeading (startHeadingLabel, "Start Time  (HH:MM:SS.FF)");
    setUpHeading (durationHeadingLabel, "Duration    (HH:MM:SS.FF)");

    for (auto* field : { &startHoursLabel, &startMinutesLabel, &startSecondsLabel, &startFramesLabel,
                         &durationHoursLabel, &durationMinutesLabel, &durationSecondsLabel, &durationFramesLabel })
        setUpTimeField (*field);

    startFramesLabel.onEditorHide = [this] { clampFramesField (startFramesLabel); };
    durationFramesLabel.onEditorHide = [this] { clampFramesField (durationFramesLabel); };

    setUpCustomRateField();

    durationHours = 0;
    durationMinutes = 10;
    durationSeconds = 0;
    durationTotalSeconds = 600;
    durationHoursLabel.setText ("00", juce::dontSendNotification);
    durationMinutesLabel.setText ("10", juce::dontSendNotification);
    durationSecondsLabel.setText ("00", juce::dontSendNotification);
    durationFramesLabel.setText ("00", juce::dontSendNotification);

    setUpGenerateButton();

    setToggle (fps24Button, true);
    setToggle (rate44100Button, true);
    setToggle (bits8Button, true);

    chooseOutputFile = [this] (const juce::File& proposed) { return browseWithNativeDialog (this, proposed); };
    confirmReplace = [this] (const juce::File& existing) { return askToReplace (this, existing); };
    showWarning = [this] (const juce::String& title, const juce::String& message)
    {
        juce::NativeMessageBox::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, title, message, this, nullptr);
    };

    setSize (300, 370);
}

MainComponent::~MainComponent()
{
    // Nothing may keep drawing with the look and feel once it is gone.
    if (&juce::LookAndFeel::getDefaultLookAndFeel() == &iosLookAndFeel)
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);

    for (auto* child : getChildren())
        child->setLookAndFeel (nullptr);
}

//==============================================================================
void MainComponent::setUpChoiceButton (juce::TextButton& button, const juce::String& text,
                                       int connectedEdges, juce::Colour onColour)
{
    button.setButtonText (text);
    button.setConnectedEdges (connectedEdges);
    button.setLookAndFeel (&iosLookAndFeel);
    button.setColour (juce::TextButton::buttonColourId, buttonOffColour);
    button.setColour (juce::TextButton::buttonOnColourId, onColour);
    button.setColour (juce::TextButton::textColourOnId, darkTextColour);
    button.setClickingTogglesState (true);
    addAndMakeVisible (button);
    button.addListener (this);
}

void MainComponent::setUpHeading (juce::Label& heading, const juce::String& text)
{
    addAndMakeVisible (heading);
    heading.setFont (juce::Font (fieldFontHeight));
    heading.setJustificationType (juce::Justification::topLeft);
    heading.setText (text, juce::dontSendNotification);
    heading.addListener (this);
}

void MainComponent::setUpTimeField (juce::Label& field)
{
    addAndMakeVisible (field);
    field.setFont (juce::Font (fieldFontHeight));
    field.setEditable (true, false, false);
    field.setLookAndFeel (&iosLookAndFeel);
    field.setText ("00", juce::dontSendNotification);
    field.addListener (this);

    field.onEditorShow = [&field]
    {
        if (auto* editor = field.getCurrentTextEditor())
            editor->setInputRestrictions (2, "0123456789");
    };
}

void MainComponent::setUpCustomRateField()
{
    addAndMakeVisible (customRateLabel);
    customRateLabel.setFont (juce::Font (fieldFontHeight));
    customRateLabel.setJustificationType (juce::Justification::centred);
    customRateLabel.setEditable (true, false, false);
    customRateLabel.setColour (juce::Label::textColourId, darkTextColour);
    customRateLabel.setColour (juce::TextEditor::textColourId, darkTextColour);
    customRateLabel.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0x00000000));
    customRateLabel.setText ("44100", juce::dontSendNotification);
    customRateLabel.addListener (this);

    customRateLabel.onEditorShow = [this]
    {
        if (auto* editor = customRateLabel.getCurrentTextEditor())
            editor->setJustification (juce::Justification::centredTop);
    };

    customRateLabel.setVisible (false);
}

void MainComponent::setUpGenerateButton()
{
    generateButton = std::make_unique<OrvoTextButton>();
    generateButton->setColour (juce::TextButton::buttonOnColourId, juce::Colours::lightgreen);
    generateButton->setColour (juce::TextButton::buttonColourId, juce::Colours::lightgreen);
    generateButton->setColour (juce::TextButton::textColourOffId, darkTextColour);
    generateButton->setButtonText (generateText);
    addAndMakeVisible (*generateButton);
    generateButton->addListener (this);
}

juce::File MainComponent::getDefaultOutputFolder()
{
    return juce::File (juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).getFullPathName()
                       + "/Orvo/Lintoro");
}

void MainComponent::createDefaultOutputFolder()
{
    // JUCE's documents folder follows XDG_DOCUMENTS_DIR in ~/.config/user-dirs.dirs. A fresh
    // account may have none yet: it gets ordinary permissions, as mkdir(1) gives.
    // Orvo and Lintoro are private to the user; an existing folder keeps its mode, and a
    // failure is not fatal: the save dialog still opens and lets the user pick another folder.
    const auto documents = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).getFullPathName();
    ::mkdir (documents.toRawUTF8(), 0777);
    ::mkdir ((documents + "/Orvo").toRawUTF8(), 0700);
    ::mkdir ((documents + "/Orvo/Lintoro").toRawUTF8(), 0700);
}

//==============================================================================
void MainComponent::paint (juce::Graphics& g)
{
    const auto radius = (float) iosLookAndFeel.cornerRadius;

    g.setColour (settingsAreaColour);
    juce::Path settingsArea;
    settingsArea.addRoundedRectangle (12.0f, 40.0f, (float) getWidth() - 24.0f, 225.0f, radius, radius,
                                      true, true, true, true);
    g.fillPath (settingsArea);

    if (customRateMode)
    {
        g.setColour (juce::Colours::lightblue);
        juce::Path strip;
        strip.addRoundedRectangle (30.0f, 200.0f, 240.0f, 24.0f, radius, radius, false, false, true, true);
        g.fillPath (strip);
    }

    const auto badge = juce::ImageCache::getFromMemory (BinaryData::badge_png, BinaryData::badge_pngSize);
    g.drawImageAt (badge, getWidth() - 70, getHeight() - 70);

    g.setColour (juce::Colours::white);
    g.setFont (juce::Font (fieldFontHeight));

    auto drawSeparator = [&g] (const char* text, const juce::Label& before, const juce::Label& rowStart)
    {
        g.drawText (text, juce::Rectangle<float> ((float) before.getX() + 23.0f, (float) rowStart.getY(), 100.0f, 18.0f),
                    juce::Justification::centredLeft, true);
    };

    drawSeparator (":", startHoursLabel, startHoursLabel);
    drawSeparator (":", startMinutesLabel, startHoursLabel);
    drawSeparator (".", startSecondsLabel, startHoursLabel);
    drawSeparator (":", durationHoursLabel, durationHoursLabel);
    drawSeparator (":", durationMinutesLabel, durationHoursLabel);
    drawSeparator (".", durationSecondsLabel, durationHoursLabel);
}

void MainComponent::resized()
{
    const auto centreX = [this] (int offset) { return (int) ((float) getWidth() / 2.0f + (float) offset); };

    fps23976Button.setBounds (centreX (-120), 45, 79, 30);
    fps24Button.setBounds (centreX (-40), 45, 79, 30);
    fps25Button.setBounds (centreX (40), 45, 80, 30);
    fps30Button.setBounds (centreX (-120), 76, 79, 30);
    fps2997DfButton.setBounds (centreX (-40), 76, 79, 30);
    fps2997NdButton.setBounds (centreX (40), 76, 80, 30);

    bits8Button.setBounds (centreX (-120), 120, 80, 35);
    bits16Button.setBounds (centreX (-39), 120, 79, 35);
    bits24Button.setBounds (centreX (41), 120, 79, 35);

    customRateButton.setBounds (centreX (-120), 165, 60, 35);
    rate44100Button.setBounds (centreX (-59), 165, 59, 35);
    rate48000Button.setBounds (centreX (1), 165, 59, 35);
    rate96000Button.setBounds (centreX (61), 165, 59, 35);
    customRateLabel.setBounds (centreX (-60), 200, 120, 24);

    startHeadingLabel.setBounds (10, 241, 170, 20);
    startHoursLabel.setBounds (188, 240, 25, 18);
    startMinutesLabel.setBounds (213, 240, 25, 18);
    startSecondsLabel.setBounds (238, 240, 25, 18);
    startFramesLabel.setBounds (263, 240, 25, 18);

    durationHeadingLabel.setBounds (10, 271, 170, 20);
    durationHoursLabel.setBounds (188, 270, 25, 18);
    durationMinutesLabel.setBounds (213, 270, 25, 18);
    durationSecondsLabel.setBounds (238, 270, 25, 18);
    durationFramesLabel.setBounds (263, 270, 25, 18);

    generateButton->setBounds (100, 313, 100, 25);
}

//==============================================================================
void MainComponent::buttonClicked (juce::Button* button)
{
    if (button == generateButton.get())
        pressGenerateButton();
    else if (button == &bits8Button || button == &bits16Button || button == &bits24Button)
        selectBitDepth (button);
    else if (button == &customRateButton || button == &rate44100Button
             || button == &rate48000Button || button == &rate96000Button)
        selectSampleRate (button);
    else
        selectFrameRate (button);
}

void MainComponent::selectFrameRate (juce::Button* button)
{
    const std::pair<juce::TextButton*, FrameRate> rates[] = {
        { &fps23976Button, FrameRate::fps23976() },
        { &fps24Button, FrameRate::fps24() },
        { &fps25Button, FrameRate::fps25() },
        { &fps30Button, FrameRate::fps30() },
        { &fps2997DfButton, FrameRate::fps2997Df() },
        { &fps2997NdButton, FrameRate::fps2997Nd() },
    };

    for (const auto& [rateButton, choice] : rates)
    {
        if (rateButton == button)
        {
            fps = choice.baseRate;
            dropFrame = choice.isDropFrame();
            nonDrop2997 = choice.isNonDrop2997();
            pullDown23976 = choice.isPullDown23976();
        }

        setToggle (*rateButton, rateButton == button);
    }
}

void MainComponent::selectBitDepth (juce::Button* button)
{
    const std::pair<juce::TextButton*, int> depths[] = { { &bits8Button, 8 }, { &bits16Button, 16 }, { &bits24Button, 24 } };

    for (const auto& [depthButton, depth] : depths)
    {
        if (depthButton == button)
            bitDepth = depth;

        setToggle (*depthButton, depthButton == button);
    }
}

void MainComponent::selectSampleRate (juce::Button* button)
{
    const std::pair<juce::TextButton*, int> fixedRates[] = {
        { &rate44100Button, 44100 }, { &rate48000Button, 48000 }, { &rate96000Button, 96000 }
    };

    if (button == &customRateButton)
    {
        setCustomRateMode (true);
        sampleRate = 44100; // until the generate button reads the field
    }
    else
    {
        if (customRateMode)
            setCustomRateMode (false);

        for (const auto& [rateButton, rate] : fixedRates)
            if (rateButton == button)
                sampleRate = rate;
    }

    setToggle (customRateButton, button == &customRateButton);

    for (const auto& fixedRate : fixedRates)
        setToggle (*fixedRate.first, fixedRate.first == button);
}

void MainComponent::setCustomRateMode (bool shouldBeOn)
{
    using CE = juce::Button::ConnectedEdgeFlags;

    // The bar and the light-blue strip under it read as one shape while the field shows.
    customRateMode = shouldBeOn;

    if (shouldBeOn)
    {
        repaint();
        customRateLabel.setVisible (true);
        customRateButton.setConnectedEdges (CE::ConnectedOnRight | CE::ConnectedOnBottom);
        rate96000Button.setConnectedEdges (CE::ConnectedOnLeft | CE::ConnectedOnBottom);
    }
    else
    {
        customRateButton.setConnectedEdges (CE::ConnectedOnRight);
        rate96000Button.setConnectedEdges (CE::ConnectedOnLeft);
        customRateLabel.setVisible (false);
        repaint();
    }
}

void MainComponent::pressGenerateButton()
{
    if (engine.isGenerating())
    {
        // Closing the file now leaves a complete WAV of what was written so far.
        engine.cancelJob();
        finishJob ("Generation cancelled");
        return;
    }

    if (customRateMode)
        if (const auto typedRate = NumberParsing::parseStrictInt (customRateLabel.getText()))
            sampleRate = *typedRate;

    const int durationFrames = fps * durationTotalSeconds + NumberParsing::parseLenientInt (durationFramesLabel.getText());

    if (durationFrames <= 0)
    {
        showWarning (warningTitle, "Please enter a duration longer than zero.");
        return;
    }

    const int startFrame = fps * startTotalSeconds + NumberParsing::parseLenientInt (startFramesLabel.getText());
    generateWav (fps, sampleRate, startFrame, durationFrames);
}

//==============================================================================
void MainComponent::generateWav (int fpsToUse, int sampleRateToUse, int startFrame, int durationFrames)
{
    JobSettings settings;
    settings.frameRate = frameRateOf (fpsToUse, dropFrame, nonDrop2997, pullDown23976);
    settings.sampleRate = sampleRateToUse;
    settings.bitDepth = bitDepth;
    settings.startFrame = startFrame;
    settings.durationFrames = durationFrames;
    postOptions.applyTo (settings);

    // An option may no longer fit the panel (a low level at a smaller bit depth): say so
    // before asking for a file.
    if (const auto problem = settings.findProblem(); problem.isNotEmpty())
    {
        showWarning (warningTitle, "The job cannot start: " + problem + ".");
        return;
    }

    // The dialog on Linux adds no extension of its own; proposed with one, it also selects
    // the whole stem, not just the part before the dot of "29.97df" or "23.976".
    const auto proposedFile = juce::File (getDefaultOutputFolder().getFullPathName()
                                          + LtcEngine::defaultFileName (settings) + wavExtension);

    const auto chosen = askForOutputFile (proposedFile);

    if (! chosen.has_value())
        return;

    outputFile = *chosen;

    const auto started = engine.startJob (outputFile, settings);

    if (started.failed())
    {
        setWindowTitle ("Generation failed");
        showWarning (warningTitle, started.getErrorMessage());
        return;
    }

    generateButton->setButtonText (cancelText);
}

std::optional<juce::File> MainComponent::askForOutputFile (const juce::File& proposedFile)
{
    for (auto proposal = proposedFile;;)
    {
        const auto chosen = chooseOutputFile (proposal);

        // The dialog itself asked before returning an existing name.
        if (! chosen.has_value() || hasFileExtension (*chosen))
            return chosen;

        const juce::File withExtension (chosen->getFullPathName() + wavExtension);

        // That name the dialog never saw: ask here, and go back to the dialog on a "no",
        // as the dialog's own question does.
        if (! withExtension.existsAsFile() || confirmReplace (withExtension))
            return withExtension;

        proposal = withExtension;
    }
}

void MainComponent::timerCallback()
{
    const auto result = engine.processTick();

    using Status = LtcEngine::TickResult::Status;

    switch (result.status)
    {
        case Status::idle:
            break;

        case Status::running:
            if (result.percentShown > 0)
                setWindowTitle ("Generating... " + juce::String (result.percentShown) + "%");
            break;

        case Status::completed:
            finishJob ("Generation complete");
            break;

        case Status::failed:
            finishJob ("Generation failed");
            showWarning (warningTitle, result.error);
            break;
    }
}

void MainComponent::finishJob (const juce::String& title)
{
    setWindowTitle (title);
    generateButton->setButtonText (generateText);
}

void MainComponent::setWindowTitle (const juce::String& text)
{
    if (auto* top = getTopLevelComponent())
        top->setName (text);
}

//==============================================================================
void MainComponent::labelTextChanged (juce::Label* label)
{
    if (label == &customRateLabel)
        checkCustomRate();

    acceptEntry (*label, startHoursLabel, startHours);
    acceptEntry (*label, startMinutesLabel, startMinutes);
    acceptEntry (*label, startSecondsLabel, startSeconds);
    normalise (startHours, startMinutes, startSeconds, startTotalSeconds,
               startHoursLabel, startMinutesLabel, startSecondsLabel);

    acceptEntry (*label, durationHoursLabel, durationHours);
    acceptEntry (*label, durationMinutesLabel, durationMinutes);
    acceptEntry (*label, durationSecondsLabel, durationSeconds);
    normalise (durationHours, durationMinutes, durationSeconds, durationTotalSeconds,
               durationHoursLabel, durationMinutesLabel, durationSecondsLabel);
}

void MainComponent::acceptEntry (juce::Label& changed, juce::Label& field, int& member)
{
    if (&changed != &field)
        return;

    if (const auto value = NumberParsing::parseStrictInt (field.getText()); value.has_value() && *value >= 0)
        member = *value;
}

void MainComponent::normalise (int& hours, int& minutes, int& seconds, int& totalSeconds,
                               juce::Label& hoursField, juce::Label& minutesField, juce::Label& secondsField)
{
    // Excess minutes and seconds carry into the next unit; hours wrap at 24.
    const int t = hours * 3600 + minutes * 60 + seconds;
    hours = (t / 3600) % 24;
    minutes = (t / 60) % 60;
    seconds = t % 60;
    totalSeconds = hours * 3600 + minutes * 60 + seconds;

    hoursField.setText (juce::String::formatted ("%02d", hours), juce::dontSendNotification);
    minutesField.setText (juce::String::formatted ("%02d", minutes), juce::dontSendNotification);
    secondsField.setText (juce::String::formatted ("%02d", seconds), juce::dontSendNotification);
}

int MainComponent::largestFrameNumberOfSelectedRate() const
{
    if (fps24Button.getToggleState())       return 23;
    if (fps23976Button.getToggleState())    return 23;
    if (fps25Button.getToggleState())       return 24;

    return 29;
}

void MainComponent::clampFramesField (juce::Label& field)
{
    const int typed = NumberParsing::parseLenientInt (field.getText());
    const int shown = typed < 0 ? 0 : juce::jmin (typed, largestFrameNumberOfSelectedRate());
    field.setText (juce::String (shown), juce::dontSendNotification);
}

void MainComponent::checkCustomRate()
{
    const auto rate = NumberParsing::parseStrictInt (customRateLabel.getText());

    if (! rate.has_value())
        return; // kept as typed; the generate button then keeps the previous rate

    const bool inRange = JobSettings::isValidSampleRate (*rate);
    customRateLabel.setText (inRange ? juce::String (*rate) : juce::String ("44100"), juce::dontSendNotification);
}
