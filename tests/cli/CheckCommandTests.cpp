/*
 * Drives the check subcommand end to end. Each test encodes LTC with libltc and writes it as WAV
 * files into a WorkingFolder. Some tests first reshape the signal (scaling, noise, hum, sox
 * filters, splices) or damage the written bytes. The test then runs the binary through runCli and
 * compares its output. With --json the tool prints one JSON object a line, one per file argument
 * in argument order, so parseReports returns a vector the tests index by case position. Exit code
 * 0 is expected when every file checks ok, 1 when any file is not ok or cannot be read, and 2 for
 * usage errors, which also leave stdout empty.
 */
#include <gtest/gtest.h>

#include "helpers/CliRunner.h"
#include "helpers/LtcEncoding.h"
#include "helpers/WavFileReading.h"

#include <cmath>
#include <functional>
#include <limits>
#include <sys/stat.h>

namespace
{
    /** A file's bytes as a string, for damaging a copy of it byte by byte. */
    std::string rawBytesOf (const juce::File& file)
    {
        // Copied into a std::string so tests can overwrite, replace and truncate bytes with string
        // operations, then write the result back with replaceWithData.
        const auto block = bytesOf (file);
        return { static_cast<const char*> (block.getData()), block.getSize() };
    }

    // Every signal is encoded and every file written at this rate, so a 25 fps frame spans 48000 /
    // 25 = 1920 samples.
    constexpr double sampleRate = 48000.0;

    /** libltc's encoding of `count` consecutive labels from `first`. */
    std::vector<float> libltcSignal (const FrameRate& rate, const Timecode& first, int count)
    {
        // The labels run on from first by the rate's own counting, and the samples come back as
        // one channel ready for writeWavFile.
        return encodeWithLibltc (labelsFrom (first, rate, count), rate, sampleRate);
    }

    // Takes the samples by value and returns the altered copy; a factor of -1 flips polarity,
    // which the splice helper and the inverted case rely on.
    std::vector<float> scaled (std::vector<float> samples, float factor)
    {
        for (auto& x : samples)
            x *= factor;

        return samples;
    }

    /** One JSON object a line, each checked for the keys every report has. */
    std::vector<juce::var> parseReports (const std::string& out)
    {
        // Keys a report must carry whenever it has no "error"; off_speed, reversed and speed are
        // read by some tests but are not required here.
        static const char* keys[] = { "file", "channel", "sample_rate", "frame_rate", "first", "last", "frames",
                                      "discontinuities", "timing_max_deviation_samples", "level_dbfs", "user_bits",
                                      "date", "bext_time_reference", "bext_matches_first_label", "ok" };
        std::vector<juce::var> reports;

        // trimEnd drops the final newline, so no empty line is parsed as a report.
        for (const auto& line : juce::StringArray::fromLines (juce::String (out).trimEnd()))
        {
            juce::var report;
            const auto parsed = juce::JSON::parse (line, report);
            // A failed parse is recorded but the loop goes on, so the number of reports stays
            // equal to the number of lines.
            EXPECT_TRUE (parsed.wasOk()) << line;

            // Reports for unreadable files carry an "error" instead of the full set of keys, so
            // the key check is skipped for them.
            if (! report.hasProperty ("error"))
            {
                for (const auto* key : keys)
                    EXPECT_TRUE (report.hasProperty (key)) << key << " missing in " << line;
            }

            // Error reports are kept too, so index i stays the i-th file argument.
            reports.push_back (report);
        }

        return reports;
    }
}

