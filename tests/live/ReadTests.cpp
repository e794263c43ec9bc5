#include "helpers/CliRunner.h"
#include "helpers/JackHarness.h"
#include "helpers/LtcEncoding.h"
#include "helpers/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <thread>
#include <unistd.h>

namespace
{
    constexpr juce::int64 nanosPerSecond = 1000000000;

    juce::int64 wallNowNs()
    {
        return juce::Time::currentTimeMillis() * 1000000;
    }

    void sleepUntilWallNs (juce::int64 wallNs)
    {
        while (wallNowNs() < wallNs)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }

    /** Points the children this test starts at its own server. */
    struct ServerForChildren
    {
        explicit ServerForChildren (const JackServer& server)   { ::setenv ("JACK_DEFAULT_SERVER", server.getName().c_str(), 1); }
        ~ServerForChildren()                                    { ::unsetenv ("JACK_DEFAULT_SERVER"); }
    };

    /** The log's lines (stdout is not read until the end, so it would fill its pipe). */
    std::vector<juce::var> jsonLines (const juce::File& log)
    {
        std::vector<juce::var> objects;

        for (const auto& line : juce::StringArray::fromLines (log.loadFileAsString()))
            if (line.isNotEmpty())
                objects.push_back (juce::JSON::parse (line));

        return objects;
    }

    std::vector<juce::var> eventsOf (const std::vector<juce::var>& objects, const juce::String& type)
    {
        std::vector<juce::var> found;

        for (const auto& object : objects)
            if (auto* events = object["events"].getArray())
                for (const auto& event : *events)
                    if (event["type"].toString() == type)
                        found.push_back (event);

        return found;
    }

    /** libltc's frames for the labels, scaled so the peak is `dbfs`. */
    std::vector<float> encodedAt (const std::vector<Timecode>& labels, const FrameRate& rate, double dbfs)
    {
        auto samples = encodeWithLibltc (labels, rate, 48000.0);
        float peak = 0.0f;

        for (auto sample : samples)
            peak = std::max (peak, std::abs (sample));

        const auto gain = (float) std::pow (10.0, dbfs / 20.0) / peak;

        for (auto& sample : samples)
            sample *= gain;

        return samples;
    }
}

