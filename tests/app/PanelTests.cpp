/*
 * Checks the main panel's controls without running a job. The tests cover the starting values
 * (which match the default job settings), the pixel layout, creation of the default output folder,
 * carrying, wrapping and clamping of the time fields, the custom sample-rate field, the exclusive
 * choice buttons, and the file name proposed when Generate is pressed. The fixture stops the
 * timer. It swaps the file chooser for one that records the proposed file and cancels, and the
 * warning display for one that keeps the text. So nothing reaches the screen and a Generate press
 * never starts a job. Controls are found and driven through the test access helper, whose click
 * and type calls act as a user would.
 */
#include <gtest/gtest.h>

#include "helpers/PanelAccess.h"

#include <sys/stat.h>

namespace
{
    using Access = MainComponentTestAccess;

    /** A fresh panel whose dialogs never reach the screen. */
    struct PanelFixture  : public ::testing::Test
    {
        PanelFixture()
        {
            panel.stopTimer(); // the tests drive the ticks themselves
            // Records each proposed file and answers with no file, so every Generate press ends at
            // the dialog.
            panel.chooseOutputFile = [this] (const juce::File& proposed) -> std::optional<juce::File>
            {
                proposedFiles.push_back (proposed);
                return std::nullopt;
            };
            panel.showWarning = [this] (const juce::String& title, const juce::String& message)
            {
                warnings.push_back (title + " | " + message);
            };
        }

        // Returns the time fields' texts in the helper's order: start hours, minutes, seconds and
        // frames, then the same four for the duration, as the first test's comparison requires.
        std::vector<juce::String> fieldTexts()
        {
            std::vector<juce::String> texts;

            for (auto* field : access.timeFields())
                texts.push_back (field->getText());

            return texts;
        }

        // Searches all three choice groups by caption. An unknown caption throws, so a typo fails
        // the test instead of producing an invalid reference.
        juce::TextButton& buttonCaptioned (const juce::String& caption)
        {
            for (const auto& group : { access.frameRateButtons(), access.bitDepthButtons(), access.sampleRateButtons() })
                for (auto* button : group)
                    if (button->getButtonText() == caption)
                        return *button;

            throw std::invalid_argument ("no button reads " + caption.toStdString());
        }

        // Returns the captions of the toggled-on buttons; an exclusive group must give exactly
        // one.
        std::vector<juce::String> toggledOn (const std::vector<juce::TextButton*>& group)
        {
            std::vector<juce::String> on;

            for (auto* button : group)
                if (button->getToggleState())
                    on.push_back (button->getButtonText());

            return on;
        }

        MainComponent panel;
        Access access { panel };
        std::vector<juce::File> proposedFiles;
        std::vector<juce::String> warnings;
    };

    using S = std::vector<juce::String>;
}

//==============================================================================
TEST_F (PanelFixture, StartsWithTheSharedDefaultsAndShowsThemOnItsControls)
{
    // The fixed panel size; the layout test's pixel positions assume it.
    EXPECT_EQ (panel.getWidth(), 300);
    EXPECT_EQ (panel.getHeight(), 370);

    // The job the panel would start is lintoro-cli's default job, and every control shows it.
    const JobSettings defaults;
    // A default-constructed JobSettings is the default job, and every control must show it.
    EXPECT_TRUE (access.settings() == defaults);
    EXPECT_EQ (toggledOn (access.frameRateButtons()), S { defaults.frameRate.getCaption() });
    EXPECT_EQ (toggledOn (access.bitDepthButtons()), S { juce::String (defaults.bitDepth) + "-bit" });
    EXPECT_EQ (toggledOn (access.sampleRateButtons()), S { juce::String (defaults.sampleRate) + "Hz" });

    S shown;
    // Start and duration are held as frame counts. They are split into labels at the default
    // rate's base rate, and each part is shown as two digits.
    const int fps = defaults.frameRate.baseRate;

    for (const auto frames : { defaults.startFrame, defaults.durationFrames })
    {
        const auto label = TimecodeMath::frameIndexToLabel (frames, fps);

        for (const int part : { label.hours, label.minutes, label.seconds, label.frames })
            shown.push_back (juce::String::formatted ("%02d", part));
    }

    EXPECT_EQ (fieldTexts(), shown);
    // The custom rate field starts hidden but already holds the default sample rate, ready for
    // when Custom is chosen.
    EXPECT_FALSE (access.customRateField().isVisible());
    EXPECT_EQ (access.customRateField().getText(), juce::String (defaults.sampleRate));
    EXPECT_EQ (access.generate().getButtonText(), "Generate WAV");
    // Generate is a plain push button rather than a toggle, even though its caption changes to
    // Cancel during a job.
    EXPECT_FALSE (access.generate().getClickingTogglesState());
    EXPECT_EQ (access.startHeading().getText(), "Start Time  (HH:MM:SS.FF)");
    EXPECT_EQ (access.durationHeading().getText(), "Duration    (HH:MM:SS.FF)");
    EXPECT_FALSE (panel.isGenerating());
}

