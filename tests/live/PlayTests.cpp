/*
 * Runs lintoro-cli play as a child process, against JACK servers the tests start themselves or
 * against ALSA configurations of their own, and checks what it plays and what it says. play()
 * points the child at a server through the environment and records its output port. It stops the
 * child with SIGINT after a set time, then decodes the recording with libltc and derives label
 * gaps and offsets from the clock. playUndisturbed repeats that on a fresh server whenever the
 * server lost cycles. The remaining tests only run the tool and check its exit code and error
 * text: 2 for options refused, 1 for runs that cannot go ahead or that fail, and 128 plus the
 * signal's number when a signal stops it.
 */
#include "DecoderDelay.h"
#include "helpers/JackHarness.h"
#include "helpers/CliRunner.h"
#include "helpers/TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <iostream>
#include <thread>
#include <unistd.h>

namespace
{
    // Declared here because playUndisturbed calls it, and it is defined only at the end of this
    // namespace.
    juce::String lastLine (const juce::String& text);

    // The port the capture connects to: the tool's first output under its default client name.
    constexpr auto outputPort = "lintoro-cli:out_1";

    void sleepSeconds (double seconds)
    {
        // Truncates to whole milliseconds, so 2.5 seconds sleeps 2500 ms.
        std::this_thread::sleep_for (std::chrono::milliseconds ((int) (seconds * 1000)));
    }

    /** Points the children this test starts at its own server. */
    struct ServerForChildren
    {
        // setenv with overwrite 1 replaces any value already set. The destructor unsets the
        // variable instead of restoring an earlier value, so it is left absent after every test.
        explicit ServerForChildren (const JackServer& server)   { ::setenv ("JACK_DEFAULT_SERVER", server.getName().c_str(), 1); }
        ~ServerForChildren()                                    { ::unsetenv ("JACK_DEFAULT_SERVER"); }
    };

    //==============================================================================
    struct Played
    {
        CliRun result;
        std::vector<DecodedFrame> frames;
        std::vector<float> samples;
        std::vector<FrameOffset> offsets;       // time of day only
        std::string gaps;                       // labels that do not follow each other
        // The distance in samples between where a frame starts and the sample the decoder reports
        // for it. The tests subtract it from firstSample to find a frame's real start.
        juce::int64 decoderDelay = 0;
        // Cycles the server lost while recording. Any count other than zero makes playUndisturbed
        // start again on a new server.
        int serverUnderruns = 0;
    };

    /** Runs lintoro-cli play on the server for `seconds` (or to its end when 0), records
        its output from the first frame, and stops it with SIGINT.
    */
    Played play (const JackServer& server, const FrameRate& rate, std::vector<std::string> args, double seconds)
    {
        const ServerForChildren environment (server);
        // Records 10 s beyond the planned run, or 30 s when seconds is 0 and the child plays to
        // its own end.
        JackCapture capture (server.getName(), (seconds > 0 ? seconds : 20.0) + 10.0);
        // The subcommand and rate go in front of the caller's arguments, so those come after this
        // --fps and could repeat it.
        args.insert (args.begin(), { "play", "--fps", rate.getShortName().toStdString() });

        CliProcess child (args);
        EXPECT_TRUE (capture.connectFrom (outputPort)) << "no port " << outputPort;

        Played played;
        int latency = 0;

        if (seconds > 0)
        {
            sleepSeconds (seconds);
            // The playback latency is read while the child still runs, before SIGINT ends it. For
            // a run to its end it is read only after finish.
            latency = capture.sourcePlaybackLatency();
            child.sendSignal (SIGINT);
        }

        played.result = child.finish (30000);
        latency = seconds > 0 ? latency : capture.sourcePlaybackLatency();
        capture.stop();

        played.samples = capture.samples();
        played.serverUnderruns = capture.serverUnderruns();
        // Samples per frame for the decoder: 48000 / 25 = 1920 at 25 fps.
        played.frames = decodeLtc (played.samples, capture.sampleRate() / rate.getEffectiveRate());
        played.decoderDelay = decoderDelayFor (rate, capture.sampleRate());

        // Neighbouring labels are compared as counts of frames since midnight, not as text. Any
        // pair that is not exactly one apart is appended to gaps as "a -> b; ".
        for (size_t n = 1; n < played.frames.size(); ++n)
        {
            const auto before = SampleClock::framesSinceMidnight (rate, TimecodeMath::labelToFrameIndex (played.frames[n - 1].label, rate.baseRate));
            const auto now = SampleClock::framesSinceMidnight (rate, TimecodeMath::labelToFrameIndex (played.frames[n].label, rate.baseRate));

            if (now != before + 1)
                played.gaps += played.frames[n - 1].label.toString().toStdString() + " -> " + played.frames[n].label.toString().toStdString() + "; ";
        }

        played.offsets = offsetsFromTheClock (capture, played.frames, rate, played.decoderDelay, latency);
        return played;
    }

