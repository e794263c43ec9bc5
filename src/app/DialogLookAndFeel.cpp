/*
 * Styles message boxes and dialogs on top of IosLookAndFeel. The constructor sets the dark dialog
 * colours. createAlertWindow builds each box with this look, adds its buttons and keys, and
 * colours the first button green. JUCE then asks the sizing and drawing methods below (button
 * height and widths, fonts, drawAlertBox) while it lays out and paints that box. drawComboBox
 * replaces combo box drawing for any component that uses this look. The icon image is loaded once
 * at construction and drawn in every box whose type is not NoIcon.
 */
#include "DialogLookAndFeel.h"

#include "BinaryData.h"
#include "DialogLook.h"

// Static colours shared by every instance. The text colour reuses the dialog window colour, so the
// green default button carries the window's colour as its text.
const juce::Colour DialogLookAndFeel::defaultButtonColour { juce::Colours::lightgreen };
const juce::Colour DialogLookAndFeel::defaultButtonTextColour { DialogLook::windowColour };

// The icon comes from embedded binary data through JUCE's image cache, so building the look again
// reuses the decoded image.
DialogLookAndFeel::DialogLookAndFeel()
    : icon (juce::ImageCache::getFromMemory (BinaryData::lintoro64_png, BinaryData::lintoro64_pngSize))
{
    using namespace DialogLook;

    // Window and alert backgrounds share the window colour. The alert outline takes the field
    // colour, which drawAlertBox strokes as the box's one-pixel border.
    setColour (juce::ResizableWindow::backgroundColourId, windowColour);
    setColour (juce::AlertWindow::backgroundColourId, windowColour);
    setColour (juce::AlertWindow::textColourId, textColour);
    setColour (juce::AlertWindow::outlineColourId, fieldColour);

    // The on and off colours match, so a toggled button looks like an untoggled one. The default
    // button's green is set on that button alone in createAlertWindow, and it overrides these.
    setColour (juce::TextButton::buttonColourId, fieldColour);
    setColour (juce::TextButton::buttonOnColourId, fieldColour);
    setColour (juce::TextButton::textColourOffId, textColour);
    setColour (juce::TextButton::textColourOnId, textColour);

    setColour (juce::Label::textColourId, textColour);
    setColour (juce::ComboBox::backgroundColourId, fieldColour);
    setColour (juce::ComboBox::textColourId, textColour);
    setColour (juce::ComboBox::arrowColourId, textColour);
    // Transparent outlines, so nothing rims the rounded fill that drawComboBox paints.
    setColour (juce::ComboBox::outlineColourId, juce::Colours::transparentBlack);
    setColour (juce::ComboBox::focusedOutlineColourId, juce::Colours::transparentBlack);

    setColour (juce::ListBox::backgroundColourId, fieldColour);
    setColour (juce::ListBox::textColourId, textColour);
    setColour (juce::ToggleButton::textColourId, textColour);
    setColour (juce::ToggleButton::tickColourId, textColour);
    // A disabled toggle draws its tick in the hint colour instead of the text colour.
    setColour (juce::ToggleButton::tickDisabledColourId, hintColour);
}

DialogLookAndFeel::~DialogLookAndFeel() = default;

//==============================================================================
namespace
{
    // Searches only direct children and returns the first TextButton whose caption matches
    // exactly. Returns nullptr when none matches, so with duplicate captions the one earliest in
    // the child list wins.
    juce::TextButton* findButton (juce::Component& parent, const juce::String& text)
    {
        for (auto* child : parent.getChildren())
            if (auto* button = dynamic_cast<juce::TextButton*> (child); button != nullptr && button->getButtonText() == text)
                return button;

        return nullptr;
    }
}

juce::AlertWindow* DialogLookAndFeel::createAlertWindow (const juce::String& title, const juce::String& message,
                                                         const juce::String& button1, const juce::String& button2,
                                                         const juce::String& button3, juce::MessageBoxIconType iconType,
                                                         int numButtons, juce::Component* associatedComponent)
{
    // A box draws and measures itself with its own look, which would be the panel's: it gets
    // this one before its buttons are sized.
    auto* alert = new juce::AlertWindow (title, message, iconType, associatedComponent);
    alert->setLookAndFeel (this);

    // Indexed by button position; only the first `count` entries are used.
    const juce::String names[] { button1, button2, button3 };
    const juce::KeyPress returnKey (juce::KeyPress::returnKey), escapeKey (juce::KeyPress::escapeKey);

    // Return answers the first button and Escape the last, which a lone button is both. The
    // first returns 1 and the last 0, as JUCE's own boxes do; a lone one returns 0.
    const int count = juce::jlimit (1, 3, numButtons);

    // Example with count 2 (OK, Cancel): index 0 gets result 1 and Return, and index 1 gets result
    // 0 and Escape. With count 1 the single button gets result 0 and both keys. A numButtons of 0
    // is clamped up, so it still yields one button.
    for (int index = 0; index < count; ++index)
        alert->addButton (names[index], index == count - 1 ? 0 : index + 1,
                          index == 0 ? returnKey : juce::KeyPress(), index == count - 1 ? escapeKey : juce::KeyPress());

    // The first button is found again by its caption and given the default colours. Colours set on
    // the button itself take precedence over the TextButton colours set on the look in the
    // constructor.
    if (auto* first = findButton (*alert, button1))
    {
        first->setColour (juce::TextButton::buttonColourId, defaultButtonColour);
        first->setColour (juce::TextButton::textColourOffId, defaultButtonTextColour);
    }

    return alert;
}