TEST_F (PanelFixture, LaysTheControlsOutAsGridBarsAndRows)
{
    using Row = std::vector<juce::Component*>;

    // A row: one top and height, each control `gap` pixels right of the one before.
    auto expectRow = [] (const Row& row, int gap, const char* what)
    {
        // Compares each control with the one before it; the first control only sets the reference
        // top and height.
        for (size_t i = 1; i < row.size(); ++i)
        {
            EXPECT_EQ (row[i]->getX(), row[i - 1]->getRight() + gap) << what << " " << i;
            EXPECT_EQ (row[i]->getY(), row[0]->getY()) << what << " " << i;
            EXPECT_EQ (row[i]->getHeight(), row[0]->getHeight()) << what << " " << i;
        }
    };

    const auto rates = access.frameRateButtons();
    // The six frame-rate buttons form a grid of two rows of three, in the order they are listed.
    const Row topRates (rates.begin(), rates.begin() + 3), bottomRates (rates.begin() + 3, rates.end());
    const auto depths = access.bitDepthButtons();
    const auto sampleRates = access.sampleRateButtons();

    // The buttons read as segmented blocks: one pixel between neighbours, the grid's rows
    // one pixel apart, and the grid and both bars over the same span, centred in the panel.
    for (const auto& [row, what] : { std::pair<Row, const char*> { topRates, "top rates" }, { bottomRates, "bottom rates" },
                                     { Row (depths.begin(), depths.end()), "depths" },
                                     { Row (sampleRates.begin(), sampleRates.end()), "sample rates" } })
    {
        // Neighbours sit one pixel apart, and every bar runs from x 30 to 270, which centres it in
        // the 300-pixel panel.
        expectRow (row, 1, what);
        EXPECT_EQ (row.front()->getX(), 30) << what;
        EXPECT_EQ (row.back()->getRight(), 270) << what;
    }

    // The grid's bottom row lines up with its top row, column by column, in both x and width.
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ (bottomRates[i]->getX(), topRates[i]->getX());
        EXPECT_EQ (bottomRates[i]->getWidth(), topRates[i]->getWidth());
    }

    // The grid's rows are one pixel apart, and the grid, bit-depth bar and sample-rate bar follow
    // each other downwards without overlapping.
    EXPECT_EQ (bottomRates[0]->getY(), topRates[0]->getBottom() + 1);
    EXPECT_LT (bottomRates[0]->getBottom(), depths[0]->getY());
    EXPECT_LT (depths[0]->getBottom(), sampleRates[0]->getY());

    // The custom rate field hangs under the sample-rate bar, centred, even while hidden.
    EXPECT_EQ (access.customRateField().getY(), sampleRates[0]->getBottom());
    // The field's centre must sit at half the panel width, 150 pixels.
    EXPECT_EQ (access.customRateField().getBounds().getCentreX(), panel.getWidth() / 2);

    // The time fields: two rows of four touching fields, one under the other, each after its heading.
    for (const auto& [heading, fields] : { std::pair<juce::Label*, Row> { &access.startHeading(), { &access.startHours(), &access.startMinutes(), &access.startSeconds(), &access.startFrames() } },
                                           { &access.durationHeading(), { &access.durationHours(), &access.durationMinutes(), &access.durationSeconds(), &access.durationFrames() } } })
    {
        // Time fields touch with no gap. Each heading must end before its first field and sit
        // within one pixel of its top, and the fields must stay inside the panel.
        expectRow (fields, 0, "time fields");
        EXPECT_LT (heading->getRight(), fields[0]->getX());
        EXPECT_NEAR (heading->getY(), fields[0]->getY(), 1);
        EXPECT_LE (fields.back()->getRight(), panel.getWidth());
    }

    // The start and duration rows line up in x and stack below the custom rate field, which keeps
    // its space even while hidden.
    EXPECT_EQ (access.durationHours().getX(), access.startHours().getX());
    EXPECT_GT (access.startHours().getY(), access.customRateField().getBottom());
    EXPECT_GT (access.durationHours().getY(), access.startHours().getBottom());

    // The generate button: centred under the duration row.
    EXPECT_EQ (access.generate().getBounds().getCentreX(), panel.getWidth() / 2);
    // The generate button sits below the duration row and ends within the panel's height.
    EXPECT_GT (access.generate().getY(), access.durationHours().getBottom());
    EXPECT_LE (access.generate().getBottom(), panel.getHeight());

    // The thirteen choice buttons are the first children, in their set-up order.
    const juce::String firstChildren[] = { "23.976", "24 FPS", "25 FPS", "30 FPS", "29.97 DF", "29.97 ND",
                                           "8-bit", "16-bit", "24-bit", "Custom", "44100Hz", "48000Hz", "96000Hz" };

    // The child order puts 30 FPS fourth, at the start of the grid's second row, and Custom before
    // the three fixed sample rates.
    for (int i = 0; i < 13; ++i)
        EXPECT_EQ (dynamic_cast<juce::TextButton*> (panel.getChildComponent (i))->getButtonText(), firstChildren[i]);
}

