#include "WindowTest.h"

#include "helpers/LtcDecoding.h"
#include "helpers/WavFileReading.h"

#include <cstring>

namespace
{
    /** The save dialog as the desktop shows it. JUCE's native dialog on Linux is a zenity
        process; its command line holds the proposed name and it runs in the folder it opens on.
    */
    struct SaveDialog
    {
        juce::String windowId, proposedName;
        juce::File folder;
    };

    juce::StringArray commandLineOf (const juce::String& pid)
    {
        juce::MemoryBlock data;
        juce::File ("/proc/" + pid + "/cmdline").loadFileAsData (data);

        juce::StringArray arguments;
        const auto* text = static_cast<const char*> (data.getData());

        for (size_t start = 0; start < data.getSize();)
        {
            const auto length = ::strnlen (text + start, data.getSize() - start);
            arguments.add (juce::String::fromUTF8 (text + start, (int) length));
            start += length + 1;
        }

        return arguments;
    }

    SaveDialog waitForSaveDialog (const DesktopSession& desktop)
    {
        SaveDialog dialog;
        dialog.windowId = DesktopWindows::waitForWindowNamed (desktop, "Generate your WAV");

        if (dialog.windowId.isNotEmpty())
        {
            const auto pid = desktop.run ({ "xdotool", "getwindowpid", dialog.windowId }).output.trim();

            for (const auto& argument : commandLineOf (pid))
                if (argument.startsWith ("--filename="))
                    dialog.proposedName = argument.fromFirstOccurrenceOf ("=", false, false);

            dialog.folder = juce::File ("/proc/" + pid + "/cwd").getLinkedTarget();
        }

        return dialog;
    }

    /** Accepts the proposed name with Return, or types another one first. */
    bool answerSaveDialog (const DesktopSession& desktop, const SaveDialog& dialog, const juce::String& typedName)
    {
        DesktopWindows::activate (desktop, dialog.windowId);

        if (typedName.isNotEmpty())
        {
            DesktopWindows::pressKeys (desktop, "ctrl+a");
            DesktopWindows::typeText (desktop, typedName);
        }

        DesktopWindows::pressKeys (desktop, "Return");
        return DesktopWindows::waitUntilGone (desktop, dialog.windowId);
    }

    ::testing::AssertionResult holdsLabels (const juce::File& file, const FrameRate& rate, int sampleRate,
                                            int bitDepth, int startFrame, int frameCount)
    {
        const auto info = inspectWav (file);

        if (! info.valid)
            return ::testing::AssertionFailure() << file.getFileName() << ": " << info.problem;

        if (info.riffId != "RIFF" || info.formatTag != 1 || info.channels != 1
             || info.sampleRate != sampleRate || info.bitsPerSample != bitDepth)
            return ::testing::AssertionFailure() << file.getFileName() << ": the header says " << info.riffId
                                                 << " format " << info.formatTag << ", " << info.channels << " channel(s), "
                                                 << info.sampleRate << " Hz, " << info.bitsPerSample << "-bit";

        const auto mismatch = describeMismatch (decodeLtc (readWavSamples (file), sampleRate / rate.getEffectiveRate()),
                                                expectedLabels (rate, startFrame, frameCount), rate.isDropFrame());

        if (! mismatch.empty())
            return ::testing::AssertionFailure() << file.getFileName() << ": " << mismatch;

        return ::testing::AssertionSuccess();
    }

    juce::String namesIn (const juce::File& folder)
    {
        juce::StringArray names;

        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
            names.add (entry.getFile().getFileName());

        names.sort (false);
        return names.joinIntoString (", ");
    }

    int frameIndex (const Timecode& label, const FrameRate& rate)
    {
        return TimecodeMath::labelToFrameIndex (label, rate.baseRate);
    }

    //==============================================================================
    /** A job as a user sets it up: buttons clicked, fields typed, the dialog answered. */
    struct JobSetUp
    {
        const char* name;
        std::vector<juce::Point<int>> choices;
        const char* customRate;     // typed into the custom rate field, or nullptr
        Timecode start, duration;
        const char* proposedName;
        const char* typedName;      // nullptr: the user accepts the proposal
        FrameRate rate;
        int sampleRate, bitDepth;
    };

    void PrintTo (const JobSetUp& job, std::ostream* out)    { *out << job.name; }

