#include "CheckCommand.h"

#include "ArgumentReader.h"
#include "CliFailure.h"
#include "Console.h"
#include "MessageText.h"
#include "OptionValues.h"
#include "decode/LtcAnalysis.h"
#include "decode/LtcReading.h"

#include <condition_variable>
#include <mutex>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace
{

    struct Options
    {
        bool frames = false;
        bool json = false;
        bool csv = false;
        bool recursive = false;
        bool help = false;
        int channel = 0;
        std::vector<std::string> files;
    };

    namespace CheckOptions
    {
        const OptionInfo channel   { "--channel", "", "K", "the channel that carries LTC, found on its own",
                                     "read channel K (1 is the first, counted over every audio stream)" };
        const OptionInfo frames    { "--frames", "", "", "", "print every frame instead: user bits (binary group 1 first), label, "
                                                             "first and last sample, and R when it plays backwards" };
        const OptionInfo json      { "--json", "", "", "", "print one JSON object a line for each file instead" };
        const OptionInfo csv       { "--csv", "", "", "", "print one CSV row for each file instead, after a header row" };
        const OptionInfo recursive { "--recursive", "-r", "", "", "check the files in folders below the folders given too" };

        const OptionTable& table()
        {
            static const OptionTable options { { &channel, &frames, &json, &csv, &recursive, &CliOptions::help },
                                               "files and folders", true };
            return options;
        }
    }

    //==============================================================================
    Options parse (const std::vector<std::string>& arguments)
    {
        try
        {
            const ArgumentReader reader (arguments, CheckOptions::table());
            Options options;
            options.help = reader.has (CliOptions::help);
            options.frames = reader.has (CheckOptions::frames);
            options.json = reader.has (CheckOptions::json);
            options.csv = reader.has (CheckOptions::csv);
            options.recursive = reader.has (CheckOptions::recursive);
            options.channel = reader.lastOf (CheckOptions::channel, [] (const juce::String& text)
                                             {
                                                 return OptionValues::wholeNumber (CheckOptions::channel, text, 1, 65535);
                                             }).value_or (0);
            options.files = reader.getOperands();

            if ((int) options.frames + (int) options.json + (int) options.csv > 1)
                failWithUsageError ("--frames, --json and --csv", "choose one");

            if (options.files.empty() && ! options.help)
                failWithUsageError ("FILE", "no file given; usage: lintoro-cli check [OPTIONS] FILE|FOLDER|-...");

            return options;
        }
        catch (CliFailure& failure)
        {
            failure.message = "check: " + failure.message;
            throw;
        }
    }

    //==============================================================================
    juce::String plural (juce::int64 count, const juce::String& noun)
    {
        return juce::String (count) + " " + noun + (count == 1 ? "" : "s");
    }

    /** The bytes of a name that is not UTF-8, in hex, so a script can find the file again. */
    juce::String bytesOf (const std::string& path)
    {
        return juce::String::toHexString (path.data(), (int) path.size(), 0);
    }

    //==============================================================================
    /** Everything known about one file, for each way of printing it. */
    struct FileReport
    {
        juce::String name;
        std::string rawName;                    // as given, byte for byte
        juce::String error;                     // the file could not be read
        juce::String framesText;                // --frames: every frame's line
        juce::int64 samplesRead = 0;
        double sampleRate = 0.0;
        int numChannels = 0;
        int channel = 0;
        MediaChannel where;
        MediaFacts facts;
        float peak = 0.0f;
        LtcSummary summary;
        std::optional<uint64_t> timeReference;
        std::optional<juce::int64> expectedReference;
        std::optional<FirstSampleTimecode> firstSample;
        std::optional<ContainerTimecode> containerTimecode;
        std::optional<double> videoFrameRate;

        bool hasLtc() const noexcept            { return summary.frames > 0; }

        /** Whether the container's timecode names the label at sample 0. A container
            states its first video frame, so the label of the frame starting right after
            sample 0 is taken too.
        */
        std::optional<bool> containerMatches() const
        {
            if (! containerTimecode.has_value() || ! firstSample.has_value())
                return std::nullopt;

            const auto& stated = containerTimecode->label;

            if (stated == firstSample->label)
                return true;

            if (firstSample->firstFrameSample == 0)
                return false;

            const auto index = TimecodeMath::labelToFrameIndex (firstSample->label, summary.rate->baseRate) + 1;
            return stated == TimecodeMath::frameIndexToLabel (index % TimecodeMath::labelsPerDay (summary.rate->baseRate),
                                                              summary.rate->baseRate);
        }

        /** True when the video runs at another rate than the LTC: a 23.976 camera with 24 fps LTC. */
        bool videoRateDiffers() const
        {
            if (! videoFrameRate.has_value() || ! summary.rate.has_value())
                return false;

            return std::abs (*videoFrameRate / summary.rate->getEffectiveRate() - 1.0) > 2.0e-4;
        }

        /** TimeReference less the expected value, in samples; exact for any unsigned value
            against any expected one, which lies within a day.
        */
        std::optional<long double> bextDifference() const
        {
            if (! timeReference.has_value() || ! expectedReference.has_value())
                return std::nullopt;

            return (long double) *timeReference - (long double) *expectedReference;
        }

        std::optional<bool> bextMatches() const
        {
            const auto difference = bextDifference();

            if (! difference.has_value())
                return std::nullopt;

            // Within a millisecond: recorders round the reference their own way.
            return std::abs (*difference) <= (long double) std::ceil (sampleRate / 1000.0);
        }

        bool isOk() const
        {
            return error.isEmpty() && hasLtc() && summary.discontinuityCount == 0 && bextMatches().value_or (true)
                && containerMatches().value_or (true);
        }

        std::optional<double> levelDbfs() const
        {
            if (peak <= 0.0f)
                return std::nullopt;

            return 20.0 * std::log10 ((double) peak);
        }

        double milliseconds (juce::int64 samples) const     { return 1000.0 * (double) samples / sampleRate; }

        bool dropFrame() const noexcept         { return summary.rate.has_value() && summary.rate->isDropFrame(); }
        juce::String show (const Timecode& label) const     { return label.toString (dropFrame()); }

        /** A difference in samples, and as hours, minutes and seconds for people. */
        juce::String differenceText (long double samples) const
        {
            const auto size = std::abs (samples);
            const auto digits = juce::String ((double) size, 0);
            return digits + (size == 1 ? " sample, " : " samples, ") + (samples < 0 ? "-" : "") + timeOf ((double) size / sampleRate);
        }

        juce::String describeChannel() const
        {
            if (where.stream == 0 && numChannels == 1)
                return "its only channel";

            const auto inOneStream = std::all_of (facts.channels.begin(), facts.channels.end(),
                                                  [this] (const MediaChannel& c) { return c.stream == where.stream; });

            if (inOneStream)
                return "channel " + juce::String (where.channel) + " of " + juce::String (numChannels);

            return "stream " + juce::String (where.stream) + ", channel " + juce::String (where.channel);
        }

        juce::String timeOf (juce::int64 sample) const
        {
            return timeOf ((double) sample / sampleRate);
        }

        static juce::String timeOf (double seconds)
        {
            const auto whole = (juce::int64) seconds;
            return juce::String::formatted ("%02lld:%02lld:%06.3f", (long long) (whole / 3600), (long long) (whole / 60 % 60),
                                            seconds - (double) (whole / 60) * 60.0);
        }
    };

    juce::String rateName (const LtcSummary& summary)
    {
        return summary.rate.has_value() ? summary.rate->getShortName() : juce::String();
    }

    //==============================================================================
    juce::String frameLine (const DecodedLtcFrame& frame, bool dropFrame)
    {
        return UserBits::of (frame.word).toHex() + "  " + frame.label.toString (dropFrame) + "  |"
             + juce::String (frame.start).paddedLeft (' ', 11) + juce::String (frame.end - 1).paddedLeft (' ', 11)
             + (frame.reversed ? "  R" : "") + "\n";
    }

    juce::String discontinuityLine (const FileReport& report, const LtcDiscontinuity& d)
    {
        const auto labels = d.from.toString (d.dropFrame) + " -> " + d.to.toString (d.dropFrame);

        if (d.kind != LtcDiscontinuity::Kind::gap)
            return LtcDiscontinuity::nameOf (d.kind) + " at sample " + juce::String (d.sample) + " (" + report.timeOf (d.sample)
                 + "): " + labels;

        const auto start = d.sample - d.unreadSamples;
        return "gap from sample " + juce::String (start) + " (" + report.timeOf (start) + "), " + plural (d.unreadSamples, "sample")
             + " (" + report.timeOf (d.unreadSamples) + ") unread: " + labels + ", " + plural (d.unreadLabels, "label") + " missing";
    }

    juce::String humanSummary (const FileReport& report)
    {
        const auto& s = report.summary;
        juce::String text (report.name + ": ");
        const auto level = report.levelDbfs();
        const auto levelText = level.has_value() ? juce::String (*level, 2) + " dBFS" : juce::String ("silent");
        const juce::String indent ("  ");

        if (! report.hasLtc())
        {
            text << "no LTC found on "
                 << (report.channel > 0 ? "channel " + juce::String (report.channel) + " of " + juce::String (report.numChannels)
                                        : "any of its " + juce::String (report.numChannels) + " channels")
                 << " (" << juce::String ((int) report.sampleRate) << " Hz, " << levelText << ")\n"
                 << indent << "result      not ok: no LTC\n";
            return text;
        }

        text << "LTC on " << report.describeChannel() << ", "
             << juce::String ((int) report.sampleRate) << " Hz, " << rateName (s) << " fps, " << plural (s.frames, "frame") << "\n";

        text << indent << "labels      " << report.show (s.first.label) << " to " << report.show (s.last.label)
             << (s.reversed ? ", played backwards" : "") << "\n";

        if (const auto& first = report.firstSample)
            text << indent << "start       " << report.show (first->label) << " at sample 0"
                 << (first->firstFrameSample == 0 ? juce::String (", where a frame starts")
                                                  : ", the next frame starting at sample " + juce::String (first->firstFrameSample))
                 << "\n";

        if (const auto& stated = report.containerTimecode)
        {
            text << indent << "container   " << stated->origin << " " << stated->label.toString (stated->dropFrame);

            if (const auto matches = report.containerMatches(); ! matches.has_value())
                text << " (not compared: the material plays backwards)\n";
            else if (*matches)
                text << ", matches the LTC at sample 0\n";
            else
                text << ", contradicts the LTC at sample 0 (" << report.show (report.firstSample->label) << ")\n";
        }

        if (report.videoFrameRate.has_value())
            text << indent << "video       " << juce::String (*report.videoFrameRate, 3) << " frames a second"
                 << (report.videoRateDiffers() ? "; warning: the LTC runs at " + rateName (s) + " fps, another rate" : juce::String())
                 << "\n";

        if (s.discontinuityCount == 0)
            text << indent << "continuity  no jump, repeat, gap or reversal\n";
        else
            text << indent << "continuity  " << s.discontinuityCount
                 << (s.discontinuityCount == 1 ? " discontinuity:\n" : " discontinuities:\n");

        for (const auto& d : s.discontinuities)
            text << indent << "  " << discontinuityLine (report, d) << "\n";

        if ((int) s.discontinuities.size() < s.discontinuityCount)
            text << indent << "  and " << (s.discontinuityCount - (int) s.discontinuities.size()) << " more\n";

        text << indent << "timing      frame starts at most " << s.largestDeviation
             << (s.largestDeviation == 1 ? " sample (" : " samples (") << juce::String (report.milliseconds (s.largestDeviation), 3)
             << " ms) from an even spacing\n";

        text << indent << "speed       " << juce::String (s.framesPerSecond, 3) << " frames a second, ";

        if (s.isOffSpeed())
            text << juce::String (std::abs (s.speed - 1.0) * 100.0, 3) << " % " << (s.speed < 1.0 ? "slow" : "fast")
                 << " for " << rateName (s) << " (off speed)\n";
        else
            text << "the rate's own\n";

        text << indent << "level       " << levelText << "\n";
        text << indent << "user bits   " << s.userBits.toHex() << " (binary group 1 first)"
             << (s.userBitsChanges == 0 ? ", the same in every frame" : ", changing " + plural (s.userBitsChanges, "time"))
             << "\n";

        if (s.dateFlagged)
            text << indent << "date        " << s.date << " (YY-MM-DD and zone, as the user bits carry it)\n";

        if (report.timeReference.has_value())
        {
            text << indent << "bext        TimeReference " << juce::String (*report.timeReference) << " samples ";

            if (! report.expectedReference.has_value())
                text << "(not compared: the material plays backwards)\n";
            else if (*report.bextMatches())
                text << "matches the first label\n";
            else
                text << "contradicts the first label, which puts the file's start at " << juce::String (*report.expectedReference)
                     << " (" << report.differenceText (*report.bextDifference()) << " apart)\n";
        }

        juce::StringArray faults;

        if (s.discontinuityCount > 0)
            faults.add ("discontinuous");

        if (! report.bextMatches().value_or (true))
            faults.add ("bext contradicts the first label");

        if (! report.containerMatches().value_or (true))
            faults.add ("the container's timecode contradicts the LTC");

        text << indent << "result      " << (faults.isEmpty() ? "ok" : "not ok: " + faults.joinIntoString (", ")) << "\n";
        return text;
    }

    //==============================================================================
    constexpr const char* unsignedMark = "@unsigned@";

    juce::String jsonObject (const FileReport& report)
    {
        const auto& s = report.summary;
        auto* object = new juce::DynamicObject();
        juce::var result (object);
        auto set = [object] (const char* key, const juce::var& value) { object->setProperty (key, value); };

        set ("file", report.name);

        if (! juce::CharPointer_UTF8::isValidString (report.rawName.data(), (int) report.rawName.size()))
            set ("file_bytes", bytesOf (report.rawName));

        if (report.error.isNotEmpty())
        {
            set ("error", report.error);
            set ("ok", false);
            return juce::JSON::toString (result, true);
        }

        const bool has = report.hasLtc();
        juce::Array<juce::var> discontinuities;

        for (const auto& d : s.discontinuities)
        {
            auto* entry = new juce::DynamicObject();
            entry->setProperty ("sample", d.sample);
            entry->setProperty ("time", report.timeOf (d.sample));
            entry->setProperty ("kind", LtcDiscontinuity::nameOf (d.kind));
            entry->setProperty ("from", d.from.toString (d.dropFrame));
            entry->setProperty ("to", d.to.toString (d.dropFrame));

            if (d.kind == LtcDiscontinuity::Kind::gap)
            {
                entry->setProperty ("unread_samples", d.unreadSamples);
                entry->setProperty ("missing_labels", d.unreadLabels);
            }
            discontinuities.add (juce::var (entry));
        }

        const auto level = report.levelDbfs();
        const auto matches = report.bextMatches();

        set ("stream", report.channel > 0 ? juce::var (report.where.stream) : juce::var());
        set ("channel", report.channel > 0 ? juce::var (report.where.channel) : juce::var());
        // A whole rate as a whole number, as scripts compare it; AIFF can carry a fraction.
        const auto wholeRate = (juce::int64) std::llround (report.sampleRate);
        set ("sample_rate", (double) wholeRate == report.sampleRate ? juce::var (wholeRate) : juce::var (report.sampleRate));
        set ("frame_rate", has ? juce::var (rateName (s)) : juce::var());
        set ("first", has ? juce::var (report.show (s.first.label)) : juce::var());
        set ("last", has ? juce::var (report.show (s.last.label)) : juce::var());
        set ("frames", s.frames);
        set ("reversed", s.reversed);
        set ("discontinuities", discontinuities);
        set ("discontinuity_count", s.discontinuityCount);
        set ("timing_max_deviation_samples", has ? juce::var (s.largestDeviation) : juce::var());
        set ("timing_max_deviation_ms", has ? juce::var (report.milliseconds (s.largestDeviation)) : juce::var());
        set ("frames_per_second", has ? juce::var (s.framesPerSecond) : juce::var());
        set ("speed", has ? juce::var (s.speed) : juce::var());
        set ("off_speed", has ? juce::var (s.isOffSpeed()) : juce::var());
        set ("level_dbfs", level.has_value() ? juce::var (std::round (*level * 100.0) / 100.0) : juce::var());
        set ("user_bits", has ? juce::var (s.userBits.toHex()) : juce::var());
        set ("date", s.dateFlagged ? juce::var (s.date) : juce::var());
        // juce::var holds signed numbers only: an unsigned reference goes in as text and is unquoted below.
        set ("bext_time_reference", report.timeReference.has_value() ? juce::var (unsignedMark) : juce::var());
        set ("bext_matches_first_label", matches.has_value() ? juce::var (*matches) : juce::var());
        const auto& firstSample = report.firstSample;
        const auto containerMatches = report.containerMatches();
        set ("first_sample_timecode", firstSample.has_value() ? juce::var (report.show (firstSample->label)) : juce::var());
        set ("first_frame_sample", firstSample.has_value() ? juce::var (firstSample->firstFrameSample) : juce::var());
        set ("container_timecode", report.containerTimecode.has_value()
                                       ? juce::var (report.containerTimecode->label.toString (report.containerTimecode->dropFrame))
                                       : juce::var());
        set ("container_matches_ltc", containerMatches.has_value() ? juce::var (*containerMatches) : juce::var());
        set ("video_frame_rate", report.videoFrameRate.has_value() ? juce::var (std::round (*report.videoFrameRate * 1000.0) / 1000.0)
                                                                   : juce::var());
        set ("video_rate_differs", report.videoFrameRate.has_value() && has ? juce::var (report.videoRateDiffers()) : juce::var());
        set ("ok", report.isOk());

        auto text = juce::JSON::toString (result, true);

        if (report.timeReference.has_value())
            text = text.replace ("\"bext_time_reference\": \"" + juce::String (unsignedMark) + "\"",
                                 "\"bext_time_reference\": " + juce::String (*report.timeReference));

        return text;
    }

    //==============================================================================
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

    FileReport checkFile (const std::string& path, const Options& options)
    {
        FileReport report;
        report.rawName = path;
        report.name = nameOf (path);

        // A path that is not UTF-8 cannot travel as text: it is opened as bytes and read
        // through its descriptor's own name.
        int descriptor = -1;
        auto file = juce::File::getCurrentWorkingDirectory().getChildFile (report.name);

        if (path != "-" && ! juce::CharPointer_UTF8::isValidString (path.data(), (int) path.size()))
        {
            descriptor = ::open (path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);

            if (descriptor < 0)
            {
                report.error = juce::String::fromUTF8 (std::strerror (errno));
                return report;
            }

            file = juce::File ("/proc/self/fd/" + juce::String (descriptor));
        }

        auto source = path == "-" ? openStandardInput (report.error) : openMedia (file, report.error);

        if (descriptor >= 0)
            ::close (descriptor);

        if (source == nullptr)
            return report;

        const auto& facts = source->getFacts();
        report.sampleRate = facts.sampleRate;
        report.numChannels = facts.getNumChannels();
        report.timeReference = facts.timeReference;
        report.facts = facts;

        if (options.channel > report.numChannels)
        {
            report.error = "--channel " + juce::String (options.channel) + ": the file has "
                         + plural (report.numChannels, "channel");
            return report;
        }

        if (options.frames)
            report.framesText << "# " << report.name << "\n# user bits  label        |  first sample  last sample\n";

        LtcAnalysis analysis (report.sampleRate);

        const auto outcome = LtcReading::read (*source, options.channel, [&] (const DecodedLtcFrame& frame)
        {
            analysis.add (frame);

            if (options.frames)
                report.framesText << frameLine (frame, frame.word.dropFrameFlag);
        });

        report.error = outcome.readError;
        report.channel = outcome.channel;
        report.where = outcome.where;
        report.peak = outcome.peak;
        report.samplesRead = outcome.samplesRead;
        report.summary = analysis.finish();

        if (report.hasLtc() && ! report.summary.reversed)
            report.expectedReference = LtcAnalysis::expectedTimeReference (report.summary, report.sampleRate);

        report.firstSample = LtcAnalysis::firstSampleTimecode (report.summary, report.sampleRate);
        report.containerTimecode = facts.containerTimecode;
        report.videoFrameRate = facts.videoFrameRate;

        return report;
    }

    //==============================================================================
    juce::String csvField (const juce::String& text)
    {
        if (! text.containsAnyOf (",\"\r\n"))
            return text;

        return "\"" + text.replace ("\"", "\"\"") + "\"";
    }

    const juce::String csvHeader ("file,stream,channel,frame_rate,first_sample_timecode,first,last,duration,discontinuities,"
                                  "container_timecode,container_matches_ltc,ok\n");

    juce::String csvRow (const FileReport& report)
    {
        const auto& s = report.summary;
        const bool has = report.hasLtc() && report.error.isEmpty();
        const auto matches = report.containerMatches();
        juce::StringArray fields;
        fields.add (csvField (report.name));
        fields.add (has ? juce::String (report.where.stream) : juce::String());
        fields.add (has ? juce::String (report.where.channel) : juce::String());
        fields.add (has ? rateName (s) : juce::String());
        fields.add (has && report.firstSample.has_value() ? report.show (report.firstSample->label) : juce::String());
        fields.add (has ? report.show (s.first.label) : juce::String());
        fields.add (has ? report.show (s.last.label) : juce::String());
        fields.add (report.sampleRate > 0.0 ? FileReport::timeOf ((double) report.samplesRead / report.sampleRate) : juce::String());
        fields.add (has ? juce::String (s.discontinuityCount) : juce::String());
        fields.add (report.containerTimecode.has_value() ? report.containerTimecode->label.toString (report.containerTimecode->dropFrame)
                                                         : juce::String());
        fields.add (matches.has_value() ? juce::String (*matches ? "true" : "false") : juce::String());
        fields.add (report.isOk() ? "true" : "false");
        return fields.joinIntoString (",") + "\n";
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

            if (operand == "-" || ! juce::CharPointer_UTF8::isValidString (operand.data(), (int) operand.size()) || ! folder.isDirectory())
            {
                files.push_back (operand);
                continue;
            }

            auto found = folder.findChildFiles (juce::File::findFiles, recursive, "*", juce::File::FollowSymlinks::noCycles);
            std::vector<std::string> inFolder;

            for (const auto& file : found)
                if (! file.isHidden() && ! file.getRelativePathFrom (folder).contains ("/."))
                    inFolder.push_back (operand + (operand.back() == '/' ? "" : "/") + file.getRelativePathFrom (folder).toStdString());

            // A folder with nothing to check is a failure with its reason, not a quiet success.
            if (inFolder.empty())
                inFolder.push_back (operand);

            std::sort (inFolder.begin(), inFolder.end());
            files.insert (files.end(), inFolder.begin(), inFolder.end());
        }

        return files;
    }

    /** Checks the files on every core, printing each one's report whole and in the
        order given, as soon as those before it are printed.
    */
    int checkAll (const std::vector<std::string>& files, const Options& options)
    {
        std::vector<FileReport> reports (files.size());
        std::vector<bool> done (files.size(), false);
        std::mutex lock;
        std::condition_variable finished;
        size_t next = 0;

        auto work = [&]
        {
            for (;;)
            {
                size_t i = 0;

                {
                    const std::lock_guard<std::mutex> guard (lock);

                    if (next == files.size())
                        return;

                    i = next++;
                }

                auto report = checkFile (files[i], options);

                {
                    const std::lock_guard<std::mutex> guard (lock);
                    reports[i] = std::move (report);
                    done[i] = true;
                }

                finished.notify_all();
            }
        };

        const auto workers = std::max (1u, std::min ((unsigned) files.size(), std::thread::hardware_concurrency()));
        std::vector<std::thread> threads;

        for (unsigned w = 0; w < workers; ++w)
            threads.emplace_back (work);

        int status = ExitStatus::done;

        if (options.csv)
            Console::printText (csvHeader);

        for (size_t i = 0; i < files.size(); ++i)
        {
            FileReport report;

            {
                std::unique_lock<std::mutex> guard (lock);
                finished.wait (guard, [&] { return done[i]; });
                report = std::move (reports[i]);
            }

            if (report.error.isNotEmpty())
                Console::printMessage ("lintoro-cli: check: " + MessageText::quotedArgument (files[i]) + ": " + report.error);

            if (options.json)
                Console::printText (jsonObject (report) + "\n");
            else if (options.csv)
                Console::printText (csvRow (report));
            else if (options.frames)
                Console::printText (report.framesText);
            else if (report.error.isEmpty())
                Console::printText (humanSummary (report));

            if (! report.isOk())
                status = ExitStatus::fault;
        }

        for (auto& thread : threads)
            thread.join();

        return status;
    }
}

