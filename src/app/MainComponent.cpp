/*
 * Builds the generator panel: choice buttons for frame rate, bit depth and sample rate, editable
 * start and duration fields, and a button that starts or cancels an LtcEngine job. Clicks update
 * the settings member at once. Time fields are parsed and normalised into hour, minute and second
 * members as each edit ends, and getShownSettings joins them with the frame fields when generate
 * is pressed. A 100 ms timer polls the engine and reports progress and the end through the window
 * title. The file dialog, the replace question and warnings go through function members that the
 * constructor sets to native dialogs.
 */
#include "MainComponent.h"

#include "BinaryData.h"
#include "timecode/ValueText.h"

#include <algorithm>
#include <iterator>
#include <sys/stat.h>

namespace
{
    const juce::Colour buttonOffColour { 0xff464646 };
    const juce::Colour darkTextColour { 0xff282828 };
    const juce::Colour settingsAreaColour { 0xff272727 };
    constexpr float fieldFontHeight = 15.0f;

    const juce::String generateText { "Generate WAV" };
    const juce::String cancelText { "Cancel" };

    // Blocks until the native save dialog closes and returns nothing on cancel. The true argument
    // asks the dialog to warn before overwriting an existing file.
    std::optional<juce::File> browseWithNativeDialog (juce::Component* parent, const juce::File& proposedFile)
    {
        juce::FileChooser chooser ("Generate your WAV", proposedFile, "*.wav", true, false, parent);

        if (! chooser.browseForFileToSave (true))
            return std::nullopt;

        return chooser.getResult();
    }

    /** True when the name ends in an extension such as ".wav" or ".aiff": a dot, a letter,
        then up to four letters or digits. The dot in "29.97df-..." or "take-23.976" belongs
        to a frame rate, so those names have none.
    */
    bool hasFileExtension (const juce::File& file)
    {
        // substring(1) drops the leading dot, and a name with no dot gives an empty extension that
        // fails the length test. "take-23.976" yields "976", which starts with a digit, so it has
        // none; "tone.wav" yields "wav", which passes.
        const auto extension = file.getFileExtension().substring (1);

        return extension.length() >= 1 && extension.length() <= 5
            && juce::CharacterFunctions::isLetter (extension[0])
            && extension.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
    }

    void setToggle (juce::Button& button, bool shouldBeOn)
    {
        // Changes only the shown state and notifies no listener, so buttonClicked does not run
        // again.
        button.setToggleState (shouldBeOn, juce::dontSendNotification);
    }

    /** The one button of a group that is on: the one at `selected`. */
    template <size_t size>
    void showSelected (std::array<juce::TextButton, size>& group, std::optional<size_t> selected)
    {
        // An empty `selected` matches no index and turns every button off.
        for (size_t i = 0; i < size; ++i)
            setToggle (group[i], selected == i);
    }

    /** Where a button sits in its group, which is where its value sits in the table. */
    template <size_t size>
    std::optional<size_t> indexOf (const std::array<juce::TextButton, size>& group, const juce::Button* button)
    {
        for (size_t i = 0; i < size; ++i)
            if (&group[i] == button)
                return i;

        return std::nullopt;
    }

    /** The button of a group that stands for `value` of the group's table. */
    template <size_t size, typename Value>
    juce::TextButton& buttonOf (std::array<juce::TextButton, size>& group, const std::array<Value, size>& table, Value value)
    {
        // The value must be in the table; the assertion stops debug builds when it is not.
        const auto found = std::find (table.begin(), table.end(), value);
        jassert (found != table.end());
        return group[(size_t) std::distance (table.begin(), found)];
    }

    /** The edges of button `i` of a bar of `count` that touch a neighbour. */
    int barEdges (size_t i, size_t count)
    {
        using CE = juce::Button::ConnectedEdgeFlags;
        // In a bar of three, button 0 connects on its right, button 1 on both sides and button 2
        // on its left. A bar of one connects nowhere.
        return (i > 0 ? CE::ConnectedOnLeft : 0) | (i + 1 < count ? CE::ConnectedOnRight : 0);
    }

    const juce::String wavExtension { ".wav" };
}