    const JobSetUp jobSetUps[] =
    {
        { "Fps25At48kHz16Bit", { Controls::fps25, Controls::rate48000, Controls::bits16 }, nullptr,
          { 10, 0, 0, 0 }, { 0, 1, 0, 0 },
          "25fps-48000hz-h10-m0-s0-f0_h0-m1-s0-f0", nullptr, FrameRate::fps25(), 48000, 16 },

        // Crosses a minute, where drop-frame counting skips ;00 and ;01.
        { "DropFrameAcrossAMinute", { Controls::fps2997Df, Controls::rate44100, Controls::bits24 }, nullptr,
          { 0, 0, 59, 0 }, { 0, 0, 2, 0 },
          "29.97df-44100hz-h0-m0-s59-f0_h0-m0-s2-f0", "drop-frame.wav", FrameRate::fps2997Df(), 44100, 24 },

        // The name typed without ".wav": the app must use it as the dialog returns it.
        { "CustomRate23976", { Controls::fps23976, Controls::rateCustom, Controls::bits8 }, "22050",
          { 0, 59, 30, 12 }, { 0, 0, 10, 5 },
          "23.976-22050hz-h0-m59-s30-f12_h0-m0-s10-f5", "custom-rate", FrameRate::fps23976(), 22050, 8 },
    };

    class UserSession  : public WindowTest
    {
    protected:
        /** The generate button as it reads "Generate WAV", taken before anything is touched. */
        juce::Image idleLook (LintoroUser& app)
        {
            app.parkPointer();
            return snapshot (app, "fresh");
        }

        bool buttonLooksIdle (LintoroUser& app, const juce::Image& idle)
        {
            return waitUntil ([&]
            {
                app.parkPointer();
                return sameArea (app.capture (artefacts.getChildFile ("button.png")), idle, Controls::generateButtonArea);
            });
        }

        bool buttonReadsCancel (LintoroUser& app, const juce::Image& idle)
        {
            return waitUntil ([&]
            {
                app.parkPointer();
                const auto now = app.capture (artefacts.getChildFile ("button.png"));
                return now.isValid() && ! sameArea (now, idle, Controls::generateButtonArea);
            });
        }

        /** The title follows the job with the pointer still: each change must reach the
            window system without waiting for some other event.
        */
        bool waitForProgressInTitle (LintoroUser& app)
        {
            return waitUntil ([&] { return app.getTitle().startsWith ("Generating... "); });
        }

        SaveDialog pressGenerateAndAnswer (LintoroUser& app, const juce::String& typedName)
        {
            app.click (Controls::generateButton);
            auto dialog = waitForSaveDialog (*desktop);

            if (dialog.windowId.isEmpty())
            {
                ADD_FAILURE() << "no save dialog opened after pressing Generate WAV";
                return dialog;
            }

            snapshotScreen ("save-dialog");
            EXPECT_TRUE (answerSaveDialog (*desktop, dialog, typedName)) << "the save dialog did not close on Return";
            return dialog;
        }
    };

    class UserJob  : public UserSession,
                     public ::testing::WithParamInterface<JobSetUp> {};
}

//==============================================================================
TEST_P (UserJob, WritesTheFileChosenInTheDialog)
{
    const auto& job = GetParam();
    auto* app = launchLintoro();
    ASSERT_NE (app, nullptr);
    const auto idle = idleLook (*app);

    for (auto choice : job.choices)
        app->click (choice);

    if (job.customRate != nullptr)
        app->enterText (Controls::customRateField, job.customRate);

    app->enterTime (Controls::startRow, job.start);
    app->enterTime (Controls::durationRow, job.duration);
    snapshot (*app, "settings");

    const auto dialog = pressGenerateAndAnswer (*app, job.typedName != nullptr ? job.typedName : "");
    ASSERT_FALSE (dialog.windowId.isEmpty());
    EXPECT_EQ (dialog.proposedName, juce::String (job.proposedName));
    EXPECT_EQ (dialog.folder, outputFolder());

    ASSERT_TRUE (app->waitForTitle ("Generation complete")) << "the job did not finish; the title reads " << app->getTitle();
    EXPECT_TRUE (buttonLooksIdle (*app, idle)) << "the button does not read Generate WAV again";
    snapshot (*app, "done");

    // The file is exactly the name the dialog returned, in the folder it opened on.
    const juce::String fileName (job.typedName != nullptr ? job.typedName : job.proposedName);
    const auto file = outputFolder().getChildFile (fileName);
    EXPECT_EQ (namesIn (outputFolder()), fileName);
    EXPECT_TRUE (holdsLabels (file, job.rate, job.sampleRate, job.bitDepth,
                              frameIndex (job.start, job.rate), frameIndex (job.duration, job.rate)));
}

INSTANTIATE_TEST_SUITE_P (SetUpByHand, UserJob, ::testing::ValuesIn (jobSetUps),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });

