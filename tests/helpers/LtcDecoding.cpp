#include "LtcDecoding.h"

#include <ltc.h>

#include <sstream>

std::vector<DecodedFrame> decodeLtc (const std::vector<float>& samples, double samplesPerFrame)
{
    std::vector<DecodedFrame> frames;
    auto* decoder = ltc_decoder_create ((int) samplesPerFrame, 64);
    std::vector<float> chunk;
    LTCFrameExt frame;

    for (size_t pos = 0; pos < samples.size(); pos += 1024)
    {
        const auto count = std::min<size_t> (1024, samples.size() - pos);
        chunk.assign (samples.begin() + (long) pos, samples.begin() + (long) (pos + count));
        ltc_decoder_write_float (decoder, chunk.data(), count, (ltc_off_t) pos);

        while (ltc_decoder_read (decoder, &frame) > 0)
        {
            SMPTETimecode time;
            ltc_frame_to_time (&time, &frame.ltc, 0);
            frames.push_back ({ { time.hours, time.mins, time.secs, time.frame },
                                frame.ltc.dfbit != 0,
                                (long long) frame.off_start, (long long) frame.off_end });
        }
    }

    ltc_decoder_free (decoder);
    return frames;
}

std::vector<Timecode> expectedLabels (const FrameRateChoice& rate, int startFrame, int durationFrames)
{
    std::vector<Timecode> labels;

    for (int n = startFrame; n < startFrame + durationFrames; ++n)
    {
        const auto label = TimecodeMath::frameIndexToLabel (n, rate.fps);

        if (! TimecodeMath::isDroppedLabel (label, rate.dropFrame))
            labels.push_back (label);
    }

    return labels;
}

std::string describeMismatch (const std::vector<DecodedFrame>& decoded, const std::vector<Timecode>& expected,
                              bool expectedDropFlag)
{
    std::ostringstream out;

    if (decoded.size() != expected.size())
        out << "decoded " << decoded.size() << " frames, expected " << expected.size() << "; ";

    for (size_t i = 0; i < std::min (decoded.size(), expected.size()); ++i)
    {
        if (decoded[i].label != expected[i] || decoded[i].dropFrameFlag != expectedDropFlag)
        {
            out << "frame " << i << ": decoded " << decoded[i].label.toString (decoded[i].dropFrameFlag)
                << ", expected " << expected[i].toString (expectedDropFlag);
            break;
        }
    }

    return out.str();
}
