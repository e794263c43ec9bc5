/*
 * Pixel-level tests of the app's look: IosLookAndFeel's popup menus, button corners and text
 * editors, OrvoTextButton's hover and press colours, and MainComponent's settings area,
 * separators, badge and painting during a job. Most tests draw into blank, transparent ARGB images
 * through look-and-feel methods or paint(), then sample pixels at fixed coordinates. Any alpha
 * above zero therefore means something was drawn there. The coordinates follow the current layout
 * and sizes, so moving a control or changing a size means updating the points these tests sample.
 */
#include <gtest/gtest.h>

#include "BinaryData.h"
#include "helpers/EngineHarness.h"
#include "helpers/PanelAccess.h"

namespace
{
    using Access = MainComponentTestAccess;

    const juce::Colour settingsArea { 0xff272727 };
    const juce::Colour lightBlue = juce::Colours::lightblue;

    // Allows each channel, alpha included, to differ by up to the tolerance. Blended or
    // antialiased pixels can miss an exact colour by a step or two of rounding.
    bool near (juce::Colour a, juce::Colour b, int tolerance = 2)
    {
        return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
            && std::abs (a.getBlue() - b.getBlue()) <= tolerance && std::abs (a.getAlpha() - b.getAlpha()) <= tolerance;
    }

    // Includes the alpha byte, so failure messages show whether a mismatch is in transparency or
    // in colour.
    juce::String hex (juce::Colour c)   { return c.toDisplayString (true); }

    juce::Image snapshotOf (juce::Component& c)
    {
        // Includes child components and uses scale 1, so image pixels line up with component
        // coordinates.
        return c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
    }

    /** What the panel paints itself, without its children. */
    juce::Image ownPaintingOf (MainComponent& panel)
    {
        // Calling paint() directly on a cleared image leaves out every child. That separates the
        // panel's own drawing from the buttons and fields laid over it.
        juce::Image image (juce::Image::ARGB, panel.getWidth(), panel.getHeight(), true);
        juce::Graphics g (image);
        panel.paint (g);
        return image;
    }

    // Walks only a's dimensions, so both images must have the same size.
    bool sameImages (const juce::Image& a, const juce::Image& b)
    {
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return false;

        return true;
    }

    juce::Image paintButton (juce::Button& button)
    {
        juce::Image image (juce::Image::ARGB, button.getWidth(), button.getHeight(), true);
        juce::Graphics g (image);
        button.paintEntireComponent (g, false);
        return image;
    }
}

//==============================================================================
TEST (IosLookAndFeel, PopupItemsAreOneSizeAndTheHighlightSwapsTextAndBackground)
{
    IosLookAndFeel lf;

    juce::TextButton button;
    // The font height is the fixed fontHeight whatever height is passed; 80 here is far from it.
    EXPECT_EQ (lf.getTextButtonFont (button, 80).getHeight(), (float) lf.fontHeight);

    // Every item gets the same box, however long its text, a separator included.
    for (const auto* text : { "a", "a much longer item text than fits" })
    {
        for (bool separator : { false, true })
        {
            int width = 0, height = 0;
            // A one-letter and a long label, each with and without the separator flag, must all
            // get the same fixed width and height.
            lf.getIdealPopupMenuItemSize (text, separator, 17, width, height);
            EXPECT_EQ (width, lf.popupItemWidth) << text;
            EXPECT_EQ (height, lf.popupItemHeight) << text;
        }
    }

    // A highlighted item is the menu inverted, so it stays readable.
    EXPECT_EQ (lf.findColour (juce::PopupMenu::highlightedBackgroundColourId), lf.findColour (juce::PopupMenu::textColourId));
    EXPECT_EQ (lf.findColour (juce::PopupMenu::highlightedTextColourId), lf.findColour (juce::PopupMenu::backgroundColourId));
    EXPECT_NE (lf.findColour (juce::PopupMenu::textColourId), lf.findColour (juce::PopupMenu::backgroundColourId));
}

