/*
 * Drives the option dialogs behind the Level, User Bits and Channels commands from a table of
 * typed texts. Each row's value must either be taken into the panel's post options or be refused
 * with a given reason. A second test checks that the Options menu shows the chosen values, that
 * those values reach the job settings, and that Reset Options returns both to their defaults.
 */
#include <gtest/gtest.h>

#include "OptionDialogs.h"
#include "WindowContent.h"

namespace
{
    // One table row: the command that opens the dialog, one text per dialog field in field order,
    // and a part of the expected refusal, or nullptr when the value must be taken.
    struct DialogEntry
    {
        const char* name;
        WindowContent::CommandIds command;
        std::vector<const char*> texts;
        const char* problem;            // a part of the reason; nullptr: taken
    };

    // GoogleTest finds this overload by argument lookup and prints a row by its name in failure
    // messages, instead of dumping its bytes.
    void PrintTo (const DialogEntry& entry, std::ostream* out)     { *out << entry.name; }

    // Refusal rows match only part of the message. For the over-long level (a minus sign and 400
    // nines, 401 characters), the quote must end with that character count, and the value is
    // refused as below one step rather than as not a number. Channels rows give the channel count
    // and then the timecode channel, so the timecode channel's range follows the count typed: 2
    // channels allow 1 to 2. Surrounding spaces are refused in every dialog, and leading zeros are
    // accepted.
    const DialogEntry dialogEntries[] =
    {
        { "LevelAboveFullScale", WindowContent::level, { "3" }, "\"3\" is above full scale; allowed: a level in dBFS from -48.0 to 0 at 8 bits" },
        { "LevelBelowOneStepAt8Bits", WindowContent::level, { "-60" }, "\"-60\" is below one step; allowed: a level in dBFS from -48.0 to 0 at 8 bits" },
        { "LevelNotANumber", WindowContent::level, { "-1e3" }, "\"-1e3\" is not a number; allowed: a level in dBFS from -48.0 to 0 at 8 bits" },
        { "LevelLongerThanADouble", WindowContent::level, { "-9999999999999999999999999999999999999999999999999999999999999999999999"
                                                             "9999999999999999999999999999999999999999999999999999999999999999999999"
                                                             "9999999999999999999999999999999999999999999999999999999999999999999999"
                                                             "9999999999999999999999999999999999999999999999999999999999999999999999"
                                                             "9999999999999999999999999999999999999999999999999999999999999999999999"
                                                             "99999999999999999999999999999999999999999999999999" }, "(401 characters)\" is below one step" },
        { "LevelInSpaces", WindowContent::level, { " -18 " }, "\" -18 \" is not a number" },
        { "LevelOfSpacesOnly", WindowContent::level, { "   " }, "\"   \" is not a number" },
        { "UserBitsNotHex", WindowContent::userBits, { "12345G78" }, "\"12345G78\" is neither eight hexadecimal digits nor a date" },
        { "UserBitsInSpaces", WindowContent::userBits, { " 0000A001 " }, "\" 0000A001 \" is neither eight hexadecimal digits nor a date" },
        { "DateOfNoDay", WindowContent::userBits, { "2023-02-29" }, "\"2023-02-29\" is neither" },
        { "ZoneWithoutCode", WindowContent::userBits, { "2024-01-01+0145" }, "\"2024-01-01+0145\" has the time zone +0145, which has no code" },
        { "TooManyChannels", WindowContent::channels, { "9", "1" }, "\"9\" is out of range; allowed: 1 to 8" },
        { "TimecodeChannelPastTheLast", WindowContent::channels, { "2", "3" }, "\"3\" is out of range; allowed: 1 to 2" },
        { "ChannelCountNotANumber", WindowContent::channels, { "2x", "1" }, "\"2x\" is not a whole number; allowed: 1 to 8" },
        { "ChannelCountInSpaces", WindowContent::channels, { " 2 ", "1" }, "\" 2 \" is not a whole number" },
        { "Level", WindowContent::level, { "-18" }, nullptr },
        { "UserBits", WindowContent::userBits, { "0000a001" }, nullptr },
        { "Date", WindowContent::userBits, { "2024-12-31+0100" }, nullptr },
        { "DateOfToday", WindowContent::userBits, { "today" }, nullptr },
        { "Channels", WindowContent::channels, { "2", "2" }, nullptr },
        { "ChannelsWithLeadingZeros", WindowContent::channels, { "000002", "2" }, nullptr },
    };

