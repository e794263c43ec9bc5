#include "WindowTest.h"

#include "ReadInputWindow.h"

#include "helpers/JackHarness.h"
#include "helpers/LtcDecoding.h"
#include "helpers/LtcEncoding.h"

#include <iostream>
#include <thread>

namespace
{
    /** The label in a title such as "Playing 01:00:00:05", or nothing. */
    std::optional<Timecode> labelInTitle (const juce::String& title)
    {
        const auto text = title.fromFirstOccurrenceOf ("Playing ", false, false).substring (0, 11);
        const auto fields = juce::StringArray::fromTokens (text, ":;", {});

        if (! title.startsWith ("Playing ") || fields.size() != 4 || text.length() != 11)
            return std::nullopt;

        for (const auto& field : fields)
            if (field.length() != 2 || ! field.containsOnly ("0123456789"))
                return std::nullopt;

        return Timecode { fields[0].getIntValue(), fields[1].getIntValue(), fields[2].getIntValue(), fields[3].getIntValue() };
    }

    bool isSilent (const std::vector<float>& samples, size_t from)
    {
        return std::all_of (samples.begin() + (std::ptrdiff_t) std::min (from, samples.size()), samples.end(),
                            [] (float sample) { return sample == 0.0f; });
    }
}

//==============================================================================
using TimecodeMenu = WindowTest;

TEST_F (TimecodeMenu, CtrlPPlaysThePanelsStartOnJackShowsTheLabelInTheTitleAndCtrlPStops)
{
    JackServer server;
    ASSERT_TRUE (server.isRunning()) << "jackd would not start with the dummy backend";

    JackCapture capture (server.getName(), 60.0);
    auto* app = launchLintoro ({}, { { "JACK_DEFAULT_SERVER", server.getName() } });
    ASSERT_NE (app, nullptr);

    // Across an hour, at 25 fps: every field of the label carries.
    const Timecode start { 0, 59, 58, 20 };
    const auto rate = FrameRate::fps25();
    app->click (Controls::fps25);
    app->enterTime (Controls::startRow, start);
    const auto titleBefore = app->getTitle();

    app->pressKeys ("ctrl+p");
    ASSERT_TRUE (capture.connectFrom ("Lintoro:out_1")) << "the app's JACK output never showed; title " << app->getTitle();
    ASSERT_TRUE (app->waitForTitleStartingWith ("Playing ", 20.0)) << "title " << app->getTitle();

    std::this_thread::sleep_for (std::chrono::seconds (3));
    const auto titleWhilePlaying = app->getTitle();

    app->pressKeys ("ctrl+p");
    ASSERT_TRUE (app->waitForTitle (titleBefore, 20.0)) << "after Stop the title stayed " << app->getTitle();
    const auto stoppedAt = (size_t) capture.samples().size();

    // Anything the app still sent after its title returned would land here.
    std::this_thread::sleep_for (std::chrono::milliseconds (800));
    capture.stop();
    const auto samples = capture.samples();

    const auto frames = decodeLtc (samples, capture.sampleRate() / rate.getEffectiveRate());
    ASSERT_GE (frames.size(), 50u) << "three seconds of play decoded to too few frames";

    // The capture joins once the port shows, which can be a moment after the first frame went out.
    const int startIndex = TimecodeMath::labelToFrameIndex (start, rate.baseRate);
    const int firstIndex = TimecodeMath::labelToFrameIndex (frames.front().label, rate.baseRate);
    EXPECT_TRUE (firstIndex == startIndex || firstIndex == startIndex + 1)
        << "the first label heard is " << frames.front().label.toString() << ", the panel's start " << start.toString();

    // Every label in order, 1920 samples apart: no gap, no repeat. A cycle the server lost on
    // a loaded machine is a hole in the recording, not in what the app played (one CI run
    // lost a label so), and the play tests check every label on an undisturbed server.
    if (capture.serverUnderruns() == 0)
    {
        EXPECT_EQ (describeMismatch (frames, expectedLabels (rate, firstIndex, (int) frames.size()), false), "");

        for (size_t i = 1; i < frames.size(); ++i)
            EXPECT_NEAR ((double) (frames[i].firstSample - frames[i - 1].firstSample), 1920.0, 2.0) << "frame " << i;
    }
    else
    {
        std::cout << "[ note ] the server lost cycles " << capture.serverUnderruns() << " times: labels in order not judged\n";
    }

    const auto shown = labelInTitle (titleWhilePlaying);
    ASSERT_TRUE (shown.has_value()) << "the title while playing was \"" << titleWhilePlaying << "\"";
    const int shownIndex = TimecodeMath::labelToFrameIndex (*shown, rate.baseRate);
    EXPECT_TRUE (shownIndex >= firstIndex && shownIndex <= TimecodeMath::labelToFrameIndex (frames.back().label, rate.baseRate))
        << "the title showed " << shown->toString() << ", which was not played";

    EXPECT_TRUE (isSilent (samples, stoppedAt)) << "the output went on after Stop";
}

