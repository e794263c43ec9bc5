/*
 * Checks existing recordings for LTC and judges whether the file's own time markers agree with it.
 * checkRecording opens a path, standard input for "-", or a non-UTF-8 path through a descriptor.
 * It streams the file through LtcReading::read into an LtcAnalysis and fills a RecordingReport,
 * optionally with one line per frame and stoppable from the block callback. The report's methods
 * compare the container timecode and the BWF time reference with the LTC found, and isOk combines
 * these with the error and discontinuity results. The remaining functions format frames,
 * discontinuities and CSV rows, and expand folder operands into sorted file lists.
 */
#include "decode/RecordingCheck.h"

#include "decode/LtcReading.h"
#include "timecode/SampleClock.h"
#include "timecode/Timecode.h"
#include "timecode/UserBits.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace
{
    /** The rate a picture of `framesPerSecond` counts its timecode in, drop-frame as its label says. */
    std::optional<FrameRate> pictureRateOf (double framesPerSecond, bool dropFrame)
    {
        // The first rate in FrameRate::all() within 0.001 frames per second and with the same
        // drop-frame setting is chosen; a picture given as 29.97 fps matches an effective rate of
        // 30000/1001.
        for (const auto& rate : FrameRate::all())
            if (std::abs (rate.getEffectiveRate() - framesPerSecond) < 1.0e-3 && rate.isDropFrame() == dropFrame)
                return rate;

        return std::nullopt;
    }

    /** When the frame labelled `label` starts, in seconds since midnight, in real time. */
    double secondsSinceMidnight (const Timecode& label, const FrameRate& rate)
    {
        // The label becomes a frame index, SampleClock turns that into frames elapsed since
        // midnight, and dividing by the effective rate gives real seconds.
        const auto index = TimecodeMath::labelToFrameIndex (label, rate.baseRate);
        return (double) SampleClock::framesSinceMidnight (rate, index) / rate.getEffectiveRate();
    }
}

std::optional<bool> RecordingReport::containerMatches() const
{
    // The answer is unknown, not false, when the container states no timecode or no LTC frame
    // places sample 0.
    if (! containerTimecode.has_value() || ! firstSample.has_value())
        return std::nullopt;

    // A picture at another rate may count its own frames from the same moment (as stamp
    // writes it), or carry the LTC's label as a camera jammed from it does: either agrees.
    if (videoRateDiffers())
        if (const auto picture = pictureRateOf (*videoFrameRate, containerTimecode->dropFrame))
            if (containerNamesFirstSampleAt (*picture))
                return true;

    const auto& stated = containerTimecode->label;

    if (stated == firstSample->label)
        return true;

    // When a frame starts exactly at sample 0, only that frame's label is accepted.
    if (firstSample->firstFrameSample == 0)
        return false;

    // Otherwise the label of the first whole frame is also accepted, the one starting at
    // firstFrameSample; wrapping modulo a day turns the label after 23:59:59:29 into 00:00:00:00
    // at a base rate of 30.
    const auto index = TimecodeMath::labelToFrameIndex (firstSample->label, summary.rate->baseRate) + 1;
    return stated == TimecodeMath::frameIndexToLabel (index % TimecodeMath::labelsPerDay (summary.rate->baseRate),
                                                      summary.rate->baseRate);
}

// Converts both timecodes to real seconds since midnight, so that a picture label counted at
// another rate can be compared with the LTC's time for sample 0.
bool RecordingReport::containerNamesFirstSampleAt (const FrameRate& picture) const
{
    // Dividing by the effective rate, not the base rate, keeps drop-frame and 1000/1001 rates in
    // real time.
    const auto& rate = *summary.rate;
    const auto index = TimecodeMath::labelToFrameIndex (firstSample->label, rate.baseRate);
    const auto frameSeconds = 1.0 / rate.getEffectiveRate();

    // Sample 0 lies in the frame labelled; the next one starts at firstFrameSample.
    const double firstSampleSeconds = firstSample->firstFrameSample == 0
        ? secondsSinceMidnight (firstSample->label, rate)
        : (double) SampleClock::framesSinceMidnight (rate, index) / rate.getEffectiveRate() + frameSeconds
              - (double) firstSample->firstFrameSample / sampleRate;

    // The picture frame sample 0 lies in, or the one starting right after it, as above.
    const auto pictureFrameSeconds = 1.0 / picture.getEffectiveRate();
    // For example, at 25 fps and 48000 Hz with firstFrameSample 960, sample 0 lies 20 ms into its
    // frame, that is 20 ms before the next frame starts.
    const auto apart = secondsSinceMidnight (containerTimecode->label, picture) - firstSampleSeconds;
    // The container label may name the picture frame holding sample 0 or the one just after it, so
    // anything within one picture frame on either side, plus a 1e-6 s tolerance, is accepted.
    return apart > -pictureFrameSeconds - 1.0e-6 && apart < pictureFrameSeconds + 1.0e-6;
}