    /** The same run again while the server lost cycles during it: on a machine loaded by
        others the dummy backend misses cycles, and the recording then has holes that say
        nothing about the player. Gives up (the caller skips, saying so) after three tries.
    */
    std::optional<Played> playUndisturbed (const FrameRate& rate, const std::vector<std::string>& args, double seconds)
    {
        // Each attempt starts its own JackServer, so a disturbed run never leaves its server to
        // the next attempt.
        for (int attempt = 0; attempt < 3; ++attempt)
        {
            JackServer server;
            EXPECT_TRUE (server.isRunning());
            auto played = play (server, rate, args, seconds);

            // Only lost cycles cause another attempt. A run that goes wrong in any other way is
            // returned for the test to judge.
            if (played.serverUnderruns == 0)
                return played;

            // The last line of the tool's error output is printed with the retry.
            std::cout << "[ retry ] the server lost cycles " << played.serverUnderruns << " times: " << lastLine (played.result.err) << "\n";
        }

        return std::nullopt;
    }

    std::pair<double, double> offsetRange (const std::vector<FrameOffset>& offsets)
    {
        // Starts at ±1e9 so the first offset replaces both bounds. With no offsets the pair stays
        // (1e9, -1e9), which fails both checks in the time-of-day test.
        double lowest = 1.0e9, highest = -1.0e9;

        for (const auto& offset : offsets)
        {
            lowest = std::min (lowest, offset.offsetMs);
            highest = std::max (highest, offset.offsetMs);
        }

        return { lowest, highest };
    }

    /** The labels libltc can see of a signal that starts and ends in silence: it needs one
        frame to find the bits, and the last frame's closing edge never comes.
    */
    std::vector<Timecode> seenByDecoder (std::vector<Timecode> expected, const std::vector<DecodedFrame>& frames)
    {
        // When nothing was decoded, or fewer than three labels were expected, the expected labels
        // are returned unchanged.
        if (frames.empty() || expected.size() < 3)
            return expected;

        // When decoding begins at the second expected label, the first is removed. For example, a
        // first decoded 10:00:00;01 removes 10:00:00;00.
        if (frames.front().label == expected[1])
            expected.erase (expected.begin());

        // Likewise, the last expected label is removed when the decoded frames end on the one
        // before it. Each end loses at most one label.
        if (frames.back().label == expected[expected.size() - 2])
            expected.pop_back();

        return expected;
    }

    juce::String lastLine (const juce::String& text)
    {
        // Trailing whitespace is trimmed first, so a closing newline does not make the last line
        // empty.
        return juce::StringArray::fromLines (text.trimEnd()).strings.getLast();
    }
}

//==============================================================================
// The one-minute run at 25 fps, and shorter ones at the other rates that keep to a clock:
// one case each, so that they may run side by side on servers of their own.
struct TimeOfDayRun
{
    FrameRate rate;
    // Seconds before SIGINT. The drift check below reads the windows 0 to 5 s and seconds - 7 to
    // seconds - 2, so a run must last at least 7 s.
    double seconds;
};

// Makes gtest print each case as the rate's short name, "fps for", and the seconds.
void PrintTo (const TimeOfDayRun& run, std::ostream* out)
{
    *out << run.rate.getShortName() << " fps for " << run.seconds << " s";
}

class PlayTimeOfDayTests  : public ::testing::TestWithParam<TimeOfDayRun> {};

