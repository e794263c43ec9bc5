#include "DecoderDelay.h"
#include "helpers/CliRunner.h"
#include "helpers/JackHarness.h"
#include "helpers/LtcEncoding.h"
#include "show/MidiTimecode.h"
#include "timecode/SampleClock.h"

#include <gtest/gtest.h>
#include <jack/midiport.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <thread>

namespace
{
    /** Points the children this test starts at its own server. */
    struct ServerForChildren
    {
        explicit ServerForChildren (const JackServer& server)   { ::setenv ("JACK_DEFAULT_SERVER", server.getName().c_str(), 1); }
        ~ServerForChildren()                                    { ::unsetenv ("JACK_DEFAULT_SERVER"); }
    };

    juce::int64 wallNowNs()
    {
        return juce::Time::currentTimeMillis() * 1000000;
    }

    /** A client of the test's own that records audio ports and a MIDI port on one sample
        count, so that the source, the regenerated output and the MTC can be put side by side.
    */
    class GraphRecorder
    {
    public:
        struct MidiEvent
        {
            juce::int64 sample = 0;
            std::array<std::uint8_t, 16> bytes {};
            int size = 0;
        };

        GraphRecorder (const std::string& server, int audioPorts, double maxSeconds)
        {
            jack_status_t status {};
            client = jack_client_open ((server + "-recorder").c_str(), (jack_options_t) (JackNoStartServer | JackServerName), &status,
                                       server.c_str());

            if (client == nullptr)
                return;

            const auto rate = (size_t) jack_get_sample_rate (client);

            for (int i = 0; i < audioPorts; ++i)
            {
                audio.push_back (jack_port_register (client, ("in_" + std::to_string (i + 1)).c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0));
                recorded.emplace_back ((size_t) (maxSeconds * (double) rate), 0.0f);
            }

            midi = jack_port_register (client, "midi_in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
            midiEvents.resize (20000);
            jack_set_process_callback (client, process, this);
            jack_set_xrun_callback (client, [] (void* arg) { static_cast<GraphRecorder*> (arg)->noteUnderrun(); return 0; }, this);
            active = jack_activate (client) == 0;
        }

        ~GraphRecorder()
        {
            if (client != nullptr)
                jack_client_close (client);
        }

        bool isRunning() const noexcept     { return active; }

        /** Connects `source` to audio port `index` (or the MIDI port, -1) once it exists. */
        bool connect (const std::string& source, int index)
        {
            const auto* target = jack_port_name (index < 0 ? midi : audio[(size_t) index]);

            for (int waited = 0; waited < 20000; waited += 20)
            {
                if (jack_port_by_name (client, source.c_str()) != nullptr)
                    return jack_connect (client, source.c_str(), target) == 0;

                std::this_thread::sleep_for (std::chrono::milliseconds (20));
            }

            return false;
        }

        void stop()                                 { recording.store (false); }

        std::vector<float> samplesOf (int index) const
        {
            const auto& all = recorded[(size_t) index];
            return { all.begin(), all.begin() + (std::ptrdiff_t) samplesRecorded.load() };
        }

        std::vector<MidiEvent> midiRecorded() const
        {
            return { midiEvents.begin(), midiEvents.begin() + (std::ptrdiff_t) midiCount.load() };
        }

        int serverUnderruns() const noexcept        { return underruns.load(); }

        /** True when `sample` of the recording lies from a second before a lost cycle to two
            seconds after it: what the parts did there says nothing about them.
        */
        bool nearLostCycle (juce::int64 sample) const noexcept
        {
            for (int i = 0; i < std::min (underruns.load(), maxUnderruns); ++i)
                if (sample > underrunAt[(size_t) i] - 48000 && sample < underrunAt[(size_t) i] + 2 * 48000)
                    return true;

            return false;
        }

    private:
        void noteUnderrun() noexcept
        {
            const int index = underruns.load();

            if (index < maxUnderruns)
                underrunAt[(size_t) index] = (juce::int64) samplesRecorded.load();

            underruns.fetch_add (1);
        }

        static int process (jack_nframes_t numFrames, void* arg)
        {
            static_cast<GraphRecorder*> (arg)->record (numFrames);
            return 0;
        }

        void record (jack_nframes_t numFrames)
        {
            const auto at = samplesRecorded.load();

            if (! recording.load() || at + numFrames > recorded.front().size())
                return;

            for (size_t i = 0; i < audio.size(); ++i)
            {
                const auto* in = static_cast<const float*> (jack_port_get_buffer (audio[i], numFrames));
                std::copy_n (in, numFrames, recorded[i].begin() + (std::ptrdiff_t) at);
            }

            // Nothing is allocated here: the events were made up front, and longer messages are not MTC.
            auto* buffer = jack_port_get_buffer (midi, numFrames);
            const auto count = jack_midi_get_event_count (buffer);

            for (uint32_t i = 0; i < count && midiCount.load() < midiEvents.size(); ++i)
            {
                jack_midi_event_t event {};

                if (jack_midi_event_get (&event, buffer, i) != 0 || event.size > 16)
                    continue;

                auto& slot = midiEvents[midiCount.load()];
                slot.sample = (juce::int64) (at + event.time);
                slot.size = (int) event.size;
                std::copy_n (event.buffer, event.size, slot.bytes.begin());
                midiCount.fetch_add (1);
            }

            samplesRecorded.store (at + numFrames);
        }

        jack_client_t* client = nullptr;
        std::vector<jack_port_t*> audio;
        jack_port_t* midi = nullptr;
        std::vector<std::vector<float>> recorded;
        std::vector<MidiEvent> midiEvents;
        std::atomic<size_t> samplesRecorded { 0 }, midiCount { 0 };
        std::atomic<bool> recording { true };
        std::atomic<int> underruns { 0 };
        static constexpr int maxUnderruns = 256;
        std::array<juce::int64, maxUnderruns> underrunAt {};
        bool active = false;
    };

