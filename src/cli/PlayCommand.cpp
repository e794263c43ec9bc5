#include "PlayCommand.h"

#include "CliFailure.h"
#include "MessageText.h"
#include "CliSettings.h"
#include "Interruption.h"
#include "live/LiveClock.h"
#include "timecode/SignalLevel.h"

#include <thread>
#include <unistd.h>

namespace
{
    [[noreturn]] void usageError (const juce::String& option, const juce::String& problem)
    {
        failWithUsageError (option, problem);
    }

    juce::String quoted (const juce::String& text)     { return "\"" + text + "\""; }

    /** Flags and options with a value, word by word; a repeated option takes its last value. */
    const juce::StringArray flags { "--list-devices", "--no-connect", "--utc", "--quiet", "--help", "-h" };
    const juce::StringArray valued { "--device", "--buffer", "--sample-rate", "--fps", "--start", "--duration", "--end",
                                     "--offset", "--level", "--user-bits", "--date", "--channels", "--ltc-channel" };

    std::map<juce::String, juce::String> readWords (const std::vector<std::string>& arguments)
    {
        std::map<juce::String, juce::String> values;

        for (size_t i = 0; i < arguments.size(); ++i)
        {
            auto word = MessageText::displayed (arguments[i]);
            juce::String value;
            const bool hasEquals = word.startsWith ("--") && word.containsChar ('=');

            if (hasEquals)
            {
                value = word.fromFirstOccurrenceOf ("=", false, false);
                word = word.upToFirstOccurrenceOf ("=", false, false);
            }

            if (flags.contains (word))
            {
                if (hasEquals)
                    usageError (word, "takes no value");

                values[word] = {};
                continue;
            }

            if (! valued.contains (word))
                usageError (quoted (word), "unknown option for play; allowed: " + valued.joinIntoString (", ") + ", "
                                               + flags.joinIntoString (", "));

            if (! hasEquals)
            {
                // "--offset -2" takes a negative number, so only an option word is refused here.
                if (i + 1 >= arguments.size() || valued.contains (MessageText::displayed (arguments[i + 1]))
                    || flags.contains (MessageText::displayed (arguments[i + 1])))
                    usageError (word, "no value given");

                value = MessageText::displayed (arguments[++i]);
            }

            values[word] = value;
        }

        return values;
    }

    int parseWhole (const juce::String& option, const juce::String& text, int lowest, int highest)
    {
        if (text.isEmpty() || text.length() > 9 || ! text.containsOnly ("0123456789"))
            usageError (option, quoted (text) + " is not a whole number; allowed: " + juce::String (lowest) + " to "
                                    + juce::String (highest));

        const int value = text.getIntValue();

        if (value < lowest || value > highest)
            usageError (option, quoted (text) + " is out of range; allowed: " + juce::String (lowest) + " to "
                                    + juce::String (highest));
        return value;
    }

    double parseDecimal (const juce::String& option, const juce::String& text, const juce::String& allowed)
    {
        const auto digits = text.trimCharactersAtStart ("+-");
        const bool isNumber = text.length() - digits.length() <= 1 && digits.containsAnyOf ("0123456789")
                           && digits.containsOnly ("0123456789.") && digits.indexOfChar ('.') == digits.lastIndexOfChar ('.');

        if (! isNumber)
            usageError (option, quoted (text) + " is not a number; allowed: " + allowed);

        return text.getDoubleValue();
    }

