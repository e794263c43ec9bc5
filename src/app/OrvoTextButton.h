#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

//==============================================================================
/**
    A text button that shows hover and press by making its background translucent,
    since the flat look and feel draws every background exactly in the colour given.
*/
class OrvoTextButton  : public juce::TextButton
{
public:
    OrvoTextButton() = default;
    ~OrvoTextButton() override = default;

    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    /** The background colour for the button's current toggle and mouse state. */
    juce::Colour getBackgroundColourForState() const;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvoTextButton)
};
