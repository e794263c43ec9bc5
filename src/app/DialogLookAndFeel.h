#pragma once

#include "IosLookAndFeel.h"

//==============================================================================
/**
    The panel's look for the app's dialogs and message boxes: the dark dialog colours,
    flat rounded buttons of one width with the default one in the panel's green, rounded
    combo boxes with a drawn arrow, and message boxes that show the app's icon whole
    beside their text. The panel keeps its own IosLookAndFeel, untouched.
*/
class DialogLookAndFeel  : public IosLookAndFeel
{
public:
    DialogLookAndFeel();
    ~DialogLookAndFeel() override;

    //==============================================================================
    juce::AlertWindow* createAlertWindow (const juce::String& title, const juce::String& message,
                                          const juce::String& button1, const juce::String& button2, const juce::String& button3,
                                          juce::MessageBoxIconType, int numButtons, juce::Component* associatedComponent) override;

    void drawAlertBox (juce::Graphics&, juce::AlertWindow&, const juce::Rectangle<int>& textArea, juce::TextLayout&) override;
    int getAlertWindowButtonHeight() override;
    juce::Font getAlertWindowTitleFont() override;
    juce::Font getAlertWindowMessageFont() override;
    juce::Font getAlertWindowFont() override;
    juce::Array<int> getWidthsForTextButtons (juce::AlertWindow&, const juce::Array<juce::TextButton*>&) override;

    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown,
                       int buttonX, int buttonY, int buttonW, int buttonH, juce::ComboBox&) override;

    //==============================================================================
    /** The green of the default button, as the panel's Generate button, with dark text on it. */
    static const juce::Colour defaultButtonColour, defaultButtonTextColour;

    static constexpr int buttonWidth = 88, buttonHeight = 28, iconSize = 48, iconMargin = 16;

private:
    juce::Image icon;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DialogLookAndFeel)
};