bool RecordingReport::videoRateDiffers() const
{
    if (! videoFrameRate.has_value() || ! summary.rate.has_value())
        return false;

    // The rates differ when their ratio is off by more than 0.02%: 30 against 30000/1001 gives
    // about 0.1% and counts as different.
    return std::abs (*videoFrameRate / summary.rate->getEffectiveRate() - 1.0) > 2.0e-4;
}

std::optional<long double> RecordingReport::bextDifference() const
{
    if (! timeReference.has_value() || ! expectedReference.has_value())
        return std::nullopt;

    // The result is positive when the file's time reference lies later than the one the LTC
    // implies.
    return (long double) *timeReference - (long double) *expectedReference;
}

std::optional<bool> RecordingReport::bextMatches() const
{
    const auto difference = bextDifference();

    if (! difference.has_value())
        return std::nullopt;

    // Within a millisecond: recorders round the reference their own way.
    return std::abs (*difference) <= (long double) std::ceil (sampleRate / 1000.0);
}

bool RecordingReport::isOk() const
{
    // A comparison that cannot be made counts as agreement, so a file with no container timecode
    // or time reference can still pass.
    return error.isEmpty() && hasLtc() && summary.discontinuityCount == 0 && bextMatches().value_or (true)
        && containerMatches().value_or (true);
}

std::optional<double> RecordingReport::levelDbfs() const
{
    if (peak <= 0.0f)
        return std::nullopt;

    // The peak is measured against full scale 1, so a peak of 0.5 gives about -6.02 dBFS; silence
    // has no level.
    return 20.0 * std::log10 ((double) peak);
}

juce::String RecordingReport::differenceText (long double samples) const
{
    const auto size = std::abs (samples);
    const auto digits = juce::String ((double) size, 0);
    // For example, -48 samples at 48000 Hz becomes "48 samples, -00:00:00.001", with the sign
    // placed on the time.
    return digits + (size == 1 ? " sample, " : " samples, ") + (samples < 0 ? "-" : "") + timeOf ((double) size / sampleRate);
}

juce::String RecordingReport::describeChannel() const
{
    // Stream 0 with one channel in all is the plain single-channel case.
    if (where.stream == 0 && numChannels == 1)
        return "its only channel";

    const auto inOneStream = std::all_of (facts.channels.begin(), facts.channels.end(),
                                          [this] (const MediaChannel& c) { return c.stream == where.stream; });

    // When all channels share one stream, the stream number adds nothing, so only the channel
    // position is shown.
    if (inOneStream)
        return "channel " + juce::String (where.channel) + " of " + juce::String (numChannels);

    return "stream " + juce::String (where.stream) + ", channel " + juce::String (where.channel);
}

juce::String RecordingReport::timeOf (double seconds)
{
    const auto whole = (juce::int64) seconds;
    // Hours are not wrapped at 24, and the seconds keep their fraction: 3725.5 s gives
    // "01:02:05.500".
    return juce::String::formatted ("%02lld:%02lld:%06.3f", (long long) (whole / 3600), (long long) (whole / 60 % 60),
                                    seconds - (double) (whole / 60) * 60.0);
}

//==============================================================================
namespace RecordingCheck
{
    juce::String plural (juce::int64 count, const juce::String& noun)
    {
        return juce::String (count) + " " + noun + (count == 1 ? "" : "s");
    }

    juce::String rateName (const LtcSummary& summary)
    {
        return summary.rate.has_value() ? summary.rate->getShortName() : juce::String();
    }

    juce::String frameLine (const DecodedLtcFrame& frame, bool dropFrame)
    {
        // The last sample shown is end - 1 because a frame's end is the first sample of the next
        // frame; "R" marks a frame read backwards.
        return UserBits::of (frame.word).toHex() + "  " + frame.label.toString (dropFrame) + "  |"
             + juce::String (frame.start).paddedLeft (' ', 11) + juce::String (frame.end - 1).paddedLeft (' ', 11)
             + (frame.reversed ? "  R" : "") + "\n";
    }

