#pragma once

#include "MainComponent.h"

/** The panel as it paints itself alone, on the window's background: what the window must show. */
inline juce::Image panelAlone()
{
    juce::ScopedJuceInitialiser_GUI juce;
    MainComponent panel;
    juce::Image image (juce::Image::RGB, panel.getWidth(), panel.getHeight(), true);
    juce::Graphics g (image);
    g.fillAll (juce::Colour (0xff282828));
    panel.paintEntireComponent (g, false);
    return image;
}