TEST (PanelStartUp, CreatesThePrivateOutputFolderOnceAndIgnoresAFailure)
{
    // The test process runs with a HOME of its own (GuiTestMain.cpp), so this touches nothing real.
    const auto documents = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    const auto orvo = documents.getChildFile ("Orvo");
    // The default output folder is two levels below the documents folder: a parent folder and the
    // application's own folder.
    const auto folder = MainComponent::getDefaultOutputFolder();
    ASSERT_EQ (documents, juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("Documents"));
    ASSERT_EQ (folder, orvo.getChildFile ("Lintoro"));

    auto modeOf = [] (const juce::File& f)
    {
        struct stat info {};
        return ::stat (f.getFullPathName().toRawUTF8(), &info) == 0 ? (int) (info.st_mode & 0777) : -1;
    };

    // umask can only be read by setting it, so it is set and then immediately put back.
    const auto mask = ::umask (022);
    ::umask (mask);

    // A home without a documents folder gets one, with the permissions mkdir(1) gives.
    documents.deleteRecursively();
    // Constructing and destroying a panel is enough to create the folders.
    std::make_unique<MainComponent>().reset();
    // The documents folder gets the mode that the umask allows, while the two folders below it are
    // private, at 0700.
    EXPECT_EQ (modeOf (documents), 0777 & ~(int) mask);
    EXPECT_EQ (modeOf (orvo), 0700);
    EXPECT_EQ (modeOf (folder), 0700);

    // Later starts change nothing on disk.
    ::chmod (folder.getFullPathName().toRawUTF8(), 0750);
    // The folder's changed mode survives a later start, which shows the panel does not recreate or
    // chmod an existing folder.
    std::make_unique<MainComponent>().reset();
    EXPECT_EQ (modeOf (folder), 0750);

    // Something in the way: the panel still starts, and the folder is simply missing.
    orvo.deleteRecursively();
    // A plain file where the parent folder should be blocks creation. The panel must still
    // construct normally, with the output folder simply missing.
    ASSERT_TRUE (orvo.replaceWithText ("not a folder"));
    auto panel = std::make_unique<MainComponent>();
    EXPECT_EQ (panel->getWidth(), 300);
    EXPECT_FALSE (folder.isDirectory());
    panel.reset();
    orvo.deleteFile();
    // Once the blocking file is gone, the next start creates the folder again.
    std::make_unique<MainComponent>().reset();
    EXPECT_TRUE (folder.isDirectory());
}

TEST (PanelStartUp, FollowsTheDocumentsFolderNamedInUserDirs)
{
    // As a desktop session leaves it: the setting, and the folder it names.
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    // The user-dirs setting is read from under the process's own home folder.
    const auto userDirs = home.getChildFile (".config/user-dirs.dirs");
    const auto papers = home.getChildFile ("Papers");
    ASSERT_TRUE (home.getChildFile (".config").createDirectory());
    // $HOME in the setting must be expanded to the home folder, so the documents folder becomes
    // Papers.
    ASSERT_TRUE (userDirs.replaceWithText ("# written by a desktop session\nXDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n"));
    ASSERT_TRUE (papers.createDirectory());

    std::make_unique<MainComponent>().reset();
    const auto folder = MainComponent::getDefaultOutputFolder();

    // The setting is removed once the folder has been read, so later tests in the process see the
    // default documents folder again.
    userDirs.deleteFile();
    EXPECT_EQ (folder, papers.getChildFile ("Orvo/Lintoro"));
    EXPECT_TRUE (folder.isDirectory());
    papers.deleteRecursively();
}

