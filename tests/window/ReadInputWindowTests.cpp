/*
 * Starts a JACK server on the dummy backend, an LTC generator and the app on that server. Ctrl+R
 * opens Read Input, and its input port is joined to the generator. The generator plays eight
 * seconds of 25 fps labels with the fifth second silenced. The test polls the window title through
 * xdotool, first for a label with no note and then for the dropout count.
 */
#include "WindowTest.h"

#include "helpers/JackHarness.h"
#include "helpers/LtcEncoding.h"

#include <thread>

namespace
{
    /** The label at the start of a title such as "Read Input: 10:00:02:05 (1 dropout)". */
    std::optional<Timecode> labelInTitle (const juce::String& title)
    {
        // Takes the 11 characters after the prefix. For example, "Read Input: 10:00:02:05 (1
        // dropout)" gives "10:00:02:05", which splits into 10, 0, 2 and 5.
        const auto text = title.fromFirstOccurrenceOf ("Read Input: ", false, false).substring (0, 11);
        const auto fields = juce::StringArray::fromTokens (text, ":", {});

        // A title such as "Read Input: waiting for timecode" splits into fewer than four fields
        // and gives nothing.
        if (! title.startsWith ("Read Input: ") || fields.size() != 4)
            return std::nullopt;

        return Timecode { fields[0].getIntValue(), fields[1].getIntValue(), fields[2].getIntValue(), fields[3].getIntValue() };
    }

    juce::int64 wallNowNs()
    {
        // Milliseconds scaled to nanoseconds, the unit generator.play takes, so the result is only
        // as fine as a millisecond.
        return juce::Time::currentTimeMillis() * 1000000;
    }
}

using ReadInputWindow = WindowTest;

// A generator of the test's own plays 10:00:00:00 on; its second of silence is a dropout.
TEST_F (ReadInputWindow, CtrlRShowsTheGeneratorsLabelsAndADropoutInItsTitle)
{
    JackServer server;
    ASSERT_TRUE (server.isRunning()) << "jackd would not start with the dummy backend";
    JackLtcGenerator generator (server.getName());
    ASSERT_TRUE (generator.isRunning());

    auto* app = launchLintoro ({}, { { "JACK_DEFAULT_SERVER", server.getName() } });
    ASSERT_NE (app, nullptr);

    app->pressKeys ("ctrl+r");
    const auto window = DesktopWindows::waitForWindowNamed (*desktop, "Read Input", 20.0);
    ASSERT_TRUE (window.isNotEmpty()) << "Ctrl+R opened no Read Input window";
    ASSERT_TRUE (generator.connectTo ("lintoro-read:in_1")) << "the window's JACK input never showed";

    const auto rate = FrameRate::fps25();
    const double sampleRate = 48000.0;
    auto samples = encodeWithLibltc (labelsFrom ({ 10, 0, 0, 0 }, rate, 8 * 25), rate, sampleRate);
    // Zeroes samples 192000 to 239999, the span from 4.0 s to 5.0 s, where labels 10:00:04:00 to
    // 10:00:04:24 would be.
    std::fill (samples.begin() + 4 * 48000, samples.begin() + 5 * 48000, 0.0f);
    // Playback is set to begin 200000000 ns, that is 0.2 s, after now.
    generator.play (samples, wallNowNs() + 200000000);

    const auto titleOf = [&] { return desktop->run ({ "xdotool", "getwindowname", window }).output.trim(); };
    juce::String title;
    std::optional<Timecode> shown;

    EXPECT_TRUE (waitUntil ([&]
    {
        title = titleOf();
        shown = labelInTitle (title);
        // Accepts only a label at least one second in whose title has no parenthesised note yet,
        // so a count left over from before is not taken.
        return shown.has_value() && shown->seconds >= 1 && ! title.contains ("(");
    }, 20.0)) << "the title read \"" << title << "\"";

    ASSERT_TRUE (shown.has_value());
    // Hours times 100 plus minutes is 1000 only for 10:00, which checks both fields at once.
    EXPECT_EQ (shown->hours * 100 + shown->minutes, 1000) << title;
    snapshotScreen ("reading");

    EXPECT_TRUE (waitUntil ([&] { title = titleOf(); return title.endsWith (" (1 dropout)"); }, 20.0))
        << "after the silence the title read \"" << title << "\"";

    // Lost server cycles are printed as a note and do not fail the test.
    if (generator.serverUnderruns() > 0)
        std::cout << "[ note ] the server lost cycles " << generator.serverUnderruns() << " times\n";
}