TEST_P (PlayTimeOfDayTests, StaysWithinHalfAMillisecondOfTheClock)
{
    const auto& run = GetParam();
    const auto name = run.rate.getShortName().toStdString();
    const auto undisturbed = playUndisturbed (run.rate, { "--start", "now", "--utc", "--quiet" }, run.seconds);

    if (! undisturbed.has_value())
        GTEST_SKIP() << "the JACK server lost cycles in every attempt at " << name << ": the machine is too loaded";

    const auto& played = *undisturbed;

    // A run ended by SIGINT must exit with 128 + SIGINT, which is 130 where SIGINT is 2.
    EXPECT_EQ (played.result.exitCode, 128 + SIGINT) << played.result.err;
    EXPECT_TRUE (lastLine (played.result.err).contains ("underruns 0")) << played.result.err;
    EXPECT_EQ (played.gaps, "") << name;
    // Allows up to two seconds of frames without an offset. The 60 s run at 25 fps needs more than
    // (60 - 2) * 25 = 1450 offsets.
    ASSERT_GT (played.offsets.size(), (size_t) ((run.seconds - 2.0) * run.rate.getEffectiveRate())) << name;

    const auto [lowest, highest] = offsetRange (played.offsets);
    // Every single offset, not an average, must stay within ±0.5 ms of the clock.
    EXPECT_GT (lowest, -0.5) << name;
    EXPECT_LT (highest, 0.5) << name;

    // No drift: the last seconds sit where the first ones did.
    const auto first = meanOffset (played.offsets, 0.0, 5.0);
    // The last window ends two seconds before SIGINT. For the 60 s run it covers 53 to 58 s; for
    // the 10 s runs it covers 3 to 8 s.
    const auto last = meanOffset (played.offsets, run.seconds - 7.0, run.seconds - 2.0);
    EXPECT_LT (std::abs (last - first), 0.1) << name;

    // The figures are only printed and do not decide the result.
    std::cout << "[ figures ] " << name << " fps, " << run.seconds << " s: offsets " << lowest << " to " << highest
              << " ms, first 5 s " << first << " ms, last 5 s " << last << " ms; " << lastLine (played.result.err) << "\n";
}

INSTANTIATE_TEST_SUITE_P (Rates, PlayTimeOfDayTests,
                          ::testing::Values (TimeOfDayRun { FrameRate::fps25(), 60.0 },
                                             TimeOfDayRun { FrameRate::fps2997Df(), 10.0 },
                                             TimeOfDayRun { FrameRate::fps30(), 10.0 }),
                          [] (const auto& testInfo) { return "Fps" + juce::String (testInfo.param.rate.getShortName()).removeCharacters (".").toStdString(); });

TEST (PlayJackTests, TwoRunsAFewSecondsApartHaveTheSamePhase)
{
    // Two runs on separate servers, three seconds apart, with the same options. Their mean offsets
    // from the clock must differ by less than 0.25 ms.
    const auto first = playUndisturbed (FrameRate::fps25(), { "--start", "now", "--utc", "--quiet" }, 6.0);
    sleepSeconds (3.0);
    const auto second = playUndisturbed (FrameRate::fps25(), { "--start", "now", "--utc", "--quiet" }, 6.0);

    // If either run never got an undisturbed server, both are skipped and no comparison is made.
    if (! first.has_value() || ! second.has_value())
        GTEST_SKIP() << "the JACK server lost cycles in every attempt: the machine is too loaded";

    // The first second of each run is left out of its mean.
    const auto firstMean = meanOffset (first->offsets, 1.0, 6.0);
    const auto secondMean = meanOffset (second->offsets, 1.0, 6.0);
    EXPECT_LT (std::abs (firstMean - secondMean), 0.25) << firstMean << " and " << secondMean;
    std::cout << "[ figures ] two runs: " << firstMean << " and " << secondMean << " ms\n";
}