//==============================================================================
TEST_F (PanelFixture, TimeFieldsNormaliseCarryAndWrap)
{
    // Each case types into one start field and then checks all three visible start fields and the
    // total the panel holds.
    struct Case { juce::Label& field; const char* typed; S startShown; int startTotal; };

    // Each row continues from the one before, as a user's successive edits would.
    const Case cases[] = {
        { access.startMinutes(), "7",   { "00", "07", "00" }, 7 * 60 },
        { access.startMinutes(), "75",  { "01", "15", "00" }, 3600 + 15 * 60 },
        { access.startSeconds(), "99",  { "01", "16", "39" }, 3600 + 16 * 60 + 39 },
        { access.startHours(),   "25",  { "01", "16", "39" }, 3600 + 16 * 60 + 39 },
        { access.startHours(),   "23",  { "23", "16", "39" }, 23 * 3600 + 16 * 60 + 39 },
        { access.startMinutes(), "59",  { "23", "59", "39" }, 23 * 3600 + 59 * 60 + 39 },
        { access.startSeconds(), "60",  { "00", "00", "00" }, 0 },   // the carry reaches 24 h, which wraps
        { access.startHours(),   "99",  { "03", "00", "00" }, 3 * 3600 },
        { access.startHours(),   "",    { "03", "00", "00" }, 3 * 3600 }, // emptied: previous value again
    };

    // Hours wrap modulo 24 (25 gives 01, and 99 gives 03), minutes and seconds carry upwards, and
    // an emptied field returns to its previous value.
    for (const auto& c : cases)
    {
        Access::type (c.field, c.typed);
        EXPECT_EQ ((S { access.startHours().getText(), access.startMinutes().getText(), access.startSeconds().getText() }),
                   c.startShown) << "typed \"" << c.typed << "\"";
        EXPECT_EQ (access.startTotalSeconds(), c.startTotal) << "typed \"" << c.typed << "\"";
    }

    // 30 hours wraps to 06, and the default duration's 10 minutes remain: 6 × 3600 + 600 seconds.
    Access::type (access.durationHours(), "30");
    EXPECT_EQ (access.durationHours().getText(), "06");
    EXPECT_EQ (access.durationTotalSeconds(), 6 * 3600 + 600);

    // Each commit normalises at once: 99 minutes, then 99 seconds, then 99 hours.
    Access::type (access.startMinutes(), "99");
    // Start 03:00:00 plus 99 minutes is 04:39:00; then 99 seconds carries one minute, giving
    // 04:40:39.
    Access::type (access.startSeconds(), "99");
    EXPECT_EQ ((S { access.startHours().getText(), access.startMinutes().getText(), access.startSeconds().getText() }),
               (S { "04", "40", "39" }));
    // 99 hours is 3 modulo 24, so only the hours change.
    Access::type (access.startHours(), "99");
    EXPECT_EQ ((S { access.startHours().getText(), access.startMinutes().getText(), access.startSeconds().getText() }),
               (S { "03", "40", "39" }));
}

TEST_F (PanelFixture, EditorsTakeTwoDigitsAtMost)
{
    for (auto* field : access.timeFields())
    {
        field->showEditor();
        auto* editor = field->getCurrentTextEditor();
        ASSERT_NE (editor, nullptr);
        editor->selectAll();
        // The editor keeps only digits and stops at two, so the mixed text becomes 12.
        editor->insertTextAtCaret ("a1-b2 3x");
        EXPECT_EQ (editor->getText(), "12");
        field->hideEditor (true);
    }

    // The custom rate takes anything; its own check cleans it up.
    access.customRateField().showEditor();
    auto* editor = access.customRateField().getCurrentTextEditor();
    ASSERT_NE (editor, nullptr);
    // The custom rate editor filters nothing; unreadable text is dealt with when the value is
    // committed.
    editor->insertTextAtCaret ("x048000abc");
    EXPECT_TRUE (editor->getText().contains ("048000abc"));
    access.customRateField().hideEditor (true);
}

