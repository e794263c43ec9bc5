/*
 * Runs WAV generation jobs through the main panel with its timer stopped, calling timerCallback by
 * hand so each tick can be checked. Each tick writes the next slice, then updates the window title
 * and the Generate/Cancel button caption. The fixture replaces the file chooser, the warning
 * display and the replace confirmation with recorders, so a test picks the output file, sees every
 * warning and controls the replace answer. Written files are checked by decoding their timecode
 * and reading their WAV headers. The tests cover progress, cancelling, open and write failures,
 * clicks made during a job, destroying the panel mid-job, and how the chosen file name gains .wav.
 */
#include <gtest/gtest.h>

#include "helpers/EngineHarness.h"
#include "helpers/FileSizeLimit.h"
#include "helpers/LtcDecoding.h"
#include "helpers/PanelAccess.h"
#include "helpers/TempFolder.h"
#include "helpers/WavFileReading.h"

#include <cerrno>
#include <cstring>

//==============================================================================
namespace
{
    using Access = MainComponentTestAccess;

    struct PanelJobFixture  : public ::testing::Test
    {
        PanelJobFixture()
        {
            panel.stopTimer(); // the tests drive the ticks themselves
            // The chooser ignores the proposed file and returns chosenFile as it stands at call
            // time, so a test can point the next job at another file.
            panel.chooseOutputFile = [this] (const juce::File&) -> std::optional<juce::File> { return chosenFile; };
            panel.showWarning = [this] (const juce::String& title, const juce::String& message)
            {
                warnings.add (title + " | " + message);
            };
            // Records the name it was asked about and answers with mayReplace, which is false
            // unless a test sets it, so by default a replace is refused.
            panel.confirmReplace = [this] (const juce::File& existing)
            {
                replaceQuestions.add (existing.getFileName());
                return mayReplace;
            };
        }

        juce::String title() const   { return panel.getName(); }

        // Selects 25 fps, 48000 Hz and 16-bit on the panel's own buttons, so a job started by
        // Generate uses them.
        void showFps25At48kHz16Bit()
        {
            Access::click (access.fps25());
            Access::click (access.rate48000());
            Access::click (access.bits16());
        }

        // Declared before chosenFile and the panel, so the folder exists while they are set up.
        // Members are destroyed in reverse order, so it also outlives the panel's destructor,
        // which still completes a file in progress.
        TempFolder temp;
        juce::File chosenFile = temp.file ("panel.wav");
        MainComponent panel;
        Access access { panel };
        juce::StringArray warnings;
        juce::StringArray replaceQuestions;
        bool mayReplace = false;
    };
}

TEST_F (PanelJobFixture, TitleShowsProgressThenCompletion)
{
    panel.setName ("Lintoro");
    showFps25At48kHz16Bit();
    // The job is handed to generateWav directly, not read from the fields; the chooser still
    // supplies the output file.
    panel.generateWav (jobOf (FrameRate::fps25(), 48000, 900000, 1500));

    EXPECT_EQ (access.generate().getButtonText(), "Cancel");
    EXPECT_EQ (access.outputFile(), chosenFile);

    // The first tick writes 1000 of the 1500 frames: 1000 / 1500 is 66.7%, shown truncated as 66%.
    panel.timerCallback();
    EXPECT_EQ (title(), "Generating... 66%");
    EXPECT_EQ (access.generate().getButtonText(), "Cancel");

    panel.timerCallback();
    EXPECT_EQ (title(), "Generation complete");
    EXPECT_EQ (access.generate().getButtonText(), "Generate WAV");
    EXPECT_FALSE (panel.isGenerating());
    EXPECT_TRUE (warnings.isEmpty());

    // checkDecodes returns an empty string when the file decodes to the expected labels, and
    // otherwise the reason it does not.
    EXPECT_EQ (checkDecodes (chosenFile, FrameRate::fps25(), 48000, expectedLabels (FrameRate::fps25(), 900000, 1500)), "");
    const auto info = inspectWav (chosenFile);
    EXPECT_EQ (info.bitsPerSample, 16);
    EXPECT_EQ (info.sampleRate, 48000);

    // A short job goes straight to completion; an idle tick changes nothing.
    panel.setName ("Lintoro");
    // Ten frames fit in one tick, so the first tick already completes the job, and a later idle
    // tick leaves the title as it is.
    panel.generateWav (jobOf (FrameRate::fps25(), 48000, 0, 10));
    panel.timerCallback();
    EXPECT_EQ (title(), "Generation complete");
    panel.timerCallback();
    EXPECT_EQ (title(), "Generation complete");
}

