/*
 * Implements the read subcommand. parse turns the words after read into Options through an
 * ArgumentReader over the read option table. read opens a LiveReadSession on the chosen input and
 * polls it every 20 ms until a stop signal or a reported failure. Each frame's events gather in
 * pending until a JSON line carries them to stdout, the log or both. Meanwhile a status line shows
 * the latest frame with the session's running summary. Opening and closing run through endsInTime
 * with limits, so a signal still ends the process while the device does not answer.
 */
#include "ReadCommand.h"

#include "ArgumentReader.h"
#include "CliFailure.h"
#include "Console.h"
#include "Interruption.h"
#include "LiveRunning.h"
#include "MessageText.h"
#include "OptionValues.h"

#include <cmath>
#include <limits>
#include <thread>

using MessageText::quoted;
using namespace LiveRunning;

//==============================================================================
namespace ReadOptions
{
    const OptionInfo device       { "--device", "", "jack[:SERVER]|alsa[:NAME]", "JACK when its server runs, else ALSA's default",
                                    "the input" };
    const OptionInfo connect      { "--connect", "", "PORT", "the first physical capture port", "JACK: the source port to read" };
    const OptionInfo noConnect    { "--no-connect", "", "", "", "JACK: wait to be connected" };
    const OptionInfo sampleRate   { "--sample-rate", "", "HZ", "JACK: the server's; ALSA: 48000", "ALSA: 8000 to 768000, as the device allows" };
    const OptionInfo buffer       { "--buffer", "", "N", "the device's", "ALSA: frames per period, 16 to 16384 (JACK: the server's only)" };
    const OptionInfo channel      { "--channel", "", "K", "1", "ALSA: the input channel read, 1 to 64" };
    const OptionInfo stallTimeout { "--stall-timeout", "", "SECONDS", "2", "an input silent this long has failed (exit 1), 0.1 to 60" };
    const OptionInfo unpaced      { "--unpaced", "", "", "refused", "ALSA: read an input no clock paces (a file) at its own speed" };
    const OptionInfo utc          { "--utc", "", "", "local time", "offsets against the time of day in UTC" };
    const OptionInfo json         { "--json", "", "", "off", "one JSON object a line on stdout" };
    const OptionInfo every        { "--every", "", "frame|second", "second", "with --json (and --log): how often" };
    const OptionInfo log          { "--log", "", "FILE", "none", "appends the JSON lines to FILE" };
    const OptionInfo quiet        { "--quiet", "", "", "off", "no status line" };

    // These are the read options in the order helpText prints them. --help is not among them:
    // table() appends it, and helpText prints its line after the rest.
    const std::vector<const OptionInfo*> all { &device, &connect, &noConnect, &sampleRate, &buffer, &channel, &stallTimeout,
                                               &unpaced, &utc, &json, &every, &log, &quiet };

    const OptionTable& table()
    {
        // The table is built once, on first use, by an immediately invoked lambda that copies all
        // and adds --help.
        static const OptionTable options { [] {
                                               auto list = all;
                                               list.push_back (&CliOptions::help);
                                               return list;
                                           }(),
                                           "options only" };
        return options;
    }
}

namespace
{
    // Rounds to a given number of decimal places for the JSON. For example, rounded (12.3456, 1)
    // scales to 123.456, rounds to 123 and gives 12.3.
    juce::var rounded (double value, int decimals)
    {
        const double scale = std::pow (10.0, decimals);
        return std::round (value * scale) / scale;
    }

    juce::String labelOf (const ReadFrame& frame)
    {
        // The label is formatted with the drop-frame flag of the frame's own rate.
        return frame.label.toString (frame.rate.isDropFrame());
    }

    juce::String rateOf (const ReadFrame& frame)
    {
        // A rate not yet known for sure gets a question mark, as 25? on the status line.
        return frame.rateKnown ? frame.rate.getShortName() : frame.rate.getShortName() + "?";
    }