    /** HH:MM:SS:FF, ';' before the frames at drop-frame; a skipped drop-frame label is refused. */
    int parseLabel (const juce::String& option, const juce::String& text, const FrameRate& rate)
    {
        const auto allowed = "; allowed: HH:MM:SS:FF, frames 00-" + juce::String (rate.largestFrameNumber())
                             + " at --fps " + rate.getShortName();
        const auto fields = juce::StringArray::fromTokens (text, ":;", {});
        bool wellFormed = fields.size() == 4;

        for (const auto& field : fields)
            wellFormed = wellFormed && field.isNotEmpty() && field.length() <= 2 && field.containsOnly ("0123456789");

        if (! wellFormed)
            usageError (option, quoted (text) + " is not a label" + allowed);

        if (text.containsChar (';') && ! rate.isDropFrame())
            usageError (option, quoted (text) + " has ';', which marks drop-frame" + allowed);

        const Timecode label { fields[0].getIntValue(), fields[1].getIntValue(), fields[2].getIntValue(), fields[3].getIntValue() };

        if (label.hours > 23 || label.minutes > 59 || label.seconds > 59 || label.frames > rate.largestFrameNumber())
            usageError (option, quoted (text) + " has a field out of range" + allowed);

        return TimecodeMath::labelToFrameIndex (label, rate.baseRate);
    }

    void readWhatPlays (const std::map<juce::String, juce::String>& values, PlayCommand::Options& options)
    {
        auto value = [&values] (const char* name) -> std::optional<juce::String>
        {
            const auto found = values.find (name);
            return found != values.end() ? std::optional<juce::String> (found->second) : std::nullopt;
        };

        auto& live = options.live;
        auto& job = live.job;
        job.timing = JobSettings::Timing::exact;
        job.frameRate = FrameRate::fps25();

        if (const auto fps = value ("--fps"))
        {
            const auto rate = FrameRate::fromShortName (*fps);

            if (! rate.has_value())
                usageError ("--fps", quoted (*fps) + " is not a frame rate; allowed: 23.976, 24, 25, 30, 29.97df, 29.97nd");

            job.frameRate = *rate;
        }

        const auto start = value ("--start").value_or ("00:00:00:00");
        live.timeOfDay = start == "now";

        if (live.timeOfDay)
        {
            if (const auto why = LiveClock::whyNotTimeOfDay (job.frameRate); why.isNotEmpty())
                usageError ("--start now", "cannot play time of day at --fps " + job.frameRate.getShortName() + ": " + why);

            if (value ("--end").has_value())
                usageError ("--end", "cannot go with --start now; allowed: --duration, or neither to play until stopped");
        }
        else
        {
            job.startFrame = parseLabel ("--start", start, job.frameRate);
        }

        live.utc = values.count ("--utc") > 0;

        if (live.utc && ! live.timeOfDay)
            usageError ("--utc", "only goes with --start now");

        if (value ("--duration").has_value() && value ("--end").has_value())
            usageError ("--end", "cannot go with --duration; allowed: one of them");

        if (const auto duration = value ("--duration"))
        {
            job.durationFrames = parseLabel ("--duration", *duration, job.frameRate);
            live.untilStopped = false;
        }
        else if (const auto end = value ("--end"))
        {
            const int labelsPerDay = 24 * 3600 * job.frameRate.baseRate;
            job.durationFrames = (parseLabel ("--end", *end, job.frameRate) - job.startFrame + labelsPerDay) % labelsPerDay;
            live.untilStopped = false;
        }

        if (! live.untilStopped && job.countFramesWritten() == 0)
            usageError (value ("--duration").has_value() ? "--duration" : "--end", "nothing to play; allowed: at least one frame");

        if (const auto offset = value ("--offset"))
        {
            live.offsetMs = parseDecimal ("--offset", *offset, "milliseconds from -1000 to 1000, as -2.5");

            if (std::abs (live.offsetMs) > 1000.0)
                usageError ("--offset", quoted (*offset) + " is out of range; allowed: -1000 to 1000 ms");
        }

        if (const auto level = value ("--level"))
        {
            job.levelDbfs = parseDecimal ("--level", *level, "a level in dBFS from -60 to 0");

            if (*job.levelDbfs > 0.0 || *job.levelDbfs < -60.0)
                usageError ("--level", quoted (*level) + " is out of range; allowed: -60 to 0 dBFS");
        }

        if (const auto bits = value ("--user-bits"))
        {
            job.userBits = UserBits::fromHex (*bits);

            if (! job.userBits.has_value())
                usageError ("--user-bits", quoted (*bits) + " is not eight hexadecimal digits");
        }

        if (const auto date = value ("--date"))
        {
            if (job.userBits.has_value())
                usageError ("--date", "cannot go with --user-bits; allowed: one of them");

            if (*date == "today")
            {
                if (! live.timeOfDay)
                    usageError ("--date", "today only goes with --start now; allowed: YYYY-MM-DD[+-HHMM]");

                live.dateToday = true;
                const int zone = live.utc ? 0 : juce::Time::getCurrentTime().getUTCOffsetSeconds() / 60;

                if (! LtcDate::zoneCode (zone).has_value())
                    usageError ("--date", "the local time zone " + LtcDate::zoneText (zone) + " has no code; allowed: --utc, or "
                                              + LtcDate::describeCodedZones());
            }
            else
            {
                job.date = LtcDate::parse (*date);

                if (! job.date.has_value() || ! LtcDate::zoneCode (job.date->zoneMinutes).has_value())
                    usageError ("--date", quoted (*date) + " is not a date with a coded zone; allowed: today, or YYYY-MM-DD[+-HHMM]");
            }
        }

        if (const auto channels = value ("--channels"))
            job.numChannels = parseWhole ("--channels", *channels, 1, JobSettings::maxChannels);

        if (const auto channel = value ("--ltc-channel"))
            job.ltcChannel = parseWhole ("--ltc-channel", *channel, 1, job.numChannels);

        // The rate is the device's; any valid one will do for checking the rest.
        job.sampleRate = 48000;

        if (const auto problem = live.findProblem(); problem.isNotEmpty())
            usageError ("the options", problem);
    }