TEST (PlayJackTests, FromALabelPlaysExactlyTheLabelsAskedFor)
{
    const auto rate = FrameRate::fps2997Df();
    // seconds is 0, so the child plays its ten seconds to the end without a signal. The capture
    // still connects to the port that --no-connect left unconnected.
    const auto undisturbed = playUndisturbed (rate, { "--start", "10:00:00;00", "--duration", "00:00:10;00", "--no-connect",
                                                      "--user-bits", "1234ABCD" }, 0.0);

    if (! undisturbed.has_value())
        GTEST_SKIP() << "the JACK server lost cycles in every attempt: the machine is too loaded";

    const auto& played = *undisturbed;

    EXPECT_EQ (played.result.exitCode, 0) << played.result.err;
    // Frame index of 10:00:00:00 with a base of 30, followed by 300 labels: the ten seconds that
    // --duration 00:00:10;00 asks for.
    const auto expected = expectedLabels (rate, TimecodeMath::labelToFrameIndex ({ 10, 0, 0, 0 }, 30), 300);
    EXPECT_EQ (describeMismatch (played.frames, seenByDecoder (expected, played.frames), true), "");
    ASSERT_FALSE (played.frames.empty());
    // The eight hexadecimal digits of --user-bits must come back in the order written, one value
    // per digit.
    EXPECT_EQ (played.frames.back().userBits, (std::array<int, 8> { 1, 2, 3, 4, 0xA, 0xB, 0xC, 0xD }));
}

TEST (PlayJackTests, ASignalEndsTheSignalOnAWholeFrame)
{
    JackServer server;
    ASSERT_TRUE (server.isRunning());

    const auto rate = FrameRate::fps24();
    // At 24 fps and the server's 48000 Hz, each frame is 2000 samples; the check below relies on
    // that.
    const auto played = play (server, rate, { "--start", "01:00:00:00", "--no-connect" }, 2.5);

    EXPECT_EQ (played.result.exitCode, 128 + SIGINT) << played.result.err;
    ASSERT_GT (played.frames.size(), 40u);

    // The signal ends a whole number of 2000-sample frames after the start of the last frame
    // decoded (its start less the decoder's delay): one, or two when the decoder missed the
    // last frame for want of a closing edge.
    const auto lastStart = played.frames.back().firstSample - played.decoderDelay;
    auto signalEnd = (juce::int64) played.samples.size();

    // Trailing zeros after the tool stopped are dropped, so signalEnd ends up one past the last
    // sample that is not zero.
    while (signalEnd > 0 && played.samples[(size_t) signalEnd - 1] == 0.0f)
        --signalEnd;

    const auto tail = signalEnd - lastStart;
    // For example, a last frame starting at 96000 once the delay is taken off, and a signal ending
    // at 100000, gives 4000. The tool stopped after one more frame that the decoder could not
    // close.
    EXPECT_EQ (tail % 2000, 0) << tail;
    EXPECT_LE (tail, 4000);
    EXPECT_GT (tail, 0);
    EXPECT_TRUE (played.result.err.contains ("stopped by SIGINT")) << played.result.err;
}

TEST (PlayJackTests, AServerThatDiesIsReportedNotWaitedFor)
{
    // Playing into the physical ports, and unconnected: waiting for a connection that never came.
    const struct { std::vector<std::string> args; const char* ready; const char* reason; } cases[] = {
        { { "play", "--start", "now" }, "Ctrl-C stops", "JACK" },
        { { "play", "--start", "01:00:00:00", "--no-connect" }, "waiting for a connection",
          "while waiting for a connection: the JACK server stopped" },
    };

    // Each case gets a fresh server, which is killed once the tool prints its ready text. The tool
    // must then exit 1, giving the reason, before finish times out.
    for (const auto& c : cases)
    {
        JackServer server;
        ASSERT_TRUE (server.isRunning());
        const ServerForChildren environment (server);

        CliProcess child (c.args);
        // Waits for the ready text in the child's error output, so the kill comes after the tool
        // has started up.
        EXPECT_TRUE (child.waitForError (c.ready, 20000)) << joined (c.args);
        server.kill();

        const auto result = child.finish (15000);
        EXPECT_EQ (result.exitCode, 1) << joined (c.args) << ": " << result.err;
        EXPECT_TRUE (result.err.contains (c.reason)) << joined (c.args) << ": " << result.err;
    }
}