//==============================================================================
TEST (CheckCommand, TellsEveryRateApart)
{
    // Files are written by bare name into this folder and passed to the tool by the same bare
    // names.
    WorkingFolder work;
    std::vector<std::string> args { "check", "--json" };

    // One 90-frame file per rate, each starting at 01:00:00:00, so the reports differ only in what
    // the tool must tell apart.
    for (const auto& rate : FrameRate::all())
    {
        const auto name = "rate-" + rate.getShortName() + ".wav";
        writeWavFile (work.file (name), { libltcSignal (rate, { 1, 0, 0, 0 }, 90) }, sampleRate);
        args.push_back (name.toStdString());
    }

    const auto run = runCli (args);
    EXPECT_EQ (run.exitCode, 0) << run.err;
    const auto reports = parseReports (run.out);
    ASSERT_EQ (reports.size(), FrameRate::all().size());

    for (size_t i = 0; i < reports.size(); ++i)
    {
        const auto rate = FrameRate::all()[i];
        const auto& report = reports[i];
        SCOPED_TRACE (rate.getShortName());

        EXPECT_EQ (report["frame_rate"].toString(), rate.getShortName());
        // Serialising the var checks that the sample rate is written as an integer, not just equal
        // in value.
        EXPECT_EQ (juce::JSON::toString (report["sample_rate"]), juce::String ((int) sampleRate));   // "48000", not "48000.0"
        EXPECT_EQ ((int) report["frames"], 90);
        // Drop-frame rates print ';' before the frame field, the others ':'.
        EXPECT_EQ (report["first"].toString(), juce::String (rate.isDropFrame() ? "01:00:00;00" : "01:00:00:00"));
        EXPECT_FALSE ((bool) report["off_speed"]);
        EXPECT_TRUE ((bool) report["ok"]);
        EXPECT_LE ((int) report["timing_max_deviation_samples"], 1);
        EXPECT_NEAR ((double) report["level_dbfs"], -3.0, 0.5);
    }
}

TEST (CheckCommand, ReportsDiscontinuitiesWhereTheyAre)
{
    WorkingFolder work;
    const auto rate = FrameRate::fps25();
    // At 1920 samples a frame, a discontinuity at frame 50 is expected near sample 96000, which
    // the human summary shows as 00:00:02.000.
    const auto samplesPerFrame = (juce::int64) (sampleRate / 25.0);

    // Two takes cut together on a frame boundary, the second's polarity flipped where
    // needed so the cut keeps the edge biphase mark puts between frames.
    auto joinedWithEdge = [] (std::vector<float> first, std::vector<float> second)
    {
        // Biphase mark has a transition at every bit boundary. If the first take's last sample and
        // the second take's first sample share a sign, there is no transition at the cut, so the
        // second take is negated to force one.
        if ((first.back() > 0.0f) == (second.front() > 0.0f))
            second = scaled (second, -1.0f);

        first.insert (first.end(), second.begin(), second.end());
        return first;
    };

    // 50 frames from 01:00:00:00 end at 01:00:01:24, and the second take starts at 10:00:00:00:
    // one jump at frame 50.
    const auto spliced = joinedWithEdge (libltcSignal (rate, { 1, 0, 0, 0 }, 50), libltcSignal (rate, { 10, 0, 0, 0 }, 50));

    // Label 19 sent twice, and later label 41 left out.
    auto labels = labelsFrom ({ 0, 0, 0, 0 }, rate, 60);
    // Inserting a copy of label 19 at index 20 gives ..., 19, 19, 20, ...: a repeat at frame 20,
    // and every later label moves one index up.
    labels.insert (labels.begin() + 20, labels[19]);
    // After that shift, index 42 holds label 41. Erasing it leaves frame 41 (label 40,
    // 00:00:01:15) followed by label 42 (00:00:01:17), the jump expected at frame 42.
    labels.erase (labels.begin() + 42);

    // The same take forward, then backwards.
    const auto take = libltcSignal (rate, { 2, 0, 0, 0 }, 30);
    // The take's last label, frame 29, is 02:00:01:04. The reversed copy starts by reading that
    // same label backwards, so the reversal is at frame 30 with from and to equal.
    const auto reversal = joinedWithEdge (take, throughSox (take, sampleRate, { "reverse" }));

    struct Case
    {
        const char* name;
        std::vector<float> samples;
        std::vector<std::tuple<juce::String, juce::int64, juce::String, juce::String>> expected;   // kind, frame, from, to
    };

    const Case cases[] = {
        { "splice.wav", spliced, { { "jump", 50, "01:00:01:24", "10:00:00:00" } } },
        { "repeat-and-skip.wav", encodeWithLibltc (labels, rate, sampleRate),
          { { "repeat", 20, "00:00:00:19", "00:00:00:19" }, { "jump", 42, "00:00:01:15", "00:00:01:17" } } },
        { "reversal.wav", reversal, { { "reversal", 30, "02:00:01:04", "02:00:01:04" } } },
    };

    std::vector<std::string> args { "check", "--json" };

    for (const auto& c : cases)
    {
        writeWavFile (work.file (c.name), { c.samples }, sampleRate);
        args.push_back (c.name);
    }

    const auto run = runCli (args);
    // Each file has a discontinuity, so none is ok and the run ends with 1.
    EXPECT_EQ (run.exitCode, 1);
    const auto reports = parseReports (run.out);
    ASSERT_EQ (reports.size(), std::size (cases));

    for (size_t i = 0; i < reports.size(); ++i)
    {
        SCOPED_TRACE (cases[i].name);
        const auto* list = reports[i]["discontinuities"].getArray();
        ASSERT_NE (list, nullptr);
        // On a count mismatch the whole report is printed, indented, to show what was found.
        ASSERT_EQ ((size_t) list->size(), cases[i].expected.size()) << juce::JSON::toString (reports[i], true);
        EXPECT_FALSE ((bool) reports[i]["ok"]);

        for (size_t k = 0; k < cases[i].expected.size(); ++k)
        {
            const auto& [kind, frame, from, to] = cases[i].expected[k];
            const auto& found = list->getReference ((int) k);
            EXPECT_EQ (found["kind"].toString(), kind);
            // The reported sample must lie within one sample of the frame boundary.
            EXPECT_NEAR ((double) (juce::int64) found["sample"], (double) (frame * samplesPerFrame), 1.0);
            EXPECT_EQ (found["from"].toString(), from);
            EXPECT_EQ (found["to"].toString(), to);
        }
    }

    // The human summary says the same, with the time.
    const auto human = runCli ({ "check", "splice.wav" });
    EXPECT_EQ (human.exitCode, 1);
    EXPECT_TRUE (juce::String (human.out).contains ("(00:00:02.000): 01:00:01:24 -> 10:00:00:00")) << human.out;
    EXPECT_TRUE (juce::String (human.out).contains ("not ok: discontinuous")) << human.out;
}

