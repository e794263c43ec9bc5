// libltc's decoder on interleaved 32-bit float samples from stdin, as people read LTC
// out of a camera file today: ffmpeg -i clip.mov -map 0:a -f f32le - | ltc-reference-reader 2 2
//
//   ltc-reference-reader CHANNELS CHANNEL [SAMPLE_RATE [FPS]]
//
// Prints the number of frames read, the first and the last.

#include <ltc.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

int main (int argc, char* argv[])
{
    if (argc < 3)
    {
        std::fprintf (stderr, "usage: ltc-reference-reader CHANNELS CHANNEL [SAMPLE_RATE [FPS]]\n");
        return 2;
    }

    const int channels = std::atoi (argv[1]);
    const int channel = std::atoi (argv[2]) - 1;
    const double sampleRate = argc > 3 ? std::atof (argv[3]) : 48000.0;
    const double fps = argc > 4 ? std::atof (argv[4]) : 25.0;

    auto* decoder = ltc_decoder_create ((int) (sampleRate / fps), 64);
    std::vector<float> interleaved ((size_t) channels * 4096), mono (4096);
    LTCFrameExt frame;
    SMPTETimecode first {}, last {};
    long frames = 0;
    ltc_off_t position = 0;

    for (;;)
    {
        const auto count = std::fread (interleaved.data(), sizeof (float) * (size_t) channels, 4096, stdin);

        if (count == 0)
            break;

        for (size_t i = 0; i < count; ++i)
            mono[i] = interleaved[i * (size_t) channels + (size_t) channel];

        ltc_decoder_write_float (decoder, mono.data(), count, position);
        position += (ltc_off_t) count;

        while (ltc_decoder_read (decoder, &frame) > 0)
        {
            ltc_frame_to_time (frames == 0 ? &first : &last, &frame.ltc, 0);
            ++frames;
        }
    }

    std::printf ("%ld frames, %02d:%02d:%02d:%02d to %02d:%02d:%02d:%02d\n", frames, first.hours, first.mins, first.secs, first.frame,
                 last.hours, last.mins, last.secs, last.frame);
    ltc_decoder_free (decoder);
    return 0;
}