bool MainComponent::askToReplace (const juce::File& existingFile, juce::Component* over)
{
    // Returns true only when Replace is chosen.
    return juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::QuestionIcon, replaceTitle,
                                               "\"" + existingFile.getFileName() + "\" already exists in \""
                                                   + existingFile.getParentDirectory().getFullPathName()
                                                   + "\".\nDo you want to replace it?",
                                               "Replace", "Cancel", over, nullptr);
}

//==============================================================================
MainComponent::MainComponent()
{
    // Components without a look of their own fall back to this one until the destructor resets the
    // default.
    juce::LookAndFeel::setDefaultLookAndFeel (&iosLookAndFeel);

    using CE = juce::Button::ConnectedEdgeFlags;
    const auto green = juce::Colours::lightgreen;

    // The frame rates fill a grid of three by two in the table's order, the depths and the
    // sample rates form bars; each button joins its neighbours, so only a group's outer
    // corners are curved.
    const std::array<int, 6> frameRateEdges {
        CE::ConnectedOnRight | CE::ConnectedOnBottom, CE::ConnectedOnLeft | CE::ConnectedOnRight, CE::ConnectedOnLeft | CE::ConnectedOnBottom,
        CE::ConnectedOnRight | CE::ConnectedOnTop,    CE::ConnectedOnLeft | CE::ConnectedOnRight, CE::ConnectedOnLeft | CE::ConnectedOnTop
    };
    // The static_assert ties the edge table to the number of rates, so a rate added without an
    // edge entry fails to compile.
    const auto rates = FrameRate::all();
    static_assert (std::tuple_size_v<decltype (frameRateEdges)> == std::tuple_size_v<decltype (rates)>);

    // Index 0 sits top-left, connected right and below; index 4 sits bottom-middle, connected left
    // and right only.
    for (size_t i = 0; i < rates.size(); ++i)
        setUpChoiceButton (frameRateButtons[i], rates[i].getCaption(), frameRateEdges[i], green);

    for (size_t i = 0; i < bitDepthButtons.size(); ++i)
        setUpChoiceButton (bitDepthButtons[i], juce::String (JobSettings::bitDepths[i]) + "-bit",
                           barEdges (i, bitDepthButtons.size()), green);

    // Custom opens the sample-rate bar, so the presets take positions 1 to 3 of a bar of four. The
    // first preset connects on both sides and the last on its left only.
    setUpChoiceButton (customRateButton, "Custom", CE::ConnectedOnRight, juce::Colours::lightblue);

    for (size_t i = 0; i < presetRateButtons.size(); ++i)
        setUpChoiceButton (presetRateButtons[i], juce::String (JobSettings::presetSampleRates[i]) + "Hz",
                           barEdges (i + 1, presetRateButtons.size() + 1), green);

    // Made before the first dialog, which proposes a file inside this folder.
    createDefaultOutputFolder();
    // The engine is polled every 100 ms on the message thread.
    startTimer (100);

    setUpHeading (startHeadingLabel, "Start Time  (HH:MM:SS.FF)");
    setUpHeading (durationHeadingLabel, "Duration    (HH:MM:SS.FF)");

    for (auto* field : { &startHoursLabel, &startMinutesLabel, &startSecondsLabel, &startFramesLabel,
                         &durationHoursLabel, &durationMinutesLabel, &durationSecondsLabel, &durationFramesLabel })
        setUpTimeField (*field);

    // Frame fields are clamped when their editor closes, to the current frame rate's largest frame
    // number.
    startFramesLabel.onEditorHide = [this] { clampFramesField (startFramesLabel); };
    durationFramesLabel.onEditorHide = [this] { clampFramesField (durationFramesLabel); };

    setUpCustomRateField();

    // The shared default duration, ten minutes, shown as the user types it.
    const auto duration = JobSettings::defaultDuration;
    durationHours = duration.hours;
    durationMinutes = duration.minutes;
    durationSeconds = duration.seconds;
    // getShownSettings reads only the total, so it must agree with the three members set above.
    durationTotalSeconds = durationHours * 3600 + durationMinutes * 60 + durationSeconds;

    // The frame count is only shown, never stored; getShownSettings reads the frame field's text
    // each time.
    for (const auto& [field, value] : { std::pair { &durationHoursLabel, duration.hours }, { &durationMinutesLabel, duration.minutes },
                                        { &durationSecondsLabel, duration.seconds }, { &durationFramesLabel, duration.frames } })
        field->setText (juce::String::formatted ("%02d", value), juce::dontSendNotification);

    setUpGenerateButton();

    // The first toggles follow the settings member's defaults; buttonOf asserts if a default has
    // no button.
    setToggle (buttonOf (frameRateButtons, FrameRate::all(), settings.frameRate), true);
    setToggle (buttonOf (presetRateButtons, JobSettings::presetSampleRates, settings.sampleRate), true);
    setToggle (buttonOf (bitDepthButtons, JobSettings::bitDepths, settings.bitDepth), true);

    // askForOutputFile, pressGenerateButton and the job methods call these function members. Here
    // each one opens a native dialog over this panel.
    chooseOutputFile = [this] (const juce::File& proposed) { return browseWithNativeDialog (this, proposed); };
    confirmReplace = [this] (const juce::File& existing) { return askToReplace (existing, this); };
    showWarning = [this] (const juce::String& title, const juce::String& message)
    {
        // The warning is asynchronous, so the caller goes on before the user dismisses it.
        juce::NativeMessageBox::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, title, message, this, nullptr);
    };

    // A fixed size: resized places everything at absolute positions within it.
    setSize (300, 370);
}

