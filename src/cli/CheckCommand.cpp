/*
 * Runs the "check" subcommand. parse turns the words into Options through ArgumentReader and the
 * option table, and adds "check: " to any usage error. run resets signal handling and passes the
 * file list, with folders expanded, to checkAll. checkAll checks files on worker threads but
 * prints the reports strictly in the order given. Each report comes out as a human summary, a JSON
 * line, a CSV row or per-frame text. The exit status becomes the fault status when any report is
 * not ok.
 */
#include "CheckCommand.h"

#include "ArgumentReader.h"
#include "CliFailure.h"
#include "Console.h"
#include "MessageText.h"
#include "OptionValues.h"
#include "decode/RecordingCheck.h"

#include <condition_variable>
#include <mutex>
#include <cmath>
#include <csignal>
#include <thread>

namespace
{
    using namespace RecordingCheck;

    // A channel of 0 means no --channel was given, and checkRecording gets 0 to search every
    // channel.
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

        // The table is built once, on first use, and holds pointers to the OptionInfo objects
        // above. ArgumentReader keys its values by those addresses, so lookups must pass these
        // same objects.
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
            // lastOf checks every value given, not just the last: "--channel 0 --channel 2" still
            // fails on 0. When all values are valid the last one wins, and 0 stands when the
            // option is absent.
            options.channel = reader.lastOf (CheckOptions::channel, [] (const juce::String& text)
                                             {
                                                 return OptionValues::wholeNumber (CheckOptions::channel, text, 1, 65535);
                                             }).value_or (0);
            options.files = reader.getOperands();

            // The output modes are counted as integers: any two of them together is a usage error.
            if ((int) options.frames + (int) options.json + (int) options.csv > 1)
                failWithUsageError ("--frames, --json and --csv", "choose one");

            // --help alone is allowed, because run prints the help before it needs any file.
            if (options.files.empty() && ! options.help)
                failWithUsageError ("FILE", "no file given; usage: lintoro-cli check [OPTIONS] FILE|FOLDER|-...");

