/*
 * Reads LTC back with libltc and checks it against the labels a job should write. decodeLtc feeds
 * the samples to the decoder in 1024-sample chunks and turns each frame it yields into a
 * DecodedFrame with label, flags, user bits and date. expectedLabels builds the list those frames
 * should match, and describeMismatch compares the two. checkDecodes chains a WAV read, decodeLtc
 * and describeMismatch.
 */
#include "LtcDecoding.h"
#include "WavFileReading.h"

#include <ltc.h>

#include <sstream>

std::vector<DecodedFrame> decodeLtc (const std::vector<float>& samples, double samplesPerFrame)
{
    std::vector<DecodedFrame> frames;
    // The samples per frame go in as a whole number: 29.97 fps at 48 kHz is about 1601.6, which
    // becomes 1601. The decoder may queue up to 64 frames between reads.
    auto* decoder = ltc_decoder_create ((int) samplesPerFrame, 64);
    std::vector<float> chunk;
    LTCFrameExt frame;

    // The decoder takes a bit only when the next one starts: close the last bit of the
    // file with one more edge, as the signal that followed it would.
    auto padded = samples;

    // An LTC frame holds 80 bits, so this adds one bit's length of the negated last sample. At 25
    // fps and 48 kHz that is 1920 / 80 = 24 samples.
    if (! padded.empty())
        padded.insert (padded.end(), (size_t) (samplesPerFrame / 80.0), -padded.back());

    for (size_t pos = 0; pos < padded.size(); pos += 1024)
    {
        const auto count = std::min<size_t> (1024, padded.size() - pos);
        chunk.assign (padded.begin() + (long) pos, padded.begin() + (long) (pos + count));
        // Passing pos as the offset makes off_start and off_end absolute sample indices into the
        // padded input rather than into the chunk.
        ltc_decoder_write_float (decoder, chunk.data(), count, (ltc_off_t) pos);

        // Each write is followed by draining whatever frames it completed, so frames enter the
        // list in signal order.
        while (ltc_decoder_read (decoder, &frame) > 0)
        {
            SMPTETimecode time;
            ltc_frame_to_time (&time, &frame.ltc, LTC_USE_DATE);

            DecodedFrame decoded;
            decoded.label = { time.hours, time.mins, time.secs, time.frame };
            decoded.dropFrameFlag = frame.ltc.dfbit != 0;
            decoded.firstSample = (long long) frame.off_start;
            decoded.lastSample = (long long) frame.off_end;

            const auto& ltc = frame.ltc;
            decoded.userBits = { (int) ltc.user1, (int) ltc.user2, (int) ltc.user3, (int) ltc.user4,
                                 (int) ltc.user5, (int) ltc.user6, (int) ltc.user7, (int) ltc.user8 };

            // libltc names these fields after their meaning at 30 frames.
            decoded.flagBits = { (int) ltc.biphase_mark_phase_correction, (int) ltc.binary_group_flag_bit0,
                                 (int) ltc.binary_group_flag_bit1, (int) ltc.binary_group_flag_bit2 };

            decoded.dateYear = time.years;
            decoded.dateMonth = time.months;
            decoded.dateDay = time.days;
            decoded.timeZone = time.timezone;
            frames.push_back (decoded);
        }
    }

    ltc_decoder_free (decoder);
    return frames;
}

std::vector<Timecode> expectedLabels (const FrameRate& rate, int startFrame, int durationFrames)
{
    std::vector<Timecode> labels;

    for (int n = startFrame; n < startFrame + durationFrames; ++n)
    {
        const auto label = TimecodeMath::frameIndexToLabel (n, rate.baseRate);

        // Indices run through every label of the base rate. In drop-frame the labels
        // isDroppedLabel rejects are left out, so the list can be shorter than durationFrames.
        if (! TimecodeMath::isDroppedLabel (label, rate.isDropFrame()))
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

    // Only the first difference within the common length is reported. A wrong drop flag counts as
    // a difference even when the label matches.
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
    // The samples per frame come from the effective rate: 48000 / 25 = 1920.
    return describeMismatch (decodeLtc (readWavSamples (file), sampleRate / rate.getEffectiveRate()), expected, rate.isDropFrame());
}