TEST_F (TimecodeMenu, CtrlTPlaysTheTimeOfDayAndCtrlTStopsIt)
{
    JackServer server;
    ASSERT_TRUE (server.isRunning()) << "jackd would not start with the dummy backend";

    JackCapture capture (server.getName(), 60.0);
    auto* app = launchLintoro ({}, { { "JACK_DEFAULT_SERVER", server.getName() } });
    ASSERT_NE (app, nullptr);

    app->click (Controls::fps25);
    const auto titleBefore = app->getTitle();

    app->pressKeys ("ctrl+t");
    ASSERT_TRUE (capture.connectFrom ("Lintoro:out_1")) << "the app's JACK output never showed; title " << app->getTitle();
    // The time of day: the label shown is within a few seconds of the clock.
    std::optional<Timecode> shown;
    ASSERT_TRUE (waitUntil ([&] { return (shown = labelInTitle (app->getTitle())).has_value(); }, 20.0))
        << "the title while playing was \"" << app->getTitle() << "\"";
    const auto now = juce::Time::getCurrentTime();
    const int secondsShown = shown->hours * 3600 + shown->minutes * 60 + shown->seconds;
    const int secondsNow = now.getHours() * 3600 + now.getMinutes() * 60 + now.getSeconds();
    const int apart = (secondsShown - secondsNow + 24 * 3600) % (24 * 3600);
    EXPECT_TRUE (apart <= 5 || apart >= 24 * 3600 - 5) << "showed " << shown->toString() << " at " << now.toString (false, true);

    app->pressKeys ("ctrl+t");
    ASSERT_TRUE (app->waitForTitle (titleBefore, 20.0)) << "after Ctrl+T again the title stayed " << app->getTitle();
    const auto stoppedAt = (size_t) capture.samples().size();

    std::this_thread::sleep_for (std::chrono::milliseconds (800));
    capture.stop();
    EXPECT_TRUE (isSilent (capture.samples(), stoppedAt)) << "the output went on after the second Ctrl+T";
}

// The input's labels, their loss and their return, in the Read Input window's title.
TEST_F (TimecodeMenu, CtrlRReadsTheInputAndShowsItsLabelsAndWhenTheSignalIsLost)
{
    JackServer server;
    ASSERT_TRUE (server.isRunning()) << "jackd would not start with the dummy backend";

    JackLtcGenerator generator (server.getName());
    ASSERT_TRUE (generator.isRunning());
    auto* app = launchLintoro ({}, { { "JACK_DEFAULT_SERVER", server.getName() } });
    ASSERT_NE (app, nullptr);

    app->pressKeys ("ctrl+r");
    ASSERT_TRUE (DesktopWindows::waitForWindowNamed (*desktop, "Read Input: waiting for timecode", 20.0).isNotEmpty());

    auto environment = inheritedEnvironment();
    environment["JACK_DEFAULT_SERVER"] = server.getName();
    ASSERT_TRUE (waitUntil ([&]
    {
        return runCommand ({ "jack_connect", generator.portName(), "Lintoro-input:in_1" }, environment, 10.0).exitCode == 0;
    }, 20.0)) << "the window's input port never showed";

    // Six seconds of 25 fps from 10:00:00:00, silent through seconds 2 and 3.
    const auto rate = FrameRate::fps25();
    auto samples = encodeWithLibltc (labelsFrom ({ 10, 0, 0, 0 }, rate, 25 * 6), rate, 48000.0);
    std::fill (samples.begin() + 2 * 48000, samples.begin() + 4 * 48000, 0.0f);
    generator.play (samples, juce::Time::currentTimeMillis() * 1000000 + 500000000);

    const juce::String label = "10:00:0[0-9]:[0-9][0-9] at 25 fps";
    EXPECT_TRUE (DesktopWindows::waitForWindowNamed (*desktop, "Read Input: " + label, 20.0).isNotEmpty());
    EXPECT_TRUE (DesktopWindows::waitForWindowNamed (*desktop, "Read Input: no signal since 10:00:01:24", 20.0).isNotEmpty());
    EXPECT_TRUE (DesktopWindows::waitForWindowNamed (*desktop, "Read Input: 10:00:0[45]:[0-9][0-9] at 25 fps", 20.0).isNotEmpty());
    EXPECT_TRUE (DesktopWindows::waitForWindowNamed (*desktop, "Read Input: no signal since 10:00:05:24", 20.0).isNotEmpty());
}