//==============================================================================
namespace CheckCommand
{
    bool isRequested (const std::vector<std::string>& arguments)
    {
        return ! arguments.empty() && arguments.front() == "check";
    }

    int run (const std::vector<std::string>& arguments)
    {
        const auto options = parse (arguments);

        if (options.help)
        {
            Console::printText (helpText());
            return ExitStatus::done;
        }

        // A reader that stops reading (head, less quitting) ends the run at once and
        // quietly, by the signal, as cat and grep end: nothing is being written.
        std::signal (SIGPIPE, SIG_DFL);

        return checkAll (filesNamed (options.files, options.recursive), options);
    }

    juce::String helpText()
    {
        return R"(Usage: lintoro-cli check [OPTIONS] FILE...

Reads the LTC (SMPTE 12M linear timecode) of recordings and says what is in
them and what is wrong with them: files from Lintoro, a recorder, a camera or
a colleague. Reads WAV (RIFF, RF64, broadcast wave; 8, 16, 24, 32-bit integer
and 32-bit float; any number of channels) and AIFF. FLAC is not read: convert
it to WAV first (flac -d).

Options:
  --channel K   read channel K (1 is the first); default: the channel that
                carries LTC, found on its own
  --frames      print every frame instead: user bits (binary group 1 first),
                label, first and last sample, and R when it plays backwards
  --json        print one JSON object a line for each file instead
  -h, --help    print this help and exit

For each file: the channel, sample rate and frame rate (23.976 and 24, 29.97
and 30 told apart by the samples a frame; drop-frame by its flag), the first
and last label, the number of frames, every discontinuity (a jump, a repeat,
a gap, a reversal) with its sample, its time and the labels either side, how
far frame starts lie from an even spacing, the speed when it is off (0.1 %
slow is the sign of a 23.976/24 mix-up), the level in dBFS, the user bits,
the date and zone when the flags say the user bits carry one (SMPTE 309M),
and the bext TimeReference with whether it matches the first label.

JSON keys: file, channel, sample_rate, frame_rate ("23.976", "24", "25",
"29.97df", "29.97nd" or "30"), first, last, frames, reversed,
discontinuities (objects with sample, time, kind, from, to),
discontinuity_count, timing_max_deviation_samples, timing_max_deviation_ms,
frames_per_second, speed, off_speed, level_dbfs, user_bits, date,
bext_time_reference and bext_matches_first_label (null without a bext
chunk), ok; a file that cannot be read gives file, error and ok.

Exit status: 0 when every file holds continuous LTC; 1 when a file has no
LTC, a discontinuity or a bext TimeReference that contradicts its first
label, or cannot be read (the other files are still checked); 2 for a
usage error.

Examples:
  lintoro-cli check take.wav
  lintoro-cli check --json *.wav > report.jsonl
  lintoro-cli check --frames --channel 2 camera.wav | less
)";
    }
}
