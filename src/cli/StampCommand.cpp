/*
 * Implements the stamp subcommand: it reads the LTC recorded in WAV or media files and writes the
 * timecode of each file's first sample into a stamped copy. parse separates the paths from the
 * option words, filesToStamp expands folders, and stampAll runs stampOne on worker threads while
 * reporting results in the files' order. stampOne inspects a file, reads its LTC through readLtc,
 * applies the offset and any rate conversion, compares the result with the stamp the file already
 * carries, and writes through writeStamped. A shared atomic stop flag, set when a signal is seen,
 * ends readings and copies, and the placing mutex serialises each open, commit and close of an
 * output.
 */
#include "StampCommand.h"

#include "ArgumentReader.h"
#include "CliFailure.h"
#include "Console.h"
#include "Interruption.h"
#include "MessageText.h"
#include "OptionValues.h"
#include "OutputFile.h"
#include "decode/LtcAnalysis.h"
#include "decode/LtcReading.h"
#include "media/MediaSource.h"
#include "stamp/MediaRemux.h"
#include "stamp/StampTimecode.h"
#include "stamp/WavStamp.h"
#include "wav/PosixOutputStream.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <sys/stat.h>
#include <thread>

using MessageText::quoted;
using MessageText::quotedArgument;

//==============================================================================
namespace StampOptions
{
    const OptionInfo outDir    { "--out-dir", "", "DIR", "", "write the stamped copies into DIR, with the same names" };
    const OptionInfo inPlace   { "--in-place", "", "", "off", "replace each file with its stamped copy, once the copy is complete" };
    const OptionInfo force     { "--force", "", "", "off", "with --out-dir: replace files of the same name there" };
    const OptionInfo dryRun    { "--dry-run", "", "", "off", "say what each file would get; write nothing" };
    const OptionInfo rate      { "--rate", "", "23.976|24|25|29.97df|29.97nd|30", "the LTC's", "the rate the timecode counts in" };
    const OptionInfo offset    { "--offset", "", "+-FRAMES|+-MSms", "0", "added to the timecode, as a camera's audio latency: -2, +40ms" };
    const OptionInfo channel   { "--channel", "", "K", "the one with LTC", "read the LTC on channel K (1 is the first)" };
    const OptionInfo recursive { "--recursive", "-r", "", "off", "walk folders' folders too" };
    const OptionInfo json      { "--json", "", "", "off", "one JSON object a line for each file instead" };

    const OptionTable& table()
    {
        // The table also sets the order in which helpText prints the options, with --help last.
        // "FILE or DIR" describes the words that are not options.
        static const OptionTable options { { &outDir, &inPlace, &force, &dryRun, &rate, &offset, &channel, &recursive, &json, &CliOptions::help },
                                           "FILE or DIR" };
        return options;
    }
}

namespace
{
    //==============================================================================
    struct Offset
    {
        // Frames apply only when milliseconds is empty; readOffset sets exactly one of the two.
        juce::int64 frames = 0;
        std::optional<double> milliseconds;
    };

    struct Options
    {
        bool help = false, inPlace = false, force = false, dryRun = false, recursive = false, json = false;
        std::string outDir;
        std::optional<FrameRate> rate;
        Offset offset;
        int channel = 0;
        std::vector<std::string> paths;
    };

    // Usage failures carry the usage status and are prefixed with "stamp: ".
    [[noreturn]] void failWithUsage (const juce::String& problem)
    {
        throw CliFailure { "stamp: " + problem, ExitStatus::usage };
    }

    // Accepts a sign followed by digits, or a sign followed by digits with at most one inner point
    // and a closing ms. For example, -12.5ms splits into sign -, body 12.5ms and number 12.5,
    // giving milliseconds of -12.5. A bare number with no sign, a point in a frame count or a
    // leading or trailing point are usage errors.
    Offset readOffset (const juce::String& text)
    {
        const auto sign = text.substring (0, 1);
        const auto body = text.substring (1);
        // The ms suffix is matched in any case, so +40MS is read as 40 milliseconds.
        const bool inMs = body.endsWithIgnoreCase ("ms");
        const auto number = inMs ? body.dropLastCharacters (2) : body;

        const bool wellFormed = (sign == "+" || sign == "-") && number.isNotEmpty() && number.length() <= 12
                              && number.containsOnly (inMs ? "0123456789." : "0123456789")
                              && number.indexOfChar ('.') == number.lastIndexOfChar ('.')
                              && ! number.startsWithChar ('.') && ! number.endsWithChar ('.');

        if (! wellFormed)
            failWithUsageError (StampOptions::offset.name, quoted (text) + " is not an offset; allowed: +FRAMES or -FRAMES (-2), "
                                                           "or milliseconds with ms (+40ms, -12.5ms)");

        // A minus sign gives -1.0; otherwise the sign must have been +, since anything else failed
        // above.
        const double sign1 = sign == "-" ? -1.0 : 1.0;
        Offset offset;

        if (inMs)
            offset.milliseconds = sign1 * number.getDoubleValue();
        else
            offset.frames = (juce::int64) sign1 * number.getLargeIntValue();

        return offset;
    }