TEST (CheckCommand, ReadsWhatRecordingsDoToTheSignal)
{
    WorkingFolder work;
    const auto rate = FrameRate::fps25();
    const auto clean = libltcSignal (rate, { 3, 0, 0, 0 }, 125);
    // A fixed seed keeps the noise, and so the test, the same on every run.
    juce::Random random (3);
    auto noisy = clean;

    for (auto& x : noisy)
        x += 0.07f * (random.nextFloat() * 2.0f - 1.0f) * std::sqrt (3.0f);   // white, 20 dB below the signal's RMS

    std::vector<float> hummed = clean;

    for (size_t i = 0; i < hummed.size(); ++i)
        hummed[i] = 0.6f * hummed[i] + 0.3f * (float) std::sin (juce::MathConstants<double>::twoPi * 50.0 * (double) i / sampleRate);

    struct Case { const char* name; std::vector<float> samples; bool offSpeed; bool reversed; };
    // Each case alters the same 125 clean frames. Only slow.wav should read as off speed and only
    // backwards.wav as reversed, and every case must still check ok.
    const Case cases[] = {
        { "inverted.wav", scaled (clean, -1.0f), false, false },
        { "minus-60.wav", scaled (clean, 0.001f / 0.708f), false, false },
        { "noise.wav", noisy, false, false },
        { "hum.wav", hummed, false, false },
        { "band-limited.wav", throughSox (clean, sampleRate, { "highpass", "30", "lowpass", "3000" }), false, false },
        { "slow.wav", throughSox (clean, sampleRate, { "speed", "0.999" }), true, false },
        { "backwards.wav", throughSox (clean, sampleRate, { "reverse" }), false, true },
    };

    std::vector<std::string> args { "check", "--json" };

    for (const auto& c : cases)
    {
        writeWavFile (work.file (c.name), { c.samples }, sampleRate, 24);
        args.push_back (c.name);
    }

    const auto run = runCli (args);
    EXPECT_EQ (run.exitCode, 0) << run.out;
    const auto reports = parseReports (run.out);
    ASSERT_EQ (reports.size(), std::size (cases));

    for (size_t i = 0; i < reports.size(); ++i)
    {
        SCOPED_TRACE (cases[i].name);
        const auto& report = reports[i];
        EXPECT_EQ ((int) report["frames"], 125);
        EXPECT_EQ (report["frame_rate"].toString(), "25");
        EXPECT_EQ ((bool) report["off_speed"], cases[i].offSpeed);
        EXPECT_EQ ((bool) report["reversed"], cases[i].reversed);
        EXPECT_TRUE ((bool) report["ok"]);
    }

    // 20·log10 0.708 ≈ -3.0, the level expected of clean libltc output, so the factor 0.001 /
    // 0.708 brings it to 20·log10 0.001 = -60 dBFS. Indexes 1 and 5 are minus-60.wav and slow.wav
    // in case order.
    EXPECT_NEAR ((double) reports[1]["level_dbfs"], -60.0, 0.2);
    // sox speed 0.999 plays 0.1 % slow, which the human summary states as "0.100 % slow".
    EXPECT_NEAR ((double) reports[5]["speed"], 0.999, 0.0002);

    const auto human = runCli ({ "check", "slow.wav" });
    EXPECT_TRUE (juce::String (human.out).contains ("0.100 % slow for 25 (off speed)")) << human.out;
}