TEST_F (PanelJobFixture, ControlsClickedMidJobChangeOnlyTheNextJob)
{
    // 25 fps at 48000 Hz from 02:00:00:00 for 3000 labels: three ticks, with clicks between them.
    showFps25At48kHz16Bit();
    Access::type (access.startHours(), "02");
    Access::type (access.durationMinutes(), "02");
    // Generate reads the fields as they stand at the press: 02 start hours and 02 duration minutes
    // at 25 fps give start 180000 and 3000 labels.
    Access::click (access.generate());
    ASSERT_TRUE (panel.isGenerating());

    // Rate clicks between ticks must not reach the running job; the file below still holds 25 fps
    // at 48000 Hz.
    panel.timerCallback();
    Access::click (access.fps30());
    panel.timerCallback();
    Access::click (access.fps2997Df());
    Access::click (access.rate96000());
    panel.timerCallback();
    panel.timerCallback();
    ASSERT_FALSE (panel.isGenerating());
    ASSERT_TRUE (warnings.isEmpty()) << warnings.joinIntoString ("\n");

    const int start = 2 * 3600 * 25;
    const auto info = inspectWav (chosenFile);
    EXPECT_EQ (info.sampleRate, 48000);
    // 3000 frames of 48000 / 25 = 1920 samples each.
    EXPECT_EQ (info.numSamples(), 3000 * 1920);
    EXPECT_EQ (checkDecodes (chosenFile, FrameRate::fps25(), 48000, expectedLabels (FrameRate::fps25(), start, 3000)), "");

    // The next job takes what the panel shows now: 29.97 DF at 96000 Hz, labels counted at 30.
    const auto next = temp.file ("next.wav");
    // The fixture's chooser reads chosenFile when called, so the next Generate writes here.
    chosenFile = next;
    Access::click (access.generate());
    access.runJobToEnd();

    const int nextStart = 2 * 3600 * 30;
    const int nextDuration = 2 * 60 * 30;
    EXPECT_EQ (inspectWav (next).sampleRate, 96000);
    EXPECT_EQ (checkDecodes (next, FrameRate::fps2997Df(), 96000, expectedLabels (FrameRate::fps2997Df(), nextStart, nextDuration)), "");
}

TEST_F (PanelJobFixture, ClicksHandledWhileTheFileDialogIsOpenChangeOnlyTheNextJob)
{
    // The dialog runs a message loop of its own: clicks that reach the window as it closes are
    // handled before it returns. The job is what the panel showed when Generate was pressed.
    showFps25At48kHz16Bit();
    Access::type (access.startHours(), "10");
    Access::type (access.durationMinutes(), "00");
    Access::type (access.durationSeconds(), "02");

    // This chooser clicks other controls before returning, as a dialog's own message loop would
    // let clicks through. The job must keep the settings shown when Generate was pressed.
    panel.chooseOutputFile = [this] (const juce::File&) -> std::optional<juce::File>
    {
        Access::click (access.fps30());
        Access::click (access.rate96000());
        Access::click (access.bits24());
        return chosenFile;
    };

    Access::click (access.generate());
    access.runJobToEnd();
    ASSERT_TRUE (warnings.isEmpty()) << warnings.joinIntoString ("\n");

    const auto info = inspectWav (chosenFile);
    EXPECT_EQ (info.sampleRate, 48000);
    EXPECT_EQ (info.bitsPerSample, 16);
    // Start 10 h at 25 fps is frame 900000, and a 2-second duration is 50 labels.
    EXPECT_EQ (checkDecodes (chosenFile, FrameRate::fps25(), 48000, expectedLabels (FrameRate::fps25(), 10 * 3600 * 25, 50)), "");
}

