/*
 * Draws the menu bar and the popup menus it opens in the window's own colours, building on
 * IosLookAndFeel for the popup background. The bar gets a flat window-coloured fill, and its
 * titles get a rounded grey patch while their menu is open or hovered. Popup items have a tick
 * column on the left, the item text, and a smaller right-aligned shortcut, while separators are
 * thin faint lines. One capped item font serves both drawing and measuring, so the widths that are
 * asked for fit the text that is drawn.
 */
#include "MenuBarLookAndFeel.h"

#include "DialogLook.h"

namespace
{
    using DialogLook::windowColour;
    // Fill behind a bar title whose menu is open or hovered.
    const juce::Colour openItemColour { 0xff464646 };

    // Every item keeps this column free on its left, ticked or not, so all item texts start at the
    // same x.
    constexpr int tickColumnWidth = 26;
    constexpr int rightMargin = 14;
    constexpr int shortcutGap = 24;
    constexpr int separatorHeight = 9;
}

MenuBarLookAndFeel::MenuBarLookAndFeel() = default;
MenuBarLookAndFeel::~MenuBarLookAndFeel() = default;

//==============================================================================
void MenuBarLookAndFeel::drawMenuBarBackground (juce::Graphics& g, int width, int height, bool, juce::MenuBarComponent&)
{
    g.setColour (windowColour);
    g.fillRect (0, 0, width, height);
}

void MenuBarLookAndFeel::drawMenuBarItem (juce::Graphics& g, int width, int height, int, const juce::String& itemText,
                                          bool isMouseOverItem, bool isMenuOpen, bool isMouseOverBar,
                                          juce::MenuBarComponent& bar)
{
    // Hovering a title counts as open only while the mouse is over the bar itself.
    const bool isShownOpen = isMenuOpen || (isMouseOverItem && isMouseOverBar);

    if (isShownOpen)
    {
        g.setColour (openItemColour);
        // The patch is inset 2 px at top and bottom, with corners at 0.6 of the popup highlight's
        // radius.
        g.fillRoundedRectangle (juce::Rectangle<int> (0, 2, width, height - 4).toFloat(), (float) cornerRadius * 0.6f);
    }

    g.setColour (findColour (juce::PopupMenu::textColourId));
    g.setFont (getMenuBarFont (bar, 0, itemText));
    g.drawFittedText (itemText, 0, 0, width, height, juce::Justification::centred, 1);
}

juce::Font MenuBarLookAndFeel::getMenuBarFont (juce::MenuBarComponent&, int, const juce::String&)
{
    return juce::Font ((float) fontHeight);
}

int MenuBarLookAndFeel::getMenuBarItemWidth (juce::MenuBarComponent& bar, int itemIndex, const juce::String& itemText)
{
    // Leaves 10 px of padding on each side of the title, so a title 40 px wide gets a 60 px slot.
    return getMenuBarFont (bar, itemIndex, itemText).getStringWidth (itemText) + 20;
}

int MenuBarLookAndFeel::getDefaultMenuBarHeight()
{
    return barHeight;
}

//==============================================================================
juce::Font MenuBarLookAndFeel::getItemFont()
{
    auto font = getPopupMenuFont();

    // The cap only shrinks the font: a popup font smaller than fontHeight is kept as it is.
    if (font.getHeight() > (float) fontHeight)
        font.setHeight ((float) fontHeight);

    return font;
}

void MenuBarLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    // A menu opened from the bar hangs over the window: its corners get the window's colour,
    // so no desktop without a compositor shows them white.
    g.fillAll (windowColour);
    IosLookAndFeel::drawPopupMenuBackground (g, width, height);
}

void MenuBarLookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area,
                                            bool isSeparator, bool isActive, bool isHighlighted, bool isTicked,
                                            bool, const juce::String& text,
                                            const juce::String& shortcutKeyText,
                                            const juce::Drawable*, const juce::Colour* textColour)
{
    if (isSeparator)
    {
        g.setColour (findColour (juce::PopupMenu::textColourId).withAlpha ((juce::uint8) 0x4c));
        // The line is 1 px high, centred vertically, and 20 px narrower than the item: a 200 px
        // item gives a 180 px line starting 10 px in.
        g.fillRect (area.reduced (10, 0).withSizeKeepingCentre (area.getWidth() - 20, 1));
        return;
    }

    // A colour passed in by the caller wins over the menu's text colour.
    auto colour = textColour != nullptr ? *textColour : findColour (juce::PopupMenu::textColourId);

    // Only enabled items get a highlight; disabled ones are drawn at half their alpha instead.
    if (isHighlighted && isActive)
    {
        g.setColour (findColour (juce::PopupMenu::highlightedBackgroundColourId));
        g.fillRoundedRectangle (area.toFloat(), (float) cornerRadius);
        colour = findColour (juce::PopupMenu::highlightedTextColourId);
    }
    else if (! isActive)
    {
        colour = colour.withMultipliedAlpha (0.5f);
    }

    g.setColour (colour);

    if (isTicked)
    {
        // The tick runs from the middle of the left side of a 10×10 box centred in the tick
        // column, down to 40% along its bottom, then up to its top-right corner.
        const auto box = area.withWidth (tickColumnWidth).toFloat().withSizeKeepingCentre (10.0f, 10.0f);
        juce::Path tick;
        tick.startNewSubPath (box.getX(), box.getCentreY());
        tick.lineTo (box.getX() + box.getWidth() * 0.4f, box.getBottom());
        tick.lineTo (box.getRight(), box.getY());
        g.strokePath (tick, juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    const auto font = getItemFont();
    const auto textArea = area.withTrimmedLeft (tickColumnWidth).withTrimmedRight (rightMargin);
    g.setFont (font);
    g.drawFittedText (text, textArea, juce::Justification::centredLeft, 1);

    if (shortcutKeyText.isNotEmpty())
    {
        auto shortcutFont = font;
        // The shortcut shares the text area, right-aligned at 85% of the item font height, so a 14
        // px font gives 11.9 px.
        shortcutFont.setHeight (font.getHeight() * 0.85f);
        g.setFont (shortcutFont);
        g.drawText (shortcutKeyText, textArea, juce::Justification::centredRight, true);
    }
}

void MenuBarLookAndFeel::getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int,
                                                    int& idealWidth, int& idealHeight)
{
    // JUCE measures an item with its shortcut appended: that length plus the gap between them.
    idealWidth = juce::jmax (popupItemWidth, tickColumnWidth + getItemFont().getStringWidth (text) + shortcutGap + rightMargin);
    idealHeight = isSeparator ? separatorHeight : popupItemHeight;
}
