/*
 * Checks that a WAV file carries the LTC labels a job should have written. decodeFile feeds the
 * samples to libltc in blocks, and each decoded frame goes to LabelCheck::add. There it is
 * compared with ExpectedLabels, a cursor over the job's frame indices that steps past labels
 * drop-frame counting leaves out. A differing label counts as a gap when it appears later in the
 * job, and otherwise as a mismatch after which the cursor moves on one label. finish adds faults
 * for unreached labels, extra frames or no frames at all, and keeps the text of the first three.
 * Without libltc, both entry points report that verification is unavailable.
 */
#include "LtcVerifier.h"

#if LINTORO_CLI_HAS_LTC

#include <juce_audio_formats/juce_audio_formats.h>

#include <ltc.h>

namespace
{
    //==============================================================================
    /** The labels a job writes, in order: every frame index from the start on,
        less those drop-frame counting leaves out.
    */
    class ExpectedLabels
    {
    public:
        // The end is exclusive: start 100 with duration 50 covers indices 100 to 149, and the
        // constructor already steps past any dropped labels at the start.
        ExpectedLabels (const FrameRate& rateToUse, int startFrame, int durationFrames)
            : rate (rateToUse), next (startFrame), end (startFrame + durationFrames)
        {
            skipDropped();
        }

        bool atEnd() const noexcept             { return next >= end; }
        Timecode current() const noexcept       { return TimecodeMath::frameIndexToLabel (next, rate.baseRate); }
        // Counts only written labels, so dropped indices between the cursor and the end are never
        // reported as missing.
        int remaining() const noexcept          { return countWritten (next, end); }

        void advance() noexcept
        {
            ++next;
            skipDropped();
        }

        /** If `label` comes later in the job, moves on to it and returns how many
            labels were passed over.
        */
        std::optional<int> skipTo (const Timecode& label) const noexcept
        {
            if (! isWrittenLabel (label))
                return std::nullopt;

            // Labels repeat every 24 hours; a job may run past midnight.
            const int labelsPerDay = 24 * 3600 * rate.baseRate;
            // Taken modulo a day so a label past midnight is still found ahead: at 25 fps a day is
            // 2160000 labels, and from index 2159999 the label 00:00:00:00 lies 1 ahead.
            const int distance = (TimecodeMath::labelToFrameIndex (label, rate.baseRate) - next % labelsPerDay + labelsPerDay) % labelsPerDay;

            // A label reachable only past the job's end is not a gap; the caller then records a
            // mismatch instead.
            if (next + distance >= end)
                return std::nullopt;

            return countWritten (next, next + distance);
        }

        void moveTo (const Timecode& label) noexcept
        {
            // Steps one label at a time, so dropped labels are skipped the same way as by advance;
            // it stops at the end if the label never comes.
            while (! atEnd() && current() != label)
                advance();
        }

    private:
        bool isWrittenLabel (const Timecode& label) const noexcept
        {
            // Rejects out-of-range fields from a corrupt decode and labels drop-frame counting
            // never writes, so only a label the job could hold can be a gap target.
            return label.hours < 24 && label.minutes < 60 && label.seconds < 60 && label.frames < rate.baseRate
                && ! TimecodeMath::isDroppedLabel (label, rate.isDropFrame());
        }

        int countWritten (int from, int to) const noexcept
        {
            int count = 0;

            // Counts by frame index, so each dropped label is left out of the count.
            for (int n = from; n < to; ++n)
                if (! TimecodeMath::isDroppedLabel (TimecodeMath::frameIndexToLabel (n, rate.baseRate), rate.isDropFrame()))
                    ++count;

            return count;
        }

        void skipDropped() noexcept
        {
            while (next < end && TimecodeMath::isDroppedLabel (current(), rate.isDropFrame()))
                ++next;
        }

        FrameRate rate;
        int next, end;
    };