    /** Words that are no option and no option's value are the files and folders. */
    std::vector<std::string> takePaths (const std::vector<std::string>& arguments, std::vector<std::string>& optionWords)
    {
        std::vector<std::string> paths;
        bool optionsEnded = false;

        for (size_t i = 0; i < arguments.size(); ++i)
        {
            const auto& word = arguments[i];

            // A word is a path when the options have ended, when it is empty, when it does not
            // start with '-', or when it is a lone '-', which stampOne later skips as standard
            // input.
            if (optionsEnded || word.empty() || word[0] != '-' || word == "-")
            {
                paths.push_back (word);
                continue;
            }

            // After '--', every later word is a path, even one starting with '-'.
            if (word == "--")
            {
                optionsEnded = true;
                continue;
            }

            optionWords.push_back (word);
            const auto* option = StampOptions::table().find (word);

            // An option that takes a value carries the next word with it, so in --out-dir -x the
            // -x is the folder, not a path. A word that no table entry matches is passed on alone
            // to ArgumentReader.
            if (option != nullptr && option->takesValue() && i + 1 < arguments.size())
                optionWords.push_back (arguments[++i]);
        }

        return paths;
    }

    // Paths are removed first, because ArgumentReader sees only the option words. --help returns
    // before the checks, so --help with no file is accepted.
    Options parse (const std::vector<std::string>& arguments)
    {
        Options options;
        std::vector<std::string> optionWords;
        options.paths = takePaths (arguments, optionWords);
        const ArgumentReader reader (optionWords, StampOptions::table());

        options.help = reader.has (CliOptions::help);

        if (options.help)
            return options;

        options.inPlace = reader.has (StampOptions::inPlace);
        options.force = reader.has (StampOptions::force);
        options.dryRun = reader.has (StampOptions::dryRun);
        options.recursive = reader.has (StampOptions::recursive);
        options.json = reader.has (StampOptions::json);
        options.rate = reader.lastOf (StampOptions::rate, [] (const juce::String& text)
        {
            const auto rate = FrameRate::fromShortName (text);

            if (! rate.has_value())
                failWithUsageError (StampOptions::rate.name, quoted (text) + " is not a frame rate; allowed: 23.976, 24, 25, 30, 29.97df, 29.97nd");

            return *rate;
        });
        // The last --offset given wins; with none, the offset is zero frames.
        options.offset = reader.lastOf (StampOptions::offset, readOffset).value_or (Offset {});
        // Channel 0 means no --channel was given; readLtc passes it on unchanged, and the help
        // text says the channel carrying LTC is then used.
        options.channel = reader.lastOf (StampOptions::channel, [] (const juce::String& text)
                                         { return OptionValues::wholeNumber (StampOptions::channel, text, 1, 99); }).value_or (0);

        // When --out-dir is given more than once, the last value wins.
        if (const auto dirs = reader.allValuesOf (StampOptions::outDir); ! dirs.empty())
            options.outDir = dirs.back();

        // Exactly one destination is needed: --out-dir or --in-place. --dry-run may go with either
        // or stand alone, and then nothing is written.
        if (options.inPlace && ! options.outDir.empty())
            failWithUsage ("--in-place and --out-dir: choose one");

        if (! options.inPlace && options.outDir.empty() && ! options.dryRun)
            failWithUsage ("where do the stamped files go? allowed: --out-dir DIR, --in-place, or --dry-run to only look");

        if (options.force && options.outDir.empty())
            failWithUsage ("--force: only with --out-dir (--in-place always replaces the file it stamps)");

        if (options.paths.empty())
            failWithUsage ("no file given; usage: lintoro-cli stamp [OPTIONS] FILE|DIR...");

        // The output folder must already exist as a folder. This is checked before any file is
        // read, so a mistyped folder costs no work.
        if (! options.outDir.empty())
        {
            struct stat folder {};

            if (::stat (options.outDir.c_str(), &folder) != 0 || ! S_ISDIR (folder.st_mode))
                failWithUsageError (StampOptions::outDir.name, quotedArgument (options.outDir)
                                                               + " is not an existing folder; allowed: a folder (mkdir it first)");
        }

        return options;
    }