MainComponent::~MainComponent()
{
    // Nothing may keep drawing with the look and feel once it is gone.
    if (&juce::LookAndFeel::getDefaultLookAndFeel() == &iosLookAndFeel)
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);

    // Each child drops its pointer to the look, a member destroyed along with this component.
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
    // Clicking toggles the button's state itself; buttonClicked then turns the rest of its group
    // off.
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
    // Opens for editing on a single click, and losing focus keeps what was typed.
    field.setEditable (true, false, false);
    field.setLookAndFeel (&iosLookAndFeel);
    field.setText ("00", juce::dontSendNotification);
    field.addListener (this);

    // Each editor accepts at most two digits, so a field holds 0 to 99 before normalise carries
    // the excess.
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
    // A transparent editor background lets the light-blue strip painted under the field show while
    // typing.
    customRateLabel.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0x00000000));
    // Starts at the default job's rate and stays hidden until Custom is chosen.
    customRateLabel.setText (juce::String (JobSettings{}.sampleRate), juce::dontSendNotification);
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
    // Both colours are green, so the button looks the same whether its toggle state is on or off.
    generateButton->setColour (juce::TextButton::buttonColourId, juce::Colours::lightgreen);
    generateButton->setColour (juce::TextButton::textColourOffId, darkTextColour);
    generateButton->setButtonText (generateText);
    addAndMakeVisible (*generateButton);
    generateButton->addListener (this);
}