TEST_F (PanelFixture, FramesAreClampedToTheSelectedRateWhenTheEditorCloses)
{
    struct Case { juce::TextButton& rate; const char* typed; const char* shown; };
    // Frames are clamped to the chosen rate's base rate minus one, so 45 becomes 24 at 25 fps and
    // 29 at the 30-based rates. A frames field drops a leading zero (05 shows 5), and an emptied
    // frames field shows 0.
    const Case cases[] = {
        { access.fps25(), "45", "24" },     { access.fps24(), "45", "23" },    { access.fps23976(), "45", "23" },
        { access.fps30(), "45", "29" },     { access.fps2997Df(), "45", "29" }, { access.fps2997Nd(), "45", "29" },
        { access.fps25(), "05", "5" },      { access.fps2997Df(), "1", "1" },  { access.fps25(), "", "0" },
    };

    for (const auto& c : cases)
    {
        Access::click (c.rate);
        Access::type (access.startFrames(), c.typed);
        EXPECT_EQ (access.startFrames().getText(), c.shown) << c.rate.getButtonText() << " typed " << c.typed;
    }

    // Choosing another rate leaves the field alone, and Escape still runs the clamp.
    Access::click (access.fps30());
    Access::type (access.durationFrames(), "29");
    // Choosing a lower rate does not clamp a value already shown; the clamp runs only when the
    // editor closes.
    Access::click (access.fps25());
    EXPECT_EQ (access.durationFrames().getText(), "29");
    // Closing the editor with Escape also clamps: 29 becomes 24 at 25 fps.
    Access::openAndEscape (access.durationFrames());
    EXPECT_EQ (access.durationFrames().getText(), "24");
}

TEST_F (PanelFixture, CustomRateIsReadStrictlyAndKeptInRange)
{
    Access::click (access.customRate());

    // A whole number is cleaned up or put back in range; any other text stays as typed, and refused.
    struct Case { const char* typed; const char* shown; };
    // A whole number from 10001 to 999999 is kept, with leading zeros dropped. A whole number
    // outside that span is replaced by 44100. Text with letters, a sign, or too many digits for an
    // int is left as typed, and the rate is refused.
    const Case cases[] = {
        { "10000", "44100" }, { "10001", "10001" }, { "999999", "999999" }, { "1000000", "44100" },
        { "048000", "48000" }, { "22050Hz", "22050Hz" }, { "-48000", "-48000" }, { "048000abc", "048000abc" }, { "abc", "abc" },
        { "", "" }, { "99999999999", "99999999999" },
    };

    for (const auto& c : cases)
    {
        Access::type (access.customRateField(), c.typed);
        EXPECT_EQ (access.customRateField().getText(), c.shown) << "typed \"" << c.typed << "\"";
    }
}

TEST_F (PanelFixture, CommittingTheCustomRateRewritesTheTimeFields)
{
    Access::click (access.customRate());
    // The text is set without notification, so the panel's stored value remains 0 minutes.
    access.startMinutes().setText ("7", juce::dontSendNotification); // as if left half-edited
    // Committing the custom rate redraws every time field from the stored values, replacing the
    // half-edited 7 and showing the default duration's 10 minutes.
    Access::type (access.customRateField(), "32000");
    EXPECT_EQ (access.startMinutes().getText(), "00");
    EXPECT_EQ (access.durationMinutes().getText(), "10");
}