    //==============================================================================
    /** Files in the order given; a folder's files sorted by name, hidden ones left out. */
    std::vector<std::string> filesToStamp (const Options& options, std::vector<std::string>& emptyFolders)
    {
        std::vector<std::string> files;

        for (const auto& path : options.paths)
        {
            struct stat status {};

            // Anything that is not a folder goes in as a file, including a path that cannot be
            // stat'ed, so stampOne reports it on its own line.
            if (::stat (path.c_str(), &status) != 0 || ! S_ISDIR (status.st_mode))
            {
                files.push_back (path);
                continue;
            }

            const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (path.c_str())));
            // Symbolic links are not followed while searching; with --recursive, subfolders are
            // searched too.
            auto found = folder.findChildFiles (juce::File::findFiles, options.recursive, "*", juce::File::FollowSymlinks::no);
            std::vector<std::string> inFolder;

            // Only the file's own name is checked for a leading dot.
            for (const auto& file : found)
                if (! file.getFileName().startsWithChar ('.'))
                    inFolder.push_back ((path.back() == '/' ? path : path + "/")
                                        + file.getRelativePathFrom (folder).toStdString());

            // A folder with nothing to stamp is recorded, and run turns it into a fault.
            if (inFolder.empty())
                emptyFolders.push_back (path);

