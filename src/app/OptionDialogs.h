#pragma once

#include "DialogLookAndFeel.h"

#include <functional>
#include <vector>

//==============================================================================
/**
    A small dialog in the panel's style: one or more labelled text fields, a line on
    what is allowed, OK and Cancel. OK (or Return) hands the texts over; if they are
    refused, the dialog stays open and shows the reason under the fields.
*/
class OptionDialog  : public juce::Component
{
public:
    struct Field
    {
        juce::String caption, text;
    };

    /** Takes the typed texts, one per field; gives the reason they are refused, or an
        empty string once they are taken.
    */
    using Acceptor = std::function<juce::String (const juce::StringArray& texts)>;

    OptionDialog (const std::vector<Field>& fields, const juce::String& hint, Acceptor acceptor);
    ~OptionDialog() override;

    /** Opens the dialog in a window of its own, centred on `over`, and deletes it once closed. */
    static void show (const juce::String& title, std::unique_ptr<OptionDialog> dialog, juce::Component* over);

    /** OK: hands the texts over, then closes, or shows why they were refused. */
    void confirm();
    void cancel();

    int getNumFields() const noexcept                   { return editors.size(); }
    juce::TextEditor& getEditor (int index)             { return *editors[index]; }
    juce::String getProblem() const                     { return problemLabel.getText(); }

    //==============================================================================
    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void close();

    DialogLookAndFeel lookAndFeel;
    juce::OwnedArray<juce::Label> captions;
    juce::OwnedArray<juce::TextEditor> editors;
    juce::Label hintLabel, problemLabel;
    juce::TextButton cancelButton { "Cancel" }, okButton { "OK" };
    Acceptor acceptor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OptionDialog)
};