    //==============================================================================
    /** Compares decoded frames with the expected labels as they arrive. */
    class LabelCheck
    {
    public:
        LabelCheck (const FrameRate& rateToUse, int startFrame, int durationFrames)
            : rate (rateToUse), expected (rateToUse, startFrame, durationFrames) {}

        void add (const Timecode& label, bool dropFrameFlag)
        {
            if (framesDecoded++ == 0)
                first = label;

            last = label;

            // Checked on every frame, apart from the label comparison, so a wrong flag is a fault
            // even when every label matches.
            if (dropFrameFlag != rate.isDropFrame())
                addFault ("drop-frame flag " + juce::String (dropFrameFlag ? "set" : "clear") + " at " + show (label));

            // Once every expected label has been used, each further frame only counts as extra.
            if (expected.atEnd())
                ++framesAfterEnd;
            else if (label != expected.current())
                resynchronise (label);

            // Advances only when the cursor now sits on the decoded label, as it does after a gap
            // was skipped.
            if (! expected.atEnd() && label == expected.current())
                expected.advance();
        }

        LtcVerifier::Report finish()
        {
            // A file with no timecode at all is never a good one, whatever the job expected.
            if (framesDecoded == 0)
                addFault ("no frames at all");

            // Counted from the cursor to the end, so a file cut short reports how many labels it
            // lacks and the first one missing.
            if (! expected.atEnd())
                addFault (juce::String (expected.remaining()) + " labels missing at the end, from " + show (expected.current()));

            if (framesAfterEnd > 0)
                addFault (juce::String (framesAfterEnd) + " frames after the last label");

            juce::String text ("verify: " + juce::String (framesDecoded) + " frames decoded");

            if (framesDecoded > 0)
                text << ", first " << show (first) << ", last " << show (last);

            // A pass requires no fault of any kind, including a wrong drop-frame flag.
            if (faultCount == 0)
                return { true, text + ", no gap or mismatch" };

            // faultCount counts every fault but at most three texts were kept, so "5 faults, the
            // first: " is followed by three of them.
            text << ", " << faultCount << (faultCount == 1 ? " fault: " : " faults, the first: ")
                 << faults.joinIntoString ("; ");
            return { false, text };
        }

    private:
        void resynchronise (const Timecode& label)
        {
            if (const auto skipped = expected.skipTo (label))
            {
                addFault ("gap of " + juce::String (*skipped) + " labels before " + show (label));
                expected.moveTo (label);
                return;
            }

            // framesDecoded was already incremented in add, so one less is this frame's zero-based
            // position.
            addFault ("mismatch at frame " + juce::String (framesDecoded - 1) + ": expected "
                      + show (expected.current()) + ", decoded " + show (label));
            // Moving on one label keeps the cursor in step when a single label was corrupted, so
            // the next frame can match again.
            expected.advance();
        }

        void addFault (const juce::String& fault)
        {
            // Once the signal is off, every later frame differs too: the first few tell the story.
            if (faultCount++ < 3)
                faults.add (fault);
        }

        juce::String show (const Timecode& label) const   { return label.toString (rate.isDropFrame()); }

        FrameRate rate;
        ExpectedLabels expected;
        int framesDecoded = 0, framesAfterEnd = 0, faultCount = 0;
        Timecode first, last;
        juce::StringArray faults;
    };