//==============================================================================
// A server shared with others: its period stays, a port another client feeds is left alone,
// and a stalled server never holds the tool.
TEST (PlaySharedServerTests, ThePeriodAndRateStayTheServers)
{
    JackServer server;
    ASSERT_TRUE (server.isRunning());
    const ServerForChildren environment (server);

    // A buffer or rate different from the running server's 48000 Hz and 1024 frames is refused
    // with exit 1. The server's period is checked afterwards to be still 1024.
    const struct { std::vector<std::string> args; const char* reason; } cases[] = {
        { { "play", "--start", "now", "--buffer", "64" }, "a buffer of 64 frames cannot be used" },
        { { "play", "--start", "now", "--sample-rate", "44100" }, "a rate of 44100 Hz cannot be used" },
    };

    for (const auto& c : cases)
    {
        const auto result = runCli (c.args);
        EXPECT_EQ (result.exitCode, 1) << joined (c.args) << ": " << result.err;
        EXPECT_TRUE (result.err.contains (c.reason)) << result.err;
        EXPECT_TRUE (result.err.contains ("48000 Hz with a period of 1024 frames")) << result.err;
        EXPECT_EQ (server.currentBufferSize(), 1024) << joined (c.args);
    }

    // Beside a run of the server's own period, a second one asking for 64 changes nothing either.
    CliProcess first ({ "play", "--start", "now" });
    ASSERT_TRUE (first.waitForError ("Ctrl-C stops", 20000));
    // --to names a free port, so the second run is refused only for its buffer; the first keeps
    // playing.
    EXPECT_EQ (runCli ({ "play", "--start", "now", "--buffer", "64", "--to", "system:playback_2" }).exitCode, 1);
    EXPECT_EQ (server.currentBufferSize(), 1024);
    first.sendSignal (SIGTERM);
    // SIGTERM gives 128 + SIGTERM, just as SIGINT gives 128 + SIGINT.
    EXPECT_EQ (first.finish (10000).exitCode, 128 + SIGTERM);
}