//==============================================================================
TEST_F (PanelFixture, EachButtonSetsItsValueAndItsGroupStaysExclusive)
{
    // Clicked by caption, as a user reads them; each row continues from the one before.
    struct Case { const char* caption; FrameRate rate; int bitDepth; int sampleRate; };
    const Case cases[] = {
        { "29.97 DF", FrameRate::fps2997Df(), 8, 44100 },
        { "23.976",   FrameRate::fps23976(),  8, 44100 },
        { "29.97 ND", FrameRate::fps2997Nd(), 8, 44100 },
        { "25 FPS",   FrameRate::fps25(),     8, 44100 },
        { "30 FPS",   FrameRate::fps30(),     8, 44100 },
        { "24 FPS",   FrameRate::fps24(),     8, 44100 },
        { "16-bit",   FrameRate::fps24(),     16, 44100 },
        { "16-bit",   FrameRate::fps24(),     16, 44100 }, // a second click keeps it selected
        { "24-bit",   FrameRate::fps24(),     24, 44100 },
        { "48000Hz",  FrameRate::fps24(),     24, 48000 },
        { "96000Hz",  FrameRate::fps24(),     24, 96000 },
        { "96000Hz",  FrameRate::fps24(),     24, 96000 },
        { "8-bit",    FrameRate::fps24(),     8, 96000 },
        { "44100Hz",  FrameRate::fps24(),     8, 44100 },
    };

    for (const auto& c : cases)
    {
        // Each case follows on from the one before, so the other two groups keep their earlier
        // choices.
        auto& button = buttonCaptioned (c.caption);
        Access::click (button);

        // Expected settings are the defaults with only the three button-driven values changed, so
        // a click must touch nothing else.
        auto expected = JobSettings{};
        expected.frameRate = c.rate;
        expected.bitDepth = c.bitDepth;
        expected.sampleRate = c.sampleRate;
        EXPECT_TRUE (access.settings() == expected) << c.caption;

        // Only the group that holds the clicked button is checked, and it must have exactly that
        // button on.
        for (const auto& group : { access.frameRateButtons(), access.bitDepthButtons(), access.sampleRateButtons() })
        {
            if (std::find (group.begin(), group.end(), &button) != group.end())
            {
                EXPECT_EQ (toggledOn (group), S { c.caption });
            }
        }
    }

    // The frame-rate buttons use no radio group id; their exclusivity comes from the panel's own
    // click handling, as checked above.
    for (auto* button : access.frameRateButtons())
        EXPECT_EQ (button->getRadioGroupId(), 0);
}

TEST_F (PanelFixture, EveryCombinationOfButtonsMakesAJobTheEngineAccepts)
{
    // The job handed on is the panel's own settings, so no rate outside the table can reach it.
    for (auto* rate : access.frameRateButtons())
        for (auto* depth : access.bitDepthButtons())
            for (auto* sampleRate : access.sampleRateButtons())
            {
                // There are 6 frame rates, 3 bit depths and 4 sample-rate buttons (Custom
                // included), 72 combinations, each set by three clicks.
                for (auto* button : { rate, depth, sampleRate })
                    Access::click (*button);

                proposedFiles.clear();
                Access::click (access.generate());
                // Each press must reach the chooser exactly once, which happens only when the job
                // passed the panel's checks.
                ASSERT_EQ (proposedFiles.size(), 1u);

                const auto& job = access.settings();
                const auto all = FrameRate::all();
                EXPECT_NE (std::find (all.begin(), all.end(), job.frameRate), all.end());
                EXPECT_EQ (job.findProblem(), "") << rate->getButtonText() << " " << depth->getButtonText()
                                                  << " " << sampleRate->getButtonText();
                // The proposed file name begins with the frame rate's short name, which ties the
                // name to the job's rate.
                EXPECT_TRUE (proposedFiles[0].getFileName().startsWith (job.frameRate.getShortName()))
                    << proposedFiles[0].getFileName();
            }
}

TEST_F (PanelFixture, CustomRateShowsTheFieldAndJoinsTheBarToIt)
{
    using CE = juce::Button::ConnectedEdgeFlags;

    Access::click (access.rate48000());
    Access::click (access.customRate());
    EXPECT_TRUE (access.customRateMode());
    EXPECT_TRUE (access.customRateField().isVisible());
    // With Custom newly chosen, the rate comes from the field's 44100, not the 48000 chosen
    // before.
    EXPECT_EQ (access.sampleRate(), 44100);
    // In custom mode, both ends of the bar also join at the bottom, so the bar meets the field
    // below it.
    EXPECT_EQ (access.customRate().getConnectedEdgeFlags(), CE::ConnectedOnRight | CE::ConnectedOnBottom);
    EXPECT_EQ (access.rate96000().getConnectedEdgeFlags(), CE::ConnectedOnLeft | CE::ConnectedOnBottom);
    EXPECT_EQ (toggledOn (access.sampleRateButtons()), S { "Custom" });

    Access::click (access.customRate()); // again: still on, field unchanged
    EXPECT_EQ (toggledOn (access.sampleRateButtons()), S { "Custom" });

    // Choosing a fixed rate hides the field again and leaves only the joins between neighbours.
    Access::click (access.rate48000());
    EXPECT_FALSE (access.customRateMode());
    EXPECT_FALSE (access.customRateField().isVisible());
    EXPECT_EQ (access.sampleRate(), 48000);
    EXPECT_EQ (access.customRate().getConnectedEdgeFlags(), (int) CE::ConnectedOnRight);
    EXPECT_EQ (access.rate96000().getConnectedEdgeFlags(), (int) CE::ConnectedOnLeft);
}