    //==============================================================================
    /** Feeds the file's samples to libltc block by block; calls onFrame for each frame it finds. */
    template <typename Callback>
    void decodeFile (juce::AudioFormatReader& reader, double samplesPerFrame, Callback&& onFrame)
    {
        // Blocks small enough that even 10001 Hz at 30 frames cannot overrun the decoder's queue.
        constexpr int blockSize = 4096;
        constexpr int queueSize = 64;

        // The decoder is given the samples per frame truncated to int, and libltc's own free
        // function releases it when the pointer goes.
        std::unique_ptr<LTCDecoder, decltype (&ltc_decoder_free)> decoder (ltc_decoder_create ((int) samplesPerFrame, queueSize),
                                                                         &ltc_decoder_free);
        juce::AudioBuffer<float> block (1, blockSize);
        LTCFrameExt frame;

        auto feed = [&] (int count, juce::int64 position)
        {
            // The position passed is the block's first sample in the file, so the decoder's
            // offsets run continuously across blocks.
            ltc_decoder_write_float (decoder.get(), block.getWritePointer (0), (size_t) count, (ltc_off_t) position);

            // Every frame this block completed is drained at once, so the queue is empty before
            // the next block.
            while (ltc_decoder_read (decoder.get(), &frame) > 0)
            {
                SMPTETimecode time;
                // Converted with no flags.
                ltc_frame_to_time (&time, &frame.ltc, 0);
                onFrame (Timecode { time.hours, time.mins, time.secs, time.frame }, frame.ltc.dfbit != 0);
            }
        };

        float lastSample = 0.0f;

        for (juce::int64 position = 0; position < reader.lengthInSamples; position += blockSize)
        {
            // The last block is shorter: 10000 samples are read as 4096, 4096 and 1808.
            const auto count = (int) juce::jmin ((juce::int64) blockSize, reader.lengthInSamples - position);
            reader.read (&block, 0, count, position, true, false);
            // Kept so the closing bit can take the opposite level.
            lastSample = block.getSample (0, count - 1);
            feed (count, position);
        }

        // The decoder only knows a bit has ended when the next edge comes. A frame that
        // followed would start with one, so one bit of the opposite level closes the last frame.
        const auto closingBit = juce::jmin (blockSize, (int) (samplesPerFrame / 80.0) + 1);
        // Negating the last sample flips the level once, giving the edge that ends the final bit;
        // the length is one bit plus one sample, e.g. at 48000 Hz and 25 fps 1920 / 80 + 1 = 25
        // samples.
        juce::FloatVectorOperations::fill (block.getWritePointer (0), -lastSample, closingBit);
        // Placed just after the file's last sample, so the offsets continue.
        feed (closingBit, reader.lengthInSamples);
    }
}

namespace LtcVerifier
{
    bool isAvailable() noexcept   { return true; }

    Report verifyFile (const juce::File& file, const FrameRate& rate, int startFrame, int durationFrames)
    {
        // The quoted full path is the name used in messages.
        return verifyStream (file.createInputStream(), "\"" + file.getFullPathName() + "\"", rate, startFrame, durationFrames);
    }

    Report verifyStream (std::unique_ptr<juce::InputStream> stream, const juce::String& name,
                         const FrameRate& rate, int startFrame, int durationFrames)
    {
        juce::WavAudioFormat format;
        // Released into the reader; the true argument asks JUCE to delete the stream if it cannot
        // be read as WAV, and otherwise the reader owns it.
        std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (stream.release(), true));

        if (reader == nullptr)
            return { false, "verify: cannot read " + name + " as a WAV file" };

        LabelCheck check (rate, startFrame, durationFrames);
        // Samples per frame come from the file's own sample rate: 48000 Hz at an effective 25 fps
        // gives 1920.
        decodeFile (*reader, reader->sampleRate / rate.getEffectiveRate(),
                    [&check] (const Timecode& label, bool dropFrameFlag) { check.add (label, dropFrameFlag); });
        return check.finish();
    }
}

#else

namespace LtcVerifier
{
    // Every call reports failure with a message that names the reason.
    bool isAvailable() noexcept   { return false; }

    Report verifyFile (const juce::File&, const FrameRate&, int, int)
    {
        return { false, "verify: unavailable, lintoro-cli was built without libltc" };
    }

    Report verifyStream (std::unique_ptr<juce::InputStream>, const juce::String&, const FrameRate&, int, int)
    {
        return { false, "verify: unavailable, lintoro-cli was built without libltc" };
    }
}

#endif