TEST_F (PanelJobFixture, CancelStopsTheJobAndANewPressStartsAFreshOne)
{
    // Generate runs with the default settings; one tick then writes its first 1000 frames.
    Access::click (access.generate());
    ASSERT_TRUE (panel.isGenerating());
    panel.timerCallback();

    // Pressing the button during a job cancels it at once and keeps the part already written.
    Access::click (access.generate());
    EXPECT_FALSE (panel.isGenerating());
    EXPECT_EQ (access.generate().getButtonText(), "Generate WAV");
    // At the defaults' 8 bits, one byte per sample: the 1000 frames written are half 1838-sample
    // and half 1837-sample frames, 1837500 bytes in all.
    EXPECT_EQ (inspectWav (chosenFile).dataBytes, 1000 * 1838 / 2 + 1000 * 1837 / 2);
    EXPECT_EQ (title(), "Generation cancelled");

    // An idle tick after cancelling leaves the cancelled title in place.
    panel.timerCallback();
    EXPECT_EQ (title(), "Generation cancelled");

    Access::click (access.generate());
    EXPECT_TRUE (panel.isGenerating());
    EXPECT_EQ (access.generate().getButtonText(), "Cancel");
}

TEST_F (PanelJobFixture, AnUnwritableFileWarnsAndStartsNoJob)
{
    // The folder does not exist, so opening the file fails before any job starts, and the system's
    // error text for a missing path appears in the warning.
    chosenFile = temp.file ("no/such/folder/out.wav");
    Access::click (access.generate());

    EXPECT_FALSE (panel.isGenerating());
    EXPECT_EQ (access.generate().getButtonText(), "Generate WAV");
    EXPECT_EQ (title(), "Generation failed");
    ASSERT_EQ (warnings.size(), 1);
    EXPECT_TRUE (warnings[0].startsWith ("Cannot generate LTC WAV | "));
    EXPECT_TRUE (warnings[0].contains (chosenFile.getFullPathName()));
    EXPECT_TRUE (warnings[0].contains (std::strerror (ENOENT))) << warnings[0];
}

TEST_F (PanelJobFixture, AWriteThatFailsMidJobEndsItAndSaysWhy)
{
    // 1500 frames of 1920 8-bit samples: the first tick's 1.92 MB fit, the whole 2.88 MB do not.
    const ScopedFileSizeLimit limit (2400 * 1000);

    panel.setName ("Lintoro");
    // The fifth argument gives 8 bits, one byte per sample, which the file-size arithmetic above
    // relies on.
    panel.generateWav (jobOf (FrameRate::fps25(), 48000, 0, 1500, 8));
    ASSERT_TRUE (panel.isGenerating());

    panel.timerCallback();
    EXPECT_EQ (title(), "Generating... 66%");
    EXPECT_TRUE (warnings.isEmpty());

    // The second tick's write goes past the size limit: the job ends, its error text reaches the
    // one warning, and the button returns to Generate WAV.
    panel.timerCallback();
    EXPECT_FALSE (panel.isGenerating());
    EXPECT_EQ (title(), "Generation failed");
    EXPECT_EQ (access.generate().getButtonText(), "Generate WAV");
    ASSERT_EQ (warnings.size(), 1);
    EXPECT_TRUE (warnings[0].startsWith ("Cannot generate LTC WAV | "));
    EXPECT_TRUE (warnings[0].contains (std::strerror (EFBIG))) << warnings[0];

    // A later idle tick keeps the failed title.
    panel.timerCallback();
    EXPECT_EQ (title(), "Generation failed");
}

//==============================================================================
TEST_F (PanelJobFixture, AChosenNameWithoutExtensionGainsWav)
{
    struct Case { const char* chosen; const char* written; };

    const Case cases[] = {
        { "first.wav", "first.wav" },
        { "second", "second.wav" },
        { "29.97df-take", "29.97df-take.wav" },     // the dot of a frame rate is no extension
        { "take-23.976", "take-23.976.wav" },
        { "upper.WAV", "upper.WAV" },
        { "other.aiff", "other.aiff" },             // an extension of the user's own stays
    };

    // Each name is new, so nothing is asked. (Were it asked, "Replace" keeps the test from
    // going back to a dialog that always answers the same.)
    mayReplace = true;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.chosen);
        chosenFile = temp.file (c.chosen);
        // Ten 8-bit frames finish on the one tick below.
        panel.generateWav (jobOf (FrameRate::fps25(), 48000, 0, 10, 8));
        panel.timerCallback();

        EXPECT_EQ (access.outputFile(), temp.file (c.written));
        EXPECT_EQ (inspectWav (temp.file (c.written)).sampleRate, 48000);
        // A name that gained .wav must not also leave a file under the name exactly as chosen.
        EXPECT_FALSE (temp.file (c.chosen).existsAsFile() && juce::String (c.chosen) != c.written);
    }

    // Every name in the table is new, so the replace question never comes up.
    EXPECT_TRUE (replaceQuestions.isEmpty());
}