            // Names are sorted as byte strings within each folder, so with ASCII names B.wav comes
            // before a.wav. Folders and single files stay in argument order.
            std::sort (inFolder.begin(), inFolder.end());
            files.insert (files.end(), inFolder.begin(), inFolder.end());
        }

        return files;
    }

    //==============================================================================
    enum class Kind { wav, media };

    /** What one file's LTC says its first sample is. */
    struct LtcReadingResult
    {
        juce::String fault;
        bool interrupted = false;
        std::optional<StampTimecode> stamp;
        int channel = 0;
    };

    /** Thrown from inside the block loop to leave a long reading when a signal asks. */
    struct ReadingStopped {};

    // Opens the file as media and checks the channel against the file's channel count. It then
    // runs LtcReading over the file, feeding each decoded frame to an LtcAnalysis, and turns the
    // analysis into a stamp or a reason it gives none.
    LtcReadingResult readLtc (const juce::File& file, int channel, const std::atomic<bool>& stop)
    {
        LtcReadingResult reading;
        auto source = openMedia (file, reading.fault);

        if (source == nullptr)
            return reading;

        const auto& facts = source->getFacts();
        const auto sampleRate = facts.sampleRate;

        // A channel of 0 never exceeds the count, so leaving the channel to the reader passes this
        // check.
        if (channel > facts.getNumChannels())
        {
            reading.fault = "--channel " + juce::String (channel) + ": the file has " + juce::String (facts.getNumChannels())
                          + (facts.getNumChannels() == 1 ? " channel" : " channels");
            return reading;
        }

        LtcAnalysis analysis (sampleRate);
        LtcReading::Outcome outcome;

        try
        {
            // When stop is set, the block callback throws ReadingStopped, which unwinds out of
            // LtcReading::read. The catch below turns that into an interrupted reading.
            outcome = LtcReading::read (*source, channel, [&] (const DecodedLtcFrame& frame) { analysis.add (frame); },
                                        [&stop] (const float* const*, int, juce::int64) { if (stop.load()) throw ReadingStopped(); });
        }
        catch (const ReadingStopped&)
        {
            reading.fault = "stopped before its LTC was read; nothing was written";
            reading.interrupted = true;
            return reading;
        }

        const auto summary = analysis.finish();
        // The channel is taken from the outcome, so it is reported even when the reader chose it.
        reading.channel = outcome.channel;

        // Checks run in order, and the first one that applies gives the fault: read error, no
        // frames, reversed play, an early break, then an unusable sample rate.
        if (outcome.readError.isNotEmpty())
            reading.fault = outcome.readError;
        else if (summary.frames == 0)
            reading.fault = "no LTC found";
        else if (summary.reversed)
            reading.fault = "its LTC plays backwards, so it gives no start";
        // A break within the first second leaves the count back to sample 0 without ground.
        else if (! summary.discontinuities.empty()
                 && summary.discontinuities.front().sample - summary.first.start < (juce::int64) sampleRate)
            reading.fault = "its LTC starts with a discontinuity (" + LtcDiscontinuity::nameOf (summary.discontinuities.front().kind)
                          + " at sample " + juce::String (summary.discontinuities.front().sample) + "), so the timecode at its first sample is unsure";
        else if (sampleRate != std::floor (sampleRate) || sampleRate > INT_MAX)
            reading.fault = "its sample rate " + juce::String (sampleRate) + " is not a whole number of samples a second";
        else
            reading.stamp = StampTimecode::fromFirstFrame (summary.first.label, summary.first.start, *summary.rate, (int) sampleRate);

        return reading;
    }

    //==============================================================================
    struct Result
    {
        // skipped and failed are the fault statuses (see isFault), and either one makes the exit
        // status a fault.
        enum class Status { stamped, alreadyStamped, wouldStamp, skipped, failed };

        std::string path;
        Status status = Status::failed;
        juce::String reason;
        juce::String kindName;
        juce::String oldTimecode, newTimecode, rateName;
        // Set only for WAV files, whose stamp is the bext TimeReference.
        std::optional<juce::uint64> oldReference, newReference;
        juce::String note;
        std::string writtenTo;
        int channel = 0;
        bool interrupted = false;   // a signal stopped its copy

        bool isFault() const noexcept   { return status == Status::skipped || status == Status::failed; }
    };

    // The same words appear in the JSON status field and in the stderr messages.
    juce::String statusName (Result::Status status)
    {
        switch (status)
        {
            case Result::Status::stamped:         return "stamped";
            case Result::Status::alreadyStamped:  return "already stamped";
            case Result::Status::wouldStamp:      return "would stamp";
            case Result::Status::skipped:         return "skipped";
            case Result::Status::failed:          return "failed";
        }

        // Reached only for a value outside the enum.
        return {};
    }

    // Converts the offset to samples at the file's rate, rounding to the nearest sample. For
    // example, +40ms at 48000 Hz is 1920 samples, and -2 frames at 25 fps is -2 × 48000 / 25 =
    // -3840. Frame offsets use the rate's effective rate, not its nominal one.
    juce::int64 offsetInSamples (const Offset& offset, const FrameRate& rate, int sampleRate)
    {
        if (offset.milliseconds.has_value())
            return (juce::int64) std::llround (*offset.milliseconds * sampleRate / 1000.0);

        return (juce::int64) std::llround ((double) offset.frames * sampleRate / rate.getEffectiveRate());
    }

    std::string targetFor (const std::string& path, const Options& options)
    {
        if (options.inPlace)
        {
            // The file itself, not a link to it: the link stays and points at the stamped file.
            char* real = ::realpath (path.c_str(), nullptr);
            // If realpath fails, the path is used as given.
            std::string target = real != nullptr ? real : path;
            std::free (real);
            return target;
        }

        const auto slash = path.rfind ('/');
        const auto name = slash == std::string::npos ? path : path.substr (slash + 1);
        // outDir is never empty here. parse requires it when neither --in-place nor --dry-run is
        // given, and dry runs return before targetFor is called. The copy keeps only the file's
        // base name.
        return options.outDir + (options.outDir.back() == '/' ? "" : "/") + name;
    }

    /** Held while a temporary file is made, put in place or removed: the one name a second
        signal removes is kept by Interruption for a single file at a time.
    */
    std::mutex placing;

    /** Closes an output (removing a temporary file it still has) on every way out, under the lock. */
    struct ClosedUnderLock
    {
        // A reference to writeStamped's own pointer, so the destructor sees whatever the open
        // stored in it.
        std::unique_ptr<OutputFile>& output;

        // The reset runs under placing, like the open and the commit.
        ~ClosedUnderLock()
        {
            const std::lock_guard<std::mutex> guard (placing);
            output.reset();
        }
    };

    /** Writes the stamped copy where it goes, through the write mode's temporary file. */
    juce::String writeStamped (const Result& result, Kind kind, const juce::File& source, const MediaRemux::Facts& facts,
                               const StampTimecode& stamp, const std::string& target, bool force, bool inPlace,
                               const std::atomic<bool>& stop)
    {
        Interruption::holdIfAsked (Interruption::Phase::writing);
        std::unique_ptr<OutputFile> output;

        // Declared before the open, so every return below, including the error ones, resets the
        // output under the lock. An uncommitted temporary file is removed with it.
        const ClosedUnderLock closeOnReturn { output };

        try
        {
            const std::lock_guard<std::mutex> guard (placing);
            // The caller passes inPlace or force as the force flag, so replacing the original in
            // place is always allowed.
            output = OutputFile::open (target, force, OutputFile::Temporary::unnamedWherePossible);
        }
        catch (const OutputFile::OpenFailure& failure)
        {
            return failure.message;
        }

        // The copy takes the original's owner where this user may give it (root, or a group
        // of one's own); chown clears set-id bits, so the permission bits come after it.
        if (struct stat original {}; inPlace && ::stat (target.c_str(), &original) == 0)
        {
            // The fchown result is ignored: when this user may not give the original's owner, the
            // copy stays this user's.
            [[maybe_unused]] const auto owned = ::fchown (output->getDescriptor(), original.st_uid, original.st_gid);
            ::fchmod (output->getDescriptor(), original.st_mode & 07777);
        }

        juce::Result written = juce::Result::ok();

        // newReference is always set for WAV results before this call, since stampOne fills it
        // whenever the file is a WAV.
        if (kind == Kind::wav)
        {
            PosixOutputStream out (output->getDescriptor(), false);
            written = WavStamp::writeStamped (source, *result.newReference, out, stop);
        }
        else
        {
            written = MediaRemux::writeStamped (source, facts, stamp.label(), stamp.rate.isDropFrame(), output->getDescriptor(), stop);
        }

        // An in-place copy that failed names the original as untouched, since only the temporary
        // file was written.
        if (written.failed())
            return quoted (juce::String::fromUTF8 (target.c_str())) + " " + written.getErrorMessage()
                 + (inPlace ? "; the original is as it was" : "");

        // The finished copy is committed to its target under placing, as the open was.
        const std::lock_guard<std::mutex> guard (placing);

        if (const auto placed = output->commit(); placed.failed())
            return placed.getErrorMessage();

        // An empty string means success.
        return {};
    }

    // Takes one file from path to Result. Each problem found becomes a skipped or failed status
    // with its reason, and only a file that passes every check reaches writeStamped.
    Result stampOne (const std::string& path, const Options& options, const std::atomic<bool>& stop)
    {
        Result result;
        result.path = path;
        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (path.c_str()));

        // Returns a copy of result with the skip set, so `return skip (...)` ends the file in a
        // single step.
        auto skip = [&result] (const juce::String& reason)
        {
            result.status = Result::Status::skipped;
            result.reason = reason;
            return result;
        };

        // A file that is already stamped gets no copy in --out-dir, and the note says so.
        auto alreadyStamped = [&result, &options]
        {
            result.status = Result::Status::alreadyStamped;

            if (! options.outDir.empty())
                result.note = "not copied to --out-dir";

            return result;
        };

        if (path == "-")
            return skip ("standard input cannot be stamped: the timecode is written into a file");

        struct stat status {};

        // errno still holds stat's error when describeError reads it.
        if (::stat (path.c_str(), &status) != 0)
            return skip ("cannot be read: " + PosixOutputStream::describeError (errno));

        // Directories, FIFOs, devices and the like are refused here. Folders never get this far
        // from the command line, since filesToStamp expands them.
        if (! S_ISREG (status.st_mode))
            return skip ("is not a regular file");

        // Anything that does not look like a WAV goes to the media inspection, whose fault names
        // the reason when the file is neither MOV, MP4 nor MXF.
        const auto kind = WavStamp::looksLikeWav (file) ? Kind::wav : Kind::media;
        MediaRemux::Facts facts;
        WavStamp::Layout layout;

        if (kind == Kind::wav)
        {
            layout = WavStamp::inspect (file);
            // kindName is set before the fault is checked, so a skipped file still reports wav or
            // rf64 in its JSON.
            result.kindName = layout.rf64 ? "rf64" : "wav";

            if (layout.fault.isNotEmpty())
                return skip (layout.fault);
        }
        else
        {
            facts = MediaRemux::inspect (file);

            if (facts.fault.isNotEmpty())
                return skip (facts.fault);

            // Any container other than MXF or MP4 is named mov.
            result.kindName = facts.container == MediaRemux::Container::mxf ? "mxf"
                            : facts.container == MediaRemux::Container::mp4 ? "mp4" : "mov";
            result.oldTimecode = facts.timecode;
        }

        const auto reading = readLtc (file, options.channel, stop);
        result.channel = reading.channel;

        // An interrupted reading counts as failed rather than skipped, and stampAll counts it as
        // not done.
        if (reading.interrupted)
        {
            result.status = Result::Status::failed;
            result.interrupted = true;
            result.reason = reading.fault;
            return result;
        }

        if (! reading.stamp.has_value())
            return skip (reading.fault);

        auto stamp = *reading.stamp;
        // The offset is applied in samples at the file's rate, before any rate conversion.
        stamp = stamp.shiftedBy (offsetInSamples (options.offset, stamp.rate, stamp.sampleRate));

        // --rate recounts the same moment in another rate, and the note names both rates.
        if (options.rate.has_value() && *options.rate != stamp.rate)
        {
            result.note = "the LTC at " + stamp.rate.getShortName() + " fps counted at " + options.rate->getShortName();
            stamp = stamp.countedAt (*options.rate);
        }

        if (kind == Kind::media)
        {
            // A timecode track counts the picture's frames, whatever rate the LTC ran at.
            const auto& picture = *facts.pictureRate;

            // Without --rate, LTC at a rate other than the picture's is recounted into picture
            // frames, as 24 fps LTC on a 23.976 picture. With a differing --rate the file is
            // refused instead, since the track cannot count in that rate.
            if (picture.getEffectiveRate() != stamp.rate.getEffectiveRate())
            {
                if (options.rate.has_value())
                    return skip ("--rate " + options.rate->getShortName() + ": the picture runs at " + picture.getShortName()
                                 + " fps, and its timecode counts the picture's frames");

                result.note = "the LTC at " + stamp.rate.getShortName() + " fps counted in the picture's "
                            + picture.getShortName() + " frames";
                stamp = stamp.countedAt (picture);
            }
        }

        // These are the final rate and timecode, after the offset and any conversion.
        result.rateName = stamp.rate.getShortName();
        result.newTimecode = stamp.toString();

        if (kind == Kind::wav)
        {
            result.newReference = stamp.timeReference();
            result.oldReference = layout.timeReference;
        }

        // For a WAV that already has a TimeReference, the old timecode is that reference taken
        // modulo a day of samples at the stamp's rate.
        if (layout.timeReference.has_value())
        {
            auto old = stamp;
            old.samplesSinceMidnight = (juce::int64) (*layout.timeReference % (juce::uint64) stamp.samplesPerDay());
            result.oldTimecode = old.toString();
        }

        // The media timecode is compared with each '.' turned into ';', so the two spellings of
        // the same label match.
        if (kind == Kind::media && facts.timecode.replaceCharacters (".", ";") == result.newTimecode)
            return alreadyStamped();

        // Within a millisecond, as check judges a match: recorders round it their own way.
        const auto tolerance = (juce::uint64) std::ceil (stamp.sampleRate / 1000.0);

        // The difference is taken as max minus min because both values are unsigned, so either
        // order gives a non-negative gap.
        if (kind == Kind::wav && layout.timeReference.has_value()
            && std::max (*layout.timeReference, *result.newReference) - std::min (*layout.timeReference, *result.newReference) <= tolerance)
            return alreadyStamped();

        // A dry run comes after the already-stamped checks, so it reports those files as already
        // stamped rather than as would stamp.
        if (options.dryRun)
        {
            result.status = Result::Status::wouldStamp;
            return result;
        }

        const auto target = targetFor (path, options);
        // The force flag is inPlace or force, and inPlace also picks the permission copying and
        // the error wording.
        const auto failure = writeStamped (result, kind, file, facts, stamp, target, options.inPlace || options.force,
                                           options.inPlace, stop);

        // When stop is set, the writer's message gives way to an interruption reason, worded
        // according to whether the copy was in place.
        if (failure.isNotEmpty())
        {
            result.status = Result::Status::failed;
            result.interrupted = stop.load();
            result.reason = result.interrupted ? juce::String (options.inPlace ? "stopped before the copy was complete; the original is as it was"
                                                                              : "stopped before the copy was complete; nothing was written")
                                               : failure;
            return result;
        }

        result.status = Result::Status::stamped;
        // An in-place stamp reports the path as given, not the resolved path the copy was renamed
        // to.
        result.writtenTo = options.inPlace ? path : target;
        return result;
    }

    //==============================================================================
    juce::String shown (const std::string& path)     { return MessageText::displayed (path); }

    juce::String humanLine (const Result& r)
    {
        juce::String line (shown (r.path) + ": ");
        // A file with no earlier timecode shows "none".
        const auto old = r.oldTimecode.isNotEmpty() ? r.oldTimecode : juce::String ("none");

        switch (r.status)
        {
            case Result::Status::stamped:
                line << old << " -> " << r.newTimecode << " (" << r.rateName << " fps), written to " << shown (r.writtenTo);
                break;
            case Result::Status::wouldStamp:
                line << old << " -> " << r.newTimecode << " (" << r.rateName << " fps), not written (--dry-run)";
                break;
            case Result::Status::alreadyStamped:
                line << "already stamped " << old << " (" << r.rateName << " fps), left alone";
                break;
            case Result::Status::skipped:
            case Result::Status::failed:
                line << statusName (r.status) << ": " << r.reason;
                break;
        }

        const auto reference = [] (const std::optional<juce::uint64>& value)
        {
            return value.has_value() ? juce::String ((juce::int64) *value) : juce::String ("none");
        };

        // For an already stamped file only its existing TimeReference is shown. Otherwise the old
        // and new values are shown, for WAV results that are not faults.
        if (r.status == Result::Status::alreadyStamped && r.oldReference.has_value())
            line << "; bext TimeReference " << reference (r.oldReference) << " samples";
        else if (r.newReference.has_value() && ! r.isFault())
            line << "; bext TimeReference " << reference (r.oldReference) << " -> " << reference (r.newReference) << " samples";

        if (r.note.isNotEmpty())
            line << "; " << r.note;

        return line;
    }

    // Every key is always present, and a value that is empty or unknown becomes null. A channel of
    // 0 becomes null as well.
    juce::String jsonLine (const Result& r)
    {
        auto* object = new juce::DynamicObject();
        juce::var result (object);
        auto set = [object] (const char* key, const juce::var& value) { object->setProperty (key, value); };
        auto textOrNull = [] (const juce::String& text) { return text.isNotEmpty() ? juce::var (text) : juce::var(); };
        auto number = [] (const std::optional<juce::uint64>& value) { return value.has_value() ? juce::var ((juce::int64) *value) : juce::var(); };

        set ("file", shown (r.path));
        set ("status", statusName (r.status));
        set ("kind", textOrNull (r.kindName));
        set ("channel", r.channel > 0 ? juce::var (r.channel) : juce::var());
        set ("old_timecode", textOrNull (r.oldTimecode));
        set ("new_timecode", textOrNull (r.newTimecode));
        set ("rate", textOrNull (r.rateName));
        set ("old_time_reference", number (r.oldReference));
        set ("new_time_reference", number (r.newReference));
        set ("written_to", r.writtenTo.empty() ? juce::var() : juce::var (shown (r.writtenTo)));
        set ("reason", textOrNull (r.reason));
        set ("note", textOrNull (r.note));
        return juce::JSON::toString (result, true);
    }

    // Faults always go to stderr as messages. With --json, every result also gets a JSON line on
    // stdout; without it, only results that are not faults get a human line.
    void report (const Result& result, const Options& options)
    {
        if (result.isFault())
            Console::printMessage ("lintoro-cli: stamp: " + quotedArgument (result.path) + ": " + statusName (result.status)
                                   + ": " + result.reason);

        if (options.json)
            Console::printText (jsonLine (result) + "\n");
        else if (! result.isFault())
            Console::printText (humanLine (result) + "\n");
    }

    //==============================================================================
    /** Stamps the files on every core; results are reported in the order of the files. */
    int stampAll (const std::vector<std::string>& files, const Options& options)
    {
        // Each file has its own result slot, filled by whichever worker stamped it. next hands out
        // indices, and lock with done guards the slots and the worker count.
        std::vector<std::optional<Result>> results (files.size());
        std::atomic<size_t> next { 0 };
        std::atomic<bool> stop { false };
        std::mutex lock;
        std::condition_variable done;

        size_t finishedWorkers = 0;

        auto work = [&]
        {
            // Each worker claims the next unclaimed index until none is left or stop is set. stop
            // is checked before an index is taken, so a stopped worker claims nothing more.
            for (size_t i; ! stop.load() && (i = next++) < files.size();)
            {
                auto result = stampOne (files[i], options, stop);
                // Each result is stored under the lock, and the reporting loop is woken.
                const std::lock_guard<std::mutex> guard (lock);
                results[i] = std::move (result);
                done.notify_all();
            }

            // A worker that ran out of files or was stopped is counted, so the reporting loop can
            // tell that nothing more will come.
            const std::lock_guard<std::mutex> guard (lock);
            ++finishedWorkers;
            done.notify_all();
        };

        // hardware_concurrency may return 0, so at least one worker is used.
        const auto cores = (size_t) juce::jmax (1u, std::thread::hardware_concurrency());
        std::vector<std::thread> workers;

        // There is never more than one worker per file: 3 files on 8 cores start 3 threads.
        for (size_t i = 0; i < std::min (cores, files.size()); ++i)
            workers.emplace_back (work);

        int status = ExitStatus::done;
        size_t reported = 0, finished = 0;
        bool interrupted = false;

        // The reporting loop holds the lock except while printing, and prints results strictly in
        // file order. A finished later file waits for the earlier ones.
        for (std::unique_lock<std::mutex> guard (lock); reported < files.size();)
        {
            // Only this loop turns a signal into stop, which readings and copies in progress then
            // see.
            if (Interruption::requestedSignal() != 0)
                stop = true;

            if (! results[reported].has_value())
            {
                // After a signal the workers take no new file: what never started is not reported.
                if (finishedWorkers == workers.size())
                    break;

                // Short waits: the signal flag is read here, and a copy should stop soon after it.
                done.wait_for (guard, std::chrono::milliseconds (5));
                continue;
            }

            // The result is copied and the lock released while printing, so workers can store
            // results meanwhile.
            const auto result = *results[reported++];
            guard.unlock();
            report (result, options);

            if (result.isFault())
                status = ExitStatus::fault;

            interrupted = interrupted || result.interrupted;
            // Only results not stopped by a signal count as finished in the stop message.
            finished += result.interrupted ? 0 : 1;
            guard.lock();
        }

        // Every worker has ended before the exit status is chosen.
        for (auto& worker : workers)
            worker.join();

        // A signal that came after the last file was done stopped nothing.
        if (const auto signal = Interruption::requestedSignal(); signal != 0 && (interrupted || reported < files.size()))
        {
            Console::printMessage ("lintoro-cli: stamp: stopped by " + Interruption::nameOf (signal) + ": "
                                   + juce::String ((int) finished) + " of " + juce::String ((int) files.size())
                                   + " files done; the others are as they were");
            // The exit status is the signal base plus the signal number.
            return ExitStatus::signalBase + signal;
        }

        return status;
    }
}