//==============================================================================
// A generator of the test's own plays time of day 40 ms late, with a second of silence and a
// jump of an hour; lintoro-cli read hears it on a server of the test's own.
TEST (ReadJackTests, TimeOfDayFortyMillisecondsLateWithADropoutAndAJump)
{
    JackServer server;
    ASSERT_TRUE (server.isRunning());
    const ServerForChildren environment (server);

    const auto rate = FrameRate::fps25();
    const int perSecond = 25;

    JackLtcGenerator generator (server.getName());
    ASSERT_TRUE (generator.isRunning());
    TempFolder folder;
    const auto log = folder.file ("read.jsonl");
    CliProcess reader ({ "read", "--connect", generator.portName(), "--utc", "--log", log.getFullPathName().toStdString(), "--every", "frame" });
    ASSERT_TRUE (reader.waitForError ("Ctrl-C stops", 20000)) << reader.errorSoFar();

    // Whole seconds of UTC from T - 1 s to T + 12 s: silence from T + 4 s to T + 5 s, and from
    // T + 8 s the labels an hour on.
    const auto tNs = (wallNowNs() / nanosPerSecond + 2) * nanosPerSecond;
    const auto firstSecond = (int) ((tNs / nanosPerSecond - 1) % 86400);
    const int firstIndex = firstSecond * perSecond;
    std::vector<Timecode> labels;

    for (int k = 0; k < 13 * perSecond; ++k)
    {
        const int index = (firstIndex + k + (k >= 9 * perSecond ? 3600 * perSecond : 0)) % (86400 * perSecond);
        labels.push_back (TimecodeMath::frameIndexToLabel (index, perSecond));
    }

    auto samples = encodedAt (labels, rate, -6.0);
    std::fill (samples.begin() + 5 * 48000, samples.begin() + 6 * 48000, 0.0f);
    generator.play (samples, tNs - nanosPerSecond + 40 * 1000000);
    sleepUntilWallNs (tNs + 12 * nanosPerSecond + 300000000);
    reader.sendSignal (SIGINT);
    const auto result = reader.finish (10000);

    EXPECT_EQ (result.exitCode, 128 + SIGINT) << result.err;

    // Lost cycles cut holes in the signal that are no fault of the reader's.
    if (generator.serverUnderruns() > 0)
        GTEST_SKIP() << "the JACK server lost cycles " << generator.serverUnderruns() << " times: the machine is too loaded";

    EXPECT_TRUE (result.err.contains ("stopped by SIGINT after")) << result.err;

    const auto objects = jsonLines (log);
    ASSERT_FALSE (objects.empty()) << result.err;

    // The server and the port, in every line.
    const auto input = objects.front()["input"].toString();
    EXPECT_TRUE (input.contains ("JACK server \"" + server.getName() + "\"")) << input;
    EXPECT_TRUE (input.contains (generator.portName() + " -> lintoro-cli:in_1")) << input;

    // Before the jump the labels are time of day, 40 ms late.
    int onTime = 0;
    double lastDrift = 1.0e9;

    for (const auto& object : objects)
    {
        const auto offset = (double) object["offset_ms"];

        if (! (bool) object["rate_known"] || offset < -1000.0)
            continue;

        ++onTime;
        EXPECT_NEAR (offset, 40.0, 0.1) << object["label"].toString();

        if (! object["drift_ppm"].isVoid())
            lastDrift = (double) object["drift_ppm"];
    }

    EXPECT_GT (onTime, 7 * perSecond);

    // The generator keeps to the clock only within two samples (it never cuts a bit short for
    // the cycle times' jitter), so over the seconds read its own drift is known to that much.
    const double secondsRead = (double) onTime / perSecond;
    const double generatorDriftPpm = 2.0 / 48000.0 / secondsRead * 1.0e6;
    EXPECT_NEAR (lastDrift, 0.0, 5.0 + generatorDriftPpm);

    // The second of silence is one dropout. Where the generator moved its signal to keep to
    // the clock, it may have cut a frame: such a frame is told as a dropout too, and no other
    // frame may be lost.
    const auto corrections = generator.clockCorrections();
    const auto dropouts = eventsOf (objects, "dropout");
    int silences = 0;

    auto frameOf = [&labels] (const juce::var& label)
    {
        for (size_t k = 0; k < labels.size(); ++k)
            if (labels[k].toString() == label.toString())
                return (juce::int64) k;

        return (juce::int64) -1;
    };

    for (const auto& dropout : dropouts)
    {
        if ((double) dropout["length_ms"] > 500.0)
        {
            ++silences;
            EXPECT_NEAR ((double) dropout["length_ms"], 1000.0, 90.0);
            continue;
        }

        const auto from = frameOf (dropout["from"]), to = frameOf (dropout["to"]);
        ASSERT_TRUE (from >= 0 && to > from) << juce::JSON::toString (dropout, true);
        const bool cutByTheGenerator = std::any_of (corrections.begin(), corrections.end(), [from, to] (juce::int64 index)
        {
            return index >= from * 1920 && index < (to + 1) * 1920;
        });

        EXPECT_TRUE (cutByTheGenerator) << "a frame lost where the generator played whole: " << juce::JSON::toString (dropout, true);
    }

    EXPECT_EQ (silences, 1);
    EXPECT_TRUE (result.err.contains (juce::String ((int) dropouts.size()) + " dropouts, 1 discontinuities")) << result.err;

    const auto jumps = eventsOf (objects, "jump");
    ASSERT_EQ (jumps.size(), 1u);
    const auto from = jumps[0]["from"].toString(), to = jumps[0]["to"].toString();
    EXPECT_EQ ((to.getIntValue() - from.getIntValue() + 24) % 24, 1) << from << " -> " << to;
}

