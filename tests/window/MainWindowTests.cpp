#include "WindowTest.h"

#include <sys/stat.h>

namespace
{
    int permissionBits (const juce::File& folder)
    {
        struct stat info {};
        return ::stat (folder.getFullPathName().toRawUTF8(), &info) == 0 ? (int) (info.st_mode & 07777) : -1;
    }

    /** What the window manager lets the user do with a window (_NET_WM_ALLOWED_ACTIONS). */
    juce::String allowedActions (const DesktopSession& desktop, const juce::String& windowId)
    {
        juce::String actions;

        // The window manager fills this in once it has taken the window under its care.
        waitUntil ([&]
        {
            actions = desktop.run ({ "xprop", "-id", windowId, "_NET_WM_ALLOWED_ACTIONS" }).output;
            return actions.contains ("_NET_WM_ACTION_");
        });

        return actions;
    }

    bool isLightGreen (juce::Colour colour)
    {
        return colour.getRed() < 200 && colour.getGreen() > 200 && colour.getBlue() < 200;
    }
}

//==============================================================================
class MainWindow  : public WindowTest {};

TEST_F (MainWindow, FirstStartCreatesThePrivateOutputFolder)
{
    auto* app = launchLintoro();
    ASSERT_NE (app, nullptr);

    EXPECT_EQ (app->getTitle(), "Lintoro");
    EXPECT_EQ (permissionBits (home.getChildFile ("Documents/Orvo")), 0700);
    EXPECT_EQ (permissionBits (outputFolder()), 0700);
    EXPECT_EQ (outputFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

TEST_F (MainWindow, IsAFixedSizeLintoroWindowAndTwoInstancesRunSideBySide)
{
    auto* first = launchLintoro();
    ASSERT_NE (first, nullptr);

    EXPECT_EQ (first->getTitle(), "Lintoro");
    EXPECT_EQ (first->getGeometry().getWidth(), 300);
    EXPECT_EQ (first->getGeometry().getHeight(), 370);

    // The window manager's own verdict on what the user may do: close it, but not resize it.
    const auto actions = allowedActions (*desktop, first->getWindowId());
    EXPECT_TRUE (actions.contains ("_NET_WM_ACTION_CLOSE")) << actions;
    EXPECT_FALSE (actions.contains ("_NET_WM_ACTION_RESIZE")) << actions;

    auto* second = launchLintoro();
    ASSERT_NE (second, nullptr);

    EXPECT_NE (second->getWindowId(), first->getWindowId());
    EXPECT_EQ (second->getTitle(), "Lintoro");
    EXPECT_EQ (second->getGeometry().getWidth(), 300);
    EXPECT_EQ (second->getGeometry().getHeight(), 370);

    // Side by side, so each can be clicked and seen; then a choice made in one shows in
    // that one only: two live, independent instances.
    desktop->run ({ "xdotool", "windowmove", first->getWindowId(), "40", "100" });
    desktop->run ({ "xdotool", "windowmove", second->getWindowId(), "560", "100" });
    ASSERT_TRUE (waitUntil ([&] { return ! first->getGeometry().intersects (second->getGeometry()); }))
        << "the two windows could not be placed side by side";

    first->click (Controls::fps25);
    first->parkPointer();
    second->parkPointer();

    const juce::Point<int> inside24Fps { 120, 70 }, inside25Fps { 200, 70 };
    juce::Image firstShot, secondShot;

    EXPECT_TRUE (waitUntil ([&]
    {
        firstShot = snapshot (*first, "first-after-25fps");
        return firstShot.isValid() && isLightGreen (firstShot.getPixelAt (inside25Fps.x, inside25Fps.y));
    })) << "25 FPS did not light up in the window it was clicked in";

    EXPECT_FALSE (isLightGreen (firstShot.getPixelAt (inside24Fps.x, inside24Fps.y)));

    secondShot = snapshot (*second, "second-untouched");
    ASSERT_TRUE (secondShot.isValid());
    EXPECT_TRUE (isLightGreen (secondShot.getPixelAt (inside24Fps.x, inside24Fps.y)));
    EXPECT_FALSE (isLightGreen (secondShot.getPixelAt (inside25Fps.x, inside25Fps.y)));

    EXPECT_FALSE (first->getProcess().hasExited());
    EXPECT_FALSE (second->getProcess().hasExited());
}
