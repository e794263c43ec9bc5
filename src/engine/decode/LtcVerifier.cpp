/*
 * Checks a written WAV against the job that produced it, in one pass over the file. verifyStream
 * opens the stream, rejects a channel count, bit depth or sample rate that differs from the job,
 * then runs LtcReading::read on the job's timecode channel. Each decoded frame goes to LabelCheck,
 * UserBitsCheck and TimingCheck, and each block of samples goes to LevelCheck and SilenceCheck.
 * Every check keeps its own state and turns it into one "verify:" line at the end, and the report
 * passes only when every line that applies passes. The checks hold a reference to the job, so the
 * job must outlive the call.
 */
#include "decode/LtcVerifier.h"

#include "decode/LtcReading.h"

#include "render/LtcEngine.h"
#include "timecode/SampleClock.h"
#include "timecode/SignalLevel.h"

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
        // `next` is a frame index and `end` lies one past the last one; skipping dropped labels
        // straight away means current() names a written label from the start.
        ExpectedLabels (const FrameRate& rateToUse, int startFrame, int durationFrames)
            : rate (rateToUse), next (startFrame), end (startFrame + durationFrames)
        {
            skipDropped();
        }

        bool atEnd() const noexcept             { return next >= end; }
        Timecode current() const noexcept       { return TimecodeMath::frameIndexToLabel (next, rate.baseRate); }
        // Counts only the labels between next and end that are written, so dropped-frame gaps do
        // not inflate the number of missing labels.
        int remaining() const noexcept          { return TimecodeMath::countWrittenLabels (next, end, rate); }

        // Incrementing and then skipping dropped labels keeps the rule that current() is a written
        // label whenever atEnd() is false.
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
            // A label out of range, or one that drop-frame counting leaves out, can never appear
            // in the job, so the caller treats it as a mismatch.
            if (! isWrittenLabel (label))
                return std::nullopt;

            // Labels repeat every 24 hours; a job may run past midnight.
            const int labelsPerDay = TimecodeMath::labelsPerDay (rate.baseRate);
            // The distance is taken modulo a day, so a label just past midnight still counts as
            // ahead: with next at labelsPerDay - 2 and a label at index 1, distance is (1 -
            // (labelsPerDay - 2) + labelsPerDay) % labelsPerDay = 3.
            const int distance = (TimecodeMath::labelToFrameIndex (label, rate.baseRate) - next % labelsPerDay + labelsPerDay) % labelsPerDay;

            // A label that lies ahead only beyond the job's end is not part of this job, so it is
            // not a skip.
            if (next + distance >= end)
                return std::nullopt;

            // The count leaves out dropped labels: decoding 01:00:00:13 while expecting
            // 01:00:00:10 gives 3 labels passed over.
            return TimecodeMath::countWrittenLabels (next, next + distance, rate);
        }

        void moveTo (const Timecode& label) noexcept
        {
            // Matches by label, not by index; callers move here only after skipTo has found the
            // label ahead, otherwise this runs to the end.
            while (! atEnd() && current() != label)
                advance();
        }

    private:
        bool isWrittenLabel (const Timecode& label) const noexcept
        {
            // Hours below 24, minutes and seconds below 60, and frames below the base rate: a
            // label outside these ranges cannot be among the job's labels.
            return label.hours < 24 && label.minutes < 60 && label.seconds < 60 && label.frames < rate.baseRate
                && ! TimecodeMath::isDroppedLabel (label, rate.isDropFrame());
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
        // A copy walks the whole job once to find its last written label, which the "missing at
        // the end" fault names; for an empty job lastExpected keeps its default.
        LabelCheck (const FrameRate& rateToUse, int startFrame, int durationFrames)
            : rate (rateToUse), expected (rateToUse, startFrame, durationFrames)
        {
            for (ExpectedLabels walk = expected; ! walk.atEnd(); walk.advance())
                lastExpected = walk.current();
        }

        void add (const Timecode& label, bool dropFrameFlag)
        {
            // The post-increment records the first label only on the first call; framesDecoded
            // counts every decoded frame, including those after the job's end.
            if (framesDecoded++ == 0)
                first = label;

            last = label;

            // The flag is checked on every frame, so a file that carries the wrong flag throughout
            // adds one fault per frame to faultCount.
            if (dropFrameFlag != rate.isDropFrame())
                addFault ("drop-frame flag " + juce::String (dropFrameFlag ? "set" : "clear") + " at " + show (label));

            // Once every expected label has been seen, further frames are only counted, never
            // compared.
            if (expected.atEnd())
                ++framesAfterEnd;
            else if (label != expected.current())
                resynchronise (label);

            // After a skip, moveTo leaves current() equal to the label, so this consumes it; after
            // a mismatch the decoded label is compared once more with the next expected one.
            if (! expected.atEnd() && label == expected.current())
                expected.advance();
        }

        LtcVerifier::Report finish()
        {
            // A file with no timecode at all is never a good one, whatever the job expected.
            if (framesDecoded == 0)
                addFault ("no frames at all");

            // Labels still expected when decoding stops are reported as one range, from the next
            // expected label to the job's last one.
            if (! expected.atEnd())
                addFault (juce::String (expected.remaining()) + " labels missing at the end, " + show (expected.current())
                          + " to " + show (lastExpected));

            if (framesAfterEnd > 0)
                addFault (juce::String (framesAfterEnd) + " frames after the last label");

            juce::String text ("verify: " + juce::String (framesDecoded) + " frames decoded");

            if (framesDecoded > 0)
                text << ", first " << show (first) << ", last " << show (last);

            if (faultCount == 0)
                return { true, text + ", no gap or mismatch" };

            // faultCount counts every fault, but addFault keeps the text of only the first three,
            // so "the first" may introduce up to three messages.
            text << ", " << faultCount << (faultCount == 1 ? " fault: " : " faults, the first: ")
                 << faults.joinIntoString ("; ");
            return { false, text };
        }

    private:
        // For example, expecting 01:00:00:10 and decoding 01:00:00:13 reports "3 labels missing,
        // 01:00:00:10 to 01:00:00:12" and moves expectation to 01:00:00:13.
        void resynchronise (const Timecode& label)
        {
            if (const auto skipped = expected.skipTo (label))
            {
                const auto firstMissing = expected.current();
                auto lastMissing = firstMissing;

                // A copy walks forward to the label just before the decoded one, which is the last
                // missing label; the real cursor moves only in moveTo.
                for (ExpectedLabels walk = expected; ! walk.atEnd() && walk.current() != label; walk.advance())
                    lastMissing = walk.current();

                addFault (*skipped == 1 ? "label " + show (firstMissing) + " missing"
                                        : juce::String (*skipped) + " labels missing, " + show (firstMissing) + " to " + show (lastMissing));
                expected.moveTo (label);
                return;
            }

            // add has already incremented framesDecoded, so framesDecoded - 1 is the zero-based
            // index of this frame.
            addFault ("mismatch at frame " + juce::String (framesDecoded - 1) + ": expected "
                      + show (expected.current()) + ", decoded " + show (label));
            // The decoded frame takes the place of one expected label, so one wrong label does not
            // shift every comparison that follows.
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
        Timecode first, last, lastExpected;
        juce::StringArray faults;
    };

    //==============================================================================
    /** How far frame starts lie from n x sample rate / frame rate. Under the exact
        timing rule that must be nowhere.
    */
    class TimingCheck
    {
    public:
        // Frame boundaries are compared with SampleClock's exact positions for the job's frame
        // rate and sample rate.
        explicit TimingCheck (const JobSettings& jobToUse) : job (jobToUse) {}

        /** The sample where the next frame starts (or the file ends). */
        void addFrameEnd (juce::int64 boundary)
        {
            // frames is incremented first, so the first frame's end is compared with the start of
            // frame 1; the frame numbering assumes the file's first frame starts at sample 0.
            ++frames;
            const auto difference = std::abs (boundary - SampleClock::exactFrameStart (job.frameRate, job.sampleRate, frames));
            largest = std::max (largest, difference);
        }

        bool passed() const noexcept
        {
            // The largest difference is always measured and reported, but it counts as a failure
            // only under the exact timing rule.
            return job.timing != JobSettings::Timing::exact || largest == 0;
        }

        juce::String line() const
        {
            // For example, a largest difference of 48 samples at 48000 Hz is reported as 1.000 ms.
            const auto milliseconds = 1000.0 * (double) largest / job.sampleRate;
            juce::String text ("verify: timing " + juce::String (job.timing == JobSettings::Timing::exact ? "exact" : "chunked")
                               + ", frame starts at most " + juce::String (largest) + " samples ("
                               + juce::String (milliseconds, 3) + " ms) from their exact positions");
            return passed() ? text : text + "; fault: the exact rule allows none";
        }

    private:
        const JobSettings& job;
        juce::int64 frames = 0;
        juce::int64 largest = 0;
    };

    //==============================================================================
    /** The peak samples of the timecode channel against the job's level. */
    class LevelCheck
    {
    public:
        explicit LevelCheck (const JobSettings& jobToUse)
            : job (jobToUse), expected (SignalLevel::highAndLowSamples (jobToUse.levelDbfs, jobToUse.bitDepth)) {}

        void add (const float* samples, int count) noexcept
        {
            // Samples are scaled back to integers of the job's bit depth: at 16 bits the scale is
            // 32768, so 0.5 becomes 16384.
            const auto scale = (float) (1 << (job.bitDepth - 1));

            for (int i = 0; i < count; ++i)
            {
                const auto value = (int) std::lround (samples[i] * scale);
                highest = std::max (highest, value);
                lowest = std::min (lowest, value);
            }
        }

        // Both extremes must equal the expected values exactly; they start at 0, so a silent
        // channel passes only if SignalLevel expects 0 and 0.
        bool passed() const noexcept    { return highest == expected.first && lowest == expected.second; }

        juce::String line() const
        {
            // The larger magnitude of the two extremes gives the level; a peak of 0 is shown as
            // "silent" because its dBFS value cannot be computed.
            const auto peak = std::max (highest, -lowest);
            juce::String text ("verify: level " + (peak > 0 ? juce::String (SignalLevel::dbfsOf (peak, job.bitDepth), 2) + " dBFS"
                                                             : juce::String ("silent"))
                               + ", peak samples +" + juce::String (highest) + " and " + juce::String (lowest));
            return passed() ? text : text + "; fault: expected +" + juce::String (expected.first)
                                                      + " and " + juce::String (expected.second);
        }

    private:
        const JobSettings& job;
        const std::pair<int, int> expected;
        int highest = 0, lowest = 0;
    };

    //==============================================================================
    /** The user bits of every frame, against the job's user bits or date. */
    class UserBitsCheck
    {
    public:
        explicit UserBitsCheck (const JobSettings& jobToUse) : job (jobToUse) {}

        // The check runs only when the job sets user bits or a date; when it sets both, only the
        // user bits are compared.
        bool isWanted() const noexcept   { return job.userBits.has_value() || job.date.has_value(); }

        void add (const Timecode& label, const LtcFrameWord& word)
        {
            if (! isWanted())
                return;

            auto frame = LtcVerifier::asLibltcFrame (word);

            // The eight user-bit groups are read from the libltc layout, so the bytes compared are
            // the ones libltc itself would decode.
            const UserBits found { { (uint8_t) frame.user1, (uint8_t) frame.user2, (uint8_t) frame.user3, (uint8_t) frame.user4,
                                     (uint8_t) frame.user5, (uint8_t) frame.user6, (uint8_t) frame.user7, (uint8_t) frame.user8 } };

            if (job.userBits.has_value())
            {
                if (found != *job.userBits)
                    addFault ("user bits " + found.toHex() + " at " + show (label) + ", expected " + job.userBits->toHex());

                return;
            }

            // The labels wrap at midnight, and the date moves on with them.
            const int index = TimecodeMath::labelToFrameIndex (label, job.frameRate.baseRate);

            // Any drop in frame index between consecutive frames counts as one more day, since
            // labels restart at midnight.
            if (previousIndex >= 0 && index < previousIndex)
                ++daysPassed;

            previousIndex = index;
            const auto expected = job.date->plusDays (daysPassed);
            // The date libltc reads is kept as text for the report line, separately from the byte
            // comparison made just below.
            const auto read = readDate (frame);

            if (framesSeen++ == 0)
                firstDate = read;

            lastDate = read;

            if (found != expected.toUserBits())
                addFault ("date " + read + " at " + show (label) + ", expected " + expected.toString());

            const auto flags = word.getBinaryGroupFlags (job.frameRate.baseRate);
            const int bgf0 = flags.bgf0 ? 1 : 0, bgf1 = flags.bgf1 ? 1 : 0, bgf2 = flags.bgf2 ? 1 : 0;

            // A date must be flagged as BGF2 = 1, BGF1 = 0, BGF0 = 0; every other combination adds
            // a fault.
            if (bgf0 != 0 || bgf1 != 0 || bgf2 != 1)
                addFault ("binary group flags " + juce::String (bgf2) + juce::String (bgf1) + juce::String (bgf0)
                          + " (BGF2 BGF1 BGF0) at " + show (label) + ", expected 100 for a date");
        }

        bool passed() const noexcept    { return faultCount == 0; }

        juce::String line() const
        {
            juce::String text ("verify: ");

            if (job.userBits.has_value())
                text << "user bits " << job.userBits->toHex() << (passed() ? " in every frame" : " expected");
            else
                text << "date " << firstDate << " in the first frame, " << lastDate << " in the last (as libltc reads it)";

            if (! passed())
                text << "; " << faultCount << (faultCount == 1 ? " fault: " : " faults, the first: ") << faults.joinIntoString ("; ");

            return text;
        }

    private:
        // libltc decodes the date from the user bits, and the text is that date as two-digit
        // fields followed by libltc's timezone value.
        static juce::String readDate (LTCFrame& frame)
        {
            SMPTETimecode time {};
            ltc_frame_to_time (&time, &frame, LTC_USE_DATE);
            return juce::String::formatted ("%02d-%02d-%02d", time.years, time.months, time.days) + juce::String (time.timezone);
        }

        void addFault (const juce::String& fault)
        {
            if (faultCount++ < 3)
                faults.add (fault);
        }

        juce::String show (const Timecode& label) const   { return label.toString (job.frameRate.isDropFrame()); }

        const JobSettings& job;
        int previousIndex = -1, daysPassed = 0, framesSeen = 0, faultCount = 0;
        juce::String firstDate, lastDate;
        juce::StringArray faults;
    };

    //==============================================================================
    /** The channels that carry no timecode must be digital silence throughout. */
    class SilenceCheck
    {
    public:
        // firstSound holds one entry for each channel of the job; -1 means no non-zero sample has
        // been seen in that channel yet.
        explicit SilenceCheck (const JobSettings& jobToUse) : job (jobToUse), firstSound ((size_t) jobToUse.numChannels, -1) {}

        void add (const float* const* channels, int count, juce::int64 position)
        {
            for (size_t channel = 0; channel < firstSound.size(); ++channel)
            {
                // The timecode channel is skipped, and so is any channel already found to carry
                // sound, so each channel is scanned only until its first sound.
                if ((int) channel == job.ltcChannel - 1 || firstSound[channel] >= 0)
                    continue;

                for (int i = 0; i < count; ++i)
                {
                    // Only an exact zero counts as silence, so even the smallest dither value
                    // makes a channel fail.
                    if (channels[channel][i] != 0.0f)
                    {
                        firstSound[channel] = position + i;
                        break;
                    }
                }
            }
        }

        // A one-channel job has no other channels, so no silence line is written.
        bool isWanted() const noexcept  { return job.numChannels > 1; }

        bool passed() const noexcept
        {
            return std::all_of (firstSound.begin(), firstSound.end(), [] (juce::int64 p) { return p < 0; });
        }

        juce::String line() const
        {
            juce::String text ("verify: timecode on channel " + juce::String (job.ltcChannel) + " of "
                               + juce::String (job.numChannels));

            if (passed())
                return text + ", the others silent";

            // Only the lowest-numbered channel that has sound is named, along with the sample
            // where that sound first appears.
            for (size_t channel = 0; channel < firstSound.size(); ++channel)
                if (firstSound[channel] >= 0)
                    return text + "; fault: channel " + juce::String ((int) channel + 1) + " is not silent from sample "
                         + juce::String (firstSound[channel]);

            return text;
        }

    private:
        const JobSettings& job;
        std::vector<juce::int64> firstSound;
    };

    // The first difference found is returned, checked in the order channels, bits, sample rate; an
    // empty string means the file's format agrees with the job.
    juce::String describeFormatMismatch (const MediaFacts& facts, const JobSettings& job)
    {
        if (facts.getNumChannels() != job.numChannels)
            return juce::String (facts.getNumChannels()) + " channels, the job " + juce::String (job.numChannels);

        if (facts.bitsPerSample != job.bitDepth)
            return juce::String (facts.bitsPerSample) + " bits, the job " + juce::String (job.bitDepth);

        // The file's sample rate is truncated to an integer before it is compared with the job's
        // rate.
        if ((int) facts.sampleRate != job.sampleRate)
            return juce::String (facts.sampleRate) + " Hz, the job " + juce::String (job.sampleRate);

        return {};
    }
}

