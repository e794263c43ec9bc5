// The reference side of compare-speed.sh: the same LTC job as lintoro-cli, rendered
// with libltc's encoder as a square wave and written as a mono 16-bit WAV file.
// Not part of the product; it only gives lintoro-cli's speed something to stand beside.
//
//   ltc-reference-generator OUT.wav [FPS] [SAMPLE_RATE] [SECONDS]   (defaults: 30 48000 3600)

#include <ltc.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
    // The level lintoro writes: 0.8 of full scale.
    const double levelDbfs = 20.0 * std::log10 (0.8);

    // The same stream buffer as lintoro's file writer, so neither side wins on system calls.
    constexpr size_t fileBufferBytes = 16384;

    bool hostIsLittleEndian()
    {
        const std::uint16_t probe = 1;
        std::uint8_t firstByte = 0;
        std::memcpy (&firstByte, &probe, 1);
        return firstByte == 1;
    }

    void putLittleEndian (std::FILE* out, std::uint32_t value, int bytes)
    {
        for (int i = 0; i < bytes; ++i)
            std::fputc ((int) ((value >> (8 * i)) & 0xff), out);
    }

    void writeWavHeader (std::FILE* out, int sampleRate, std::uint32_t dataBytes)
    {
        std::fputs ("RIFF", out);
        putLittleEndian (out, 36 + dataBytes, 4);
        std::fputs ("WAVEfmt ", out);
        putLittleEndian (out, 16, 4);                           // fmt chunk size
        putLittleEndian (out, 1, 2);                            // integer PCM
        putLittleEndian (out, 1, 2);                            // mono
        putLittleEndian (out, (std::uint32_t) sampleRate, 4);
        putLittleEndian (out, (std::uint32_t) sampleRate * 2, 4);
        putLittleEndian (out, 2, 2);                            // block align
        putLittleEndian (out, 16, 2);                           // bits per sample
        std::fputs ("data", out);
        putLittleEndian (out, dataBytes, 4);
    }

    SMPTETimecode labelOf (long frameIndex, int fps)
    {
        SMPTETimecode label {};
        std::strcpy (label.timezone, "+0000");
        label.hours = (unsigned char) ((frameIndex / (3600L * fps)) % 24);
        label.mins = (unsigned char) ((frameIndex / (60L * fps)) % 60);
        label.secs = (unsigned char) ((frameIndex / fps) % 60);
        label.frame = (unsigned char) (frameIndex % fps);
        return label;
    }

    /** Encodes every frame and appends its samples to `out`; returns the bytes written. */
    std::uint32_t renderFrames (LTCEncoder* encoder, std::FILE* out, int fps, long frames)
    {
        std::vector<std::int16_t> pcm;
        std::uint32_t dataBytes = 0;

        for (long n = 0; n < frames; ++n)
        {
            auto label = labelOf (n, fps);
            ltc_encoder_set_timecode (encoder, &label);
            ltc_encoder_encode_frame (encoder);

            ltcsnd_sample_t* samples = nullptr;
            const int count = ltc_encoder_get_bufferptr (encoder, &samples, 1);

            // libltc renders unsigned 8-bit around 128; widen to signed 16-bit.
            pcm.resize ((size_t) count);

            for (int i = 0; i < count; ++i)
                pcm[(size_t) i] = (std::int16_t) ((samples[i] - 128) * 256);

            dataBytes += (std::uint32_t) std::fwrite (pcm.data(), sizeof (std::int16_t), pcm.size(), out) * 2;
        }

        return dataBytes;
    }
}

int main (int argc, char* argv[])
{
    if (argc < 2 || ! hostIsLittleEndian())
    {
        std::fprintf (stderr, "usage: %s OUT.wav [FPS] [SAMPLE_RATE] [SECONDS] (little-endian hosts only)\n", argv[0]);
        return 2;
    }

    const int fps = argc > 2 ? std::atoi (argv[2]) : 30;
    const int sampleRate = argc > 3 ? std::atoi (argv[3]) : 48000;
    const long seconds = argc > 4 ? std::atol (argv[4]) : 3600;

    std::FILE* out = std::fopen (argv[1], "wb");

    if (out == nullptr)
    {
        std::perror (argv[1]);
        return 1;
    }

    std::setvbuf (out, nullptr, _IOFBF, fileBufferBytes);

    auto* encoder = ltc_encoder_create (sampleRate, fps, fps == 25 ? LTC_TV_625_50 : LTC_TV_525_60, 0);
    ltc_encoder_set_filter (encoder, 0);    // no rise time: a square wave, as lintoro writes
    ltc_encoder_set_volume (encoder, levelDbfs);

    writeWavHeader (out, sampleRate, 0);
    const auto dataBytes = renderFrames (encoder, out, fps, seconds * fps);
    ltc_encoder_free (encoder);

    std::fseek (out, 0, SEEK_SET);
    writeWavHeader (out, sampleRate, dataBytes);
    const bool ok = std::fclose (out) == 0;

    std::printf ("Wrote %s: %ld frames, %u samples\n", argv[1], seconds * fps, dataBytes / 2);
    return ok ? 0 : 1;
}