TEST (CheckCommand, FindsTheChannelAndRefusesWhatIsNoTimecode)
{
    WorkingFolder work;
    const auto rate = FrameRate::fps24();
    const auto ltc = libltcSignal (rate, { 5, 0, 0, 0 }, 48);
    // The tone has as many samples as the LTC, so the stereo file's two channels line up.
    std::vector<float> tone (ltc.size());

    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * 1000.0 * (double) i / sampleRate);

    // Channel 1 carries the tone and channel 2 the LTC, counted from 1; without --channel the tool
    // must find channel 2 itself.
    writeWavFile (work.file ("stereo.wav"), { tone, ltc }, sampleRate);
    writeWavFile (work.file ("sine.wav"), { tone }, sampleRate);

    const auto run = runCli ({ "check", "--json", "stereo.wav", "sine.wav" });
    // sine.wav has no timecode and is not ok, so the run ends with 1 even though stereo.wav is
    // fine.
    EXPECT_EQ (run.exitCode, 1);
    const auto reports = parseReports (run.out);
    ASSERT_EQ (reports.size(), 2u);
    EXPECT_EQ ((int) reports[0]["channel"], 2);
    EXPECT_EQ ((int) reports[0]["frames"], 48);
    EXPECT_TRUE ((bool) reports[0]["ok"]);
    EXPECT_EQ ((int) reports[1]["frames"], 0);
    // The key passed parseReports' check, but with no frames found its value is null, read back as
    // void.
    EXPECT_TRUE (reports[1]["frame_rate"].isVoid());
    EXPECT_FALSE ((bool) reports[1]["ok"]);

    // Told to read the tone, it reads no timecode there.
    const auto wrongChannel = runCli ({ "check", "--channel", "1", "stereo.wav" });
    EXPECT_EQ (wrongChannel.exitCode, 1);
    EXPECT_TRUE (juce::String (wrongChannel.out).contains ("no LTC found on channel 1 of 2")) << wrongChannel.out;
}