TEST (ReadJackTests, DropFrameAtMinusFortyDbfsAndAServerThatDies)
{
    JackServer server;
    ASSERT_TRUE (server.isRunning());
    const ServerForChildren environment (server);

    const auto rate = FrameRate::fps2997Df();
    JackLtcGenerator generator (server.getName());
    ASSERT_TRUE (generator.isRunning());

    TempFolder folder;
    const auto log = folder.file ("read.jsonl");
    CliProcess reader ({ "read", "--connect", generator.portName(), "--log", log.getFullPathName().toStdString(), "--every", "frame" });
    ASSERT_TRUE (reader.waitForError ("Ctrl-C stops", 20000)) << reader.errorSoFar();
    generator.play (encodedAt (labelsFrom ({ 10, 0, 0, 0 }, rate, 30 * 8), rate, -40.0), wallNowNs());
    std::this_thread::sleep_for (std::chrono::seconds (5));
    server.kill();
    const auto result = reader.finish (10000);

    EXPECT_EQ (result.exitCode, 1) << result.err;
    EXPECT_TRUE (result.err.contains ("the JACK server stopped")) << result.err;

    const auto objects = jsonLines (log);
    int dropFrames = 0;

    for (const auto& object : objects)
    {
        if (! (bool) object["rate_known"])
            continue;

        ++dropFrames;
        EXPECT_EQ (object["rate"].toString(), "29.97df");
        EXPECT_TRUE (object["label"].toString().contains (";")) << object["label"].toString();
        EXPECT_NEAR ((double) object["level_dbfs"], -40.0, 0.5);
    }

    EXPECT_GT (dropFrames, 60);
}

// ALSA capture through a PCM of the test's own: ALSA's JACK plugin takes the generator's port
// on a server of the test's own, so the capture is paced by a clock as a sound card's is.
namespace
{
    struct AlsaCapture
    {
        CliRun result;
        int serverUnderruns = 0;
    };

    /** lintoro-cli read on the PCM while the generator plays these labels; its log goes to `log`. */
    AlsaCapture readThroughAlsaPcm (const std::vector<Timecode>& labels, const FrameRate& rate, const TempFolder& folder,
                                    const juce::File& log)
    {
        JackServer server;
        EXPECT_TRUE (server.isRunning());
        const ServerForChildren environment (server);

        JackLtcGenerator generator (server.getName());
        EXPECT_TRUE (generator.isRunning());

        const auto config = folder.file ("asound.conf");
        config.replaceWithText ("pcm.lintoro_capture {\n"
                                "    type jack\n"
                                "    capture_ports { 0 \"" + juce::String (generator.portName()) + "\" }\n"
                                "}\n");
        ::setenv ("ALSA_CONFIG_PATH", ("/usr/share/alsa/alsa.conf:" + config.getFullPathName()).toRawUTF8(), 1);

        log.deleteFile();
        CliProcess reader ({ "read", "--device", "alsa:lintoro_capture", "--log", log.getFullPathName().toStdString(), "--every", "frame" });
        const bool started = reader.waitForError ("Ctrl-C stops", 20000);
        ::unsetenv ("ALSA_CONFIG_PATH");
        EXPECT_TRUE (started) << reader.errorSoFar();

        if (! started)
            return { reader.finish (10000), 0 };

        const auto startNs = wallNowNs() + nanosPerSecond / 2;
        generator.play (encodedAt (labels, rate, -6.0), startNs);
        sleepUntilWallNs (startNs + 7 * nanosPerSecond);
        reader.sendSignal (SIGINT);
        return { reader.finish (10000), generator.serverUnderruns() };
    }
}

