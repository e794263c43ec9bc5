/*
 * Reads LTC from a media source block by block, keeping memory fixed whatever the length. With
 * channel 0 it decodes every channel, holding their frames back until one channel has eight. It
 * then keeps only that channel's decoder and hands its frames to onFrame in order. onBlock sees
 * each raw block before decoding. At the end the decoders are finished and the channel, peak and
 * read error are reported.
 */
#include "decode/LtcReading.h"

#include "decode/LtcDecoder.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace
{
    // Enough frames on one channel to call it the timecode channel.
    constexpr size_t framesToChoose = 8;

    constexpr int blockSize = 16384;

    // Samples of all channels together in one block: a file with thousands of channels
    // reads in shorter blocks rather than in a block of gigabytes.
    constexpr int samplesPerBlock = 1 << 20;
}

namespace LtcReading
{
    Outcome read (MediaSource& source, int channel, const FrameCallback& onFrame, const BlockCallback& onBlock)
    {
        const auto& facts = source.getFacts();
        const int numChannels = facts.getNumChannels();
        // For example, 2 channels give 524288 samples each, limited to 16384, while 128 channels
        // give 8192; std::max keeps a source without channels from dividing by zero.
        const int blockLength = juce::jlimit (1, blockSize, samplesPerBlock / std::max (1, numChannels));
        juce::AudioBuffer<float> block (numChannels, blockLength);

        // While searching, one decoder per channel; afterwards only the chosen one runs.
        std::vector<std::unique_ptr<LtcDecoder>> decoders;
        std::vector<std::vector<DecodedLtcFrame>> found ((size_t) numChannels);

        for (int c = 0; c < numChannels; ++c)
            decoders.push_back (channel == 0 || channel == c + 1 ? std::make_unique<LtcDecoder> (facts.sampleRate) : nullptr);

        auto deliver = [&onFrame] (std::vector<DecodedLtcFrame>& frames)
        {
            for (const auto& frame : frames)
                onFrame (frame);

            frames.clear();
        };

        // The channel with the most frames; the first of equals.
        auto mostFrames = [&found, numChannels]
        {
            int best = 0;

            for (int c = 1; c < numChannels; ++c)
                if (found[(size_t) c].size() > found[(size_t) best].size())
                    best = c;

            return best + 1;
        };

        Outcome outcome;
        outcome.channel = channel;

        for (;;)
        {
            const auto count = source.read (block.getArrayOfWritePointers(), blockLength);

            if (count <= 0)
                break;

            if (onBlock)
                onBlock (block.getArrayOfReadPointers(), count, outcome.samplesRead);

            outcome.samplesRead += count;

            for (int c = 0; c < numChannels; ++c)
                if (auto& decoder = decoders[(size_t) c])
                    decoder->process (block.getReadPointer (c), count, found[(size_t) c]);

            if (outcome.channel == 0)
            {
                const auto best = mostFrames();

                if (found[(size_t) best - 1].size() < framesToChoose)
                    continue;

                outcome.channel = best;

                for (int c = 0; c < numChannels; ++c)
                    if (c != best - 1)
                        decoders[(size_t) c].reset();
            }

            // Right after the choice, this call delivers the chosen channel's whole backlog.
            deliver (found[(size_t) outcome.channel - 1]);
        }

        outcome.readError = source.getReadError();

        // finish can complete a frame whose last bit ran up to the final sample.
        for (int c = 0; c < numChannels; ++c)
            if (auto& decoder = decoders[(size_t) c])
                decoder->finish (found[(size_t) c]);

        if (outcome.channel == 0 && numChannels > 0)
        {
            const auto best = mostFrames();

            if (! found[(size_t) best - 1].empty())
                outcome.channel = best;

            // With no channel chosen this is the loudest peak; a chosen channel overwrites it
            // below.
            for (const auto& decoder : decoders)
                if (decoder != nullptr)
                    outcome.peak = std::max (outcome.peak, decoder->getPeak());
        }

        if (outcome.channel > 0)
        {
            outcome.peak = decoders[(size_t) outcome.channel - 1]->getPeak();
            outcome.where = facts.channels[(size_t) outcome.channel - 1];
            deliver (found[(size_t) outcome.channel - 1]);
        }

        return outcome;
    }
}