TEST (PlaySharedServerTests, ASecondGeneratorLeavesAFedPortAloneAndGoesWhereItIsTold)
{
    JackServer server;
    ASSERT_TRUE (server.isRunning());
    const ServerForChildren environment (server);

    CliProcess first ({ "play", "--start", "now" });
    ASSERT_TRUE (first.waitForError ("Ctrl-C stops", 20000));

    // The start message names the server and the ports, as the server itself sees them.
    EXPECT_EQ (server.connectionsOf ("system:playback_1"), std::vector<std::string> { "lintoro-cli:out_1" });
    EXPECT_TRUE (first.waitForError ("JACK server \"" + server.getName() + "\" as client lintoro-cli, lintoro-cli:out_1 -> system:playback_1",
                                     1000));

    // Without --to, a second run would take the default port that the first run already feeds. It
    // is refused, and the first run's connection is left as it was.
    const auto refused = runCli ({ "play", "--start", "10:00:00:00" });
    EXPECT_EQ (refused.exitCode, 1) << refused.err;
    EXPECT_TRUE (refused.err.contains ("system:playback_1 is fed by lintoro-cli:out_1")) << refused.err;
    EXPECT_TRUE (refused.err.contains ("--to PORT")) << refused.err;
    EXPECT_EQ (server.connectionsOf ("system:playback_1"), std::vector<std::string> { "lintoro-cli:out_1" });

    const struct { std::vector<std::string> to; std::vector<std::string> fedPorts; } told[] = {
        { { "system:playback_2" }, { "system:playback_2" } },
        // Mixing into a port already fed, asked for by name.
        { { "system:playback_1" }, { "system:playback_1" } },
    };

    for (const auto& t : told)
    {
        std::vector<std::string> args { "play", "--start", "10:00:00:00" };

        for (const auto& port : t.to)
            args.insert (args.end(), { "--to", port });

        CliProcess second (args);
        ASSERT_TRUE (second.waitForError ("Ctrl-C stops", 20000)) << joined (args);

        // The second run's client name is read from its own start message, between "as client "
        // and the next comma, rather than assumed.
        const auto client = second.errorSoFar().fromFirstOccurrenceOf ("as client ", false, false)
                                               .upToFirstOccurrenceOf (",", false, false).toStdString();
        ASSERT_FALSE (client.empty()) << second.errorSoFar();
        EXPECT_EQ (server.connectionsOf (client + ":out_1"), t.fedPorts) << joined (args);
        EXPECT_TRUE (second.errorSoFar().contains (client + ":out_1 -> " + t.fedPorts[0])) << second.errorSoFar();
        second.sendSignal (SIGTERM);
        EXPECT_EQ (second.finish (10000).exitCode, 128 + SIGTERM);
    }

    // The first run has stayed up through every second run and still ends with the exit code for
    // SIGINT.
    first.sendSignal (SIGINT);
    EXPECT_EQ (first.finish (10000).exitCode, 128 + SIGINT);
}
TEST (PlaySharedServerTests, AStalledServerNeverHoldsTheTool)
{
    using Clock = std::chrono::steady_clock;
    // Milliseconds from then until now on the steady clock, so changes to the wall clock do not
    // affect the measurement.
    auto millisSince = [] (Clock::time_point then) { return std::chrono::duration<double, std::milli> (Clock::now() - then).count(); };

    // A signal while the server is stopped is answered within a second.
    {
        JackServer server;
        ASSERT_TRUE (server.isRunning());
        const ServerForChildren environment (server);
        CliProcess child ({ "play", "--start", "now" });
        ASSERT_TRUE (child.waitForError ("Ctrl-C stops", 20000));

        // After freeze and a 300 ms wait, the tool must still answer SIGTERM within 1000 ms and
        // report that SIGTERM stopped it.
        server.freeze();
        std::this_thread::sleep_for (std::chrono::milliseconds (300));
        const auto signalled = Clock::now();
        child.sendSignal (SIGTERM);
        const auto result = child.finish (5000);
        const auto answeredMs = millisSince (signalled);
        // thaw comes after the timing, so the measured answer never waits for the server to run
        // again.
        server.thaw();

        EXPECT_EQ (result.exitCode, 128 + SIGTERM) << result.err;
        EXPECT_LT (answeredMs, 1000.0) << result.err;
        EXPECT_TRUE (result.err.contains ("stopped by SIGTERM")) << result.err;
    }

    // A stall past the timeout ends the run, with its length told.
    for (const double timeoutSeconds : { 0.5, 1.5 })
    {
        JackServer server;
        ASSERT_TRUE (server.isRunning());
        const ServerForChildren environment (server);
        // The timeout goes in as the double's text, for example "0.5".
        CliProcess child ({ "play", "--start", "01:00:00:00", "--stall-timeout", juce::String (timeoutSeconds).toStdString() });
        ASSERT_TRUE (child.waitForError ("Ctrl-C stops", 20000));

        server.freeze();
        const auto frozen = Clock::now();
        // The stall as it stands when the tool tells it: its exit comes later, and on a busy
        // machine tens of milliseconds later.
        EXPECT_TRUE (child.waitForError ("has not asked for audio", 10000)) << child.errorSoFar();
        const auto stallMs = millisSince (frozen);
        const auto result = child.finish (10000);
        server.thaw();

        EXPECT_EQ (result.exitCode, 1) << result.err;
        const auto reportedMs = result.err.fromFirstOccurrenceOf ("has not asked for audio for ", false, false).getDoubleValue();
        // The reported stall must lie within 10% of the time measured here up to the message, for
        // example 150 ms either side of 1500 ms. It must also never be shorter than the timeout.
        EXPECT_NEAR (reportedMs, stallMs, 0.1 * stallMs) << result.err;
        EXPECT_GE (reportedMs, 1000.0 * timeoutSeconds) << result.err;
    }
}

