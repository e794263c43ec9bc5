#pragma once

#include "MainComponent.h"

/** The panel's controls and settings, for tests that act and look as a user would. */
struct MainComponentTestAccess
{
    explicit MainComponentTestAccess (MainComponent& p) : panel (p) {}

    MainComponent& panel;

    juce::TextButton& fps23976()      { return panel.fps23976Button; }
    juce::TextButton& fps24()         { return panel.fps24Button; }
    juce::TextButton& fps25()         { return panel.fps25Button; }
    juce::TextButton& fps30()         { return panel.fps30Button; }
    juce::TextButton& fps2997Df()     { return panel.fps2997DfButton; }
    juce::TextButton& fps2997Nd()     { return panel.fps2997NdButton; }
    juce::TextButton& bits8()         { return panel.bits8Button; }
    juce::TextButton& bits16()        { return panel.bits16Button; }
    juce::TextButton& bits24()        { return panel.bits24Button; }
    juce::TextButton& customRate()    { return panel.customRateButton; }
    juce::TextButton& rate44100()     { return panel.rate44100Button; }
    juce::TextButton& rate48000()     { return panel.rate48000Button; }
    juce::TextButton& rate96000()     { return panel.rate96000Button; }
    OrvoTextButton& generate()        { return *panel.generateButton; }

    std::vector<juce::TextButton*> frameRateButtons()   { return { &fps23976(), &fps24(), &fps25(), &fps30(), &fps2997Df(), &fps2997Nd() }; }
    std::vector<juce::TextButton*> bitDepthButtons()    { return { &bits8(), &bits16(), &bits24() }; }
    std::vector<juce::TextButton*> sampleRateButtons()  { return { &customRate(), &rate44100(), &rate48000(), &rate96000() }; }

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

    std::vector<juce::Label*> timeFields()
    {
        return { &startHours(), &startMinutes(), &startSeconds(), &startFrames(),
                 &durationHours(), &durationMinutes(), &durationSeconds(), &durationFrames() };
    }

    int fps() const                   { return panel.fps; }
    bool dropFrame() const            { return panel.dropFrame; }
    bool nonDrop2997() const          { return panel.nonDrop2997; }
    bool pullDown23976() const        { return panel.pullDown23976; }
    int sampleRate() const            { return panel.sampleRate; }
    int bitDepth() const              { return panel.bitDepth; }
    bool customRateMode() const       { return panel.customRateMode; }
    int startTotalSeconds() const     { return panel.startTotalSeconds; }
    int durationTotalSeconds() const  { return panel.durationTotalSeconds; }
    juce::File outputFile() const     { return panel.outputFile; }
    IosLookAndFeel& lookAndFeel()     { return panel.iosLookAndFeel; }

    //==============================================================================
    /** A click as the framework delivers it: the toggle flips, then the listener runs. */
    static void click (juce::Button& button)
    {
        button.triggerClick();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    }

    /** Opens the field's editor, types through its input filter, and commits with Return. */
    static void type (juce::Label& field, const juce::String& text)
    {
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
        field.showEditor();
        auto* editor = field.getCurrentTextEditor();
        jassert (editor != nullptr);
        editor->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    }
};