//==============================================================================
namespace
{
    /** The panel with a save dialog that records the proposed name and cancels. The name
        holds the job's start and duration as frame indices turned back into labels.
    */
    struct GenerateCase
    {
        juce::TextButton* rate;
        // Hours, minutes, seconds and frames texts typed into the start fields; the duration
        // follows in the same order.
        const char* start[4];
        const char* duration[4];
        const char* proposedName;
    };
}

TEST_F (PanelFixture, GenerateComputesFrameIndicesFromTheNominalRate)
{
    // Frames 29 at 25 FPS add their full count: 1 s + 29 frames is 54 frames, 2 s + 4.
    const GenerateCase cases[] = {
        { &access.fps25(),     { "01", "00", "00", "12" }, { "00", "00", "01", "29" }, "25fps-44100hz-h1-m0-s0-f12_h0-m0-s2-f4.wav" },
        { &access.fps2997Df(), { "01", "00", "00", "12" }, { "00", "10", "00", "00" }, "29.97df-44100hz-h1-m0-s0-f12_h0-m10-s0-f0.wav" },
        { &access.fps2997Nd(), { "01", "00", "00", "00" }, { "00", "00", "00", "01" }, "29.97nd-44100hz-h1-m0-s0-f0_h0-m0-s0-f1.wav" },
        { &access.fps23976(),  { "00", "59", "30", "12" }, { "00", "00", "10", "05" }, "23.976-44100hz-h0-m59-s30-f12_h0-m0-s10-f5.wav" },
    };

    for (const auto& c : cases)
    {
        // The frames fields are set directly: a value above the rate's range must be used as it stands.
        Access::click (access.fps30());
        // 30 fps is chosen first so frames up to 29 can be typed without clamping. The target rate
        // is clicked afterwards, which leaves the fields alone.
        Access::type (access.startHours(), c.start[0]);
        Access::type (access.startMinutes(), c.start[1]);
        Access::type (access.startSeconds(), c.start[2]);
        Access::type (access.startFrames(), c.start[3]);
        Access::type (access.durationHours(), c.duration[0]);
        Access::type (access.durationMinutes(), c.duration[1]);
        Access::type (access.durationSeconds(), c.duration[2]);
        Access::type (access.durationFrames(), c.duration[3]);
        // The fields are converted at this rate's nominal base: for 29.97 DF, 10 minutes is 10 ×
        // 60 × 30 = 18000 frames, shown back as h0-m10-s0-f0.
        Access::click (*c.rate);

        proposedFiles.clear();
        Access::click (access.generate());
        ASSERT_EQ (proposedFiles.size(), 1u);

        EXPECT_EQ (proposedFiles[0].getFileName(), c.proposedName) << c.rate->getButtonText();
        // The proposed file always sits in the default output folder.
        EXPECT_EQ (proposedFiles[0].getParentDirectory(), MainComponent::getDefaultOutputFolder());
        EXPECT_FALSE (panel.isGenerating()); // the dialog was cancelled
        EXPECT_EQ (access.generate().getButtonText(), "Generate WAV");
    }
}

TEST_F (PanelFixture, ZeroDurationWarnsAndStartsNothing)
{
    // The default duration is 10 minutes, so zeroing minutes leaves a zero duration, which is
    // refused before any dialog opens.
    Access::type (access.durationMinutes(), "0");
    Access::click (access.generate());

    EXPECT_EQ (warnings, S { "Cannot generate LTC WAV | Please enter a duration longer than zero." });
    EXPECT_TRUE (proposedFiles.empty());

    // A single frame is enough for Generate to proceed, and the name ends with that one-frame
    // duration.
    Access::type (access.durationFrames(), "1");
    Access::click (access.generate());
    ASSERT_EQ (proposedFiles.size(), 1u);
    EXPECT_TRUE (proposedFiles[0].getFileName().endsWith ("_h0-m0-s0-f1.wav"));
}