TEST (IosLookAndFeel, RoundsOnlyTheCornersOfUnconnectedEdges)
{
    using CE = juce::Button::ConnectedEdgeFlags;
    IosLookAndFeel lf;
    const auto red = juce::Colours::red;

    // The connected-edge flags, paired with whether each of the four corners should be curved.
    // Only corners with neither adjoining edge connected are rounded.
    struct Case { int edges; bool topLeft, topRight, bottomLeft, bottomRight; };
    const Case cases[] = {
        { 0, true, true, true, true },
        { CE::ConnectedOnRight, true, false, true, false },
        { CE::ConnectedOnLeft, false, true, false, true },
        { CE::ConnectedOnLeft | CE::ConnectedOnRight, false, false, false, false },
        { CE::ConnectedOnRight | CE::ConnectedOnBottom, true, false, false, false },
        { CE::ConnectedOnLeft | CE::ConnectedOnBottom, false, true, false, false },
        { CE::ConnectedOnRight | CE::ConnectedOnTop, false, false, true, false },
        { CE::ConnectedOnLeft | CE::ConnectedOnTop, false, false, false, true },
    };

    for (const auto& c : cases)
    {
        juce::TextButton button;
        button.setSize (80, 35);
        button.setConnectedEdges (c.edges);

        // Normal, hover and pressed states must all draw the same plain fill.
        for (auto [highlighted, down] : { std::pair { false, false }, { true, false }, { true, true } })
        {
            juce::Image image (juce::Image::ARGB, 80, 35, true);
            juce::Graphics g (image);
            lf.drawButtonBackground (g, button, red, highlighted, down);

            // A curved corner leaves its outermost pixel empty; a square one fills it.
            const std::pair<juce::Point<int>, bool> corners[] = {
                { { 0, 0 }, c.topLeft }, { { 79, 0 }, c.topRight }, { { 0, 34 }, c.bottomLeft }, { { 79, 34 }, c.bottomRight }
            };

            for (const auto& [point, curved] : corners)
                EXPECT_EQ (image.getPixelAt (point.x, point.y).getAlpha() == 0, curved)
                    << "edges " << c.edges << " at " << point.toString();

            // The centre must be exactly the given red, so hovering or pressing adds no tint. A
            // pixel 5 px from the left edge also being red rules out an outline.
            EXPECT_EQ (image.getPixelAt (40, 17), red) << "no shading for hover or press";
            EXPECT_EQ (image.getPixelAt (5, 17), red) << "no outline";
        }
    }
}

TEST (IosLookAndFeel, PopupMenusDrawTheirOwnShapes)
{
    IosLookAndFeel lf;

    juce::Image background (juce::Image::ARGB, 100, 100, true);
    {
        juce::Graphics g (background);
        lf.drawPopupMenuBackground (g, 100, 100);
    }
    // The top two rows at mid-width stay empty, so the menu background starts below the top edge.
    EXPECT_EQ (background.getPixelAt (50, 0).getAlpha(), 0);
    EXPECT_EQ (background.getPixelAt (50, 1).getAlpha(), 0);
    EXPECT_TRUE (near (background.getPixelAt (50, 50), juce::Colour (0xe6353535))) << hex (background.getPixelAt (50, 50));
    // The bottom-left corner pixel is empty because the background's corners are rounded.
    EXPECT_EQ (background.getPixelAt (0, 99).getAlpha(), 0) << "rounded corner";

    // Draws one 100 × 35 item labelled WWWW, with no shortcut or icon. A null text colour lets the
    // look and feel choose its own.
    auto drawItem = [&lf] (bool separator, bool active, bool highlighted, const juce::Colour* textColour)
    {
        juce::Image item (juce::Image::ARGB, 100, 35, true);
        juce::Graphics g (item);
        lf.drawPopupMenuItem (g, { 0, 0, 100, 35 }, separator, active, highlighted, true, true,
                              "WWWW", {}, nullptr, textColour);
        return item;
    };

    const auto separator = drawItem (true, true, false, nullptr);
    // A separator item fills the whole box, out to opposite corners, with one translucent colour.
    EXPECT_TRUE (near (separator.getPixelAt (0, 0), juce::Colour (0x4cdcdcdc)));
    EXPECT_TRUE (near (separator.getPixelAt (99, 34), juce::Colour (0x4cdcdcdc)));

    // Inactive text at half alpha, and never highlighted.
    const juce::Colour grey (0xffdcdcdc);
    const auto inactive = drawItem (false, false, true, &grey);
    // The scan finds the strongest alpha and the bounding box of every inked pixel. A peak near
    // 128, half of 255, shows half-alpha text, and a box centred near (50, 17) in a 100 × 35 item
    // shows centred text.
    int maxAlpha = 0;
    juce::Rectangle<int> inked;

    for (int y = 0; y < 35; ++y)
        for (int x = 0; x < 100; ++x)
            if (const auto alpha = inactive.getPixelAt (x, y).getAlpha(); alpha > 0)
            {
                maxAlpha = std::max (maxAlpha, (int) alpha);
                inked = inked.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : inked.getUnion ({ x, y, 1, 1 });
            }

    EXPECT_NEAR (maxAlpha, 128, 1);
    EXPECT_NEAR (inked.getCentreX(), 50, 2) << "text centred";
    EXPECT_NEAR (inked.getCentreY(), 17, 2) << "text centred";
    // Inactive is drawn with highlighted set true. An empty pixel at x = 2 shows that neither a
    // highlight nor a tick was drawn.
    EXPECT_EQ (inactive.getPixelAt (2, 17).getAlpha(), 0) << "no tick or highlight";

    const auto highlighted = drawItem (false, true, true, nullptr);
    // An active highlighted item is filled with opaque grey near its top, while its corner pixel
    // stays empty.
    EXPECT_EQ (highlighted.getPixelAt (50, 2), grey);
    EXPECT_EQ (highlighted.getPixelAt (0, 0).getAlpha(), 0) << "rounded highlight";
}