    // Builds one event as a JSON object: its kind's name, from and to. length_ms is added only for
    // a dropout, rounded to 0.1 ms.
    juce::var eventObject (const ReadEvent& event)
    {
        // The DynamicObject is owned by the var it is returned in, which counts references to it.
        auto* object = new juce::DynamicObject();
        object->setProperty ("type", ReadEvent::nameOf (event.kind));

        if (event.kind == ReadEvent::Kind::dropout)
            object->setProperty ("length_ms", rounded (event.lengthMs, 1));

        object->setProperty ("from", event.from);
        object->setProperty ("to", event.to);
        return object;
    }

    // Builds one single-line JSON object per emitted frame. drift_ppm is null while the drift is
    // unknown, and date is null when empty. events carries every event gathered since the last
    // line written, so the events of frames that got no line of their own still appear.
    juce::String jsonLine (const ReadFrame& frame, const std::vector<ReadEvent>& events, const juce::String& input)
    {
        auto* object = new juce::DynamicObject();
        object->setProperty ("label", labelOf (frame));
        object->setProperty ("rate", frame.rate.getShortName());
        object->setProperty ("rate_known", frame.rateKnown);
        object->setProperty ("sample_time", frame.sampleTime);
        object->setProperty ("offset_ms", rounded (frame.offsetMs, 3));
        object->setProperty ("drift_ppm", frame.driftKnown ? rounded (frame.driftPpm, 2) : juce::var());
        object->setProperty ("level_dbfs", rounded (frame.levelDbfs, 1));
        object->setProperty ("user_bits", frame.userBits.toHex());
        object->setProperty ("date", frame.date.isNotEmpty() ? juce::var (frame.date) : juce::var());

        juce::Array<juce::var> list;

        for (const auto& event : events)
            list.add (eventObject (event));

        object->setProperty ("events", list);
        object->setProperty ("input", input);
        return juce::JSON::toString (juce::var (object), true);
    }

    // Builds the terminal status line. It shows the date when the frame carries one, else the user
    // bits. An offset of zero or more gets an explicit plus sign, as +0.250 ms.
    juce::String describeStatus (const ReadFrame& frame, const ReadSummary& summary, const juce::String& input)
    {
        juce::String text;
        text << labelOf (frame) << " " << rateOf (frame) << " fps  " << juce::String (frame.levelDbfs, 1) << " dBFS  "
             << (frame.date.isNotEmpty() ? "date " + frame.date : "user bits " + frame.userBits.toHex())
             << "  frames " << summary.frames << "  dropouts " << summary.dropouts << "  discontinuities " << summary.discontinuities
             << "  offset " << (frame.offsetMs >= 0 ? "+" : "") << juce::String (frame.offsetMs, 3) << " ms"
             << "  drift " << (frame.driftKnown ? juce::String (frame.driftPpm, 1) + " ppm" : juce::String ("-"))
             << "  " << input;
        return text;
    }

    // Builds the summary printed when reading stops, whether by a signal or by a failure.
    juce::String describeSummary (const ReadSummary& summary)
    {
        juce::String text;
        text << juce::String (summary.secondsRead, 1) << " s read, " << summary.frames << " frames, " << summary.dropouts << " dropouts, "
             << summary.discontinuities << " discontinuities, worst offset " << juce::String (summary.worstOffsetMs, 3) << " ms, drift "
             << (summary.driftKnown ? juce::String (summary.driftPpm, 1) + " ppm" : juce::String ("unknown"));

        // Lost samples are mentioned only when there were some.
        if (summary.samplesLost > 0)
            text << ", " << summary.samplesLost << " samples lost (the decoder fell behind)";

        return text;
    }