namespace LtcVerifier
{
    Report verifyFile (const juce::File& file, const JobSettings& job)
    {
        // A file that cannot be opened gives a null stream, which verifyStream reports as
        // unreadable.
        return verifyStream (file.createInputStream(), "\"" + file.getFullPathName() + "\"", job);
    }

    Report verifyStream (std::unique_ptr<juce::InputStream> stream, const juce::String& name, const JobSettings& job)
    {
        juce::String whyNot;
        auto source = stream != nullptr ? openWavStream (std::move (stream), whyNot) : nullptr;

        if (source == nullptr)
            return { false, "verify: cannot read " + name + " as a WAV file" + (whyNot.isNotEmpty() ? ": " + whyNot : juce::String()) };

        // The format is checked before any decoding, so every block carries job.numChannels
        // channels, which the block callback and SilenceCheck index by.
        if (const auto mismatch = describeFormatMismatch (source->getFacts(), job); mismatch.isNotEmpty())
            return { false, "verify: the file has " + mismatch };

        LabelCheck labels (job.frameRate, job.startFrame, job.durationFrames);
        TimingCheck timing (job);
        LevelCheck level (job);
        UserBitsCheck userBits (job);
        SilenceCheck silence (job);

        // The job's channel is passed as given, so the reader never searches other channels for
        // timecode.
        const auto outcome = LtcReading::read (*source, job.ltcChannel,
                                               [&] (const DecodedLtcFrame& frame)
                                               {
                                                   labels.add (frame.label, frame.word.dropFrameFlag);
                                                   userBits.add (frame.label, frame.word);
                                                   timing.addFrameEnd (frame.end);
                                               },
                                               [&] (const float* const* channels, int count, juce::int64 position)
                                               {
                                                   level.add (channels[job.ltcChannel - 1], count);
                                                   silence.add (channels, count, position);
                                               });

        // The label report starts the text, and every other check's line and result is appended to
        // it.
        auto report = labels.finish();

        // A read that stops before the end fails the report even when every label decoded so far
        // matched.
        if (outcome.readError.isNotEmpty())
        {
            report.passed = false;
            report.text << "; fault: " << outcome.readError;
        }

        // The timing and level lines are always added; the user-bits and silence lines are added
        // only when the job calls for them.
        report.text << "\n" << timing.line() << "\n" << level.line();
        report.passed = report.passed && timing.passed() && level.passed();

        if (userBits.isWanted())
        {
            report.text << "\n" << userBits.line();
            report.passed = report.passed && userBits.passed();
        }

        if (silence.isWanted())
        {
            report.text << "\n" << silence.line();
            report.passed = report.passed && silence.passed();
        }

        return report;
    }

    // The frame is zeroed first, because the bits are ORed into place and every bit not set must
    // read as 0.
    LTCFrame asLibltcFrame (const LtcFrameWord& word)
    {
        LtcFrameWord::Bits bits {};
        word.toBits (bits);

        LTCFrame frame;
        auto* bytes = reinterpret_cast<unsigned char*> (&frame);
        std::fill (bytes, bytes + sizeof (frame), (unsigned char) 0);

        // Bit i goes into byte i / 8 at position i % 8: bit 10, for example, becomes bit 2 of byte
        // 1.
        for (size_t i = 0; i < bits.size(); ++i)
            bytes[i / 8] = (unsigned char) (bytes[i / 8] | (bits[i] << (i % 8)));

        return frame;
    }
}