    /** Art-Net packets sent to a socket of the test's own on the loopback. */
    class ArtNetListener
    {
    public:
        ArtNetListener()
        {
            socket.bindToPort (0, "127.0.0.1");
            thread = std::thread ([this] {
                std::uint8_t packet[64];

                while (listening.load())
                {
                    if (socket.waitUntilReady (true, 50) != 1)
                        continue;

                    const int size = socket.read (packet, (int) sizeof (packet), false);

                    if (size > 0)
                    {
                        const std::lock_guard<std::mutex> hold (lock);
                        packets.emplace_back (packet, packet + size);
                    }
                }
            });
        }

        ~ArtNetListener()
        {
            listening.store (false);
            thread.join();
        }

        int port() const    { return socket.getBoundPort(); }

        std::vector<std::vector<std::uint8_t>> received() const
        {
            const std::lock_guard<std::mutex> hold (lock);
            return packets;
        }

    private:
        juce::DatagramSocket socket { false };
        std::thread thread;
        std::atomic<bool> listening { true };
        mutable std::mutex lock;
        std::vector<std::vector<std::uint8_t>> packets;
    };

    juce::int64 frameCount (const Timecode& label, const FrameRate& rate)
    {
        return SampleClock::framesSinceMidnight (rate, TimecodeMath::labelToFrameIndex (label, rate.baseRate));
    }

    std::vector<DecodedFrame> decoded (const std::vector<float>& samples, const FrameRate& rate)
    {
        return decodeLtc (samples, 48000.0 / rate.getEffectiveRate());
    }

    /** Labels from `first` for `seconds`, as libltc encodes them, at -6 dBFS or so. */
    std::vector<float> sourceSignal (const Timecode& first, const FrameRate& rate, double seconds)
    {
        return encodeWithLibltc (labelsFrom (first, rate, (int) std::ceil (seconds * rate.getEffectiveRate())), rate, 48000.0);
    }

    /** The server, a generator, a recorder of the generator (port 0) and of the chase's
        output (port 1) and MTC, and lintoro-cli play --chase with `options`.
    */
    struct ChaseRun
    {
        ChaseRun (const JackServer& server, double seconds, const std::vector<std::string>& options)
            : generator (server.getName()), recorder (server.getName(), 2, seconds + 30.0),
              withMtc (std::find (options.begin(), options.end(), "--mtc") != options.end())
        {
            std::vector<std::string> arguments { "play", "--chase", "--connect", generator.portName(), "--no-connect" };
            arguments.insert (arguments.end(), options.begin(), options.end());
            chase = std::make_unique<CliProcess> (arguments);
        }