TEST (ReadAlsaTests, ACapturePcmGivesEveryLabelOfTheSignal)
{
    const auto rate = FrameRate::fps25();
    const auto labels = labelsFrom ({ 10, 0, 0, 0 }, rate, 25 * 6);
    TempFolder folder;
    const auto log = folder.file ("read.jsonl");

    // A run the server lost cycles in says nothing of the reader: it is tried once more.
    auto capture = readThroughAlsaPcm (labels, rate, folder, log);

    if (capture.serverUnderruns > 0)
        capture = readThroughAlsaPcm (labels, rate, folder, log);

    const auto& result = capture.result;
    EXPECT_EQ (result.exitCode, 128 + SIGINT) << result.err;

    if (capture.serverUnderruns > 0)
        GTEST_SKIP() << "the JACK server lost cycles " << capture.serverUnderruns << " times in both runs: the machine is too loaded";

    const auto objects = jsonLines (log);
    ASSERT_FALSE (objects.empty()) << result.err;
    EXPECT_TRUE (objects.front()["input"].toString().contains ("ALSA PCM \"lintoro_capture\"")) << objects.front()["input"].toString();

    juce::StringArray read, expected;

    for (const auto& object : objects)
        read.add (object["label"].toString());

    for (const auto& label : labels)
        expected.add (label.toString());

    // On a loaded machine ALSA can lose samples between the server and the reader: a frame
    // lost so must be told as a dropout, never left out without a word.
    int toldAsLost = 0;

    for (const auto& dropout : eventsOf (objects, "dropout"))
    {
        const int from = expected.indexOf (dropout["from"].toString()), to = expected.indexOf (dropout["to"].toString());
        ASSERT_TRUE (from >= 0 && to > from) << juce::JSON::toString (dropout, true);

        for (int i = to - 1; i > from; --i, ++toldAsLost)
            expected.remove (i);
    }

    EXPECT_EQ (read.joinIntoString (" "), expected.joinIntoString (" ")) << result.err;
    EXPECT_LE (toldAsLost, 5) << result.err;
}

TEST (ReadOptionTests, OptionsThatCannotReadAreRefusedWithTheReason)
{
    const struct { std::vector<std::string> args; const char* reason; } cases[] = {
        { { "read", "--every", "minute", "--json" }, "allowed: frame, second" },
        { { "read", "--every", "frame" }, "only goes with --json or --log" },
        { { "read", "--connect", "system:capture_1", "--no-connect" }, "cannot go with --no-connect" },
        { { "read", "--connect", "system:capture_1", "--device", "alsa" }, "names a JACK port" },
        { { "read", "--channel", "0" }, "out of range" },
        { { "read", "--stall-timeout", "61" }, "out of range" },
        { { "read", "--device", "pulse" }, "jack, jack:SERVER, alsa, alsa:NAME" },
        { { "read", "--jsn" }, "did you mean --json?" },
    };

    for (const auto& c : cases)
    {
        const auto result = runCli (c.args);
        EXPECT_EQ (result.exitCode, 2) << joined (c.args);
        EXPECT_TRUE (result.err.contains (c.reason)) << joined (c.args) << ": " << result.err;
    }
}

TEST (ReadOptionTests, NoInputAtAllIsSaid)
{
    TempFolder folder;
    const auto config = folder.file ("asound.conf");
    config.replaceWithText ("# no PCM at all\n");
    ::setenv ("ALSA_CONFIG_PATH", config.getFullPathName().toRawUTF8(), 1);
    ::setenv ("JACK_DEFAULT_SERVER", ("lintoro-none-" + std::to_string (::getpid())).c_str(), 1);

    const auto result = runCli ({ "read" });
    ::unsetenv ("ALSA_CONFIG_PATH");
    ::unsetenv ("JACK_DEFAULT_SERVER");

    EXPECT_EQ (result.exitCode, 1) << result.err;
    EXPECT_TRUE (result.err.contains ("no audio input found")) << result.err;
}