TEST (CheckCommand, ComparesTheBextReferenceWithTheFirstLabel)
{
    WorkingFolder work;
    const auto rate = FrameRate::fps2997Nd();
    const auto signal = libltcSignal (rate, { 1, 0, 0, 0 }, 60);
    // At 29.97 ND, 01:00:00:00 is 108000 frames of 1001/30000 s each: 3603.6 s, times 48000 gives
    // 172972800 samples.
    const juce::int64 atOneHour = 172972800;    // 01:00:00:00 at 29.97 ND: 3603.6 s after midnight

    writeWavFile (work.file ("matching.wav"), { signal }, sampleRate, 16, atOneHour);
    // One hour of samples earlier, the reference points 3.6 s after midnight, which contradicts a
    // first label of 01:00:00:00.
    writeWavFile (work.file ("contradicting.wav"), { signal }, sampleRate, 16, atOneHour - 48000 * 3600);

    const auto run = runCli ({ "check", "--json", "matching.wav", "contradicting.wav" });
    EXPECT_EQ (run.exitCode, 1);
    const auto reports = parseReports (run.out);
    ASSERT_EQ (reports.size(), 2u);
    EXPECT_EQ ((juce::int64) reports[0]["bext_time_reference"], atOneHour);
    EXPECT_TRUE ((bool) reports[0]["bext_matches_first_label"]);
    EXPECT_TRUE ((bool) reports[0]["ok"]);
    EXPECT_FALSE ((bool) reports[1]["bext_matches_first_label"]);
    EXPECT_FALSE ((bool) reports[1]["ok"]);
}

TEST (CheckCommand, SaysWhyAFileCannotBeReadAndChecksTheOthers)
{
    WorkingFolder work;
    writeWavFile (work.file ("good.wav"), { libltcSignal (FrameRate::fps30(), { 0, 0, 0, 0 }, 30) }, sampleRate);
    const auto bytes = rawBytesOf (work.file ("good.wav"));
    // Only the first 30 bytes are kept, ending inside the header.
    work.file ("cut.wav").replaceWithData (bytes.data(), 30);
    // A folder named like a WAV file.
    work.file ("folder.wav").createDirectory();

    // The unreadable files come first to show the good one is still checked after them. Each one
    // still gets a report line in argument order.
    const auto run = runCli ({ "check", "--json", "cut.wav", "missing.wav", "folder.wav", "good.wav" });
    EXPECT_EQ (run.exitCode, 1);
    EXPECT_TRUE (run.err.contains ("\"cut.wav\": the header is cut short: the file ends at byte 30")) << run.err;
    EXPECT_TRUE (run.err.contains ("\"missing.wav\": No such file or directory")) << run.err;
    EXPECT_TRUE (run.err.contains ("\"folder.wav\": Is a directory")) << run.err;

    const auto reports = parseReports (run.out);
    ASSERT_EQ (reports.size(), 4u);
    // Index 1 is missing.wav; its JSON error is the reason printed to stderr, without the file
    // name.
    EXPECT_EQ (reports[1]["error"].toString(), "No such file or directory");
    EXPECT_TRUE ((bool) reports[3]["ok"]);
}

namespace
{
    /** The offset of the first chunk with this id in a RIFF file's bytes. */
    size_t chunkAt (const std::string& bytes, const char* id)
    {
        // A RIFF file opens with a 12-byte header, then chunks made of a 4-byte id, a 4-byte
        // little-endian size and the body. The loop needs 8 bytes left to read a chunk header.
        for (size_t offset = 12; offset + 8 <= bytes.size();)
        {
            if (bytes.compare (offset, 4, id) == 0)
                return offset;

            offset += 8 + juce::ByteOrder::littleEndianInt (bytes.data() + offset + 4);
        }

        // Offset 0 can never be a chunk, since chunks start at 12; the failure is recorded and the
        // caller goes on with 0.
        ADD_FAILURE() << "no " << id << " chunk";
        return 0;
    }

    void putLittleEndian (std::string& bytes, size_t offset, uint64_t value, int size)
    {
        // Writes the low size bytes of value, least significant first: 0x1234 with size 2 becomes
        // 0x34, 0x12.
        for (int i = 0; i < size; ++i)
            bytes[offset + (size_t) i] = (char) ((value >> (8 * i)) & 0xff);
    }
}