    //==============================================================================
    void printLine (const juce::String& text)
    {
        const auto bytes = text + "\n";
        [[maybe_unused]] const auto written = ::write (STDERR_FILENO, bytes.toRawUTF8(), bytes.getNumBytesAsUTF8());
    }

    juce::String describeLabel (int labelIndex, const FrameRate& rate)
    {
        return TimecodeMath::frameIndexToLabel (labelIndex, rate.baseRate).toString (rate.isDropFrame());
    }

    juce::String describeStatus (const LivePlayer::Status& status, const LiveSettings& live)
    {
        auto text = describeLabel (status.labelIndex, live.job.frameRate);

        if (live.timeOfDay)
            text << "  offset " << (status.offsetMs >= 0 ? "+" : "") << juce::String (status.offsetMs, 3) << " ms"
                 << "  corrections +" << status.samplesAdded << "/-" << status.samplesDropped;

        return text + "  underruns " + juce::String (status.underruns);
    }

    /** The status line on a terminal, redrawn in place a few times a second. */
    class StatusLine
    {
    public:
        explicit StatusLine (bool quiet) : enabled (! quiet && ::isatty (STDERR_FILENO) != 0) {}

        void draw (const juce::String& text)
        {
            if (! enabled)
                return;

            const auto line = "\r" + text + "\033[K";
            [[maybe_unused]] const auto written = ::write (STDERR_FILENO, line.toRawUTF8(), line.getNumBytesAsUTF8());
            drawn = true;
        }

        /** Makes room for a message line. */
        void clear()
        {
            if (drawn)
                draw ({});
        }

    private:
        const bool enabled;
        bool drawn = false;
    };

