#include <gtest/gtest.h>

#include "WindowContent.h"
#include "helpers/JackHarness.h"
#include "helpers/LtcEncoding.h"
#include "helpers/PanelAccess.h"

#include <cstdlib>

namespace
{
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
        content.getPanel().showWarning = [&warning] (const juce::String& title, const juce::String& message)
        {
            warning = title + ": " + message;
        };

        rateButton.triggerClick();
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
    EXPECT_EQ (describeItems (content, 2), "Play [ctrl + P] | Play Time of Day [ctrl + T] | Chase Input | Read Input... [ctrl + R] | Audio Devices...");
    EXPECT_EQ (describeItems (content, 3), "About Lintoro");
}

TEST (TimecodeMenu, TimeOfDayIsRefusedWithTheReasonAtRatesThatFallBehindTheClock)
{
    WindowContent content;
    MainComponentTestAccess panel (content.getPanel());

    for (auto* rateButton : { &panel.fps23976(), &panel.fps2997Nd() })
    {
        const auto warning = warningForTimeOfDayAt (content, *rateButton);

        EXPECT_TRUE (warning.startsWith ("Cannot play timecode: Time of day cannot play at ")) << warning;
        EXPECT_TRUE (warning.contains ("86.4 s a day behind the clock")) << warning;
        EXPECT_FALSE (content.isPlaying());
    }
}

// Chase Input follows a generator of the test's own on a private JACK server, and shows the
// label and the lock's state in the title, as playing does; choosing it again stops it.
TEST (TimecodeMenu, ChaseInputShowsTheIncomingLabelAndTheLockInTheTitle)
{
    JackServer server;
    ASSERT_TRUE (server.isRunning());
    ::setenv ("JACK_DEFAULT_SERVER", server.getName().c_str(), 1);

    JackLtcGenerator generator (server.getName());
    ASSERT_TRUE (generator.isRunning());
    const auto rate = FrameRate::fps25();
    generator.play (encodeWithLibltc (labelsFrom ({ 7, 0, 0, 0 }, rate, 25 * 20), rate, 48000.0),
                    juce::Time::currentTimeMillis() * 1000000);

    WindowContent content;
    MainComponentTestAccess panel (content.getPanel());
    panel.fps25().triggerClick();
    const auto titleBefore = content.getName();
    content.getCommands().invokeDirectly (WindowContent::chaseInput, false);
    ASSERT_TRUE (content.isPlaying());

    jack_status_t status {};
    auto* client = jack_client_open ((server.getName() + "-patch").c_str(), (jack_options_t) (JackNoStartServer | JackServerName),
                                     &status, server.getName().c_str());
    ASSERT_NE (client, nullptr);
    EXPECT_EQ (jack_connect (client, generator.portName().c_str(), "Lintoro:in_1"), 0);

    auto waitForTitle = [&content] (auto&& holds)
    {
        for (int waited = 0; waited < 10000 && ! holds (content.getName()); waited += 50)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (50);

        return holds (content.getName());
    };

    EXPECT_TRUE (waitForTitle ([] (const juce::String& title) { return title.startsWith ("Playing 07:00:") && title.contains ("(locked)"); }))
        << content.getName();

    content.getCommands().invokeDirectly (WindowContent::chaseInput, false);
    EXPECT_TRUE (waitForTitle ([&titleBefore] (const juce::String& title) { return title == titleBefore; })) << content.getName();
    EXPECT_FALSE (content.isPlaying());

    jack_client_close (client);
    ::unsetenv ("JACK_DEFAULT_SERVER");
}