    juce::String discontinuityLine (const RecordingReport& report, const LtcDiscontinuity& d)
    {
        const auto labels = d.from.toString (d.dropFrame) + " -> " + d.to.toString (d.dropFrame);

        if (d.kind != LtcDiscontinuity::Kind::gap)
            return LtcDiscontinuity::nameOf (d.kind) + " at sample " + juce::String (d.sample) + " (" + report.timeOf (d.sample)
                 + "): " + labels;

        // The discontinuity's sample is where decoding resumed, so the gap starts unreadSamples
        // before it.
        const auto start = d.sample - d.unreadSamples;
        return "gap from sample " + juce::String (start) + " (" + report.timeOf (start) + "), " + plural (d.unreadSamples, "sample")
             + " (" + report.timeOf (d.unreadSamples) + ") unread: " + labels + ", " + plural (d.unreadLabels, "label") + " missing";
    }

    /** A path as text: UTF-8 as it is; any other bytes each shown as U+FFFD, their
        exact form kept in hex for --json's file_bytes.
    */
    juce::String nameOf (const std::string& path)
    {
        if (juce::CharPointer_UTF8::isValidString (path.data(), (int) path.size()))
            return juce::String::fromUTF8 (path.data(), (int) path.size());

        juce::String name;

        for (const auto byte : path)
            name << ((unsigned char) byte < 0x80 ? juce::String::charToString ((juce::juce_wchar) byte)
                                                 : juce::String::charToString ((juce::juce_wchar) 0xfffd));

        return name;
    }

    namespace
    {
        /** Thrown from inside the block loop to leave a long reading. */
        struct ReadingStopped {};
    }

    RecordingReport checkRecording (const std::string& path, int channel, bool listFrames, const std::function<bool()>& shouldStop)
    {
        RecordingReport report;
        report.rawName = path;
        report.name = nameOf (path);

        // A path that is not UTF-8 cannot travel as text: it is opened as bytes and read
        // through its descriptor's own name.
        int descriptor = -1;
        // The name is resolved against the working directory, so a relative path is taken from
        // where the program runs.
        auto file = juce::File::getCurrentWorkingDirectory().getChildFile (report.name);

        if (path != "-" && ! juce::CharPointer_UTF8::isValidString (path.data(), (int) path.size()))
        {
            // O_NONBLOCK keeps the open from waiting on a pipe with no writer, and O_CLOEXEC keeps
            // the descriptor out of child processes.
            descriptor = ::open (path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);

            if (descriptor < 0)
            {
                report.error = juce::String::fromUTF8 (std::strerror (errno));
                return report;
            }

            // On Linux this path names the file already opened by bytes, so openMedia never has to
            // handle the non-UTF-8 name.
            file = juce::File ("/proc/self/fd/" + juce::String (descriptor));
        }

        if (file.isDirectory())
        {
            report.error = "a folder with no files to check in it";
            return report;
        }

        auto source = path == "-" ? openStandardInput (report.error) : openMedia (file, report.error);

        // The descriptor is closed as soon as openMedia has returned, whether or not it succeeded.
        if (descriptor >= 0)
            ::close (descriptor);

        if (source == nullptr)
            return report;

        const auto& facts = source->getFacts();
        report.sampleRate = facts.sampleRate;
        report.numChannels = facts.getNumChannels();
        report.timeReference = facts.timeReference;
        report.facts = facts;

        // Channel 0 means "find it" and passes this test; only a number past the file's last
        // channel is refused before reading.
        if (channel > report.numChannels)
        {
            report.error = "--channel " + juce::String (channel) + ": the file has "
                         + plural (report.numChannels, "channel");
            return report;
        }

        if (listFrames)
            report.framesText << "# " << report.name << "\n# user bits  label        |  first sample  last sample\n";

        LtcAnalysis analysis (report.sampleRate);

        LtcReading::Outcome outcome;

        try
        {
            outcome = LtcReading::read (*source, channel, [&] (const DecodedLtcFrame& frame)
            {
                analysis.add (frame);

                if (listFrames)
                    report.framesText << frameLine (frame, frame.word.dropFrameFlag);
            },
            [&shouldStop] (const float* const*, int, juce::int64)
            {
                // shouldStop is checked once per block; the exception unwinds out of
                // LtcReading::read, the only way to end a reading early.
                if (shouldStop != nullptr && shouldStop())
                    throw ReadingStopped();
            });
        }
        catch (const ReadingStopped&)
        {
            // A stopped reading returns with no summary, channel or peak filled in.
            report.stopped = true;
            report.error = "stopped before it was read to its end";
            return report;
        }

        report.error = outcome.readError;
        report.channel = outcome.channel;
        report.where = outcome.where;
        report.peak = outcome.peak;
        report.samplesRead = outcome.samplesRead;
        report.summary = analysis.finish();

        // Time is read forwards only in LTC that is not reversed, so a reversed recording gets no
        // expected time reference and bextMatches stays unknown.
        if (report.hasLtc() && ! report.summary.reversed)
            report.expectedReference = LtcAnalysis::expectedTimeReference (report.summary, report.sampleRate);

        // This is worked out from the summary even when no LTC was found; the analysis decides
        // whether a label can be given.
        report.firstSample = LtcAnalysis::firstSampleTimecode (report.summary, report.sampleRate);
        report.containerTimecode = facts.containerTimecode;
        report.videoFrameRate = facts.videoFrameRate;

        return report;
    }