        /** Starts the source half a second from now; false (with the reason) when the parts do not come up. */
        ::testing::AssertionResult start (std::vector<float> source)
        {
            if (! generator.isRunning() || ! recorder.isRunning())
                return ::testing::AssertionFailure() << "the generator or the recorder did not join the server";

            if (! chase->waitForError ("Ctrl-C stops", 20000))
                return ::testing::AssertionFailure() << chase->errorSoFar();

            if (! recorder.connect (generator.portName(), 0) || ! recorder.connect ("lintoro-cli:out_1", 1))
                return ::testing::AssertionFailure() << "the recorder could not connect";

            if (withMtc && ! recorder.connect ("lintoro-cli:mtc", -1))
                return ::testing::AssertionFailure() << "the recorder could not connect to the MTC port";

            generator.playBackToBack (std::move (source), wallNowNs() + 500000000);
            return ::testing::AssertionSuccess();
        }

        CliRun stop()
        {
            chase->sendSignal (SIGINT);
            auto result = chase->finish (10000);
            recorder.stop();
            return result;
        }

        bool lostCycles() const     { return generator.serverUnderruns() > 0 || recorder.serverUnderruns() > 0; }

        JackLtcGenerator generator;
        GraphRecorder recorder;
        const bool withMtc;
        std::unique_ptr<CliProcess> chase;
    };

    /** Output frame starts less the source's of the same label, for the labels both carry. */
    std::vector<juce::int64> offsetsByLabel (const std::vector<DecodedFrame>& source, const std::vector<DecodedFrame>& output,
                                             const FrameRate& rate, int& unmatched)
    {
        std::map<juce::int64, juce::int64> sourceStarts;

        for (const auto& frame : source)
            sourceStarts[frameCount (frame.label, rate)] = frame.firstSample;

        std::vector<juce::int64> offsets;
        unmatched = 0;

        for (const auto& frame : output)
        {
            if (const auto found = sourceStarts.find (frameCount (frame.label, rate)); found != sourceStarts.end())
                offsets.push_back (frame.firstSample - found->second);
            else
                ++unmatched;
        }

        return offsets;
    }

