/*
 * Draws flat, rounded controls and popup menus for any component given this look. Buttons fill
 * their background colour with no shading, and text editors get no background or outline from the
 * look. Menus draw as rounded panels with centred items. The four public metrics set in the
 * constructor are read by the drawing methods here, by DialogLookAndFeel and by MainComponent's
 * painting, so changing one restyles all of them.
 */
#include "IosLookAndFeel.h"

IosLookAndFeel::IosLookAndFeel()
    : cornerRadius (10),
      fontHeight (14),
      popupItemWidth (100),
      popupItemHeight (35)
{
    // Only menu colours are set here. The highlighted text reuses the menu background colour and
    // the highlighted background reuses the text colour, so a highlighted item reads inverted.
    setColour (juce::PopupMenu::highlightedBackgroundColourId, juce::Colour (0xffdcdcdc));
    setColour (juce::PopupMenu::highlightedTextColourId, juce::Colour (0xe6353535));
    setColour (juce::PopupMenu::backgroundColourId, juce::Colour (0xe6353535));
    setColour (juce::PopupMenu::textColourId, juce::Colour (0xffdcdcdc));
}

IosLookAndFeel::~IosLookAndFeel() = default;

//==============================================================================
void IosLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button,
                                           const juce::Colour& backgroundColour, bool, bool)
{
    const auto radius = (float) cornerRadius;
    const auto bounds = button.getLocalBounds().toFloat();

    // State feedback, where wanted, comes from the colour the caller picks.
    g.setColour (backgroundColour);

    const bool left = button.isConnectedOnLeft();
    const bool right = button.isConnectedOnRight();
    const bool top = button.isConnectedOnTop();
    const bool bottom = button.isConnectedOnBottom();

    // A standalone button is one rounded rectangle; the path below is needed only to square some
    // corners.
    if (! (left || right || top || bottom))
    {
        g.fillRoundedRectangle (bounds, radius);
        return;
    }

    juce::Path shape;
    // A corner stays curved only if neither edge meeting there is connected. A button connected on
    // the right alone keeps its top-left and bottom-left corners round. The flags run top-left,
    // top-right, bottom-left, bottom-right.
    shape.addRoundedRectangle (bounds.getX(), bounds.getY(), bounds.getWidth(), bounds.getHeight(),
                               radius, radius,
                               ! (left || top), ! (right || top),
                               ! (left || bottom), ! (right || bottom));
    g.fillPath (shape);
}

// Every text button gets fontHeight whatever height the caller passes, so DialogLookAndFeel's
// width measurement uses it too.
juce::Font IosLookAndFeel::getTextButtonFont (juce::TextButton&, int)
{
    return juce::Font ((float) fontHeight);
}

// Left empty, so text editors draw no background or outline of their own and whatever lies behind
// them shows through.
void IosLookAndFeel::fillTextEditorBackground (juce::Graphics&, int, int, juce::TextEditor&) {}
void IosLookAndFeel::drawTextEditorOutline (juce::Graphics&, int, int, juce::TextEditor&) {}

//==============================================================================
void IosLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    g.setColour (findColour (juce::PopupMenu::backgroundColourId));

    // The top two pixels are left unfilled, or fewer on a shorter menu, so the height never goes
    // negative. The half-pixel inset keeps the rounded edge inside the bounds.
    const auto area = juce::Rectangle<int> (0, 0, width, height)
                          .withTrimmedTop (juce::jmin (2, height))
                          .toFloat()
                          .reduced (0.5f);

    g.fillRoundedRectangle (area, (float) cornerRadius);
}

void IosLookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area,
                                        bool isSeparator, bool isActive, bool isHighlighted, bool,
                                        bool, const juce::String& text,
                                        const juce::String& shortcutKeyText,
                                        const juce::Drawable*, const juce::Colour* textColour)
{
    // A separator fills its whole item area in the text colour at alpha 0x4c. Because
    // getIdealPopupMenuItemSize ignores isSeparator, that area is as tall as any item.
    if (isSeparator)
    {
        g.setColour (findColour (juce::PopupMenu::textColourId).withAlpha ((juce::uint8) 0x4c));
        g.fillRect (area);
        return;
    }

    // A per-item colour applies only when the item is not highlighted; highlighted active items
    // always use highlightedTextColourId.
    const auto baseColour = textColour != nullptr ? *textColour
                                                  : findColour (juce::PopupMenu::textColourId);
    juce::Colour drawingColour;

    if (isHighlighted && isActive)
    {
        g.setColour (findColour (juce::PopupMenu::highlightedBackgroundColourId));
        g.fillRoundedRectangle (area.toFloat(), (float) cornerRadius);
        drawingColour = findColour (juce::PopupMenu::highlightedTextColourId);
    }
    else
    {
        // Disabled items draw at half the alpha, and a highlighted disabled item gets no highlight
        // fill.
        drawingColour = baseColour.withMultipliedAlpha (isActive ? 1.0f : 0.5f);
    }

    g.setColour (drawingColour);

    auto font = getPopupMenuFont();

    // Caps the menu font at fontHeight; a smaller font is kept as it is.
    if (font.getHeight() > (float) fontHeight)
        font.setHeight ((float) fontHeight);

    g.setFont (font);
    // The item text is centred on one line, and the ticked, submenu and icon arguments are not
    // drawn.
    g.drawFittedText (text, area, juce::Justification::centred, 1, 0.0f);

    if (shortcutKeyText.isNotEmpty())
    {
        auto shortcutFont = font;
        shortcutFont.setHeight (font.getHeight() * 0.75f);
        shortcutFont.setHorizontalScale (0.95f);
        g.setFont (shortcutFont);
        // The shortcut is drawn at three quarters of the item font and 95% of its width, centred
        // in the same area as the item text.
        g.drawText (shortcutKeyText, area.toFloat(), juce::Justification::centred, true);
    }
}

// Every item, separators included, asks for 100 by 35, whatever its text or the standard height.
void IosLookAndFeel::getIdealPopupMenuItemSize (const juce::String&, bool, int, int& idealWidth, int& idealHeight)
{
    idealWidth = popupItemWidth;
    idealHeight = popupItemHeight;
}

//==============================================================================
