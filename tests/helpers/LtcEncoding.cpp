/*
 * Builds reference signals and files for tests without the generator under test. labelsFrom lists
 * consecutive labels, encodeWithLibltc renders them as LTC with libltc's encoder, writeWavFile and
 * readChannel move samples to and from audio files through JUCE, and throughSox and runTool run
 * outside programs. throughSox chains writeWavFile, one sox run and readChannel inside a temporary
 * folder it removes afterwards. The file and tool helpers report trouble by failing the running
 * test through gtest assertions rather than by a return value.
 */
#include "LtcEncoding.h"

#include <gtest/gtest.h>
#include <ltc.h>

std::vector<Timecode> labelsFrom (const Timecode& first, const FrameRate& rate, int count)
{
    std::vector<Timecode> labels;

    // The loop starts at the frame index of `first` and steps one index at a time until `count`
    // labels are kept; skipped drop-frame labels make it run through more than `count` indexes.
    for (int index = TimecodeMath::labelToFrameIndex (first, rate.baseRate); (int) labels.size() < count; ++index)
    {
        const auto label = TimecodeMath::frameIndexToLabel (index, rate.baseRate);

        if (! TimecodeMath::isDroppedLabel (label, rate.isDropFrame()))
            labels.push_back (label);
    }

    return labels;
}

std::vector<float> encodeWithLibltc (const std::vector<Timecode>& labels, const FrameRate& rate, double sampleRate,
                                     const UserBits& userBits)
{
    // Only base rates 25 and 24 get their own libltc standard; every other base rate, 30 included,
    // is encoded as 525/60.
    const auto standard = rate.baseRate == 25 ? LTC_TV_625_50 : rate.baseRate == 24 ? LTC_TV_FILM_24 : LTC_TV_525_60;
    // LTC_BGF_DONT_TOUCH keeps the encoder from setting the binary group flag bits itself.
    auto* encoder = ltc_encoder_create (sampleRate, rate.getEffectiveRate(), standard, LTC_BGF_DONT_TOUCH);
    std::vector<float> samples;

    for (const auto& label : labels)
    {
        SMPTETimecode time {};
        std::strcpy (time.timezone, "+0000");
        time.hours = (unsigned char) label.hours;
        time.mins = (unsigned char) label.minutes;
        time.secs = (unsigned char) label.seconds;
        time.frame = (unsigned char) label.frames;
        ltc_encoder_set_timecode (encoder, &time);

        // The encoder first builds the frame from the timecode; the drop-frame bit and all eight
        // user-bit groups are then overwritten in that frame and it is set back before encoding,
        // so the given user bits replace whatever the encoder chose.
        LTCFrame frame;
        ltc_encoder_get_frame (encoder, &frame);
        frame.dfbit = rate.isDropFrame() ? 1 : 0;
        const auto& g = userBits.groups;
        frame.user1 = g[0]; frame.user2 = g[1]; frame.user3 = g[2]; frame.user4 = g[3];
        frame.user5 = g[4]; frame.user6 = g[5]; frame.user7 = g[6]; frame.user8 = g[7];
        ltc_encoder_set_frame (encoder, &frame);
        ltc_encoder_encode_frame (encoder);

        ltcsnd_sample_t* rendered = nullptr;
        // The flush argument of 1 hands over the buffer with this frame's samples and empties it,
        // so each pass of the loop collects only the frame just encoded.
        const int count = ltc_encoder_get_bufferptr (encoder, &rendered, 1);

        for (int i = 0; i < count; ++i)
            samples.push_back ((float) (rendered[i] - 128) / 128.0f);
    }

    ltc_encoder_free (encoder);
    return samples;
}

void writeWavFile (const juce::File& file, const std::vector<std::vector<float>>& channels, double sampleRate,
                   int bitDepth, std::optional<juce::int64> timeReference)
{
    // A JUCE output stream on an existing file writes after its old content, so the old file is
    // removed first.
    file.deleteFile();
    juce::StringPairArray metadata;

    // Without a time reference the metadata stays empty and no bext chunk is written.
    if (timeReference.has_value())
        metadata = juce::WavAudioFormat::createBWAVMetadata ("test", "test", "test", juce::Time::getCurrentTime(),
                                                             *timeReference, "");

    juce::WavAudioFormat format;
    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (file.createOutputStream().release(), sampleRate,
                                                                             (unsigned int) channels.size(), bitDepth,
                                                                             metadata, 0));
    // ASSERT_NE returns from this function at once when no writer could be made, for example for
    // an unsupported bit depth.
    ASSERT_NE (writer, nullptr) << file.getFullPathName();

    std::vector<const float*> pointers;

    for (const auto& channel : channels)
        pointers.push_back (channel.data());

    // Every channel is written with the first channel's length, so at least one channel is
    // required and all must be at least that long.
    ASSERT_TRUE (writer->writeFromFloatArrays (pointers.data(), (int) pointers.size(), (int) channels.front().size()));
}

std::vector<float> readChannel (const juce::File& file, int channel)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

    if (reader == nullptr)
        return {};

    // The whole file is read, all channels, into one buffer; only the requested channel is copied
    // out.
    juce::AudioBuffer<float> buffer ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
    const auto* data = buffer.getReadPointer (channel);
    return { data, data + buffer.getNumSamples() };
}

std::vector<float> throughSox (const std::vector<float>& samples, double sampleRate, const juce::StringArray& effects)
{
    // createTempFile only yields an unused name; it is made into a folder for the input and output
    // files.
    const auto folder = juce::File::createTempFile ("sox");
    folder.createDirectory();
    const auto in = folder.getChildFile ("in.wav"), out = folder.getChildFile ("out.wav");
    writeWavFile (in, { samples }, sampleRate, 32);

    // -D turns off dithering and the output is 32-bit float, so the result is not quantised again;
    // the effects follow the output file, where sox expects them.
    juce::StringArray command { "sox", "-D", in.getFullPathName(), "-b", "32", "-e", "floating-point", out.getFullPathName() };
    command.addArray (effects);

    juce::ChildProcess sox;
    std::vector<float> result;

    if (sox.start (command))
    {
        const auto messages = sox.readAllProcessOutput();
        // Output is read to the end before the wait of up to 60 seconds; a nonzero exit code fails
        // the test with sox's messages, yet whatever output exists is still read.
        sox.waitForProcessToFinish (60000);
        EXPECT_EQ (sox.getExitCode(), 0u) << messages;
        result = readChannel (out);
    }
    else
    {
        ADD_FAILURE() << "cannot run sox";
    }

    // The folder goes on both paths; when sox cannot start the result is an empty vector.
    folder.deleteRecursively();
    return result;
}

void runTool (const juce::StringArray& command)
{
    juce::ChildProcess tool;
    ASSERT_TRUE (tool.start (command)) << "cannot run " << command[0];
    const auto messages = tool.readAllProcessOutput();
    // Each ASSERT returns from runTool at its first failure, so a tool still running after 120
    // seconds fails before its exit code is looked at.
    ASSERT_TRUE (tool.waitForProcessToFinish (120000)) << command.joinIntoString (" ");
    ASSERT_EQ (tool.getExitCode(), 0u) << command.joinIntoString (" ") << "\n" << messages;
}