    /** True when every frame follows the one before it. */
    ::testing::AssertionResult continuous (const std::vector<DecodedFrame>& frames, const FrameRate& rate, size_t from, size_t to)
    {
        const auto perFrame = 48000.0 / rate.getEffectiveRate();

        for (size_t i = from + 1; i < to; ++i)
        {
            if (frameCount (frames[i].label, rate) != frameCount (frames[i - 1].label, rate) + 1)
                return ::testing::AssertionFailure() << frames[i - 1].label.toString (rate.isDropFrame()) << " then "
                                                     << frames[i].label.toString (rate.isDropFrame());

            if (std::abs ((double) (frames[i].firstSample - frames[i - 1].firstSample) - perFrame) > 2.0)
                return ::testing::AssertionFailure() << "a break before " << frames[i].label.toString (rate.isDropFrame());
        }

        return ::testing::AssertionSuccess();
    }
}

//==============================================================================
// Locked, with MTC and Art-Net from the same run: the output's labels are the source's at a
// constant offset, and the quarter frames and the packets name the LTC output's labels.
struct LockedCase
{
    FrameRate rate;
    double seconds;
    int mtcType, artNetType;
};

class ChaseLockedTests  : public ::testing::TestWithParam<LockedCase> {};

/** One locked run, checked; `disturbedBy` is the count of cycles the server lost when too
    few frames were left undisturbed to judge the lock by (nothing more is checked then).
*/
static void checkLockedRun (const LockedCase& param, std::optional<int>& disturbedBy)
{
    const auto& rate = param.rate;
    JackServer server;
    ASSERT_TRUE (server.isRunning());
    const ServerForChildren environment (server);
    ArtNetListener artNet;

    ChaseRun run (server, param.seconds, { "--fps", rate.getShortName().toStdString(), "--mtc",
                                            "--artnet", "127.0.0.1:" + std::to_string (artNet.port()) });
    ASSERT_TRUE (run.start (sourceSignal ({ 10, 0, 0, 0 }, rate, param.seconds + 2.0)));
    std::this_thread::sleep_for (std::chrono::milliseconds ((int) (1000 * (param.seconds + 1.0))));
    const auto result = run.stop();
    EXPECT_EQ (result.exitCode, 128 + SIGINT) << result.err;
    EXPECT_TRUE (result.err.contains ("locked to the input")) << result.err;

    const auto source = decoded (run.recorder.samplesOf (0), rate);
    const auto output = decoded (run.recorder.samplesOf (1), rate);
    ASSERT_GT (output.size(), (size_t) (rate.getEffectiveRate() * (param.seconds - 2.0))) << result.err;

    // The first second is the lock's to find the line; from then on the output may not move,
    // except around a cycle the loaded machine made the server lose (a hole in every part).
    const auto settled = (size_t) rate.getEffectiveRate();
    std::vector<DecodedFrame> steady;

    for (size_t i = settled; i + 2 < output.size(); ++i)
    {
        if (run.recorder.nearLostCycle (output[i].firstSample))
            continue;

        if (i > settled && ! run.recorder.nearLostCycle (output[i - 1].firstSample))
        {
            EXPECT_TRUE (continuous (output, rate, i - 1, i + 1));
        }

        steady.push_back (output[i]);
    }

    if (steady.size() < (size_t) (0.8 * rate.getEffectiveRate() * param.seconds))
    {
        disturbedBy = run.recorder.serverUnderruns();
        return;
    }

    int unmatched = 0;
    auto offsets = offsetsByLabel (source, steady, rate, unmatched);
    EXPECT_EQ (unmatched, 0);
    ASSERT_FALSE (offsets.empty());
    auto sorted = offsets;
    std::sort (sorted.begin(), sorted.end());
    const auto median = sorted[sorted.size() / 2];

    for (size_t i = 0; i < offsets.size(); ++i)
        ASSERT_LE (std::abs (offsets[i] - median), 1) << "frame " << i << " of the steady run, offset " << offsets[i] << " against " << median;

    // MTC: a full frame first, then quarter frames whose labels are the LTC output's at piece 0.
    const auto events = run.recorder.midiRecorded();
    ASSERT_FALSE (events.empty());
    MidiTimecodeReader reader;
    ASSERT_TRUE (reader.addFullFrame (events.front().bytes.data(), events.front().size));
    EXPECT_EQ (reader.getRateType(), param.mtcType);

    std::map<juce::int64, Timecode> outputByStart;
    const auto delay = decoderDelayFor (rate, 48000);

    for (const auto& frame : output)
        outputByStart[frame.firstSample - delay] = frame.label;

    auto ltcLabelAt = [&outputByStart] (juce::int64 sample) -> std::optional<Timecode>
    {
        const auto after = outputByStart.lower_bound (sample - 2);

        if (after == outputByStart.end() || after->first > sample + 2)
            return std::nullopt;

        return after->second;
    };

    juce::int64 pieceZeroAt = 0;
    int labelsChecked = 0;

    for (const auto& event : events)
    {
        if (event.size != 2 || event.bytes[0] != MidiTimecode::quarterFrameStatus)
            continue;

        if ((event.bytes[1] >> 4) == 0)
            pieceZeroAt = event.sample;

        if (! reader.addQuarterFrame (event.bytes[1]))
            continue;

        if (const auto ltc = ltcLabelAt (pieceZeroAt))
        {
            EXPECT_EQ (reader.getLabel().toString (false), ltc->toString (false)) << "at sample " << pieceZeroAt;
            EXPECT_EQ (reader.getRateType(), param.mtcType);
            ++labelsChecked;
        }
    }

    EXPECT_GT (labelsChecked, (int) (rate.getEffectiveRate() * (param.seconds - 2.0) / 2.0));

    // Art-Net: one packet per frame played, each with the type and a label of the output.
    const auto packets = artNet.received();
    const auto framesPlayed = result.err.fromFirstOccurrenceOf ("SIGINT after ", false, false).getLargeIntValue();
    EXPECT_NEAR ((double) packets.size(), (double) framesPlayed, 1.0) << result.err;

    std::map<juce::int64, int> labelsOut;

    for (const auto& frame : output)
        labelsOut[frameCount (frame.label, rate)] = 1;

    std::optional<juce::int64> previous;
    int breaks = 0;

    for (const auto& packet : packets)
    {
        ASSERT_EQ (packet.size(), 19u);
        EXPECT_EQ (std::string (packet.begin(), packet.begin() + 8), std::string ("Art-Net\0", 8));
        EXPECT_EQ (packet[8] | (packet[9] << 8), 0x9700);
        EXPECT_EQ (packet[18], param.artNetType);

        const Timecode label { packet[17], packet[16], packet[15], packet[14] };
        const auto count = frameCount (label, rate);

        breaks += previous.has_value() && count != *previous + 1 ? 1 : 0;
        previous = count;
    }

    // A cycle the server lost may make the output jump to where the input is; nothing else may.
    EXPECT_LE (breaks, run.recorder.serverUnderruns());

    // The packets' labels are the LTC output's (its first and last frames may be cut by the recording).
    int inOutput = 0;

    for (const auto& packet : packets)
        inOutput += labelsOut.count (frameCount ({ packet[17], packet[16], packet[15], packet[14] }, rate)) > 0 ? 1 : 0;

    EXPECT_GE (inOutput, (int) packets.size() - 3);
}

TEST_P (ChaseLockedTests, OutputFollowsTheSourceAndConvertsToMtcAndArtNet)
{
    // A run a loaded machine made the server lose cycles in is tried once more, as play's are.
    std::optional<int> disturbedBy;

    for (int attempt = 0; attempt < 2; ++attempt)
    {
        disturbedBy.reset();
        checkLockedRun (GetParam(), disturbedBy);

        if (! disturbedBy.has_value() || HasFailure())
            return;

        std::cout << "[ retry ] the JACK server lost cycles " << *disturbedBy << " times: too few undisturbed frames\n";
    }

    GTEST_SKIP() << "the JACK server lost cycles " << *disturbedBy << " times in each run: too few undisturbed frames";
}

INSTANTIATE_TEST_SUITE_P (Rates, ChaseLockedTests,
                          ::testing::Values (LockedCase { FrameRate::fps25(), 60.0, 1, 1 },
                                             LockedCase { FrameRate::fps2997Df(), 60.0, 2, 2 },
                                             LockedCase { FrameRate { 24, false, false }, 6.0, 0, 0 },
                                             LockedCase { FrameRate { 30, false, false }, 6.0, 3, 3 }),
                          [] (const auto& testInfo) { return "Fps" + juce::String (testInfo.param.rate.getShortName()).removeCharacters (".").toStdString(); });

//==============================================================================
// Over a 1 s dropout the output keeps counting and re-locks without a jump; over a 3 s
// one with --freewheel 2 it goes silent after 2 s and says so; a jump of an hour is followed.
TEST (ChaseDropoutTests, FreewheelsOverDropoutsAndFollowsAJump)
{
    const auto rate = FrameRate::fps25();

    // 0-4 s labels, 4-5 s silence, 5-9 s labels, 9-12 s silence, 12-15 s labels, 15-19 s an hour on.
    std::vector<Timecode> labels;

    for (int k = 0; k < 19 * 25; ++k)
        labels.push_back (TimecodeMath::frameIndexToLabel (10 * 3600 * 25 + k + (k >= 15 * 25 ? 3600 * 25 : 0), 25));

    auto samples = encodeWithLibltc (labels, rate, 48000.0);
    std::fill (samples.begin() + 4 * 48000, samples.begin() + 5 * 48000, 0.0f);
    std::fill (samples.begin() + 9 * 48000, samples.begin() + 12 * 48000, 0.0f);

    // A run a loaded machine made the server lose cycles in says nothing of the chase: it is
    // tried up to twice more, on a new server each time.
    std::unique_ptr<JackServer> server;
    std::unique_ptr<ChaseRun> run;
    CliRun result;

    for (int attempt = 0; attempt < 3; ++attempt)
    {
        run.reset();
        server = std::make_unique<JackServer>();
        ASSERT_TRUE (server->isRunning());
        const ServerForChildren environment (*server);

        run = std::make_unique<ChaseRun> (*server, 20.0, std::vector<std::string> { "--fps", "25", "--freewheel", "2", "--mtc" });
        ASSERT_TRUE (run->start (samples));
        std::this_thread::sleep_for (std::chrono::milliseconds (20000));
        result = run->stop();

        if (! run->lostCycles())
            break;

        std::cout << "[ retry ] the JACK server lost cycles: the machine is too loaded\n";
    }

    if (run->lostCycles())
        GTEST_SKIP() << "the JACK server lost cycles in every attempt: the machine is too loaded";

    const auto source = decoded (run->recorder.samplesOf (0), rate);
    const auto output = decoded (run->recorder.samplesOf (1), rate);
    ASSERT_FALSE (source.empty());
    ASSERT_FALSE (output.empty());

    // Where the generator's signal began in the recording: its frames are 1920 samples each.
    const auto signalStart = source.front().firstSample - (frameCount (source.front().label, rate) - frameCount ({ 10, 0, 0, 0 }, rate)) * 1920;
    auto sourceSecond = [signalStart] (const DecodedFrame& frame) { return (double) (frame.firstSample - signalStart) / 48000.0; };
    auto atSecond = [signalStart] (double second) { return signalStart + (juce::int64) (second * 48000); };

    // Through the 1 s dropout and on until the 3 s one: one continuous run, the source's labels at the end.
    size_t from = 0, to = 0;

    while (from < output.size() && output[from].firstSample < atSecond (2.0))
        ++from;

    to = from;

    while (to < output.size() && output[to].firstSample < atSecond (8.5))
        ++to;

    ASSERT_GT (to - from, (size_t) 150);
    EXPECT_TRUE (continuous (output, rate, from, to));

    int unmatched = 0;
    const std::vector<DecodedFrame> afterFirstDropout (output.begin() + (std::ptrdiff_t) (to - 50), output.begin() + (std::ptrdiff_t) to);
    const auto offsets = offsetsByLabel (source, afterFirstDropout, rate, unmatched);
    EXPECT_EQ (unmatched, 0) << "the output did not re-lock onto the source's labels";

    if (! offsets.empty())
    {
        EXPECT_LE (*std::max_element (offsets.begin(), offsets.end()) - *std::min_element (offsets.begin(), offsets.end()), 2);
    }

    // The 3 s dropout: the last frame before silence starts about 2 s after the source's last.
    // (Starts, not ends: the decoder may join a frame's first bits to those after a silence.)
    juce::int64 lastSourceBefore = 0, lastOutputBefore = 0;

    for (const auto& frame : source)
        if (sourceSecond (frame) < 10.0)
            lastSourceBefore = frame.firstSample;

    for (const auto& frame : output)
        if (frame.firstSample < atSecond (11.9))
            lastOutputBefore = frame.firstSample;

    EXPECT_NEAR ((double) (lastOutputBefore - lastSourceBefore) / 48000.0, 2.0, 0.2) << result.err;
    EXPECT_TRUE (result.err.contains ("muted")) << result.err;

    // The jump: the first source frame an hour on is matched by the output within a few frames.
    const auto jumped = std::find_if (source.begin(), source.end(), [] (const DecodedFrame& f) { return f.label.hours == 11; });
    ASSERT_NE (jumped, source.end());
    const auto followed = std::find_if (output.begin(), output.end(), [] (const DecodedFrame& f) { return f.label.hours == 11; });
    ASSERT_NE (followed, output.end()) << result.err;
    EXPECT_LT ((double) (followed->firstSample - jumped->firstSample) / 48000.0, 0.25);
    EXPECT_EQ (frameCount (followed->label, rate) - frameCount (jumped->label, rate),
               (juce::int64) std::llround ((double) (followed->firstSample - jumped->firstSample) / 1920.0));

    // MTC: a full frame at the start, at the re-lock after the mute and at the jump, each with
    // the label the LTC output starts there; none where the output only freewheeled.
    std::vector<Timecode> fullFrames;

    for (const auto& event : run->recorder.midiRecorded())
    {
        MidiTimecodeReader reader;

        if (reader.addFullFrame (event.bytes.data(), event.size))
        {
            fullFrames.push_back (reader.getLabel());
            const auto ltc = std::find_if (output.begin(), output.end(),
                                           [&event] (const DecodedFrame& f) { return std::abs (f.firstSample - event.sample) < 100; });
            EXPECT_TRUE (ltc != output.end() && ltc->label == reader.getLabel()) << reader.getLabel().toString (false);
        }
    }

    ASSERT_EQ (fullFrames.size(), 3u);
    EXPECT_EQ (fullFrames[1].seconds, 12) << fullFrames[1].toString (false);
    EXPECT_EQ (fullFrames[2].hours, 11) << fullFrames[2].toString (false);
}

// --jam-once: the time is taken once, and the output runs on after the source has stopped.
TEST (ChaseDropoutTests, JamOnceRunsOnAfterTheSourceStops)
{
    const auto rate = FrameRate::fps25();
    JackServer server;
    ASSERT_TRUE (server.isRunning());
    const ServerForChildren environment (server);

    ChaseRun run (server, 8.0, { "--fps", "25", "--jam-once", "--freewheel", "0" });
    ASSERT_TRUE (run.start (sourceSignal ({ 1, 0, 0, 0 }, rate, 3.0)));
    std::this_thread::sleep_for (std::chrono::milliseconds (8000));
    const auto result = run.stop();
    EXPECT_TRUE (result.err.contains ("jammed to the input once")) << result.err;

    const auto source = decoded (run.recorder.samplesOf (0), rate);
    const auto output = decoded (run.recorder.samplesOf (1), rate);
    ASSERT_FALSE (source.empty());
    ASSERT_GT (output.size(), (size_t) 100);

    // Still playing 3 s after the source's last frame, without a break (the first frame read
    // back after silence may be placed a few samples off by the decoder; a cycle the loaded
    // server lost leaves a hole in every part).
    EXPECT_GT ((double) (output.back().firstSample - source.back().firstSample) / 48000.0, 3.0);

    for (size_t i = 2; i < output.size(); ++i)
    {
        if (! run.recorder.nearLostCycle (output[i - 1].firstSample) && ! run.recorder.nearLostCycle (output[i].firstSample))
        {
            EXPECT_TRUE (continuous (output, rate, i - 1, i + 1));
        }
    }
}

//==============================================================================
// What cannot chase or convert is refused before anything opens, with the reason.
TEST (ChaseOptionTests, OptionsThatCannotWorkAreRefusedWithTheReason)
{
    struct Case
    {
        std::vector<std::string> arguments;
        const char* reason;
    };

    const Case cases[] {
        { { "play", "--mtc", "--fps", "23.976" }, "MIDI timecode has no type for 23.976" },
        { { "play", "--chase", "--mtc", "--fps", "29.97nd" }, "MIDI timecode has no type for 29.97" },
        { { "play", "--mtc", "--device", "alsa" }, "ALSA sequencer is not supported" },
        { { "play", "--chase", "--start", "now" }, "--start: cannot go with --chase" },
        { { "play", "--chase", "--duration", "00:00:10:00" }, "--duration: cannot go with --chase" },
        { { "play", "--jam-once" }, "--jam-once: only goes with --chase" },
        { { "play", "--chase", "--freewheel", "-1" }, "--freewheel: \"-1\" is out of range; allowed: seconds from 0 to 3600, as 2.5, or forever" },
        { { "play", "--chase", "--device", "jack", "--input-device", "alsa" }, "names another device than --device" },
        { { "play", "--chase", "--device", "alsa", "--connect", "x:y" }, "--connect: names a JACK port" },
        { { "play", "--artnet", "127.0.0.1:70000" }, "is not a port number" },
    };

    for (const auto& c : cases)
    {
        const auto result = runCli (c.arguments);
        EXPECT_EQ (result.exitCode, 2) << c.reason << ": " << result.err;
        EXPECT_TRUE (result.err.contains (c.reason)) << result.err;
    }
}
