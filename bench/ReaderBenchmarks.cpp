// The LTC reader against libltc's decoder alone, on the same samples, side by side in
// one run. Prints ratios (below 1: the reader is faster); never passes or fails.
//
//   lintoro_reader_bench [SECONDS]   (default 3600: the one-hour file of the speed target)
//
//   decoder:  LtcDecoder on floats in memory ÷ libltc's decoder on the same floats
//   check:    reading a 30 fps 48000 Hz 16-bit WAV file and analysing it as `check` does
//             (CPU time) ÷ libltc's decoder alone on the same samples (only its calls timed)

#include "decode/LtcAnalysis.h"
#include "decode/LtcDecoder.h"
#include "decode/LtcReading.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <ltc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <iostream>

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int fps = 30;
    constexpr int blockSize = 16384;
    constexpr int runs = 5;

    double cpuSeconds()
    {
        // Process CPU time as std::clock reports it, divided into seconds, so the check side is
        // measured in CPU rather than wall time and file waits are left out.
        return (double) std::clock() / CLOCKS_PER_SEC;
    }

    /** libltc's encoder, label after label, in float blocks handed to `sink`. */
    template <typename Sink>
    void encode (long frames, Sink&& sink)
    {
        // Each frame lasts 48000 / 30 = 1600 samples.
        auto* encoder = ltc_encoder_create (sampleRate, fps, LTC_TV_525_60, LTC_BGF_DONT_TOUCH);
        std::vector<float> block;

        for (long n = 0; n < frames; ++n)
        {
            SMPTETimecode time {};
            // Labels come straight from the frame index and wrap at 24 hours: n = 108000 at 30 fps
            // gives hours 1, minutes 0, seconds 0, frame 0.
            time.hours = (unsigned char) (n / (3600 * fps) % 24);
            time.mins = (unsigned char) (n / (60 * fps) % 60);
            time.secs = (unsigned char) (n / fps % 60);
            time.frame = (unsigned char) (n % fps);
            ltc_encoder_set_timecode (encoder, &time);
            ltc_encoder_encode_frame (encoder);

            ltcsnd_sample_t* rendered = nullptr;
            const int count = ltc_encoder_get_bufferptr (encoder, &rendered, 1);

            // libltc renders unsigned 8-bit samples centred on 128, so 0 maps to -1.0 and 255 maps
            // to 0.9921875.
            for (int i = 0; i < count; ++i)
                block.push_back ((float) (rendered[i] - 128) / 128.0f);

            // A block goes out once it reaches blockSize, so each block except the last can run up
            // to one frame's samples past 16384; the final frame flushes whatever remains, and
            // zero frames never call `sink`.
            if (block.size() >= (size_t) blockSize || n + 1 == frames)
            {
                sink (block);
                block.clear();
            }
        }

        ltc_encoder_free (encoder);
    }

    /** libltc's decoder over blocks; returns the frames read. */
    struct LibltcDecoder
    {
        // 1600 audio samples per frame at 30 fps, with room for 64 decoded frames in libltc's
        // queue.
        LibltcDecoder() : decoder (ltc_decoder_create ((int) (sampleRate / fps), 64)) {}
        ~LibltcDecoder()    { ltc_decoder_free (decoder); }

        void feed (float* samples, int count)
        {
            // `position` is the stream offset of this block's first sample, so it must advance by
            // exactly the count written.
            ltc_decoder_write_float (decoder, samples, (size_t) count, position);
            position += count;

            // Every ready frame is drained after each write, so about 10 frames per 16384-sample
            // block never fill the queue; only the count is kept, and `frame` is overwritten each
            // time.
            while (ltc_decoder_read (decoder, &frame) > 0)
                ++frames;
        }

        LTCDecoder* decoder;
        LTCFrameExt frame;
        ltc_off_t position = 0;
        long frames = 0;
    };

    // Takes a copy so sorting leaves the caller's vector untouched; with five runs it returns the
    // third smallest.
    double median (std::vector<double> values)
    {
        std::sort (values.begin(), values.end());
        return values[values.size() / 2];
    }

    void decoderAlone()
    {
        std::vector<float> samples;
        // The 60 s of LTC (1800 frames) is rendered into memory before any timing, so encoding
        // cost falls on neither side.
        encode (60L * fps, [&samples] (const std::vector<float>& block) { samples.insert (samples.end(), block.begin(), block.end()); });

        std::vector<double> ratios;
        long ours = 0, theirs = 0;

        for (int run = 0; run < runs; ++run)
        {
            auto start = std::chrono::steady_clock::now();
            LtcDecoder decoder (sampleRate);
            std::vector<DecodedLtcFrame> frames;

            for (size_t pos = 0; pos < samples.size(); pos += blockSize)
            {
                // The last block is shorter when the sample count is not a multiple of blockSize;
                // `frames` is cleared after each call so it never grows.
                decoder.process (samples.data() + pos, (int) std::min ((size_t) blockSize, samples.size() - pos), frames);
                ours += (long) frames.size();
                frames.clear();
            }

            const auto oursSeconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();

            // Both timings include building the decoder, so setup weighs on each side alike.
            start = std::chrono::steady_clock::now();
            LibltcDecoder libltc;

            for (size_t pos = 0; pos < samples.size(); pos += blockSize)
                libltc.feed (samples.data() + pos, (int) std::min ((size_t) blockSize, samples.size() - pos));

            // `ours` and `theirs` add up over all runs and are divided by `runs` when printed,
            // giving a per-run average.
            theirs += libltc.frames;
            const auto theirSeconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
            ratios.push_back (oursSeconds / theirSeconds);
        }

        std::printf ("decoder alone, 60 s at 30 fps 48000 Hz: frames read %ld vs libltc %ld; time ratio (median of %d) %.3f\n",
                     ours / runs, theirs / runs, runs, median (ratios));
    }

    void checkAgainstLibltc (long seconds)
    {
        const auto file = juce::File::createTempFile ("lintoro-reader-bench.wav");

        {
            juce::WavAudioFormat format;
            // The writer lives only in this inner scope, so it is destroyed and the WAV is
            // complete before the runs open it.
            std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (file.createOutputStream().release(), sampleRate, 1, 16, {}, 0));

            encode (seconds * fps, [&writer] (const std::vector<float>& block)
            {
                const float* channels[] = { block.data() };
                writer->writeFromFloatArrays (channels, 1, (int) block.size());
            });
        }

        std::vector<double> ratios;
        int frames = 0;
        long theirs = 0;

        for (int run = 0; run < runs; ++run)
        {
            // The reader as `check` runs it: open, find the channel, read, analyse.
            auto start = cpuSeconds();
            juce::String whyNot;
            // This side's time covers opening the file, reading, decoding and analysis, which
            // together are the whole `check` path.
            auto source = openMedia (file, whyNot);
            LtcAnalysis analysis (sampleRate);
            LtcReading::read (*source, 0, [&analysis] (const DecodedLtcFrame& frame) { analysis.add (frame); });
            frames = analysis.finish().frames;
            const auto oursSeconds = cpuSeconds() - start;

            // libltc's decoder on the same samples: only its own calls are timed.
            juce::WavAudioFormat format;
            std::unique_ptr<juce::AudioFormatReader> wav (format.createReaderFor (file.createInputStream().release(), true));
            juce::AudioBuffer<float> block (1, blockSize);
            LibltcDecoder libltc;
            double theirSeconds = 0.0;

            for (juce::int64 pos = 0; pos < wav->lengthInSamples; pos += blockSize)
            {
                const auto count = (int) std::min ((juce::int64) blockSize, wav->lengthInSamples - pos);
                // Reads channel 0 as floats from the 16-bit data; the read happens outside the
                // timed span, so file I/O and conversion are never charged to libltc.
                wav->read (&block, 0, count, pos, true, false);
                start = cpuSeconds();
                libltc.feed (block.getWritePointer (0), count);
                theirSeconds += cpuSeconds() - start;
            }

            // Unlike decoderAlone, both frame counts are overwritten on each run, so the printed
            // counts come from the last run.
            theirs = libltc.frames;
            ratios.push_back (oursSeconds / theirSeconds);
        }

        file.deleteFile();
        std::printf ("check of a %ld s file (30 fps, 48000 Hz, 16-bit): frames read %d vs libltc %ld; "
                     "CPU ratio check / libltc decoder alone (median of %d) %.3f\n",
                     seconds, frames, theirs, runs, median (ratios));
    }
}

int main (int argc, char* argv[])
{
    // The default of 3600 s means 108000 frames, which at 2 bytes per sample is roughly 345 MB of
    // WAV data in the temporary file.
    const long seconds = argc > 1 ? std::atol (argv[1]) : 3600;
    decoderAlone();
    checkAgainstLibltc (seconds);
    return 0;
}