            return options;
        }
        catch (CliFailure& failure)
        {
            // Only the message gets the prefix; the same object is rethrown, so the caller still
            // sees a CliFailure.
            failure.message = "check: " + failure.message;
            throw;
        }
    }

    /** The bytes of a name that is not UTF-8, in hex, so a script can find the file again. */
    juce::String bytesOf (const std::string& path)
    {
        // With a group size of 0 the hex digits run on with no separators.
        return juce::String::toHexString (path.data(), (int) path.size(), 0);
    }

    //==============================================================================
    juce::String humanSummary (const RecordingReport& report)
    {
        const auto& s = report.summary;
        juce::String text (report.name + ": ");
        const auto level = report.levelDbfs();
        const auto levelText = level.has_value() ? juce::String (*level, 2) + " dBFS" : juce::String ("silent");
        const juce::String indent ("  ");

        // Without LTC the report is two lines. A positive channel names the channel that was
        // searched; otherwise the line gives the file's channel count.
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

        // A first label read back to sample 0 notes whether a frame starts exactly there. If not,
        // it gives the sample where the next frame begins, for example 800.
        if (const auto& first = report.firstSample)
            text << indent << "start       " << report.show (first->label) << " at sample 0"
                 << (first->firstFrameSample == 0 ? juce::String (", where a frame starts")
                                                  : ", the next frame starting at sample " + juce::String (first->firstFrameSample))
                 << "\n";

        if (const auto& stated = report.containerTimecode)
        {
            text << indent << "container   " << stated->origin << " " << stated->label.toString (stated->dropFrame);

            // containerMatches is empty when the material plays backwards, true when the labels
            // agree, and false when they do not.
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

        // The list may hold fewer entries than the count. With a count of 12 and 10 listed, this
        // prints "and 2 more".
        if ((int) s.discontinuities.size() < s.discontinuityCount)
            text << indent << "  and " << (s.discontinuityCount - (int) s.discontinuities.size()) << " more\n";

        text << indent << "timing      frame starts at most " << s.largestDeviation
             << (s.largestDeviation == 1 ? " sample (" : " samples (") << juce::String (report.milliseconds (s.largestDeviation), 3)
             << " ms) from an even spacing\n";

        text << indent << "speed       " << juce::String (s.framesPerSecond, 3) << " frames a second, ";

        // The percentage is the speed's distance from 1: a speed of 0.999 prints "0.1 % slow".
        if (s.isOffSpeed())
            text << juce::String (std::abs (s.speed - 1.0) * 100.0, 3) << " % " << (s.speed < 1.0 ? "slow" : "fast")
                 << " for " << rateName (s) << " (speed " << juce::String (s.speed, 3) << ", off speed)\n";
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

            // An empty expectedReference means the material plays backwards, so no comparison is
            // printed.
            if (! report.expectedReference.has_value())
                text << "(not compared: the material plays backwards)\n";
            else if (*report.bextMatches())
                text << "matches the first label\n";
            else
                text << "contradicts the first label, which puts the file's start at " << juce::String (*report.expectedReference)
                     << " (" << report.differenceText (*report.bextDifference()) << " apart)\n";
        }

        // These faults decide the result line. A missing bext chunk or container timecode gives no
        // comparison, and value_or(true) treats that as no contradiction.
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

    // Builds one file's report as a JSON object written on a single line. The var result holds the
    // DynamicObject, so the raw object pointer used by set stays valid while result lives.
    juce::String jsonObject (const RecordingReport& report)
    {
        const auto& s = report.summary;
        auto* object = new juce::DynamicObject();
        juce::var result (object);
        auto set = [object] (const char* key, const juce::var& value) { object->setProperty (key, value); };

        set ("file", report.name);

        // file_bytes is added only when the raw name is not valid UTF-8, so a script can still
        // find the file by its bytes.
        if (! juce::CharPointer_UTF8::isValidString (report.rawName.data(), (int) report.rawName.size()))
            set ("file_bytes", bytesOf (report.rawName));

        // An unreadable file gives only file, file_bytes when needed, error and ok false; every
        // other key is left out.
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

            // Only gap entries carry unread_samples and missing_labels.
            if (d.kind == LtcDiscontinuity::Kind::gap)
            {
                entry->setProperty ("unread_samples", d.unreadSamples);
                entry->setProperty ("missing_labels", d.unreadLabels);
            }
            discontinuities.add (juce::var (entry));
        }

        const auto level = report.levelDbfs();
        const auto matches = report.bextMatches();

        // Stream and channel are null when no LTC channel was set, that is when channel is 0.
        set ("stream", report.channel > 0 ? juce::var (report.where.stream) : juce::var());
        set ("channel", report.channel > 0 ? juce::var (report.where.channel) : juce::var());
        // A whole rate as a whole number, as scripts compare it; AIFF can carry a fraction.
        const auto wholeRate = (juce::int64) std::llround (report.sampleRate);
        // A rate of 48000.0 round-trips through llround and is written as the integer 48000;
        // 44100.5 does not, so it stays a double.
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
        // Rounded to two decimals: -20.456 becomes -2045.6 × ... → round gives -2046, then /100
        // gives -20.46.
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
        // Rounded to three decimals, so 29.97002997 is written as 29.97.
        set ("video_frame_rate", report.videoFrameRate.has_value() ? juce::var (std::round (*report.videoFrameRate * 1000.0) / 1000.0)
                                                                   : juce::var());
        set ("video_rate_differs", report.videoFrameRate.has_value() && has ? juce::var (report.videoRateDiffers()) : juce::var());
        set ("ok", report.isOk());

        auto text = juce::JSON::toString (result, true);

        // The search text must match how JSON::toString writes this key and its placeholder on one
        // line: quoted key, colon, one space, quoted placeholder. The number's digits then replace
        // the quoted placeholder.
        if (report.timeReference.has_value())
            text = text.replace ("\"bext_time_reference\": \"" + juce::String (unsignedMark) + "\"",
                                 "\"bext_time_reference\": " + juce::String (*report.timeReference));

        return text;
    }


    /** Checks the files on every core, printing each one's report whole and in the
        order given, as soon as those before it are printed.
    */
    int checkAll (const std::vector<std::string>& files, const Options& options)
    {
        // Both vectors are indexed by the file's position. Workers fill them under the lock, and
        // the printing loop below waits on done[i] for each index in turn.
        std::vector<RecordingReport> reports (files.size());
        std::vector<bool> done (files.size(), false);
        std::mutex lock;
        std::condition_variable finished;
        size_t next = 0;

        // A worker claims the next index under the lock but checks the file outside it, so files
        // are checked at the same time. The worker returns once every index is claimed.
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

                auto report = checkRecording (files[i], options.channel, options.frames);

                {
                    const std::lock_guard<std::mutex> guard (lock);
                    reports[i] = std::move (report);
                    done[i] = true;
                }

                // notify_all is needed because the printer waits for one particular index, and any
                // worker may be the one that finishes it.
                finished.notify_all();
            }
        };

        // One thread per file, up to the number of cores, and never fewer than one.
        // hardware_concurrency may return 0, and an empty file list also gives 0, so std::max
        // raises both to 1. For example, 3 files on 8 cores start 3 threads.
        const auto workers = std::max (1u, std::min ((unsigned) files.size(), std::thread::hardware_concurrency()));
        std::vector<std::thread> threads;

        for (unsigned w = 0; w < workers; ++w)
            threads.emplace_back (work);

        int status = ExitStatus::done;

        // The CSV header goes out before any row, even while the first file is still being
        // checked.
        if (options.csv)
            Console::printText (csvHeader());

        for (size_t i = 0; i < files.size(); ++i)
        {
            RecordingReport report;

            {
                std::unique_lock<std::mutex> guard (lock);
                // Reports print in the order given: file 0 prints first even if file 5 finished
                // earlier. The report is moved out under the lock, so the worker never writes to
                // it again.
                finished.wait (guard, [&] { return done[i]; });
                report = std::move (reports[i]);
            }

            // A read error is also printed as a message in every mode. In the default mode it is
            // the only output, because humanSummary is skipped for a report with an error.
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

            // One report that is not ok sets the fault status, but the rest of the files are still
            // printed.
            if (! report.isOk())
                status = ExitStatus::fault;
        }

        // By now every index has been claimed and printed, so each worker has returned or is about
        // to, and join will not block for long.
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
        // parse throws CliFailure on a usage error. --help returns before the signal handlers are
        // touched.
        const auto options = parse (arguments);

        if (options.help)
        {
            Console::printText (helpText());
            return ExitStatus::done;
        }

        // check writes no file, so a signal may end it at once, as it ends cat and grep:
        // a reader that stops reading (head, less quitting) ends the run quietly, and
        // Ctrl-C or SIGTERM end a long folder within the moment. Signals ignored on entry
        // (nohup) stay ignored.
        for (const int signalNumber : { SIGPIPE, SIGINT, SIGTERM, SIGHUP })
        {
            // Passing a null new action only reads the current handler, so a signal ignored on
            // entry can be recognised.
            struct sigaction current {};
            ::sigaction (signalNumber, nullptr, &current);

            // SIGPIPE is always reset to the default, even when it was ignored on entry, so a
            // closed pipe ends the run as the help's status 141 describes. The other signals are
            // reset only when they were not ignored.
            if (signalNumber == SIGPIPE || current.sa_handler != SIG_IGN)
                std::signal (signalNumber, SIG_DFL);
        }

        return checkAll (filesNamed (options.files, options.recursive), options);
    }

    juce::String helpText()
    {
        juce::String options;

        // The option lines come from the same table parse uses, so the help lists exactly the
        // options that are accepted.
        for (const auto* option : CheckOptions::table().options)
            options << option->helpLine();

        return R"(Usage: lintoro-cli check [OPTIONS] FILE|FOLDER|-...

Reads the LTC (SMPTE 12M linear timecode) of recordings and says what is in
them and what is wrong with them: files from Lintoro, a recorder, a camera or
a colleague. The reader goes by the file's content, never its name: WAV
(RIFF, RF64, BW64, broadcast wave) and AIFF through Lintoro's own reader;
MOV, MP4 (PCM or AAC), MXF, MKV, W64, FLAC, MP3, Ogg, AIFF-C and more through
FFmpeg. Every audio stream and channel is searched. A folder gives its files
(checked on every core, reported in the order of their names); - reads
standard input.

Options:
)" + options + R"(
For each file: the stream and channel, sample rate and frame rate (24, 25 or
30 from the labels; 23.976 and 29.97 by the samples a frame; drop-frame by
its flag), the speed when it is off (0.5x to 2x are read), the first and last
label, the label at sample 0 counted back from the first whole frame and the
sample where the next frame starts, every discontinuity with its sample, time
and the labels either side, how far frame starts lie from an even spacing,
the level in dBFS, the user bits, the date and zone when the flags say the
user bits carry one (SMPTE 309M), the bext TimeReference, the container's own
timecode and whether each matches the LTC, and the video's frame rate, with
a warning when it differs from the LTC's.

Discontinuities:
  jump       the labels skip, forward or back by more than a second
  repeat     the labels come again (the same label, or back by up to a second)
  gap        time with no readable frames (noise, a dropout, damage) while the
             labels go on as the clock did; its start, length and the number
             of labels missing are given
  reversal   the material starts playing the other way

JSON keys: file (with file_bytes, the name's bytes in hex, when it is not
UTF-8), stream, channel, sample_rate, frame_rate ("23.976", "24", "25",
"29.97df", "29.97nd" or "30"), first, last, frames, reversed,
discontinuities (objects with sample, time, kind, from, to, and for a gap
unread_samples and missing_labels), discontinuity_count,
timing_max_deviation_samples, timing_max_deviation_ms, frames_per_second,
speed, off_speed, level_dbfs, user_bits, date, bext_time_reference and
bext_matches_first_label (null without a bext chunk), first_sample_timecode,
first_frame_sample, container_timecode, container_matches_ltc,
video_frame_rate, video_rate_differs, ok; a file that cannot be read gives
file, error and ok.

CSV columns: file, stream, channel, frame_rate, first_sample_timecode, first,
last, duration, discontinuities, container_timecode, container_matches_ltc,
ok.

Exit status: 0 when every file holds continuous LTC; 1 when a file has no
LTC, a discontinuity, a bext TimeReference or container timecode that
contradicts its LTC, or cannot be read (the other files are still checked);
2 for a usage error; 141 (SIGPIPE) when the reader of the output went away.

Examples:
  lintoro-cli check take.wav
  lintoro-cli check --json *.mov > report.jsonl
  lintoro-cli check --csv --recursive day1/ > day1.csv
  lintoro-cli check --frames --channel 2 camera.mxf | less
)";
    }
}