TEST (PlayJackTests, OptionsThatCannotPlayAreRefusedWithTheReason)
{
    // Each case must be refused with exit 2 and text naming the reason. Repeated options show that
    // every value is checked, even one that a later value overrides.
    const struct { std::vector<std::string> args; const char* reason; } cases[] = {
        { { "play", "--fps", "29.97nd", "--start", "now" }, "cannot play time of day" },
        { { "play", "--fps", "23.976", "--start", "now" }, "1000/1001" },
        { { "play", "--date", "today" }, "only goes with --start now" },
        { { "play", "--start", "now", "--end", "01:00:00:00" }, "--end" },
        { { "play", "--ltc-channel", "2" }, "--channels is needed" },
        { { "play", "--channels", "2", "--ltc-channel", "3" }, "\"3\" is out of range; allowed: 1 to 2" },
        { { "play", "--device", "pulse" }, "jack, jack:SERVER, alsa, alsa:NAME" },
        { { "play", "--fsp", "25" }, "did you mean --fps?" },
        { { "play", "01:00:00:00" }, "unexpected argument" },
        { { "play", "--start" }, "no value given" },
        { { "play", "--start", "--fps", "25" }, "no value given" },
        { { "play", "--no-connect=yes" }, "--no-connect alone" },
        // The last value counts, but every one is checked.
        { { "play", "--fps", "25", "--fps", "23.976", "--start", "now" }, "at --fps 23.976" },
        { { "play", "--fps", "31", "--fps", "25" }, "\"31\" is not a frame rate" },
        { { "play", "--start", "24:00:00:00" }, "hours out of range" },
        { { "play", "--start", "later" }, "or now" },
        { { "play", "--start", "01:00:00;00" }, "marks drop-frame" },
        { { "play", "--utc" }, "only goes with --start now" },
        { { "play", "--duration", "00:00:00:00" }, "nothing to play" },
        { { "play", "--start", "01:00:00:00", "--end", "01:00:00:00" }, "nothing to play" },
        { { "play", "--duration", "00:00:01:00", "--end", "01:00:00:00" }, "cannot go with --duration" },
        { { "play", "--level", "0.5" }, "above full scale" },
        { { "play", "--level", "-144.5" }, "below one step" },
        { { "play", "--level", "loud" }, "not a number" },
        { { "play", "--offset", "1000.5" }, "out of range" },
        { { "play", "--buffer", "8" }, "out of range" },
        { { "play", "--sample-rate", "48k" }, "not a whole number" },
        { { "play", "--user-bits", "12" }, "eight hexadecimal digits" },
        { { "play", "--date", "2023-02-29" }, "or today" },
        { { "play", "--user-bits", "12345678", "--date", "2024-01-01" }, "cannot go with --user-bits" },
        { { "play", "--to", "system:playback_1", "--no-connect" }, "cannot go with --no-connect" },
        { { "play", "--to", "system:playback_1", "--to", "system:playback_2" }, "2 ports for 1 output channel" },
        { { "play", "--to", "system:playback_1", "--device", "alsa" }, "names JACK ports" },
        { { "play", "--stall-timeout", "0" }, "out of range" },
    };

    for (const auto& c : cases)
    {
        const auto result = runCli (c.args);
        EXPECT_EQ (result.exitCode, 2) << joined (c.args);
        EXPECT_TRUE (result.err.contains (c.reason)) << joined (c.args) << ": " << result.err;
    }
}

//==============================================================================
TEST (PlayAlsaTests, ThePcmReceivesEveryLabel)
{
    TempFolder folder;
    const auto raw = folder.file ("reached-alsa.raw");
    const auto config = folder.file ("asound.conf");

    // A PCM of the test's own: 16-bit mono into a file, then nowhere.
    config.replaceWithText ("pcm.lintoro_test {\n"
                            "    type plug\n"
                            "    slave { pcm lintoro_file; format S16_LE; rate 48000; channels 1 }\n"
                            "    hint { show on; description \"lintoro_test\" }\n"
                            "}\n"
                            "pcm.lintoro_file {\n"
                            "    type file\n"
                            "    slave.pcm { type null }\n"
                            "    file \"" + raw.getFullPathName() + "\"\n"
                            "    format raw\n"
                            "}\n");
    ::setenv ("ALSA_CONFIG_PATH", config.getFullPathName().toRawUTF8(), 1);

    // Two seconds at 25 fps from 01:00:00:00, so 50 labels. --unpaced is needed because this PCM
    // ends in a file, which nothing paces.
    const auto result = runCli ({ "play", "--device", "alsa:lintoro_test", "--fps", "25", "--start", "01:00:00:00",
                                  "--duration", "00:00:02:00", "--quiet", "--unpaced" });
    ::unsetenv ("ALSA_CONFIG_PATH");
    ASSERT_EQ (result.exitCode, 0) << result.err;

    juce::MemoryBlock bytes;
    ASSERT_TRUE (raw.loadFileAsData (bytes));
    // Raw S16_LE data is two bytes per sample. Dividing by 32768 gives values from -1 up to just
    // under 1.
    std::vector<float> samples (bytes.getSize() / 2);

    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = (float) static_cast<const int16_t*> (bytes.getData())[i] / 32768.0f;

    const auto frames = decodeLtc (samples, 48000 / 25.0);
    // 25 * 3600 is the frame index of 01:00:00:00 at 25 fps, and 50 labels cover the two seconds.
    const auto expected = expectedLabels (FrameRate::fps25(), 25 * 3600, 50);
    EXPECT_EQ (describeMismatch (frames, seenByDecoder (expected, frames), false), "");
    // seenByDecoder may drop one label at each end, so two fewer decoded frames than expected are
    // still accepted.
    EXPECT_GE (frames.size(), expected.size() - 2);
}