void DialogLookAndFeel::drawAlertBox (juce::Graphics& g, juce::AlertWindow& alert,
                                      const juce::Rectangle<int>& textArea, juce::TextLayout& textLayout)
{
    // No title bar around it: a one-pixel outline tells it from the window behind.
    g.fillAll (alert.findColour (juce::AlertWindow::backgroundColourId));
    g.setColour (alert.findColour (juce::AlertWindow::outlineColourId));
    g.drawRect (alert.getLocalBounds());

    // The box leaves room for an icon left of the text when it has one.
    int textLeft = textArea.getX();

    // The icon drawn is the app's image whatever the box's type; only NoIcon leaves it out.
    if (alert.getAlertType() != juce::MessageBoxIconType::NoIcon)
    {
        // The icon square sits at (16, 16) and is 48 wide, so the text starts at 16 + 48 + 16 = 80
        // pixels from the left.
        g.drawImageWithin (icon, iconMargin, iconMargin, iconSize, iconSize, juce::RectanglePlacement::centred);
        textLeft = iconMargin + iconSize + iconMargin;
    }

    // The text starts iconMargin from the top and keeps textArea's right edge. With an icon and a
    // textArea ending at x 300, the text runs from 80 and is 220 wide.
    textLayout.draw (g, juce::Rectangle<int> (textLeft, iconMargin, textArea.getRight() - textLeft,
                                              textArea.getHeight() - iconMargin).toFloat());
}

int DialogLookAndFeel::getAlertWindowButtonHeight()
{
    return buttonHeight;
}

// Fixed heights that ignore the system's font settings: 17 bold for the title, and 14 for the
// message and the box's other text.
juce::Font DialogLookAndFeel::getAlertWindowTitleFont()
{
    return juce::Font (17.0f, juce::Font::bold);
}

juce::Font DialogLookAndFeel::getAlertWindowMessageFont()
{
    return juce::Font (14.0f);
}

juce::Font DialogLookAndFeel::getAlertWindowFont()
{
    return juce::Font (14.0f);
}

// Each button is at least buttonWidth wide, widened to its caption plus 24 pixels. A caption
// measuring 90 pixels gives 114, while one of 40 stays at 88. The measuring font comes from
// getTextButtonFont, which ignores the height passed.
juce::Array<int> DialogLookAndFeel::getWidthsForTextButtons (juce::AlertWindow&, const juce::Array<juce::TextButton*>& buttons)
{
    juce::Array<int> widths;

    for (auto* button : buttons)
        widths.add (juce::jmax (buttonWidth, getTextButtonFont (*button, buttonHeight).getStringWidth (button->getButtonText()) + 24));

    return widths;
}

//==============================================================================
void DialogLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool,
                                      int, int, int, int, juce::ComboBox& box)
{
    // Fills the whole box in its background colour, rounded by the inherited cornerRadius. The
    // pressed flag and the button-area arguments are ignored.
    g.setColour (box.findColour (juce::ComboBox::backgroundColourId));
    g.fillRoundedRectangle (juce::Rectangle<int> (width, height).toFloat(), (float) cornerRadius);

    // A chevron in the text's colour, as the menus' own marks.
    const auto arrow = juce::Rectangle<float> ((float) width - 24.0f, 0.0f, 12.0f, (float) height).withSizeKeepingCentre (10.0f, 6.0f);
    // The chevron is a 10 by 6 box centred in a 12-wide column that starts 24 pixels from the
    // right edge. At width 200 the column spans 176 to 188 and the arrow spans 177 to 187. The
    // path runs top-left, bottom-centre, top-right: a downward V.
    juce::Path chevron;
    chevron.startNewSubPath (arrow.getTopLeft());
    chevron.lineTo (arrow.getCentreX(), arrow.getBottom());
    chevron.lineTo (arrow.getTopRight());

    // A disabled box draws its arrow at 30% of the arrow colour's alpha.
    g.setColour (box.findColour (juce::ComboBox::arrowColourId).withMultipliedAlpha (box.isEnabled() ? 1.0f : 0.3f));
    g.strokePath (chevron, juce::PathStrokeType (1.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}