    /** Where the JSON lines go: stdout, the log, or both. */
    class JsonOutput
    {
    public:
        // With an empty log path only stdout printing applies. A relative log path is resolved
        // against the working directory.
        JsonOutput (bool toStdout, const juce::String& logPath) : printing (toStdout)
        {
            if (logPath.isEmpty())
                return;

            const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (logPath);
            // JUCE's FileOutputStream positions an existing file at its end, so --log adds to what
            // was there. This runs before the input is opened, so an unopenable log fails the
            // command (exit 1) before any reading starts.
            log = std::make_unique<juce::FileOutputStream> (file);

            if (log->failedToOpen())
                throw CliFailure { "cannot append to the log " + quoted (logPath) + ": " + log->getStatus().getErrorMessage(), ExitStatus::fault };
        }

        // False when neither --json nor --log was given; read then builds no JSON at all.
        bool isWanted() const noexcept      { return printing || log != nullptr; }

        // The line goes to stdout first when asked for, then to the log.
        void write (const juce::String& line)
        {
            if (printing)
                Console::printResult (line);

            // Each line is flushed at once, so the log holds every line written up to the moment
            // the process ends. The comma expression flushes first and then checks the stream's
            // status. A failed write or flush throws a fault.
            if (log != nullptr && (! log->writeText (line + "\n", false, false, nullptr) || (log->flush(), log->getStatus().failed())))
                throw CliFailure { "cannot write to the log: " + log->getStatus().getErrorMessage(), ExitStatus::fault };
        }

    private:
        const bool printing;
        // Null when no --log was given.
        std::unique_ptr<juce::FileOutputStream> log;
    };

    // Reads until a stop signal or an input failure. A signal returns signalStatus(). A failure
    // throws a CliFailure with the fault status, or leaves at once through leaveNow.
    int read (const ReadCommand::Options& options)
    {
        JsonOutput output (options.json, options.logPath);
        LiveReadSession session;
        // started is assigned inside the lambda that endsInTime runs, and is read only after that
        // call has returned true.
        juce::Result started = juce::Result::ok();

        // Opening can block on a stalled server: a signal is still answered meanwhile.
        if (! endsInTime ([&] { started = session.start (options.input); }, std::numeric_limits<double>::max()))
            leaveNow ("stopped by " + Interruption::nameOf (Interruption::requestedSignal()) + " while opening the input, which did not answer",
                      signalStatus());

        // A start that failed is a fault, and its message is passed through withHint.
        if (started.failed())
            throw CliFailure { withHint (started.getErrorMessage()), ExitStatus::fault };

        // The device's description is taken once and reused in the banner, every status line and
        // every JSON line.
        const auto input = session.describeDevice();

        if (! options.quiet)
            Console::printMessage ("lintoro-cli: reading on " + input + "; Ctrl-C stops");

        // A full pipe on stdout blocks the writes: a signal is answered all the same.
        answerSignalsWithin (900.0);

        StatusLine statusLine (options.quiet);
        // When the console cannot redraw a status line and no JSON is wanted, each event is
        // printed as a message line of its own instead.
        const bool eventLines = ! Console::canRedraw() && ! options.json;
        std::vector<ReadFrame> frames;
        std::vector<ReadEvent> pending;
        std::optional<ReadFrame> last;
        // No whole second is negative, so the first frame always gets a JSON line.
        double lastEmittedSecond = -1.0;

        // Closing runs under a 500 ms limit. If it does not end in time, the process leaves with
        // the given message and status, and the input stays open.
        auto closeOrLeave = [&session] (const juce::String& state, int exitStatus)
        {
            if (! endsInTime ([&session] { session.close(); }, 500.0))
                leaveNow (state + "; the input did not answer when closed, so it was left open", exitStatus);
        };

        while (Interruption::requestedSignal() == 0)
        {
            // frames is cleared before each poll, so the loop below sees only the frames this poll
            // delivered.
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
            frames.clear();
            session.poll (frames);

            for (const auto& frame : frames)
            {
                // Events are kept until a JSON line is written; with no JSON output they only
                // grow.
                pending.insert (pending.end(), frame.events.begin(), frame.events.end());

                if (eventLines)
                    for (const auto& event : frame.events)
                        Console::printMessage ("lintoro-cli: " + event.describe());

                // Frames are grouped by the whole second of their wall time. In once-a-second
                // mode, only the first frame of each new second is written: a frame at 12.04 after
                // one at 11.98 gives second 12, a new line.
                const double second = std::floor (frame.wallSeconds);

                if (output.isWanted() && (options.everyFrame || second != lastEmittedSecond))
                {
                    output.write (jsonLine (frame, pending, input));
                    // pending is emptied only after its events went out in a line.
                    pending.clear();
                    lastEmittedSecond = second;
                }

                // The last frame is kept for the status line, which is drawn once per poll rather
                // than once per frame.
                last = frame;
            }

            // Any failure ends the read. The status line is cleared first, so the message starts
            // on a clean line.
            if (const auto failure = session.getFailure(); failure.isNotEmpty())
            {
                statusLine.clear();
                const auto message = "reading stopped after " + describeSummary (session.getSummary()) + ": " + failure;

                // A stalled input is left at once without being closed. Any other failure closes
                // the input under the time limit, then throws.
                if (session.hasStalled())
                    leaveNow (message, ExitStatus::fault);

                closeOrLeave (message, ExitStatus::fault);
                throw CliFailure { message, ExitStatus::fault };
            }

            // Nothing is drawn until the first frame has arrived.
            if (last.has_value())
                statusLine.draw (describeStatus (*last, session.getSummary(), input));
        }

        // Reached only once a signal was requested. The summary is printed after the input has
        // closed.
        statusLine.clear();
        const auto summary = "stopped by " + Interruption::nameOf (Interruption::requestedSignal()) + " after "
                             + describeSummary (session.getSummary());
        closeOrLeave (summary, signalStatus());
        runHasEnded();
        Console::printMessage ("lintoro-cli: " + summary);
        return signalStatus();
    }
}