    int play (const PlayCommand::Options& options)
    {
        LiveSession session;
        auto device = options.device;
        device.jackClientName = "lintoro-cli";

        if (const auto started = session.start (options.live, device); started.failed())
            throw CliFailure { started.getErrorMessage(), ExitStatus::fault };

        const auto& live = options.live;

        if (! options.quiet)
            printLine ("lintoro-cli: playing " + juce::String (live.timeOfDay ? "time of day" : "from " + describeLabel (live.job.startFrame, live.job.frameRate))
                       + " at " + live.job.frameRate.getShortName() + " fps on " + session.describeDevice()
                       + (live.untilStopped ? "; Ctrl-C stops" : ""));

        if (session.isWaitingForConnection() && ! options.quiet)
            printLine ("lintoro-cli: waiting for a connection to lintoro-cli's output (--no-connect)");

        StatusLine statusLine (options.quiet);
        LivePlayer::Status status;
        int realignsSeen = 0, underrunsSeen = 0;
        bool stopAsked = false;

        for (;;)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (50));
            status = session.poll();

            if (const auto failure = session.getFailure(); failure.isNotEmpty())
            {
                statusLine.clear();
                session.close();
                throw CliFailure { "playing stopped after " + juce::String (status.framesPlayed) + " frames: " + failure,
                                   ExitStatus::fault };
            }

            if (status.underruns != underrunsSeen)
            {
                statusLine.clear();
                printLine ("lintoro-cli: underrun (" + juce::String (status.underruns) + " so far)"
                           + (live.timeOfDay ? ": re-aligning to the clock at the next frame" : ""));
                underrunsSeen = status.underruns;
            }

            if (status.realigns != realignsSeen)
            {
                statusLine.clear();
                printLine ("lintoro-cli: re-aligned to the clock at " + describeLabel (status.labelIndex, live.job.frameRate)
                           + ", a jump of " + juce::String (status.lastJumpMs, 3) + " ms");
                realignsSeen = status.realigns;
            }

            if (status.finished)
                break;

            if (! stopAsked && Interruption::requestedSignal() != 0)
            {
                session.requestStop();
                stopAsked = true;
            }

            statusLine.draw (describeStatus (status, live));
        }

        // The last frame is in the device's buffers: let it leave before closing.
        const auto tailMs = 1000.0 * (2 * session.getBufferSize()) / juce::jmax (1, session.getSampleRate()) + 20.0;
        std::this_thread::sleep_for (std::chrono::milliseconds ((int) tailMs));
        session.close();
        statusLine.clear();

        const int signalNumber = Interruption::requestedSignal();
        printLine ("lintoro-cli: " + juce::String (signalNumber != 0 ? "stopped by " + Interruption::nameOf (signalNumber) + " after"
                                                                      : juce::String ("played"))
                   + " " + juce::String (status.framesPlayed) + " frames, last " + describeLabel (status.labelIndex, live.job.frameRate)
                   + (live.timeOfDay ? ", corrections +" + juce::String (status.samplesAdded) + "/-" + juce::String (status.samplesDropped)
                                       + ", re-alignments " + juce::String (status.realigns)
                                     : juce::String())
                   + ", underruns " + juce::String (status.underruns));

        return signalNumber != 0 ? ExitStatus::signalBase + signalNumber : ExitStatus::done;
    }
}

//==============================================================================
namespace PlayCommand
{
    Options parse (const std::vector<std::string>& arguments)
    {
        const auto values = readWords (arguments);
        Options options;

        options.help = values.count ("--help") > 0 || values.count ("-h") > 0;
        options.listDevices = values.count ("--list-devices") > 0;
        options.quiet = values.count ("--quiet") > 0;

        if (options.help || options.listDevices)
            return options;

        if (const auto found = values.find ("--device"); found != values.end())
        {
            const auto choice = OutputChoice::parse (found->second);

            if (! choice.has_value())
                usageError ("--device", quoted (found->second) + " is not a device; allowed: jack, jack:SERVER, alsa, alsa:NAME");

            options.device.output = *choice;
        }
        else
        {
            options.device.output = OutputChoice::systemDefault();
        }

        if (const auto found = values.find ("--buffer"); found != values.end())
            options.device.bufferSize = parseWhole ("--buffer", found->second, 16, 16384);

        if (const auto found = values.find ("--sample-rate"); found != values.end())
            options.device.sampleRate = parseWhole ("--sample-rate", found->second, 8000, 768000);

        options.device.connect = values.count ("--no-connect") == 0;
        readWhatPlays (values, options);
        return options;
    }