TEST (CheckCommand, RefusesWhatAHeaderGetsWrongAndSaysWhat)
{
    WorkingFolder work;
    // Ten frames at 25 fps; the last argument sets the bext time reference to 0.
    writeWavFile (work.file ("good.wav"), { libltcSignal (FrameRate::fps25(), { 0, 0, 0, 0 }, 10) }, sampleRate, 16, 0);
    const auto good = rawBytesOf (work.file ("good.wav"));
    // The fmt chunk's body starts 8 bytes past its id. Its first two bytes are the format tag and
    // the next two the channel count, which the coding and channel cases overwrite.
    const auto format = chunkAt (good, "fmt ") + 8;

    // Each was a hang, a sanitizer report, an allocation of gigabytes, a false "ok" or no reason at all.
    struct Case { const char* name; std::function<void (std::string&)> damage; const char* reason; };
    // Each case damages a fresh copy of good.wav and gives the text its error must contain.
    const Case cases[] = {
        { "bext-4-GB.wav", [] (std::string& b) { putLittleEndian (b, chunkAt (b, "bext") + 4, 0xffffffff, 4); },
          "the header is cut short: the file ends at byte" },
        { "odd-id.wav", [] (std::string& b) { const auto at = chunkAt (b, "bext");
                                              // An id of non-printable bytes with a declared size
                                              // of 0x7fffffff; the error must name the id in hex.
                                              b.replace (at, 4, "\x81\x02\xfe\x04");
                                              putLittleEndian (b, at + 4, 0x7fffffff, 4); },
          "inside its 0x8102FE04 chunk" },
        { "cut-in-chunk-header.wav", [] (std::string& b) { b.resize (chunkAt (b, "bext") + 4); },
          "inside a chunk header" },
        { "cut-in-data.wav", [] (std::string& b) { b.resize (b.size() - 1000); },
          "inside its sample data: the header gives" },
        { "rf64-exabytes.wav", [] (std::string& b) { const auto junk = chunkAt (b, "JUNK");
                                                     // The rewrite needs JUNK to be the first chunk, at
                                                     // offset 12, where the ds64 chunk of an RF64 file
                                                     // sits.
                                                     ASSERT_EQ (junk, 12u);
                                                     b.replace (0, 4, "RF64");
                                                     b.replace (junk, 4, "ds64");
                                                     // A ds64 body begins with the 64-bit RIFF size, here
                                                     // the true file size less 8, then the 64-bit data
                                                     // size, set to 2^62 = 4611686018427387904 bytes.
                                                     putLittleEndian (b, junk + 8, b.size() - 8, 8);
                                                     putLittleEndian (b, junk + 16, (uint64_t) 1 << 62, 8); },
          "inside its sample data: the header gives 4611686018427387904 bytes" },
        { "unknown-coding.wav", [format] (std::string& b) { putLittleEndian (b, format, 0x1234, 2); },
          "is in a coding this build cannot decode (tag 0x1234)" },
        { "3000-channels.wav", [format] (std::string& b) { putLittleEndian (b, format + 2, 3000, 2); },
          "3000 channels, more than are read at 16 bits" },
        { "65535-channels.wav", [format] (std::string& b) { putLittleEndian (b, format + 2, 0xffff, 2); },
          "channels, more than are read at 16 bits" },
    };

    std::vector<std::string> args { "check", "--json" };

    for (const auto& c : cases)
    {
        // Copying per case keeps the damage of one case out of the next.
        auto bytes = good;
        c.damage (bytes);
        work.file (c.name).replaceWithData (bytes.data(), bytes.size());
        args.push_back (c.name);
    }

    // A named pipe with no writer; opening it for reading would block.
    ASSERT_EQ (::mkfifo (work.file ("pipe.wav").getFullPathName().toRawUTF8(), 0600), 0);
    args.push_back ("pipe.wav");

    const auto run = runCli (args);
    EXPECT_EQ (run.exitCode, 1);
    const auto reports = parseReports (run.out);
    // One report per damaged file, plus one for the pipe.
    ASSERT_EQ (reports.size(), std::size (cases) + 1);

    for (size_t i = 0; i < std::size (cases); ++i)
    {
        EXPECT_TRUE (reports[i]["error"].toString().contains (cases[i].reason)) << cases[i].name << ": " << reports[i]["error"].toString();
        // Each error also appears on stderr, after the quoted file name.
        EXPECT_TRUE (run.err.contains (juce::String ("\"") + cases[i].name + "\": " + reports[i]["error"].toString())) << run.err;
    }

    // Opening a pipe would wait for a writer; it is refused instead.
    EXPECT_EQ (reports.back()["error"].toString(), "a named pipe: only regular files are read");
}