//==============================================================================
namespace ReadCommand
{
    Options parse (const std::vector<std::string>& arguments)
    {
        // ArgumentReader checks the words against the read table. --help returns before any other
        // option is read, so its values are never checked.
        const ArgumentReader reader (arguments, ReadOptions::table());
        Options options;
        options.help = reader.has (CliOptions::help);

        if (options.help)
            return options;

        auto& input = options.input;

        // Device text that DeviceChoice cannot parse is a usage error that names the allowed
        // forms.
        auto deviceChoice = [] (const juce::String& text)
        {
            const auto choice = DeviceChoice::parse (text);

            if (! choice.has_value())
                failWithUsageError (ReadOptions::device.name, quoted (text) + " is not a device; allowed: jack, jack:SERVER, alsa, alsa:NAME");

            return *choice;
        };

        // Makes a reader for a whole number from lowest to highest whose errors name the given
        // option. The option is captured by reference, which holds because each one is a
        // namespace-scope constant.
        auto whole = [] (const OptionInfo& option, int lowest, int highest)
        {
            return [&option, lowest, highest] (const juce::String& text) { return OptionValues::wholeNumber (option, text, lowest, highest); };
        };

        auto seconds = [] (const juce::String& text)
        {
            return OptionValues::decimal (ReadOptions::stallTimeout, text, 0.1, 60.0, "seconds from 0.1 to 60, as 1.5");
        };

        auto every = [] (const juce::String& text)
        {
            if (text != "frame" && text != "second")
                failWithUsageError (ReadOptions::every.name, quoted (text) + " is not a choice; allowed: frame, second");

            return text == "frame";
        };

        input.device = reader.lastOf (ReadOptions::device, deviceChoice);
        // Sample rate and buffer default to 0, which no accepted value can be, so 0 marks the
        // option as not given.
        input.sampleRate = reader.lastOf (ReadOptions::sampleRate, whole (ReadOptions::sampleRate, 8000, 768000)).value_or (0);
        input.bufferSize = reader.lastOf (ReadOptions::buffer, whole (ReadOptions::buffer, 16, 16384)).value_or (0);
        input.channel = reader.lastOf (ReadOptions::channel, whole (ReadOptions::channel, 1, 64)).value_or (1);
        // The timeout is kept in milliseconds: --stall-timeout 1.5 becomes 1500.0, and the default
        // is 2000.0.
        input.stallTimeoutMs = 1000.0 * reader.lastOf (ReadOptions::stallTimeout, seconds).value_or (2.0);
        input.utc = reader.has (ReadOptions::utc);
        input.unpaced = reader.has (ReadOptions::unpaced);
        // Connecting is on unless --no-connect was given.
        input.connect = ! reader.has (ReadOptions::noConnect);

        // --connect names a JACK port. It is refused together with --no-connect or with an ALSA
        // --device. Otherwise it forces JACK and keeps any server name --device gave, so --connect
        // alone uses JACK with no server name.
        if (const auto source = reader.lastText (ReadOptions::connect))
        {
            if (! input.connect)
                failWithUsageError (ReadOptions::connect.name, "cannot go with --no-connect; allowed: one of them");

            if (input.device.has_value() && input.device->type != DeviceChoice::Type::jack)
                failWithUsageError (ReadOptions::connect.name, "names a JACK port; allowed: with --device jack[:SERVER]");

            input.sources.add (*source);
            input.device = DeviceChoice { DeviceChoice::Type::jack, input.device.has_value() ? input.device->name : juce::String() };
        }

        options.json = reader.has (ReadOptions::json);
        // Without --every, or with --every second, one object is written a second.
        options.everyFrame = reader.lastOf (ReadOptions::every, every).value_or (false);
        options.logPath = reader.lastText (ReadOptions::log).value_or (juce::String());
        options.quiet = reader.has (ReadOptions::quiet);

        // --every matters only for JSON output, so even --every second is a usage error without
        // --json or --log.
        if (reader.has (ReadOptions::every) && ! options.json && options.logPath.isEmpty())
            failWithUsageError (ReadOptions::every.name, "only goes with --json or --log");

        return options;
    }