namespace
{
    /** ALSA through a configuration of the test's own, and no JACK server, for one test. */
    struct AlsaOnly
    {
        // Points ALSA at the test's configuration and JACK at a server named after this process's
        // id, which no test starts, so JACK cannot be reached.
        explicit AlsaOnly (const juce::File& config)
        {
            ::setenv ("ALSA_CONFIG_PATH", config.getFullPathName().toRawUTF8(), 1);
            ::setenv ("JACK_DEFAULT_SERVER", ("lintoro-none-" + std::to_string (::getpid())).c_str(), 1);
        }

        // Unsets both variables instead of restoring any earlier values.
        ~AlsaOnly()
        {
            ::unsetenv ("ALSA_CONFIG_PATH");
            ::unsetenv ("JACK_DEFAULT_SERVER");
        }
    };
}

TEST (PlayAlsaTests, NoOutputAtAllIsSaid)
{
    TempFolder folder;
    const auto config = folder.file ("asound.conf");
    // A configuration that defines no PCM at all.
    config.replaceWithText ("# no PCM at all\n");
    const AlsaOnly alsa (config);

    // Both listing devices and playing must exit 1 with the same message and print nothing to
    // standard output.
    for (const auto& args : { std::vector<std::string> { "play", "--list-devices" }, std::vector<std::string> { "play", "--start", "now" } })
    {
        const auto result = runCli (args);
        EXPECT_EQ (result.exitCode, 1) << joined (args);
        EXPECT_TRUE (result.err.contains ("no audio output found")) << joined (args) << ": " << result.err;
        EXPECT_EQ (result.out, "") << joined (args);
    }
}

TEST (PlayAlsaTests, AnUnpacedPcmIsToldAndPlayedOnlyWhenAllowed)
{
    TempFolder folder;
    const auto config = folder.file ("asound.conf");
    config.replaceWithText ("pcm.lintoro_test {\n"
                            "    type file\n"
                            "    slave.pcm { type null }\n"
                            "    file \"" + folder.file ("out.raw").getFullPathName() + "\"\n"
                            "    format raw\n"
                            "    hint { show on; description \"lintoro_test\" }\n"
                            "}\n");
    const AlsaOnly alsa (config);

    // Without --unpaced this PCM is refused, and time of day is refused even with it. One second
    // with --unpaced plays 25 frames.
    const struct { std::vector<std::string> args; int exitCode; const char* said; } cases[] = {
        { { "--duration", "00:00:01:00" }, 1, "no clock paces it; --unpaced plays on it anyway" },
        { { "--start", "now", "--unpaced" }, 1, "time of day cannot be locked to it" },
        { { "--duration", "00:00:01:00", "--unpaced" }, 0, "played 25 frames" },
        // The last --device counts: the default, which is never another PCM under the default's name.
        { { "--device", "alsa", "--unpaced" }, 1, "ALSA has no usable default device" },
    };

    for (const auto& c : cases)
    {
        auto args = c.args;
        // The test PCM is named first, so any --device in a case comes later and is the one that
        // counts.
        args.insert (args.begin(), { "play", "--device", "alsa:lintoro_test" });

        const auto result = runCli (args);
        EXPECT_EQ (result.exitCode, c.exitCode) << joined (args) << ": " << result.err;
        EXPECT_TRUE (result.err.contains (c.said)) << joined (args) << ": " << result.err;
    }
}
