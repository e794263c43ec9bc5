/*
 * Gives tests reach into MainComponent's controls and state so they can act and check as a user
 * would. Buttons are found by value through the tables that order each button group, while labels,
 * settings and the output file come straight from the panel's members. Static helpers click, type
 * and press Escape, then run the message loop briefly so the messages these actions post reach the
 * panel. runJobToEnd stands in for the timer, so a generation job finishes inside a single test.
 */
#pragma once

#include "MainComponent.h"

#include <algorithm>
#include <stdexcept>

/** The panel's controls and settings, for tests that act and look as a user would. */
struct MainComponentTestAccess
{
    // Only a reference is kept: the panel must outlive this object.
    explicit MainComponentTestAccess (MainComponent& p) : panel (p) {}

    MainComponent& panel;

    // Each group pairs a button array with a table of the same size; the button at the value's
    // position in the table is returned.
    juce::TextButton& frameRate (FrameRate rate)       { return at (panel.frameRateButtons, FrameRate::all(), rate); }
    juce::TextButton& bitDepth (int bits)               { return at (panel.bitDepthButtons, JobSettings::bitDepths, bits); }
    juce::TextButton& presetRate (int rate)             { return at (panel.presetRateButtons, JobSettings::presetSampleRates, rate); }

    juce::TextButton& fps23976()      { return frameRate (FrameRate::fps23976()); }
    juce::TextButton& fps24()         { return frameRate (FrameRate::fps24()); }
    juce::TextButton& fps25()         { return frameRate (FrameRate::fps25()); }
    juce::TextButton& fps30()         { return frameRate (FrameRate::fps30()); }
    juce::TextButton& fps2997Df()     { return frameRate (FrameRate::fps2997Df()); }
    juce::TextButton& fps2997Nd()     { return frameRate (FrameRate::fps2997Nd()); }
    juce::TextButton& bits8()         { return bitDepth (8); }
    juce::TextButton& bits16()        { return bitDepth (16); }
    juce::TextButton& bits24()        { return bitDepth (24); }
    juce::TextButton& customRate()    { return panel.customRateButton; }
    juce::TextButton& rate44100()     { return presetRate (44100); }
    juce::TextButton& rate48000()     { return presetRate (48000); }
    juce::TextButton& rate96000()     { return presetRate (96000); }
    // The generate button is reached through a pointer member of the panel.
    OrvoTextButton& generate()        { return *panel.generateButton; }

    std::vector<juce::TextButton*> frameRateButtons()   { return pointersTo (panel.frameRateButtons); }
    std::vector<juce::TextButton*> bitDepthButtons()    { return pointersTo (panel.bitDepthButtons); }

    // The custom rate button comes first, then the preset buttons in their table order.
    std::vector<juce::TextButton*> sampleRateButtons()
    {
        auto buttons = pointersTo (panel.presetRateButtons);
        buttons.insert (buttons.begin(), &customRate());
        return buttons;
    }

    juce::Label& startHours()         { return panel.startHoursLabel; }
    juce::Label& startMinutes()       { return panel.startMinutesLabel; }
    juce::Label& startSeconds()       { return panel.startSecondsLabel; }
    juce::Label& startFrames()        { return panel.startFramesLabel; }
    juce::Label& durationHours()      { return panel.durationHoursLabel; }
    juce::Label& durationMinutes()    { return panel.durationMinutesLabel; }
    juce::Label& durationSeconds()    { return panel.durationSecondsLabel; }
    juce::Label& durationFrames()     { return panel.durationFramesLabel; }
    juce::Label& customRateField()    { return panel.customRateLabel; }
    juce::Label& startHeading()       { return panel.startHeadingLabel; }
    juce::Label& durationHeading()    { return panel.durationHeadingLabel; }

    // Start fields come before duration fields, each as hours, minutes, seconds, frames.
    std::vector<juce::Label*> timeFields()
    {
        return { &startHours(), &startMinutes(), &startSeconds(), &startFrames(),
                 &durationHours(), &durationMinutes(), &durationSeconds(), &durationFrames() };
    }

    const JobSettings& settings() const   { return panel.settings; }
    int sampleRate() const            { return panel.settings.sampleRate; }
    bool customRateMode() const       { return panel.customRateMode; }
    int startTotalSeconds() const     { return panel.startTotalSeconds; }
    int durationTotalSeconds() const  { return panel.durationTotalSeconds; }
    juce::File outputFile() const     { return panel.outputFile; }
    IosLookAndFeel& lookAndFeel()     { return panel.iosLookAndFeel; }

    /** The button of a group that stands for `value`; a value the group lacks fails the test. */
    template <size_t size, typename Value>
    static juce::TextButton& at (std::array<juce::TextButton, size>& group, const std::array<Value, size>& table, Value value)
    {
        // A linear search: if a value appeared twice the first position would win. With a table of
        // { 8, 16, 24 }, bitDepth (16) returns group[1].
        const auto found = std::find (table.begin(), table.end(), value);

        if (found == table.end())
            throw std::invalid_argument ("no button for this value");

        return group[(size_t) std::distance (table.begin(), found)];
    }

    template <size_t size>
    static std::vector<juce::TextButton*> pointersTo (std::array<juce::TextButton, size>& group)
    {
        std::vector<juce::TextButton*> pointers;

        for (auto& button : group)
            pointers.push_back (&button);

        return pointers;
    }

    /** Drives the panel's timer until its job ends, as the message loop would. */
    void runJobToEnd()
    {
        // timerCallback is called directly, with no message loop; the loop ends only once
        // isGenerating turns false.
        while (panel.isGenerating())
            panel.timerCallback();
    }

    //==============================================================================
    /** A click as the framework delivers it: the toggle flips, then the listener runs. */
    static void click (juce::Button& button)
    {
        // triggerClick posts its click as a message, so the button changes only when the dispatch
        // loop runs for up to 20 ms.
        button.triggerClick();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    }

    /** Opens the field's editor, types through its input filter, and commits with Return. */
    static void type (juce::Label& field, const juce::String& text)
    {
        // showEditor creates the label's editor; selectAll and insertTextAtCaret replace the old
        // text, and insertTextAtCaret passes it through the editor's input filter, which can drop
        // characters.
        field.showEditor();
        auto* editor = field.getCurrentTextEditor();
        jassert (editor != nullptr);
        editor->selectAll();
        editor->insertTextAtCaret (text);
        editor->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20); // Return is delivered as a message
    }

    /** Opens the field's editor and leaves it with Escape. (Off screen the editor has no
        keyboard focus, so anything typed would already count as committed.)
    */
    static void openAndEscape (juce::Label& field)
    {
        // Escape leaves the editor without taking its text into the label.
        field.showEditor();
        auto* editor = field.getCurrentTextEditor();
        jassert (editor != nullptr);
        editor->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    }
};