    // Prints each option's help line in the order of all, then --help's line.
    juce::String helpText()
    {
        juce::String lines;

        for (auto* option : ReadOptions::all)
            lines << option->helpLine();

        return "lintoro-cli read: the Linear Timecode coming in on an input, live, against the clock.\n\n"
               "Usage: lintoro-cli read [options]\n\n"
               "Options (default in brackets):\n"
             + lines
             + CliOptions::help.helpLine()
             + "\n"
               "On JACK, the client lintoro-cli has one input port, in_1. The status line (on a terminal)\n"
               "shows the label and its rate, the level, the user bits or the date, the frames read,\n"
               "dropouts and discontinuities, and how far the frames arrive from the time of day their\n"
               "labels name (input latency counted), with the drift over the last minute.\n\n"
               "--json writes one object a line: label, rate, sample_time, offset_ms, drift_ppm,\n"
               "level_dbfs, user_bits, date, events (dropout, jump, repeat, reversal, rate change) and input.\n\n"
               "Examples:\n"
               "  lintoro-cli read\n"
               "      the first physical capture port of the JACK server (or ALSA's default), until Ctrl-C\n"
               "  lintoro-cli read --connect system:capture_2 --utc --json --every frame\n"
               "      every frame as JSON, against UTC\n"
               "  lintoro-cli read --device alsa:hw:1 --channel 2 --log show.jsonl --quiet\n"
               "      a card's second input, a line a second appended to show.jsonl\n\n"
               "Ctrl-C, SIGTERM and SIGHUP print a summary and stop (exit 128+N). An input that fails,\n"
               "goes away or stalls past --stall-timeout is reported with its reason (exit 1); bad\n"
               "options exit 2.\n";
    }

    // Help is printed and returns the done status before any device is opened.
    int run (const std::vector<std::string>& arguments)
    {
        const auto options = parse (arguments);

        if (options.help)
        {
            Console::printText (helpText());
            return ExitStatus::done;
        }

        return read (options);
    }
}