    juce::String helpText()
    {
        return "lintoro-cli play: Linear Timecode on an audio output, live.\n\n"
               "Usage: lintoro-cli play [options]\n"
               "  or:  lintoro-cli play --list-devices\n\n"
               "Output:\n"
               "  --list-devices                 each device: type, name, output channels, sample rates, buffer sizes\n"
               "  --device jack[:SERVER]|alsa[:NAME]   [JACK when its server runs, else ALSA's default]\n"
               "  --buffer N                     frames per buffer [the device's]\n"
               "  --sample-rate HZ               [JACK: the server's; ALSA: 48000]\n"
               "  --no-connect                   JACK: leave the ports unconnected [first physical playback ports]\n"
               "  --channels N, --ltc-channel K  output channels used, and the one with the timecode [1, 1]\n\n"
               "What plays:\n"
               "  --fps RATE                     23.976|24|25|30|29.97df|29.97nd [25]\n"
               "  --start HH:MM:SS:FF|now        first label, or now: time of day locked to the clock [00:00:00:00]\n"
               "  --duration HH:MM:SS:FF, --end HH:MM:SS:FF   how long; without either, until stopped\n"
               "  --utc                          time of day in UTC [local time]\n"
               "  --offset MS                    added to the output latency the device reports, as -2.5 [0]\n"
               "  --level DBFS                   peak level [the app's -1.94]\n"
               "  --user-bits HEX8               the 32 user bits, binary group 1 first [00000000]\n"
               "  --date today|YYYY-MM-DD[+-HHMM]   date and zone in the user bits, moving on at midnight\n"
               "  --quiet                        no status line\n\n"
               "Time of day: frame n since midnight starts leaving the output at n / frame rate, with\n"
               "the device's output latency counted. The output is measured against the system clock\n"
               "and kept on it by adding or removing one sample between two frames; after an underrun,\n"
               "or a jump of more than 1 ms, it re-aligns at the next frame and says so. 23.976 and\n"
               "29.97nd cannot follow a clock and are refused.\n\n"
               "Examples:\n"
               "  lintoro-cli play --fps 25 --start now\n"
               "      time of day at 25 fps on JACK (or ALSA's default device) until Ctrl-C\n"
               "  lintoro-cli play --fps 29.97df --start now --utc --date today --device alsa:hw:1\n"
               "      UTC time of day with the date in the user bits on an ALSA card\n"
               "  lintoro-cli play --fps 24 --start 10:00:00:00 --duration 00:01:00:00 --level -18\n"
               "      one minute from 10:00:00:00 at -18 dBFS\n\n"
               "Ctrl-C, SIGTERM and SIGHUP end the frame playing, then stop (exit 128+N). A device\n"
               "that fails or goes away is reported with its reason (exit 1); bad options exit 2.\n";
    }

    int run (const std::vector<std::string>& arguments)
    {
        const auto options = parse (arguments);

        if (options.help)
        {
            const auto text = helpText();
            [[maybe_unused]] const auto written = ::write (STDOUT_FILENO, text.toRawUTF8(), text.getNumBytesAsUTF8());
            return ExitStatus::done;
        }

        if (options.listDevices)
        {
            const auto lines = LiveSession::listDevices();
            const auto text = lines.joinIntoString ("\n") + (lines.isEmpty() ? "" : "\n");
            [[maybe_unused]] const auto written = ::write (STDOUT_FILENO, text.toRawUTF8(), text.getNumBytesAsUTF8());
            return ExitStatus::done;
        }

        return play (options);
    }
}