//==============================================================================
TEST_F (UserSession, ZeroDurationWarnsAndWritesNothing)
{
    auto* app = launchLintoro();
    ASSERT_NE (app, nullptr);
    const auto idle = idleLook (*app);

    app->enterTime (Controls::durationRow, { 0, 0, 0, 0 });
    app->click (Controls::generateButton);

    const auto box = DesktopWindows::waitForWindowNamed (*desktop, "Cannot generate LTC WAV");
    ASSERT_FALSE (box.isEmpty()) << "no warning box after pressing Generate WAV with a zero duration";
    snapshotScreen ("warning");

    DesktopWindows::activate (*desktop, box);
    DesktopWindows::pressKeys (*desktop, "Return");
    EXPECT_TRUE (DesktopWindows::waitUntilGone (*desktop, box)) << "Return did not dismiss the warning box";

    EXPECT_FALSE (DesktopWindows::isWindowNamedShown (*desktop, "Generate your WAV")) << "a save dialog opened";
    EXPECT_EQ (namesIn (outputFolder()), "");
    EXPECT_EQ (app->getTitle(), "Lintoro");
    EXPECT_TRUE (buttonLooksIdle (*app, idle)) << "the button does not read Generate WAV";
}

//==============================================================================
TEST_F (UserSession, CancelledAndClosedJobsLeaveWholeFramesFromTheStart)
{
    // 30 frames at 48000 Hz: 1600 samples a frame, so whole frames show in the sample count.
    const auto rate = FrameRate::fps30();
    constexpr int samplesPerFrame = 1600, labelsPerTick = 1000;
    const Timecode cancelledStart { 1, 0, 0, 0 }, closedStart { 5, 0, 0, 0 }, twoHours { 2, 0, 0, 0 };

    auto* app = launchLintoro();
    ASSERT_NE (app, nullptr);
    const auto idle = idleLook (*app);

    app->click (Controls::fps30);
    app->click (Controls::rate48000);
    app->click (Controls::bits16);
    app->enterTime (Controls::startRow, cancelledStart);
    app->enterTime (Controls::durationRow, twoHours);

    ASSERT_FALSE (pressGenerateAndAnswer (*app, "cancelled.wav").windowId.isEmpty());
    ASSERT_TRUE (buttonReadsCancel (*app, idle)) << "the button never read Cancel during the job";
    ASSERT_TRUE (waitForProgressInTitle (*app)) << "the title never showed progress; it reads " << app->getTitle();
    snapshot (*app, "first-job-running");

    app->click (Controls::generateButton);
    ASSERT_TRUE (buttonLooksIdle (*app, idle)) << "pressing Cancel did not bring Generate WAV back";
    EXPECT_TRUE (app->getTitle().startsWith ("Generating... ")) << app->getTitle();

    // A second job; starting it completes the cancelled file.
    app->enterTime (Controls::startRow, closedStart);
    ASSERT_FALSE (pressGenerateAndAnswer (*app, "closed").windowId.isEmpty());
    ASSERT_TRUE (buttonReadsCancel (*app, idle)) << "the button never read Cancel during the second job";

    const auto closedFile = outputFolder().getChildFile ("closed");
    ASSERT_TRUE (waitUntil ([&] { return closedFile.getSize() > (juce::int64) labelsPerTick * samplesPerFrame * 2; }))
        << "the second job wrote no whole tick";
    snapshot (*app, "second-job-running");

    ASSERT_TRUE (app->closeWindow()) << "the window manager took no close request";
    ASSERT_TRUE (app->getProcess().waitForExit (60.0)) << "the app did not quit when its window was closed";
    EXPECT_EQ (app->getProcess().getExitCode(), 0);

    const auto cancelledFile = outputFolder().getChildFile ("cancelled.wav");

    for (const auto& [file, start] : { std::pair (cancelledFile, cancelledStart), std::pair (closedFile, closedStart) })
    {
        SCOPED_TRACE (file.getFileName());
        const auto samples = inspectWav (file).numSamples();
        const auto frames = (int) (samples / samplesPerFrame);

        EXPECT_EQ (samples % samplesPerFrame, 0) << "a frame was cut";
        EXPECT_EQ (frames % labelsPerTick, 0) << "not whole ticks: " << frames << " frames";
        EXPECT_GT (frames, 0);
        EXPECT_LT (frames, frameIndex (twoHours, rate));
        EXPECT_TRUE (holdsLabels (file, rate, 48000, 16, frameIndex (start, rate), frames));
    }
}