TEST (CheckCommand, ReadsOnPastSamplesThatAreNotNumbers)
{
    WorkingFolder work;
    const auto rate = FrameRate::fps25();
    auto signal = libltcSignal (rate, { 0, 0, 0, 0 }, 50);

    // One NaN where the signal starts and one infinity later each left the decoder
    // without levels for good, and the frames after them unread, yet "ok".
    signal[0] = std::numeric_limits<float>::quiet_NaN();
    // signal.size() / 5 puts the infinity about a fifth of the way in, near frame 10 of 50.
    signal[signal.size() / 5] = std::numeric_limits<float>::infinity();
    writeWavFile (work.file ("float.wav"), { signal }, sampleRate, 32);

    const auto run = runCli ({ "check", "--json", "float.wav" });
    const auto reports = parseReports (run.out);
    ASSERT_EQ (reports.size(), 1u);
    // 50 frames at 25 fps run from 00:00:00:00 to 00:00:01:24, so reading went on past both bad
    // samples.
    EXPECT_EQ (reports[0]["first"].toString(), "00:00:00:00");
    EXPECT_EQ (reports[0]["last"].toString(), "00:00:01:24");

    // The frames the infinity spoils are a gap, not a success.
    EXPECT_EQ (run.exitCode, 1);
    EXPECT_EQ (reports[0]["discontinuities"][0]["kind"].toString(), "gap");
}

TEST (CheckCommand, PrintsFramesHelpAndUsageErrors)
{
    WorkingFolder work;
    const auto rate = FrameRate::fps2997Df();
    // Four drop-frame labels from 00:00:59;28: 59;28, 59;29, then 01:00;02, because ;00 and ;01
    // are skipped at minute 1. The user bits 0123ABCD go into every frame.
    writeWavFile (work.file ("df.wav"), { encodeWithLibltc (labelsFrom ({ 0, 0, 59, 28 }, rate, 4), rate, sampleRate, *UserBits::fromHex ("0123ABCD")) },
                  sampleRate);

    const auto frames = runCli ({ "check", "--frames", "df.wav" });
    EXPECT_EQ (frames.exitCode, 0);
    const auto lines = juce::StringArray::fromLines (juce::String (frames.out).trimEnd());
    // Two header lines come first, then one line per frame, so lines[4] is the third frame, the
    // first after the skip.
    ASSERT_EQ (lines.size(), 2 + 4);
    EXPECT_TRUE (lines[2].startsWith ("0123ABCD  00:00:59;28  |")) << lines[2];
    EXPECT_TRUE (lines[4].startsWith ("0123ABCD  00:01:00;02  |")) << lines[4];

    const auto help = runCli ({ "check", "--help" });
    EXPECT_EQ (help.exitCode, 0);
    EXPECT_TRUE (juce::String (help.out).startsWith ("Usage: lintoro-cli check [OPTIONS] FILE...")) << help.out;

    struct Case { std::vector<std::string> args; const char* message; };
    // Every usage error must end with status 2, put its message on stderr and print nothing on
    // stdout.
    const Case usage[] = {
        { { "check" }, "no file given" },
        { { "check", "--channel", "0", "df.wav" }, "check: --channel: \"0\" is out of range" },
        { { "check", "--channel" }, "check: --channel: no value given" },
        { { "check", "--frames", "--json", "df.wav" }, "--frames, --json and --csv: choose one" },
        { { "check", "--fps", "25", "df.wav" }, "check: --fps: unknown option" },
        { { "check", "--chanel", "2", "df.wav" }, "did you mean --channel?" },
    };

    for (const auto& c : usage)
    {
        const auto run = runCli (c.args);
        EXPECT_EQ (run.exitCode, 2) << joined (c.args);
        EXPECT_TRUE (run.err.contains (c.message)) << run.err;
        EXPECT_TRUE (run.out.empty());
    }
}