TEST (IosLookAndFeel, TextEditorsShowNoBoxEvenWithFocus)
{
    IosLookAndFeel lf;
    juce::TextEditor editor;
    editor.setLookAndFeel (&lf);
    editor.setColour (juce::TextEditor::backgroundColourId, juce::Colours::red);
    editor.setSize (60, 20);
    juce::Image image (juce::Image::ARGB, 60, 20, true);
    {
        juce::Graphics g (image);
        // Background and outline are drawn into the same image even though the editor's background
        // colour is red. Any pixel with alpha fails the test.
        lf.fillTextEditorBackground (g, 60, 20, editor);
        lf.drawTextEditorOutline (g, 60, 20, editor);
    }
    editor.setLookAndFeel (nullptr);

    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 60; ++x)
            ASSERT_EQ (image.getPixelAt (x, y).getAlpha(), 0);
}

//==============================================================================
TEST (OrvoTextButton, ReplacesTheAlphaForHoverAndPress)
{
    IosLookAndFeel lf;

    struct Case { juce::Colour base; bool toggled; juce::Button::ButtonState state; juce::Colour expected; };
    // The case at 0x80 alpha reaches the same 0xe6 on hover as the opaque one. That shows the
    // state sets the alpha outright rather than scaling it. A toggled button takes its colour from
    // buttonOnColourId.
    const Case cases[] = {
        { juce::Colour (0xff90ee90), false, juce::Button::buttonNormal, juce::Colour (0xff90ee90) },
        { juce::Colour (0xff90ee90), false, juce::Button::buttonOver, juce::Colour (0xe690ee90) },
        { juce::Colour (0xff90ee90), false, juce::Button::buttonDown, juce::Colour (0xcc90ee90) },
        { juce::Colour (0x8090ee90), false, juce::Button::buttonOver, juce::Colour (0xe690ee90) },  // more opaque
        { juce::Colour (0xffadd8e6), true, juce::Button::buttonDown, juce::Colour (0xccadd8e6) },
    };

    for (const auto& c : cases)
    {
        OrvoTextButton button;
        button.setLookAndFeel (&lf);
        button.setSize (100, 25);
        // The colour id the state should not use is set to black, so reading the wrong one changes
        // the result.
        button.setColour (juce::TextButton::buttonColourId, c.toggled ? juce::Colours::black : c.base);
        button.setColour (juce::TextButton::buttonOnColourId, c.toggled ? c.base : juce::Colours::black);
        button.setToggleState (c.toggled, juce::dontSendNotification);
        button.setState (c.state);

        EXPECT_EQ (button.getBackgroundColourForState(), c.expected);
        // The painted pixel is checked with near, because drawing may blend it slightly away from
        // the computed colour.
        const auto pixel = paintButton (button).getPixelAt (50, 3);
        EXPECT_TRUE (near (pixel, c.expected)) << hex (pixel) << " expected " << hex (c.expected);
        button.setLookAndFeel (nullptr);
    }
}