//==============================================================================
namespace StampCommand
{
    int run (const std::vector<std::string>& arguments)
    {
        // Usage errors throw from parse before any file is looked at.
        const auto options = parse (arguments);

        if (options.help)
        {
            Console::printText (helpText());
            return ExitStatus::done;
        }

        std::vector<std::string> emptyFolders;
        const auto files = filesToStamp (options, emptyFolders);
        int status = ExitStatus::done;

        // An empty folder is reported on stderr and makes the status a fault, but the other files
        // are still stamped.
        for (const auto& folder : emptyFolders)
        {
            Console::printMessage ("lintoro-cli: stamp: " + quotedArgument (folder) + ": a folder with no file to stamp");
            status = ExitStatus::fault;
        }

        // The larger status wins, so a signal's status outranks an empty folder's fault.
        return std::max (status, stampAll (files, options));
    }
}

juce::String StampCommand::helpText()
{
    juce::String options;

    // The options are printed in table order, --help included.
    for (auto* option : StampOptions::table().options)
        options << option->helpLine();

    return "Usage: lintoro-cli stamp [OPTIONS] FILE|DIR...\n\n"
           "Reads the LTC (SMPTE 12M linear timecode) a recording carries on one of its\n"
           "channels and writes the timecode of its first sample into the file itself,\n"
           "without touching a sample:\n"
           "  WAV, RF64, BW64  the bext TimeReference, in samples since midnight (a\n"
           "                   bext chunk is added where there is none; every other\n"
           "                   chunk is kept, in its order)\n"
           "  MOV, MP4         the start timecode, as a tmcd track, by a remux that\n"
           "                   copies every stream as it is\n"
           "  MXF              the start timecode, by the same kind of remux\n"
           "Anything else is refused with the reason. The LTC is read as check reads it:\n"
           "every channel of every audio stream is searched, or the one --channel names.\n\n"
           "The first sample's timecode is counted back from the first whole frame: a\n"
           "frame that starts 1000 samples in gives sample 0 the label before it. The\n"
           "rate is the LTC's, or --rate's; a MOV's or MXF's timecode counts its picture's\n"
           "frames, so LTC at another rate (24 fps LTC on a 23.976 camera) is converted to\n"
           "picture frames at the same moment, and the line says so. A folder stands for\n"
           "the files in it (not hidden ones), in order of their names.\n\n"
           "Options (default in brackets):\n"
         + options
         + "\n"
           "Where it writes: into --out-dir, or with --in-place into a temporary file in\n"
           "the file's own folder that is renamed over the original only once complete: the\n"
           "original keeps its permission bits, and a full disk, an error or a signal\n"
           "leaves it exactly as it was. Nothing is ever written into the original itself.\n\n"
           "Which files: a file without LTC, with LTC that starts with a discontinuity (a\n"
           "jump, repeat, gap or reversal in its first second) or that plays backwards is\n"
           "skipped with the reason; the others are still stamped. A file whose bext\n"
           "already says the LTC's time, within a millisecond, or whose start timecode\n"
           "already is the LTC's label, is left alone (already stamped). Files are\n"
           "stamped in parallel on all cores; the lines come in the order of the files.\n\n"
           "Output: a line per file on stdout: the old and new timecode, the rate, where\n"
           "the file went, and for WAV the TimeReference in samples. Skipped and failed\n"
           "files are named on stderr with the reason. --json gives one object a line\n"
           "for every file: file, status (stamped, already stamped, would stamp, skipped,\n"
           "failed), kind, channel, old_timecode, new_timecode, rate, old_time_reference,\n"
           "new_time_reference, written_to, reason, note.\n\n"
           "Exit status: 0 when every file was stamped or already was; 1 when a file was\n"
           "skipped or could not be written; 2 for a usage error; 128+N after signal N.\n\n"
           "Examples:\n"
           "  lintoro-cli stamp --out-dir stamped/ day1/\n"
           "  lintoro-cli stamp --in-place --offset +2 A001C003.mov A001C004.mov\n"
           "  lintoro-cli stamp --dry-run --json recorder/ > plan.jsonl\n";
}