juce::File MainComponent::getDefaultOutputFolder()
{
    // Derived from the documents folder on each call; it is the path that
    // createDefaultOutputFolder tries to make.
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
    // The panel behind the choices is a fixed rounded block 225 pixels tall from y 40, with
    // 12-pixel margins on either side.
    settingsArea.addRoundedRectangle (12.0f, 40.0f, (float) getWidth() - 24.0f, 225.0f, radius, radius,
                                      true, true, true, true);
    g.fillPath (settingsArea);

    if (customRateMode)
    {
        g.setColour (juce::Colours::lightblue);
        juce::Path strip;
        // In custom mode the strip spans y 200 to 224, with only its lower corners rounded. It
        // starts where the sample-rate bar ends (165 + 35), and setCustomRateMode squares off the
        // bar's lower corners to meet it.
        strip.addRoundedRectangle (30.0f, 200.0f, 240.0f, 24.0f, radius, radius, false, false, true, true);
        g.fillPath (strip);
    }

    // Fetched from the image cache on each paint, so it is decoded once. Its top-left sits 70
    // pixels in from the bottom-right corner.
    const auto badge = juce::ImageCache::getFromMemory (BinaryData::badge_png, BinaryData::badge_pngSize);
    g.drawImageAt (badge, getWidth() - 70, getHeight() - 70);

    g.setColour (juce::Colours::white);
    g.setFont (juce::Font (fieldFontHeight));

    auto drawSeparator = [&g] (const char* text, const juce::Label& before, const juce::Label& rowStart)
    {
        // Each separator goes 23 pixels right of the field before it, on the row of the row's
        // first field. With hours at x 188, the first colon is drawn at x 211.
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
    // Offsets are from the horizontal centre: at the panel's width of 300, an offset of -120 puts
    // a button at x 30.
    const auto centreX = [this] (int offset) { return (int) ((float) getWidth() / 2.0f + (float) offset); };

    // The grid's and the bars' exact widths: neighbours stay one pixel apart.
    const std::array<int, 6> frameRateX { -120, -40, 40, -120, -40, 40 };
    const std::array<int, 6> frameRateWidths { 79, 79, 80, 79, 79, 80 };
    static_assert (std::tuple_size_v<decltype (frameRateX)> == std::tuple_size_v<decltype (frameRateButtons)>);

    // The first three rates form the row at y 45 and the rest the row at y 76, so the
    // 30-pixel-high buttons leave a one-pixel gap.
    for (size_t i = 0; i < frameRateButtons.size(); ++i)
        frameRateButtons[i].setBounds (centreX (frameRateX[i]), i < 3 ? 45 : 76, frameRateWidths[i], 30);

    const std::array<int, 3> bitDepthX { -120, -39, 41 };
    // Each button ends one pixel before the next begins: -120 + 80 = -40, and the next starts at
    // -39.
    const std::array<int, 3> bitDepthWidths { 80, 79, 79 };
    static_assert (std::tuple_size_v<decltype (bitDepthX)> == std::tuple_size_v<decltype (bitDepthButtons)>);

    for (size_t i = 0; i < bitDepthButtons.size(); ++i)
        bitDepthButtons[i].setBounds (centreX (bitDepthX[i]), 120, bitDepthWidths[i], 35);

    // Custom spans -120 to -60. The presets follow at -59, 1 and 61, each 59 wide, so the bar ends
    // at 120.
    customRateButton.setBounds (centreX (-120), 165, 60, 35);
    const std::array<int, 3> presetRateX { -59, 1, 61 };
    static_assert (std::tuple_size_v<decltype (presetRateX)> == std::tuple_size_v<decltype (presetRateButtons)>);

    for (size_t i = 0; i < presetRateButtons.size(); ++i)
        presetRateButtons[i].setBounds (centreX (presetRateX[i]), 165, 59, 35);

    // The typed-rate field spans x 90 to 210 at width 300, lying on the strip that paint draws
    // from 30 to 270.
    customRateLabel.setBounds (centreX (-60), 200, 120, 24);

    startHeadingLabel.setBounds (10, 241, 170, 20);
    // The time fields sit 25 pixels apart from x 188, and paint places the separators from these
    // positions.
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
    // Generate and Custom are checked first. The three groups are then matched by address, so any
    // other button falls through with no effect.
    if (button == generateButton.get())
        pressGenerateButton();
    else if (button == &customRateButton)
        selectCustomSampleRate();
    else if (const auto rate = indexOf (frameRateButtons, button))
        selectFrameRate (*rate);
    else if (const auto depth = indexOf (bitDepthButtons, button))
        selectBitDepth (*depth);
    else if (const auto preset = indexOf (presetRateButtons, button))
        selectPresetSampleRate (*preset);
}

void MainComponent::selectFrameRate (size_t index)
{
    settings.frameRate = FrameRate::all()[index];
    showSelected (frameRateButtons, index);
}

void MainComponent::selectBitDepth (size_t index)
{
    settings.bitDepth = JobSettings::bitDepths[index];
    showSelected (bitDepthButtons, index);
}

void MainComponent::selectPresetSampleRate (size_t index)
{
    // Leaving custom mode first restores the bar's edges and hides the field.
    if (customRateMode)
        setCustomRateMode (false);

    settings.sampleRate = JobSettings::presetSampleRates[index];
    setToggle (customRateButton, false);
    showSelected (presetRateButtons, index);
}

void MainComponent::selectCustomSampleRate()
{
    setCustomRateMode (true);
    settings.sampleRate = JobSettings{}.sampleRate; // 44100 until the generate button reads the field
    setToggle (customRateButton, true);
    // With no index every preset goes off, leaving Custom the only lit button in the bar.
    showSelected (presetRateButtons, std::nullopt);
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
        // Both ends of the bar connect downward, so their lower corners are square against the
        // strip. Out of custom mode they get their rounded lower corners back.
        customRateButton.setConnectedEdges (CE::ConnectedOnRight | CE::ConnectedOnBottom);
        presetRateButtons.back().setConnectedEdges (CE::ConnectedOnLeft | CE::ConnectedOnBottom);
    }
    else
    {
        customRateButton.setConnectedEdges (CE::ConnectedOnRight);
        presetRateButtons.back().setConnectedEdges (CE::ConnectedOnLeft);
        customRateLabel.setVisible (false);
        repaint();
    }
}

