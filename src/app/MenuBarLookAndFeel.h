#pragma once

#include "IosLookAndFeel.h"

//==============================================================================
/**
    The panel's look for the menu bar above it and the menus it opens: the panel's
    colours, corners and text heights. Menu items differ from the panel's other pop-ups
    in one way: their text sits on the left, with room for a tick before it and the
    keyboard shortcut on the right, so a long item and its shortcut stay readable.
*/
class MenuBarLookAndFeel  : public IosLookAndFeel
{
public:
    MenuBarLookAndFeel();
    ~MenuBarLookAndFeel() override;

    //==============================================================================
    void drawMenuBarBackground (juce::Graphics&, int width, int height, bool isMouseOverBar, juce::MenuBarComponent&) override;

    void drawMenuBarItem (juce::Graphics&, int width, int height, int itemIndex, const juce::String& itemText,
                          bool isMouseOverItem, bool isMenuOpen, bool isMouseOverBar, juce::MenuBarComponent&) override;

    juce::Font getMenuBarFont (juce::MenuBarComponent&, int itemIndex, const juce::String& itemText) override;
    int getMenuBarItemWidth (juce::MenuBarComponent&, int itemIndex, const juce::String& itemText) override;
    int getDefaultMenuBarHeight() override;

    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;

    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area,
                            bool isSeparator, bool isActive, bool isHighlighted, bool isTicked,
                            bool hasSubMenu, const juce::String& text,
                            const juce::String& shortcutKeyText,
                            const juce::Drawable* icon, const juce::Colour* textColour) override;

    void getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                    int& idealWidth, int& idealHeight) override;

    //==============================================================================
    static constexpr int barHeight = 24;

private:
    juce::Font getItemFont();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MenuBarLookAndFeel)
};