TEST_F (PanelFixture, CustomRateIsReadWhenGenerateIsPressed)
{
    auto proposedSampleRate = [this]
    {
        proposedFiles.clear();
        Access::click (access.generate());
        // The sample rate is cut from the proposed name between the first dash and hz; for
        // example, 24fps-22050hz-… gives 22050. An empty string means no dialog opened.
        return proposedFiles.empty() ? juce::String() : proposedFiles[0].getFileName().fromFirstOccurrenceOf ("-", false, false)
                                                                                       .upToFirstOccurrenceOf ("hz", false, false);
    };

    Access::click (access.customRate());
    Access::type (access.customRateField(), "22050");
    EXPECT_EQ (proposedSampleRate(), "22050");
    EXPECT_EQ (access.sampleRate(), 22050);

    // Leaving custom mode and returning shows 44100 as the current rate. Generate still proposes
    // 22050, because the field's text is read at the press.
    Access::click (access.rate48000());
    Access::click (access.customRate());
    EXPECT_EQ (access.sampleRate(), 44100);
    EXPECT_EQ (proposedSampleRate(), "22050");

    // Unreadable text is refused at the press, and the rate read at the earlier press is used
    // instead.
    Access::type (access.customRateField(), "abc");
    EXPECT_EQ (proposedSampleRate(), "22050"); // unreadable: the rate read at the earlier press stands

    // After the unreadable text, leaving and re-entering custom mode gives 44100 at the next
    // press.
    Access::click (access.rate48000());
    Access::click (access.customRate());
    EXPECT_EQ (proposedSampleRate(), "44100");
}

//==============================================================================
TEST_F (PanelFixture, RandomInputNeverBreaksTheInvariants)
{
    // A fixed seed makes each run repeat the same 400 rounds, so a failure can be reproduced.
    juce::Random random (20261212);
    auto allFields = access.timeFields();
    allFields.push_back (&access.customRateField());
    Access::click (access.customRate());

    auto randomText = [&random]
    {
        // Digits, signs, punctuation, letters, multibyte UTF-8 characters, a tab, a newline and a
        // control character, so both the digit filter and the strict reading are exercised.
        static const juce::String alphabet = juce::CharPointer_UTF8 ("0123456789 +-.,;:eE\xc3\xa9\xe2\x82\xac\xf0\x9f\x8e\xac" "abcXYZ\t\n\x01");
        juce::String text;
        const int length = random.nextInt (40);

        for (int i = 0; i < length; ++i)
            text += alphabet[random.nextInt (alphabet.length())];

        return text;
    };

    auto fieldValue = [] (juce::Label& field) { return field.getText().getIntValue(); };

    for (int round = 0; round < 400; ++round)
    {
        auto& field = *allFields[(size_t) random.nextInt ((int) allFields.size())];
        const auto text = randomText();

        // Three rounds in four type text; the rest open the editor and press Escape, which runs
        // the same commit path.
        if (random.nextInt (4) != 0)
            Access::type (field, text);
        else
            Access::openAndEscape (field);

        // In one round in ten, a random rate is clicked among the six, since a rate change must
        // not break the invariants below.
        if (random.nextInt (10) == 0)
            Access::click (*access.frameRateButtons()[(size_t) random.nextInt (6)]);

        const int sh = fieldValue (access.startHours()), sm = fieldValue (access.startMinutes()), ss = fieldValue (access.startSeconds());
        const int dh = fieldValue (access.durationHours()), dm = fieldValue (access.durationMinutes()), ds = fieldValue (access.durationSeconds());

        // Hours, minutes and seconds stay in range, and the panel's totals agree with the fields.
        // Frames are not checked, since a rate change leaves them unclamped until the next edit.
        ASSERT_TRUE (sh >= 0 && sh < 24 && sm >= 0 && sm < 60 && ss >= 0 && ss < 60) << "after " << text;
        ASSERT_TRUE (dh >= 0 && dh < 24 && dm >= 0 && dm < 60 && ds >= 0 && ds < 60) << "after " << text;
        ASSERT_EQ (access.startTotalSeconds(), sh * 3600 + sm * 60 + ss);
        ASSERT_EQ (access.durationTotalSeconds(), dh * 3600 + dm * 60 + ds);

        // No time field may ever show more than two characters, whatever was typed.
        for (auto* timeField : access.timeFields())
            ASSERT_LE (timeField->getText().length(), 2) << timeField->getText();
    }
}
