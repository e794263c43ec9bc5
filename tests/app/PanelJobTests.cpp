#include <gtest/gtest.h>

#include "helpers/LtcDecoding.h"
#include "helpers/PanelAccess.h"
#include "helpers/TempFolder.h"
#include "helpers/WavFileReading.h"

//==============================================================================
namespace
{
    using Access = MainComponentTestAccess;

    struct PanelJobFixture  : public ::testing::Test
    {
        PanelJobFixture()
        {
            panel.stopTimer(); // the tests drive the ticks themselves
            panel.chooseOutputFile = [this] (const juce::File&) -> std::optional<juce::File> { return chosenFile; };
            panel.showWarning = [this] (const juce::String& title, const juce::String& message)
            {
                warnings.add (title + " | " + message);
            };
        }

        juce::String title() const   { return panel.getName(); }

        TempFolder temp;
        juce::File chosenFile = temp.file ("panel.wav");
        MainComponent panel;
        Access access { panel };
        juce::StringArray warnings;
    };
}

TEST_F (PanelJobFixture, TitleShowsProgressThenCompletion)
{
    panel.setName ("Lintoro");
    Access::click (access.fps25());
    Access::click (access.rate48000());
    Access::click (access.bits16());
    panel.generateWav (25, 48000, 900000, 1500);

    EXPECT_EQ (access.generate().getButtonText(), "Cancel");
    EXPECT_EQ (access.outputFile(), chosenFile);

    panel.timerCallback();
    EXPECT_EQ (title(), "Generating... 66%");
    EXPECT_EQ (access.generate().getButtonText(), "Cancel");

    panel.timerCallback();
    EXPECT_EQ (title(), "Generation complete");
    EXPECT_EQ (access.generate().getButtonText(), "Generate WAV");
    EXPECT_FALSE (panel.isGenerating());
    EXPECT_TRUE (warnings.isEmpty());

    EXPECT_EQ (checkDecodes (chosenFile, FrameRate::fps25(), 48000, expectedLabels (FrameRate::fps25(), 900000, 1500)), "");
    const auto info = inspectWav (chosenFile);
    EXPECT_EQ (info.bitsPerSample, 16);
    EXPECT_EQ (info.sampleRate, 48000);

    // A short job goes straight to completion; an idle tick changes nothing.
    panel.setName ("Lintoro");
    panel.generateWav (25, 48000, 0, 10);
    panel.timerCallback();
    EXPECT_EQ (title(), "Generation complete");
    panel.timerCallback();
    EXPECT_EQ (title(), "Generation complete");
}

TEST_F (PanelJobFixture, ControlsClickedMidJobChangeOnlyTheNextJob)
{
    // 25 fps at 48000 Hz from 02:00:00:00 for 3000 labels: three ticks, with clicks between them.
    Access::click (access.fps25());
    Access::click (access.rate48000());
    Access::click (access.bits16());
    Access::type (access.startHours(), "02");
    Access::type (access.durationMinutes(), "02");
    Access::click (access.generate());
    ASSERT_TRUE (panel.isGenerating());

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
    EXPECT_EQ (info.numSamples(), 3000 * 1920);
    EXPECT_EQ (checkDecodes (chosenFile, FrameRate::fps25(), 48000, expectedLabels (FrameRate::fps25(), start, 3000)), "");

    // The next job takes what the panel shows now: 29.97 DF at 96000 Hz, labels counted at 30.
    const auto next = temp.file ("next.wav");
    chosenFile = next;
    Access::click (access.generate());
    while (panel.isGenerating())
        panel.timerCallback();

    const int nextStart = 2 * 3600 * 30;
    const int nextDuration = 2 * 60 * 30;
    EXPECT_EQ (inspectWav (next).sampleRate, 96000);
    EXPECT_EQ (checkDecodes (next, FrameRate::fps2997Df(), 96000, expectedLabels (FrameRate::fps2997Df(), nextStart, nextDuration)), "");
}

TEST_F (PanelJobFixture, CancelStopsTheJobAndANewPressStartsAFreshOne)
{
    Access::click (access.generate());
    ASSERT_TRUE (panel.isGenerating());
    panel.timerCallback();

    Access::click (access.generate());
    EXPECT_FALSE (panel.isGenerating());
    EXPECT_EQ (access.generate().getButtonText(), "Generate WAV");
    EXPECT_EQ (inspectWav (chosenFile).dataBytes, 1000 * 1838 / 2 + 1000 * 1837 / 2);

    const auto titleAfterCancel = title();
    panel.timerCallback();
    EXPECT_EQ (title(), titleAfterCancel);

    Access::click (access.generate());
    EXPECT_TRUE (panel.isGenerating());
    EXPECT_EQ (access.generate().getButtonText(), "Cancel");
}

TEST_F (PanelJobFixture, AnUnwritableFileWarnsAndStartsNoJob)
{
    chosenFile = temp.file ("no/such/folder/out.wav");
    Access::click (access.generate());

    EXPECT_FALSE (panel.isGenerating());
    EXPECT_EQ (access.generate().getButtonText(), "Generate WAV");
    ASSERT_EQ (warnings.size(), 1);
    EXPECT_TRUE (warnings[0].startsWith ("Cannot generate LTC WAV | "));
    EXPECT_TRUE (warnings[0].contains (chosenFile.getFullPathName()));
}

TEST_F (PanelJobFixture, DestroyingThePanelMidJobCompletesTheFile)
{
    auto owned = std::make_unique<MainComponent>();
    owned->chooseOutputFile = [this] (const juce::File&) -> std::optional<juce::File> { return chosenFile; };
    owned->generateWav (24, 44100, 0, 5000);
    owned->timerCallback();
    owned.reset();

    const auto info = inspectWav (chosenFile);
    ASSERT_TRUE (info.valid) << info.problem;
    EXPECT_EQ (info.numSamples(), 1000 * 1837 + 500);
}