    //==============================================================================
    namespace
    {
        juce::String csvField (const juce::String& text)
        {
            if (! text.containsAnyOf (",\"\r\n"))
                return text;

            // Fields are quoted and inner quotes doubled: a"b,c becomes "a""b,c".
            return "\"" + text.replace ("\"", "\"\"") + "\"";
        }
    }

    juce::String csvHeader()
    {
        return "file,stream,channel,frame_rate,first_sample_timecode,first,last,duration,discontinuities,"
               "container_timecode,container_matches_ltc,ok\n";
    }

    juce::StringArray csvFields (const RecordingReport& report)
    {
        const auto& s = report.summary;
        // The LTC columns stay empty unless LTC was found and the reading ended without error.
        const bool has = report.hasLtc() && report.error.isEmpty();
        const auto matches = report.containerMatches();
        juce::StringArray fields;
        fields.add (report.name);
        fields.add (has ? juce::String (report.where.stream) : juce::String());
        fields.add (has ? juce::String (report.where.channel) : juce::String());
        fields.add (has ? rateName (s) : juce::String());
        fields.add (has && report.firstSample.has_value() ? report.show (report.firstSample->label) : juce::String());
        fields.add (has ? report.show (s.first.label) : juce::String());
        fields.add (has ? report.show (s.last.label) : juce::String());
        // The duration comes from the samples actually read, so a reading cut short shows how far
        // it got.
        fields.add (report.sampleRate > 0.0 ? RecordingReport::timeOf ((double) report.samplesRead / report.sampleRate) : juce::String());
        fields.add (has ? juce::String (s.discontinuityCount) : juce::String());
        fields.add (report.containerTimecode.has_value() ? report.containerTimecode->label.toString (report.containerTimecode->dropFrame)
                                                         : juce::String());
        fields.add (matches.has_value() ? juce::String (*matches ? "true" : "false") : juce::String());
        // The twelve fields follow csvHeader's column order.
        fields.add (report.isOk() ? "true" : "false");
        return fields;
    }

    juce::String csvLine (const juce::StringArray& fields)
    {
        juce::StringArray quoted;

        for (const auto& field : fields)
            quoted.add (csvField (field));

        return quoted.joinIntoString (",") + "\n";
    }

    juce::String csvRow (const RecordingReport& report)
    {
        return csvLine (csvFields (report));
    }

    //==============================================================================
    /** The files named: a folder gives the files in it (and below it with --recursive),
        in the order of their names; hidden ones are left out. Kept as bytes.
    */
    std::vector<std::string> filesNamed (const std::vector<std::string>& operands, bool recursive)
    {
        std::vector<std::string> files;

        for (const auto& operand : operands)
        {
            const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (operand.data(), (int) operand.size()));

            // "-", a non-UTF-8 name, or anything that is not a folder is passed on unchanged, and
            // checkRecording later reports any error with it.
            if (operand == "-" || ! juce::CharPointer_UTF8::isValidString (operand.data(), (int) operand.size()) || ! folder.isDirectory())
            {
                files.push_back (operand);
                continue;
            }

            // Symbolic links are followed unless they lead back into a folder already visited, so
            // a link loop does not repeat files.
            auto found = folder.findChildFiles (juce::File::findFiles, recursive, "*", juce::File::FollowSymlinks::noCycles);
            std::vector<std::string> inFolder;

            // Hidden files and any path whose relative part contains "/." are left out; a slash is
            // added between folder and file only when the operand lacks one.
            for (const auto& file : found)
                if (! file.isHidden() && ! file.getRelativePathFrom (folder).contains ("/."))
                    inFolder.push_back (operand + (operand.back() == '/' ? "" : "/") + file.getRelativePathFrom (folder).toStdString());

            // A folder with nothing to check is a failure with its reason, not a quiet success.
            if (inFolder.empty())
                inFolder.push_back (operand);

            // Sorting happens within each folder by bytes, and the operands keep the order they
            // were given in.
            std::sort (inFolder.begin(), inFolder.end());
            files.insert (files.end(), inFolder.begin(), inFolder.end());
        }

        return files;
    }
}
