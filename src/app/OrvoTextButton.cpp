/*
 * Paints a text button through its look and feel, but with a background colour of its own for each
 * mouse state, so hover and press show as a fixed translucency of the colour for the toggle state.
 */
#include "OrvoTextButton.h"

juce::Colour OrvoTextButton::getBackgroundColourForState() const
{
    const auto base = findColour (getToggleState() ? juce::TextButton::buttonOnColourId
                                                   : juce::TextButton::buttonColourId);

    // The alpha is replaced, not multiplied, so the window shows through by a fixed amount.
    switch (getState())
    {
        // Hover keeps 230 of 255 alpha and press 204, whatever alpha the colour had.
        case juce::Button::buttonOver:  return base.withAlpha ((juce::uint8) 0xe6);
        case juce::Button::buttonDown:  return base.withAlpha ((juce::uint8) 0xcc);
        case juce::Button::buttonNormal:
        default:                        return base;
    }
}

void OrvoTextButton::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    auto& lf = getLookAndFeel();

    lf.drawButtonBackground (g, *this, getBackgroundColourForState(),
                             shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown);
    lf.drawButtonText (g, *this, shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown);
}