//==============================================================================
TEST (PanelPainting, SettingsAreaStripAndDurationRow)
{
    MainComponent panel;
    Access access (panel);
    // The snapshot includes the panel's children, unlike ownPaintingOf.
    auto image = snapshotOf (panel);

    // The rounded settings area from (12, 40) to (288, 265).
    EXPECT_EQ (image.getPixelAt (20, 150), settingsArea);
    EXPECT_EQ (image.getPixelAt (150, 264), settingsArea);
    EXPECT_EQ (image.getPixelAt (150, 41), settingsArea);
    EXPECT_EQ (image.getPixelAt (150, 265).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (11, 150).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (288, 150).getAlpha(), 0);

    // Each corner pixel of the rounded area must be less than half opaque.
    for (auto corner : { juce::Point<int> (12, 40), { 287, 40 }, { 12, 264 }, { 287, 264 } })
        EXPECT_LT (image.getPixelAt (corner.x, corner.y).getAlpha(), 0x80) << "curved corner at " << corner.toString();

    // No strip: the band under the sample-rate row is the settings area.
    for (auto point : { juce::Point<int> (31, 201), { 50, 212 }, { 268, 222 } })
        EXPECT_EQ (image.getPixelAt (point.x, point.y), settingsArea) << point.toString();

    // The duration row lies outside the area, on the window's background; separators stay white.
    EXPECT_EQ (image.getPixelAt (184, 279).getAlpha(), 0);

    // Clicking the custom rate makes a light-blue band appear under the sample-rate row, with
    // square top corners and curved bottom ones. Clicking 48000 afterwards turns the band back
    // into the settings area.
    Access::click (access.customRate());
    image = snapshotOf (panel);
    EXPECT_EQ (image.getPixelAt (30, 200), lightBlue) << "square top corners";
    EXPECT_EQ (image.getPixelAt (269, 200), lightBlue) << "square top corners";
    EXPECT_EQ (image.getPixelAt (50, 212), lightBlue);
    EXPECT_NE (image.getPixelAt (30, 223), lightBlue) << "curved bottom corners";
    EXPECT_NE (image.getPixelAt (269, 223), lightBlue) << "curved bottom corners";

    Access::click (access.rate48000());
    image = snapshotOf (panel);
    EXPECT_EQ (image.getPixelAt (50, 212), settingsArea);
}

TEST (PanelPainting, SeparatorsAreWhiteBetweenTheFields)
{
    MainComponent panel;
    const auto image = ownPaintingOf (panel);

    // Six 4 × 18 boxes in two rows, around each separator. The brightest pixel in each box must
    // exceed 150 on a 0–255 scale.
    for (auto area : { juce::Rectangle<int> (211, 240, 4, 18), { 236, 240, 4, 18 }, { 261, 240, 4, 18 },
                       { 211, 270, 4, 18 }, { 236, 270, 4, 18 }, { 261, 270, 4, 18 } })
    {
        int brightest = 0;

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                brightest = std::max (brightest, (int) (image.getPixelAt (x, y).getBrightness() * 255.0f));

        EXPECT_GT (brightest, 150) << area.toString(); // the dark area is about 40
    }
}

TEST (PanelPainting, BadgeIsDrawnUnscaledInTheBottomRightCorner)
{
    // The embedded badge must decode as a 60 × 60 image with an alpha channel; the checks below
    // depend on that size.
    const auto badge = juce::ImageCache::getFromMemory (BinaryData::badge_png, BinaryData::badge_pngSize);
    ASSERT_TRUE (badge.isValid());
    ASSERT_EQ (badge.getWidth(), 60);
    ASSERT_EQ (badge.getHeight(), 60);
    ASSERT_TRUE (badge.hasAlphaChannel());

    MainComponent panel;
    const auto image = ownPaintingOf (panel);
    int opaquePixels = 0;

    for (int y = 0; y < 60; ++y)
    {
        for (int x = 0; x < 60; ++x)
        {
            const auto expected = badge.getPixelAt (x, y);

            // Only fully opaque badge pixels are compared, since partly transparent ones blend
            // with whatever lies beneath. An exact match at offset (230, 300) shows the badge is
            // drawn there unscaled.
            if (expected.getAlpha() == 255)
            {
                ++opaquePixels;
                ASSERT_EQ (image.getPixelAt (230 + x, 300 + y), expected) << x << ", " << y;
            }
        }
    }

    EXPECT_GT (opaquePixels, 1000);
    // The pixels just left and just right of the badge's 60 px span stay empty.
    EXPECT_EQ (image.getPixelAt (229, 330).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (290, 330).getAlpha(), 0);

}

TEST (PanelPainting, AJobInProgressDoesNotChangeThePanelsOwnPainting)
{
    // A UUID in the name keeps this run's temporary file apart from any other run's.
    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("lintoro-paint-" + juce::Uuid().toString() + ".wav");
    MainComponent panel;
    // Returning a fixed file skips the file chooser.
    panel.chooseOutputFile = [file] (const juce::File&) -> std::optional<juce::File> { return file; };
    const auto before = ownPaintingOf (panel);

    panel.generateWav (jobOf (FrameRate::fps24(), 44100, 0, 5000, 8));
    ASSERT_TRUE (panel.isGenerating());
    // One timer tick is run by hand while the job is still going, so the comparison covers the
    // painting of a panel in progress.
    panel.timerCallback();
    EXPECT_TRUE (sameImages (before, ownPaintingOf (panel)));

    // Cancelling the job before the file is deleted stops the engine from writing after the test.
    panel.getEngine().cancelJob();
    file.deleteFile();
}