void MainComponent::pressGenerateButton()
{
    // While a job runs the same button cancels it; generateWav and finishJob switch its caption.
    if (engine.isGenerating())
    {
        // Closing the file now leaves a complete WAV of what was written so far.
        engine.cancelJob();
        finishJob ("Generation cancelled");
        return;
    }

    const auto shown = getShownSettings();
    // The typed custom rate is stored even when the duration check below fails, so it stays the
    // chosen rate.
    settings.sampleRate = shown.sampleRate;

    // A total of zero frames, such as a duration of 00:00:00.00, stops here with a warning.
    if (shown.durationFrames <= 0)
    {
        showWarning (warningTitle, "Please enter a duration longer than zero.");
        return;
    }

    // Start and duration are copied into the settings only after the check.
    settings.startFrame = shown.startFrame;
    settings.durationFrames = shown.durationFrames;
    generateWav (settings);
}

void MainComponent::commitTypedText()
{
    // Closes any open field editor and keeps its text, which notifies the listeners when the text
    // changed. The members then match the fields before anything reads them.
    for (auto* child : getChildren())
        if (auto* field = dynamic_cast<juce::Label*> (child); field != nullptr && field->isBeingEdited())
            field->hideEditor (false);
}

JobSettings MainComponent::getShownSettings() const
{
    // A copy, so the const method never changes the member; pressGenerateButton copies back the
    // parts it keeps.
    auto shown = settings;

    // An unparsable custom entry leaves the member's rate in place.
    if (customRateMode)
        if (const auto typedRate = ValueText::wholeNumber (customRateLabel.getText()))
            shown.sampleRate = *typedRate;

    // Labels are counted at the nominal rate (24, 25 or 30), drop-frame included.
    const int fps = settings.frameRate.baseRate;
    // At 25 fps, a duration of 00:10:00.05 gives 25 × 600 + 5 = 15005 frames. A frame field that
    // does not parse counts as zero.
    shown.durationFrames = fps * durationTotalSeconds + ValueText::wholeNumber (durationFramesLabel.getText()).value_or (0);
    shown.startFrame = fps * startTotalSeconds + ValueText::wholeNumber (startFramesLabel.getText()).value_or (0);
    return shown;
}

//==============================================================================
void MainComponent::generateWav (JobSettings job)
{
    // An option may no longer fit the panel (a low level at a smaller bit depth): say so
    // before asking for a file.
    if (const auto problem = job.findProblem(); problem.isNotEmpty())
    {
        showWarning (warningTitle, "The job cannot start: " + problem + ".");
        return;
    }

    // The dialog on Linux adds no extension of its own; proposed with one, it also selects
    // the whole stem, not just the part before the dot of "29.97df" or "23.976".
    const auto proposedFile = juce::File (getDefaultOutputFolder().getFullPathName()
                                          + LtcEngine::defaultFileName (job) + wavExtension);

    // askForOutputFile may return to the dialog several times; nothing below runs until it gives
    // back a file or nothing.
    const auto chosen = askForOutputFile (proposedFile);

    if (! chosen.has_value())
        return;

    outputFile = *chosen;

    // This call only starts the job; progress and the end arrive through timerCallback.
    const auto started = engine.startJob (outputFile, job);

    if (started.failed())
    {
        setWindowTitle ("Generation failed");
        showWarning (warningTitle, started.getErrorMessage());
        return;
    }

    // Only a started job turns the button into Cancel; both failure paths above leave it as
    // Generate.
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

        // Choosing "take-23.976" gives "take-23.976.wav", while "tone.aiff" was returned above as
        // it was.
        const juce::File withExtension (chosen->getFullPathName() + wavExtension);

        // That name the dialog never saw: ask here, and go back to the dialog on a "no",
        // as the dialog's own question does.
        if (! withExtension.existsAsFile() || confirmReplace (withExtension))
            return withExtension;

        // Proposing the suffixed name brings the dialog back to the file the user chose not to
        // replace.
        proposal = withExtension;
    }
}