TEST_F (PanelJobFixture, AddingWavToANameAsksBeforeReplacingAFile)
{
    const auto existing = temp.file ("take.wav");
    ASSERT_TRUE (existing.replaceWithText ("the user's own"));

    // "Cancel" goes back to the dialog, which now proposes the full name; cancelling that
    // leaves everything as it was.
    juce::Array<juce::File> proposals;
    std::vector<std::optional<juce::File>> answers { temp.file ("take"), std::nullopt };
    // The chooser answers from the queue front: first take, which becomes take.wav and so collides
    // with the existing file. After that it cancels.
    panel.chooseOutputFile = [&] (const juce::File& proposed)
    {
        proposals.add (proposed);

        if (answers.empty())
            return std::optional<juce::File>();

        const auto answer = answers.front();
        answers.erase (answers.begin());
        return answer;
    };

    // Replace is refused, so the dialog reopens proposing take.wav itself, and that dialog is
    // cancelled: no job runs and the user's file is untouched.
    panel.generateWav (jobOf (FrameRate::fps25(), 48000, 0, 10, 8));
    EXPECT_EQ (replaceQuestions, juce::StringArray ("take.wav"));
    ASSERT_EQ (proposals.size(), 2);
    // The first proposal is built from the job: frame rate, sample rate, start label and duration
    // label.
    EXPECT_EQ (proposals[0].getFileName(), "25fps-48000hz-h0-m0-s0-f0_h0-m0-s0-f10.wav");
    EXPECT_EQ (proposals[1], existing);
    EXPECT_FALSE (panel.isGenerating());
    EXPECT_EQ (existing.loadFileAsString(), "the user's own");

    // "Replace" writes the job into it.
    replaceQuestions.clear();
    mayReplace = true;
    answers = { temp.file ("take") };
    // With mayReplace now true, the same collision is asked about once and then written over.
    panel.generateWav (jobOf (FrameRate::fps25(), 48000, 0, 10, 8));
    EXPECT_EQ (replaceQuestions, juce::StringArray ("take.wav"));
    ASSERT_TRUE (panel.isGenerating());
    panel.timerCallback();
    EXPECT_EQ (inspectWav (existing).sampleRate, 48000);

    // A name the dialog returned as it is was confirmed there: no second question.
    replaceQuestions.clear();
    // Returning take.wav unchanged counts as confirmed in the dialog itself, so the panel asks
    // nothing more and starts at once.
    answers = { existing };
    panel.generateWav (jobOf (FrameRate::fps25(), 48000, 0, 10, 8));
    EXPECT_TRUE (replaceQuestions.isEmpty());
    EXPECT_TRUE (panel.isGenerating());
}

TEST_F (PanelJobFixture, DestroyingThePanelMidJobCompletesTheFile)
{
    auto owned = std::make_unique<MainComponent>();
    owned->chooseOutputFile = [this] (const juce::File&) -> std::optional<juce::File> { return chosenFile; };
    // 24 fps at 44100 Hz, 5000 frames, 8-bit; one tick writes the first 1000 frames before the
    // panel is destroyed.
    owned->generateWav (jobOf (FrameRate::fps24(), 44100, 0, 5000, 8));
    owned->timerCallback();
    // The destructor must leave a finished, readable WAV file rather than a half-written one.
    owned.reset();

    const auto info = inspectWav (chosenFile);
    ASSERT_TRUE (info.valid) << info.problem;
    // 1000 frames at 44100 / 24 = 1837.5 samples each is 1837500 samples.
    EXPECT_EQ (info.numSamples(), 1000 * 1837 + 500);
}

