/*
 * Tests the Timecode menu of WindowContent: the names on the menu bar, each item's text, first
 * shortcut and enabled state, and that time-of-day playback is refused at rates that fall behind
 * the wall clock. describeItems flattens a menu into one comparable string. warningForTimeOfDayAt
 * replaces the panel's warning hook so the message is captured and no dialog opens.
 */
#include <gtest/gtest.h>

#include "WindowContent.h"
#include "helpers/PanelAccess.h"

namespace
{
    // Each entry becomes "text [first key] (inactive)", with separators skipped and entries joined
    // by " | ". An item with no key mapping gets no bracket.
    juce::String describeItems (WindowContent& content, int menuIndex)
    {
        juce::StringArray shown;
        const auto menu = content.getMenuForIndex (menuIndex, {});

        for (juce::PopupMenu::MenuItemIterator item (menu); item.next();)
        {
            const auto& entry = item.getItem();

            if (entry.isSeparator)
                continue;

            const auto keys = content.getCommands().getKeyMappings()->getKeyPressesAssignedToCommand (entry.itemID);
            shown.add (entry.text + (keys.isEmpty() ? juce::String() : " [" + keys[0].getTextDescription() + "]")
                       + (entry.isEnabled ? "" : " (inactive)"));
        }

        return shown.joinIntoString (" | ");
    }

    /** Plays time of day at a rate and returns the warning shown, if any. */
    juce::String warningForTimeOfDayAt (WindowContent& content, juce::TextButton& rateButton)
    {
        juce::String warning;
        // Overwriting showWarning captures the title and message instead of showing them, and
        // leaves the string empty if no warning is raised.
        content.getPanel().showWarning = [&warning] (const juce::String& title, const juce::String& message)
        {
            warning = title + ": " + message;
        };

        rateButton.triggerClick();
        // Running the dispatch loop for 50 ms lets whatever the click posts take effect before the
        // command runs. The command is then invoked synchronously, so the warning is set by the
        // time this function returns.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        content.getCommands().invokeDirectly (WindowContent::playTimeOfDay, false);
        return warning;
    }
}

//==============================================================================
TEST (TimecodeMenu, ListsPlayPlayTimeOfDayChaseInputReadInputAndAudioDevicesWithTheirShortcutsBetweenOptionsAndHelp)
{
    WindowContent content;

    EXPECT_EQ (content.getMenuBarNames().joinIntoString (" "), "File Options Timecode Help");
    // Menu index 2 is Timecode and index 3 is Help, following the names checked just above.
    EXPECT_EQ (describeItems (content, 2), "Play [ctrl + P] | Play Time of Day [ctrl + T] | Chase Input | Read Input... [ctrl + R] | Audio Devices...");
    EXPECT_EQ (describeItems (content, 3), "About Lintoro");
}

TEST (TimecodeMenu, TimeOfDayIsRefusedWithTheReasonAtRatesThatFallBehindTheClock)
{
    WindowContent content;
    MainComponentTestAccess panel (content.getPanel());

    // 23.976 fps and 29.97 non-drop must both be refused with the same drift figure, and playback
    // must not start.
    for (auto* rateButton : { &panel.fps23976(), &panel.fps2997Nd() })
    {
        const auto warning = warningForTimeOfDayAt (content, *rateButton);

        EXPECT_TRUE (warning.startsWith ("Cannot play timecode: Time of day cannot play at ")) << warning;
        EXPECT_TRUE (warning.contains ("86.4 s a day behind the clock")) << warning;
        EXPECT_FALSE (content.isPlaying());
    }
}