    // Parameterised fixture: each instantiation receives one table row through GetParam.
    class OptionDialogInput  : public ::testing::TestWithParam<DialogEntry> {};
}

TEST_P (OptionDialogInput, IsTakenOrRefusedWithTheReasonAsTheCommandLineDoes)
{
    const auto& entry = GetParam();
    WindowContent content;

    // Off screen: the window test shows a refused dialog staying open on a real desktop.
    auto dialog = content.makeOptionDialog (entry.command);
    ASSERT_NE (dialog, nullptr);
    // The row must supply exactly one text per field, so the loop below never indexes past the
    // table's texts.
    ASSERT_EQ (dialog->getNumFields(), (int) entry.texts.size());

    for (int index = 0; index < dialog->getNumFields(); ++index)
        dialog->getEditor (index).setText (entry.texts[(size_t) index]);

    // confirm runs the dialog's own check. A refusal leaves its reason in getProblem, and an
    // accepted value is written into the panel's post options.
    dialog->confirm();
    const auto options = content.getPanel().getPostOptions();

    if (entry.problem != nullptr)
    {
        EXPECT_TRUE (dialog->getProblem().contains (entry.problem)) << dialog->getProblem();
        // A fresh WindowContent starts at the default options, so any difference here means the
        // refused value leaked through.
        EXPECT_TRUE (options == PostOptions()) << "a refused value changed the options";
    }
    else
    {
        EXPECT_EQ (dialog->getProblem(), juce::String()) << "refused";
        // Every accepted row sets a value that differs from the default, so equality with
        // PostOptions() would mean the value was dropped.
        EXPECT_FALSE (options == PostOptions()) << "the value was not taken";
    }
}

// The name generator gives each instance its row's name, so a failure reads as, for example,
// Entries/OptionDialogInput.LevelInSpaces.
INSTANTIATE_TEST_SUITE_P (Entries, OptionDialogInput, ::testing::ValuesIn (dialogEntries),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });

//==============================================================================
TEST (MenuBar, OptionsShowTheirValuesReachTheJobAndResetReturnsToTheDefaults)
{
    WindowContent content;
    auto& commands = content.getCommands();

    PostOptions chosen;
    chosen.levelDbfs = -18.0;
    chosen.date = LtcDate::parse ("2024-12-31+0100");
    chosen.numChannels = 2;
    chosen.ltcChannel = 2;
    // The options are set on the panel directly, and Broadcast WAV is toggled through its command,
    // so the menu text below reflects both paths.
    content.getPanel().setPostOptions (chosen);
    ASSERT_TRUE (commands.invokeDirectly (WindowContent::broadcastWave, false));

    // Menu index 1 is the Options menu. Separators are skipped and ticked items are marked, so the
    // whole menu can be compared as one joined string.
    const auto menu = content.getMenuForIndex (1, "Options");
    juce::StringArray shown;

    for (juce::PopupMenu::MenuItemIterator item (menu); item.next();)
        if (! item.getItem().isSeparator)
            shown.add (item.getItem().text + (item.getItem().isTicked ? " [ticked]" : ""));

    EXPECT_EQ (shown.joinIntoString (" | "),
               "Broadcast WAV Time Reference [ticked] | Level... (-18 dBFS) | User Bits... (date 2024-12-31+0100)"
               " | Channels... (2, timecode on 2) | Reset Options");

    // The next job takes them, as lintoro-cli's options would set them.
    JobSettings job = content.getPanel().getSettings();
    EXPECT_EQ (job.levelDbfs, std::optional<double> (-18.0));
    EXPECT_EQ (job.date, chosen.date);
    EXPECT_EQ (job.numChannels, 2);
    EXPECT_EQ (job.ltcChannel, 2);
    EXPECT_TRUE (job.broadcastWave);

    // Reset must bring back the defaults both in the post options and in the job settings the
    // panel would hand on.
    ASSERT_TRUE (commands.invokeDirectly (WindowContent::resetOptions, false));
    EXPECT_TRUE (content.getPanel().getPostOptions() == PostOptions());
    EXPECT_TRUE (content.getPanel().getSettings() == JobSettings());
}