void MainComponent::timerCallback()
{
    // Called every 100 ms whether or not a job runs; an idle engine changes nothing.
    const auto result = engine.processTick();

    using Status = LtcEngine::TickResult::Status;

    switch (result.status)
    {
        case Status::idle:
            break;

        case Status::running:
            // The title stays as it was until the engine shows a percentage above zero.
            if (result.percentShown > 0)
                setWindowTitle ("Generating... " + juce::String (result.percentShown) + "%");
            break;

        case Status::completed:
            finishJob ("Generation complete");
            break;

        case Status::failed:
            finishJob ("Generation failed");
            // The button returns to Generate before the warning appears.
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
    // Sets the name of the outermost parent, which a window shows as its title.
    if (auto* top = getTopLevelComponent())
        top->setName (text);
}

//==============================================================================
void MainComponent::labelTextChanged (juce::Label* label)
{
    // Every label change runs all six acceptEntry calls, and only the one whose field matches
    // copies a value. Both normalise calls then rewrite their three fields.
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

    // A negative or unparsable entry keeps the previous value, and normalise then writes that
    // value back over the typed text.
    if (const auto value = ValueText::wholeNumber (field.getText()); value.has_value() && *value >= 0)
        member = *value;
}

void MainComponent::normalise (int& hours, int& minutes, int& seconds, int& totalSeconds,
                               juce::Label& hoursField, juce::Label& minutesField, juce::Label& secondsField)
{
    // Excess minutes and seconds carry into the next unit; hours wrap at 24.
    const int t = hours * 3600 + minutes * 60 + seconds;
    // For 25:70:75, t = 94275: hours are 26 % 24 = 2, minutes 1571 % 60 = 11 and seconds 15, shown
    // as 02:11:15.
    hours = (t / 3600) % 24;
    minutes = (t / 60) % 60;
    seconds = t % 60;
    // The total is rebuilt after the wrap, so it stays at or below 86399 seconds.
    totalSeconds = hours * 3600 + minutes * 60 + seconds;

    hoursField.setText (juce::String::formatted ("%02d", hours), juce::dontSendNotification);
    minutesField.setText (juce::String::formatted ("%02d", minutes), juce::dontSendNotification);
    secondsField.setText (juce::String::formatted ("%02d", seconds), juce::dontSendNotification);
}

void MainComponent::clampFramesField (juce::Label& field)
{
    const int typed = ValueText::wholeNumber (field.getText()).value_or (0);
    // A value above the frame rate's largest frame number is cut down to it; a negative or
    // unparsable one becomes 0.
    const int shown = typed < 0 ? 0 : juce::jmin (typed, settings.frameRate.largestFrameNumber());
    field.setText (juce::String (shown), juce::dontSendNotification);
}

void MainComponent::checkCustomRate()
{
    const auto rate = ValueText::wholeNumber (customRateLabel.getText());

    if (! rate.has_value())
        return; // kept as typed; the generate button then keeps the previous rate

    const bool inRange = JobSettings::isValidSampleRate (*rate);
    // An out-of-range rate is replaced by the default job's rate rather than kept, and an in-range
    // one is written back as parsed.
    customRateLabel.setText (inRange ? juce::String (*rate) : juce::String (JobSettings{}.sampleRate), juce::dontSendNotification);
}
