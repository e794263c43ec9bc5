/*
 * Feeds a libltc-encoded LTC signal to a LiveReader one buffer at a time, with host times from a
 * made-up clock, and checks how silence cut into the signal is reported. readLive stands in for
 * the audio device. It starts the reader once, then for each buffer calls the IO callback, moves
 * the clock on by one buffer's length and polls the reader for frames. Each poll therefore sees
 * the buffer just delivered. The test then checks that any silence, whatever its length, is one
 * dropout whose length and neighbouring labels match where the signal was cut.
 */
#include "FakeOutputDevice.h"
#include "helpers/LtcEncoding.h"
#include "live/LiveReader.h"

#include <gtest/gtest.h>

namespace
{
    constexpr int readerRate = 48000;
    constexpr int readerBufferSize = 1024;
    // At 48000 Hz and 25 fps this is 48000 / 25 = 1920 samples per frame, so silencing frame 75
    // zeroes samples 144000 to 145919.
    constexpr int frameSamples = 1920;      // at 25 fps

    /** Hands the reader `signal` buffer after buffer, as a device paced by the made-up clock would. */
    std::vector<ReadFrame> readLive (const std::vector<float>& signal, ReadSummary& summary)
    {
        MadeUpClock clock;
        FakeOutputDevice device (readerRate, readerBufferSize, 0);
        LiveReader reader (0, true, false, clock);
        reader.audioDeviceAboutToStart (&device);

        std::vector<ReadFrame> frames;

        // A signal whose length is not a multiple of 1024 ends in a partial buffer. That buffer is
        // padded with zeros, and the loop stops after it.
        for (size_t done = 0; done < signal.size(); done += readerBufferSize)
        {
            std::vector<float> buffer (readerBufferSize, 0.0f);
            std::copy_n (signal.begin() + (std::ptrdiff_t) done, std::min<size_t> (readerBufferSize, signal.size() - done), buffer.begin());

            const float* inputs[] { buffer.data() };
            // The host time is read before the clock moves on below, so each buffer is stamped
            // with the time of its own first sample.
            const auto hostNs = (uint64_t) clock.now;
            juce::AudioIODeviceCallbackContext context;
            context.hostTimeNs = &hostNs;
            reader.audioDeviceIOCallbackWithContext (inputs, 1, nullptr, 0, readerBufferSize, context);

            // One buffer lasts 1024 * 1000000000 / 48000 = 21333333 ns, because integer division
            // drops the remaining third of a nanosecond.
            clock.now += (juce::int64) readerBufferSize * 1000000000 / readerRate;
            reader.poll (frames);
        }

        summary = reader.getSummary();
        return frames;
    }
}

// A signal that goes missing is a dropout however short: one lost frame as much as a second.
TEST (LiveReaderDropouts, EveryFrameLostIsToldWithTheLabelsEitherSide)
{
    const auto rate = FrameRate::fps25();
    // The count 25 * 6 is six seconds at 25 fps. Frame 75 then lies in the middle, with labels on
    // both sides of any cut.
    const auto labels = labelsFrom ({ 10, 0, 0, 0 }, rate, 25 * 6);
    const auto clean = encodeWithLibltc (labels, rate, readerRate);

    const struct { const char* name; int firstSilentFrame, silentFrames; double lengthMs; } cases[] = {
        { "nothing lost", 0, 0, 0.0 },
        { "one frame", 75, 1, 40.0 },
        { "a second", 75, 25, 1000.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto signal = clean;
        // Zeroes silentFrames * 1920 samples starting at the first sample of firstSilentFrame. For
        // "a second" that is 25 frames, samples 144000 to 191999.
        std::fill_n (signal.begin() + c.firstSilentFrame * frameSamples, c.silentFrames * frameSamples, 0.0f);

        ReadSummary summary;
        const auto frames = readLive (signal, summary);
        // Only the silenced frames may be missing from the count; every frame outside the silence
        // must still be read.
        EXPECT_EQ (summary.frames, (juce::int64) labels.size() - c.silentFrames);

        std::vector<ReadEvent> dropouts;

        for (const auto& frame : frames)
            for (const auto& event : frame.events)
                if (event.kind == ReadEvent::Kind::dropout)
                    dropouts.push_back (event);

        // However long the silence, it gives exactly one dropout, and the events collected from
        // the frames must agree with the summary's count.
        EXPECT_EQ (summary.dropouts, c.silentFrames > 0 ? 1 : 0);
        ASSERT_EQ (dropouts.size(), (size_t) summary.dropouts);

        if (dropouts.empty())
            continue;

        EXPECT_NEAR (dropouts.front().lengthMs, c.lengthMs, 1.0);
        // from must be the last label before the silence and to the first label after it: for "one
        // frame", labels 74 and 76. The "nothing lost" case leaves the loop above, so
        // firstSilentFrame - 1 never wraps below zero.
        EXPECT_EQ (dropouts.front().from, labels[(size_t) c.firstSilentFrame - 1].toString());
        EXPECT_EQ (dropouts.front().to, labels[(size_t) (c.firstSilentFrame + c.silentFrames)].toString());
    }
}