// The Read Input window's Chase switch regenerates the input on the output, and stops it.
TEST_F (TimecodeMenu, ReadInputsChaseSwitchPlaysTheInputsLabelsOnTheOutput)
{
    JackServer server;
    ASSERT_TRUE (server.isRunning()) << "jackd would not start with the dummy backend";

    JackLtcGenerator generator (server.getName());
    ASSERT_TRUE (generator.isRunning());
    JackCapture capture (server.getName(), 60.0);
    auto* app = launchLintoro ({}, { { "JACK_DEFAULT_SERVER", server.getName() } });
    ASSERT_NE (app, nullptr);

    // The panel's 24 fps is the rate chased.
    const auto rate = FrameRate::fps24();
    generator.play (encodeWithLibltc (labelsFrom ({ 10, 0, 0, 0 }, rate, 24 * 30), rate, 48000.0),
                    juce::Time::currentTimeMillis() * 1000000);

    app->pressKeys ("ctrl+r");
    const auto window = DesktopWindows::waitForWindowNamed (*desktop, "Read Input: .*", 20.0);
    ASSERT_TRUE (window.isNotEmpty());

    auto environment = inheritedEnvironment();
    environment["JACK_DEFAULT_SERVER"] = server.getName();
    // The switch sits at the window's bottom left.
    const auto clickChase = [this, &window]
    {
        desktop->run ({ "xdotool", "mousemove", "--window", window, "40", juce::String (ReadInputView::height - 28), "click", "1" });
    };

    clickChase();
    ASSERT_TRUE (capture.connectFrom ("Lintoro:out_1")) << "the chase's output never showed";
    ASSERT_TRUE (waitUntil ([&]
    {
        return runCommand ({ "jack_connect", generator.portName(), "Lintoro:in_1" }, environment, 10.0).exitCode == 0;
    }, 20.0)) << "the chase's input never showed";

    ASSERT_TRUE (app->waitForTitleStartingWith ("Playing 10:", 20.0)) << "title " << app->getTitle();
    std::this_thread::sleep_for (std::chrono::seconds (3));

    clickChase();
    EXPECT_TRUE (waitUntil ([&] { return ! app->getTitle().startsWith ("Playing"); }, 20.0)) << "title " << app->getTitle();
    capture.stop();

    // What the output carried: the generator's labels, one after another.
    const auto frames = decodeLtc (capture.samples(), capture.sampleRate() / rate.getEffectiveRate());
    ASSERT_GE (frames.size(), 24u) << "the output carried too little timecode";
    const auto first = TimecodeMath::labelToFrameIndex (frames.front().label, rate.baseRate);
    EXPECT_EQ (frames.front().label.hours, 10) << frames.front().label.toString();

    // A cycle the server lost is a hole in the recording, not in what the app played.
    if (capture.serverUnderruns() == 0)
    {
        EXPECT_EQ (describeMismatch (frames, expectedLabels (rate, first, (int) frames.size()), false), "");
    }
}

// Timecode > Chase Input follows a generator of the test's own, with the label and the lock
// in the title as playing shows them; choosing it again (now Stop Chasing) stops it.
TEST_F (TimecodeMenu, ChaseInputShowsTheIncomingLabelAndTheLockInTheTitle)
{
    // While chasing, Play Time of Day is inactive, and the keys that choose an item pass over it.
    constexpr int chaseInputItem = 2, stopChasingItem = 1;

    JackServer server;
    ASSERT_TRUE (server.isRunning()) << "jackd would not start with the dummy backend";

    JackLtcGenerator generator (server.getName());
    ASSERT_TRUE (generator.isRunning());
    const auto rate = FrameRate::fps25();
    generator.play (encodeWithLibltc (labelsFrom ({ 7, 0, 0, 0 }, rate, 25 * 60), rate, 48000.0),
                    juce::Time::currentTimeMillis() * 1000000);

    auto* app = launchLintoro ({}, { { "JACK_DEFAULT_SERVER", server.getName() } });
    ASSERT_NE (app, nullptr);
    app->click (Controls::fps25);
    const auto titleBefore = app->getTitle();
    app->chooseMenuItem ("Timecode", chaseInputItem);

    auto environment = inheritedEnvironment();
    environment["JACK_DEFAULT_SERVER"] = server.getName();
    ASSERT_TRUE (waitUntil ([&]
    {
        return runCommand ({ "jack_connect", generator.portName(), "Lintoro:in_1" }, environment, 10.0).exitCode == 0;
    }, 20.0)) << "the chase's input port never showed; title " << app->getTitle();

    EXPECT_TRUE (waitUntil ([&] { return app->getTitle().startsWith ("Playing 07:00:") && app->getTitle().contains ("(locked)"); }, 20.0))
        << "the title while chasing was \"" << app->getTitle() << "\"";

    app->chooseMenuItem ("Timecode", stopChasingItem);
    EXPECT_TRUE (app->waitForTitle (titleBefore, 20.0)) << "after Stop Chasing the title stayed " << app->getTitle();
}
