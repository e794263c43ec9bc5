/*
 * Turns LTC samples back into timecode labels with libltc's decoder and compares them with the
 * labels a generator should have written. decodeLtc feeds the samples in blocks and collects each
 * frame the decoder finishes, expectedLabels lists the labels a run of frame indexes carries with
 * drop-frame labels left out, and describeMismatch reports the first difference as text.
 * checkDecodes chains them on a WAV file, so an empty string means it decoded exactly as expected.
 */
#include "LtcDecoding.h"
#include "WavFileReading.h"

#include <ltc.h>

#include <sstream>

std::vector<DecodedFrame> decodeLtc (const std::vector<float>& samples, double samplesPerFrame)
{
    std::vector<DecodedFrame> frames;
    // The decoder gets the frame length in samples, truncated to an int, and room for 64 queued
    // frames.
    auto* decoder = ltc_decoder_create ((int) samplesPerFrame, 64);
    std::vector<float> chunk;
    LTCFrameExt frame;

    // The decoder takes a bit only when the next one starts: close the last bit of the
    // file with one more edge, as the signal that followed it would.
    auto padded = samples;

    if (! padded.empty())
        padded.insert (padded.end(), (size_t) (samplesPerFrame / 80.0), -padded.back());

    // Blocks hold at most 1024 samples, the last one the remainder; each is written with its
    // offset in the whole stream, so the offsets reported for a frame count from the first sample
    // of the file.
    for (size_t pos = 0; pos < padded.size(); pos += 1024)
    {
        const auto count = std::min<size_t> (1024, padded.size() - pos);
        chunk.assign (padded.begin() + (long) pos, padded.begin() + (long) (pos + count));
        ltc_decoder_write_float (decoder, chunk.data(), count, (ltc_off_t) pos);

        // Finished frames are read out after every block; each keeps its label, its drop-frame bit
        // and its start and end offsets.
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

std::vector<Timecode> expectedLabels (const FrameRate& rate, int startFrame, int durationFrames)
{
    std::vector<Timecode> labels;

    // Labels come from consecutive frame indexes; a label that drop-frame counting skips is left
    // out, so in drop-frame the list can be shorter than durationFrames.
    for (int n = startFrame; n < startFrame + durationFrames; ++n)
    {
        const auto label = TimecodeMath::frameIndexToLabel (n, rate.baseRate);

        if (! TimecodeMath::isDroppedLabel (label, rate.isDropFrame()))
            labels.push_back (label);
    }

    return labels;
}

std::string describeMismatch (const std::vector<DecodedFrame>& decoded, const std::vector<Timecode>& expected,
                              bool expectedDropFlag)
{
    std::ostringstream out;

    // A count difference is noted first; the comparison then covers only the common part and stops
    // at the first frame whose label or drop-frame flag differs, so at most one frame is
    // described.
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

std::string checkDecodes (const juce::File& file, const FrameRate& rate, int sampleRate,
                          const std::vector<Timecode>& expected)
{
    // The frame length is the sample rate over the effective rate: at 48000 Hz and an effective
    // rate of 25 this gives 1920 samples.
    return describeMismatch (decodeLtc (readWavSamples (file), sampleRate / rate.getEffectiveRate()), expected, rate.isDropFrame());
}
