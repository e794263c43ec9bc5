/*
 * Implements "play", which parses options into LiveSettings and DeviceOptions and runs a
 * LiveSession that plays LTC live until its length runs out or a stop signal comes. parse() reads
 * in a fixed order: what plays, then the device, then chase, then conversions. The order matters
 * because later checks read values set earlier, such as the frame rate or the device type that
 * --to and --connect force. play() starts the session under endsInTime, so a signal is answered
 * even if opening blocks. It then polls every 20 ms and prints event lines or a redrawn status
 * line. Finally it closes the session and prints a summary, with an exit status taken from the
 * signal. run() picks help, the device list or play.
 */
#include "PlayCommand.h"

#include "ArgumentReader.h"
#include "CliFailure.h"
#include "CliSettings.h"
#include "Console.h"
#include "Interruption.h"
#include "MessageText.h"
#include "OptionValues.h"
#include "LiveRunning.h"
#include "live/LiveClock.h"
#include "show/MidiTimecode.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <thread>

using MessageText::quoted;
using namespace LiveRunning;

//==============================================================================
namespace PlayOptions
{
    // Output.
    const OptionInfo listDevices { "--list-devices", "", "", "", "each device: type, name, output channels, sample rates, buffer sizes" };
    const OptionInfo device      { "--device", "", "jack[:SERVER]|alsa[:NAME]", "JACK when its server runs, else ALSA's default",
                                   "the output" };
    const OptionInfo buffer      { "--buffer", "", "N", "the device's", "ALSA: frames per period, 16 to 16384 (JACK: the server's only)" };
    const OptionInfo sampleRate  { "--sample-rate", "", "HZ", "JACK: the server's; ALSA: 48000", "8000 to 768000, as the device allows" };
    const OptionInfo to          { "--to", "", "PORT", "first physical playback ports, unless fed already",
                                   "JACK: connect output channel K to the K-th --to port, exactly" };
    const OptionInfo noConnect   { "--no-connect", "", "", "", "JACK: leave the ports unconnected" };
    const OptionInfo stallTimeout { "--stall-timeout", "", "SECONDS", "2", "a device silent this long has failed (exit 1), 0.1 to 60" };
    // The default text says an output no clock paces is refused unless this flag is given.
    const OptionInfo unpaced     { "--unpaced", "", "", "refused", "play on an output no clock paces (a file), never time of day" };
    const OptionInfo channels    { "--channels", "", "N", "1", "output channels used, 1 to " + juce::String (JobSettings::maxChannels) };
    const OptionInfo ltcChannel  { "--ltc-channel", "", "K", "1", "the output channel with the timecode, 1 to N; the others are silent" };

    // What plays.
    const OptionInfo fps         { "--fps", "", CliOptions::frameRateSyntax(), "25",
                                   "frame rate (files keep 24, the app's panel's rate, so that a file made without options"
                                   " is the app's file)" };
    // "now" never reaches the label reader: unlessWord in readWhatPlays takes it first.
    const OptionInfo start       { "--start", "", "HH:MM:SS:FF|now", "00:00:00:00", "first label, or now: time of day locked to the clock" };
    const OptionInfo duration    { "--duration", "", "HH:MM:SS:FF", "until stopped", "length in labels" };
    const OptionInfo end         { "--end", "", "HH:MM:SS:FF", "", "the label after the last one, instead of --duration" };
    const OptionInfo utc         { "--utc", "", "", "local time", "time of day in UTC" };
    const OptionInfo offset      { "--offset", "", "MS", "0", "added to the output latency the device reports, as -2.5" };
    const OptionInfo level       { "--level", "", "DBFS", CliOptions::levelDefaultText(), "peak level in dBFS, 0 or below" };
    const OptionInfo userBits    { "--user-bits", "", "HEX8", "00000000", "the 32 user bits, binary group 1 first" };
    const OptionInfo date        { "--date", "", "today|YYYY-MM-DD[+-HHMM]", "none", "date and zone in the user bits, moving on at midnight" };
    const OptionInfo quiet       { "--quiet", "", "", "off", "no status line" };

    // Chasing an input.
    const OptionInfo chase       { "--chase", "", "", "off", "regenerate the LTC coming in on an input, at --fps" };
    const OptionInfo inputDevice { "--input-device", "", "jack[:SERVER]|alsa[:NAME]", "the output's",
                                   "the input; it must be the output's device, whose clock the output follows" };
    const OptionInfo connect     { "--connect", "", "PORT", "the first physical capture port", "JACK: the source port to chase" };
    const OptionInfo channel     { "--channel", "", "K", "1", "ALSA: the input channel read, 1 to 64" };
    const OptionInfo freewheel   { "--freewheel", "", "SECONDS|forever", "2", "keep counting over a lost input this long, 0 to 3600" };
    const OptionInfo jamOnce     { "--jam-once", "", "", "off", "take the input's time once, then run on the output's clock" };

    // Converting.
    const OptionInfo mtc         { "--mtc", "", "", "off", "MIDI timecode on the JACK MIDI port lintoro-cli:mtc (24, 25, 29.97df, 30)" };
    const OptionInfo artNet      { "--artnet", "", "HOST[:PORT]", "off", "an Art-Net ArtTimeCode packet per frame over UDP (port 6454)" };

    // The four groups are the help text's sections, and table() joins them into the one table the
    // reader checks.
    const std::vector<const OptionInfo*> outputOptions { &listDevices, &device, &buffer, &sampleRate, &to, &noConnect,
                                                         &stallTimeout, &unpaced, &channels, &ltcChannel };
    const std::vector<const OptionInfo*> signalOptions { &fps, &start, &duration, &end, &utc, &offset, &level, &userBits, &date, &quiet };
    const std::vector<const OptionInfo*> chaseOptions { &chase, &inputDevice, &connect, &channel, &freewheel, &jamOnce };
    const std::vector<const OptionInfo*> convertOptions { &mtc, &artNet };

    const OptionTable& table()
    {
        // The table is built once, on first use, in help order, with --help last.
        static const OptionTable options { [] {
                                               auto all = outputOptions;
                                               all.insert (all.end(), signalOptions.begin(), signalOptions.end());
                                               all.insert (all.end(), chaseOptions.begin(), chaseOptions.end());
                                               all.insert (all.end(), convertOptions.begin(), convertOptions.end());
                                               all.push_back (&CliOptions::help);
                                               return all;
                                           }(),
                                           "options only" };
        return options;
    }
}

namespace
{
    /** Reads a value with `read`, unless it is the word that names something else ("now",
        "today"); a refused value's message then lists that word too.
    */
    template <typename Read>
    auto unlessWord (const juce::String& word, const juce::String& meaning, Read&& read)
    {
        // The result is an optional of read's result, and an empty one means the word itself was
        // given. Through reader.lastOf the outcome is optional<optional<T>>. It is empty when the
        // option is absent, and holds an empty value for the word: "--start now" gives a present
        // but empty inner value.
        return [word, meaning, read = std::decay_t<Read> (read)] (const juce::String& text) -> std::optional<decltype (read (text))>
        {
            if (text == word)
                return std::nullopt;

            try
            {
                return read (text);
            }
            catch (CliFailure& failure)
            {
                // A refused value's message gains the word. For example, a bad --start ends with
                // ", or now (the time of day)" before the failure is rethrown.
                failure.message << ", or " << word << " (" << meaning << ")";
                throw;
            }
        };
    }

    /** Into `device`, which holds the default output already. */
    void readDevice (const ArgumentReader& reader, DeviceOptions& device)
    {
        auto outputChoice = [] (const juce::String& text)
        {
            const auto choice = DeviceChoice::parse (text);

            if (! choice.has_value())
                failWithUsageError (PlayOptions::device.name, quoted (text) + " is not a device; allowed: jack, jack:SERVER, alsa, alsa:NAME");

            return *choice;
        };

        auto whole = [] (const OptionInfo& option, int lowest, int highest)
        {
            // option is captured by reference, which holds because it always names one of
            // PlayOptions' namespace-scope objects, and those outlive the lambda.
            return [&option, lowest, highest] (const juce::String& text) { return OptionValues::wholeNumber (option, text, lowest, highest); };
        };

        // Only a given --device replaces the default already in device.output.
        if (const auto output = reader.lastOf (PlayOptions::device, outputChoice))
            device.output = *output;

        // 0 stands for no choice here. The option's default text gives the device's own value.
        device.bufferSize = reader.lastOf (PlayOptions::buffer, whole (PlayOptions::buffer, 16, 16384)).value_or (0);
        device.sampleRate = reader.lastOf (PlayOptions::sampleRate, whole (PlayOptions::sampleRate, 8000, 768000)).value_or (0);
        device.connect = ! reader.has (PlayOptions::noConnect);

        for (const auto& port : reader.allValuesOf (PlayOptions::to))
            device.ports.add (juce::String::fromUTF8 (port.c_str()));

        // Named ports are connected, so --no-connect would contradict them.
        if (! device.ports.isEmpty() && ! device.connect)
            failWithUsageError (PlayOptions::to.name, "cannot go with --no-connect; allowed: one of them");

        if (! device.ports.isEmpty())
        {
            // --to with an ALSA --device is refused. Otherwise the output is set to JACK below.
            if (device.output.has_value() && device.output->type != DeviceChoice::Type::jack)
                failWithUsageError (PlayOptions::to.name, "names JACK ports; allowed: with --device jack[:SERVER]");

            // Ports named are JACK's: never quietly ALSA's default instead.
            device.output = DeviceChoice { DeviceChoice::Type::jack, {} };
        }

        auto seconds = [] (const juce::String& text)
        {
            return OptionValues::decimal (PlayOptions::stallTimeout, text, 0.1, 60.0, "seconds from 0.1 to 60, as 1.5");
        };

        // The value is stored in milliseconds, so the 2 s default becomes 2000.
        device.stallTimeoutMs = 1000.0 * reader.lastOf (PlayOptions::stallTimeout, seconds).value_or (2.0);
        device.unpaced = reader.has (PlayOptions::unpaced);
    }

    /** --duration or --end: how many labels play; without either, until stopped. */
    void readLength (const ArgumentReader& reader, LiveSettings& live)
    {
        auto& job = live.job;

        auto labelOf = [&job] (const OptionInfo& option)
        {
            return [&job, &option] (const juce::String& text) { return OptionValues::label (option, text, job.frameRate); };
        };

        // Labels are read at job.frameRate, so readWhatPlays must set the rate before this runs.
        const auto duration = reader.lastOf (PlayOptions::duration, labelOf (PlayOptions::duration));
        const auto end = reader.lastOf (PlayOptions::end, labelOf (PlayOptions::end));

        if (duration.has_value() && end.has_value())
            failWithUsageError (PlayOptions::end.name, "cannot go with --duration; allowed: one of them");

        // --end needs a known start, and with time of day the start comes from the clock.
        if (end.has_value() && live.timeOfDay)
            failWithUsageError (PlayOptions::end.name, "cannot go with --start now; allowed: --duration, or neither to play until stopped");

        if (! duration.has_value() && ! end.has_value())
            return;

        // --end names the label after the last one and wraps past midnight. With L labels a day, a
        // start at frame L−25 and an end at frame 25 give (25 − (L−25) + L) % L = 50. An end equal
        // to the start gives 0.
        const int labelsPerDay = TimecodeMath::labelsPerDay (job.frameRate.baseRate);
        job.durationFrames = duration.has_value()
                               ? TimecodeMath::labelToFrameIndex (*duration, job.frameRate.baseRate)
                               : (TimecodeMath::labelToFrameIndex (*end, job.frameRate.baseRate) - job.startFrame + labelsPerDay) % labelsPerDay;
        live.untilStopped = false;

        // A length of no frames is refused, naming whichever of the two options set it.
        if (job.countFramesWritten() == 0)
            failWithUsageError (duration.has_value() ? PlayOptions::duration.name : PlayOptions::end.name,
                                quoted (*reader.lastText (duration.has_value() ? PlayOptions::duration : PlayOptions::end))
                                    + " leaves nothing to play; allowed: at least one frame");
    }

    /** --date: a date, or today's moving on with the clock. */
    void readDate (const ArgumentReader& reader, LiveSettings& live)
    {
        auto& job = live.job;
        // The nested optional is flattened: an absent option and "today" both leave job.date
        // empty. "today" is then carried by dateToday instead.
        job.date = reader.lastOf (PlayOptions::date, unlessWord ("today", "with --start now", OptionValues::date)).value_or (std::nullopt);
        live.dateToday = reader.lastText (PlayOptions::date) == juce::String ("today");

        // userBits is read before readDate in readWhatPlays, so this check sees it.
        if (reader.has (PlayOptions::date) && job.userBits.has_value())
            failWithUsageError (PlayOptions::date.name, "cannot go with --user-bits: the date is written into the user bits; allowed: one of them");

        if (! live.dateToday)
            return;

        if (! live.timeOfDay)
            failWithUsageError (PlayOptions::date.name, "today only goes with --start now; allowed: YYYY-MM-DD[+-HHMM]");

        // The zone is taken at parse time in minutes east of UTC, so an offset of +3600 s gives
        // 60. With --utc it is 0.
        const int zone = live.utc ? 0 : juce::Time::getCurrentTime().getUTCOffsetSeconds() / 60;

        // Only zones that have a code can go into the user bits, so a local zone without one is
        // refused here, before anything plays.
        if (! LtcDate::zoneCode (zone).has_value())
            failWithUsageError (PlayOptions::date.name, "the local time zone " + LtcDate::zoneText (zone) + " has no code; allowed: --utc, or "
                                                        + LtcDate::describeCodedZones());
    }

    LiveSettings readWhatPlays (const ArgumentReader& reader)
    {
        LiveSettings live;
        auto& job = live.job;
        // Live output always uses exact timing, whatever --timing a file would take.
        job.timing = JobSettings::Timing::exact;

        // The rate first: the labels' frame range depends on it.
        job.frameRate = reader.lastOf (PlayOptions::fps, OptionValues::frameRate).value_or (FrameRate::fps25());

        auto startLabel = [&job] (const juce::String& text) { return OptionValues::label (PlayOptions::start, text, job.frameRate); };
        const auto start = reader.lastOf (PlayOptions::start, unlessWord ("now", "the time of day", startLabel));
        // "now" shows as a present but empty inner value.
        live.timeOfDay = start.has_value() && ! start->has_value();
        // An absent --start and "now" both fall back to a default Timecode for the start frame.
        job.startFrame = TimecodeMath::labelToFrameIndex (start.value_or (Timecode {}).value_or (Timecode {}), job.frameRate.baseRate);

        // Some rates cannot follow a clock; the help names 23.976 and 29.97nd.
        if (live.timeOfDay)
            if (const auto why = LiveClock::whyNotTimeOfDay (job.frameRate); why.isNotEmpty())
                failWithUsageError ("--start now", "cannot play time of day at --fps " + job.frameRate.getShortName() + ": " + why);

        live.utc = reader.has (PlayOptions::utc);

        if (live.utc && ! live.timeOfDay)
            failWithUsageError (PlayOptions::utc.name, "only goes with --start now");

        // readLength checks timeOfDay, so it must run after that is set.
        readLength (reader, live);

        auto offsetMs = [] (const juce::String& text)
        {
            return OptionValues::decimal (PlayOptions::offset, text, -1000.0, 1000.0, "milliseconds from -1000 to 1000, as -2.5");
        };

        live.offsetMs = reader.lastOf (PlayOptions::offset, offsetMs).value_or (0.0);
        // The level stays empty when not given.
        job.levelDbfs = reader.lastOf (PlayOptions::level, OptionValues::outputLevel);
        job.userBits = reader.lastOf (PlayOptions::userBits, OptionValues::userBits);
        // readDate compares against userBits, so it must come after userBits is read.
        readDate (reader, live);
        CliArguments::readChannels (reader, PlayOptions::channels, PlayOptions::ltcChannel, job, "output");

        // The rate is the device's; any valid one will do for checking the rest. Floats
        // reach the device, checked as the finest depth a device keeps.
        job.sampleRate = 48000;
        job.bitDepth = 24;

        // Every value was checked above; this only catches a check forgotten there.
        if (const auto problem = live.findProblem(); problem.isNotEmpty())
            failWithUsageError ("the options", problem);

        return live;
    }

    /** --chase and what goes with it: the input, freewheel and jam-once. */
    void readChase (const ArgumentReader& reader, LiveSettings& live, DeviceOptions& device)
    {
        // Chasing replaces the start and the length with the input's labels.
        const bool chasing = reader.has (PlayOptions::chase);

        if (! chasing)
        {
            // Chase-only options given without --chase are refused rather than ignored.
            for (auto* option : { &PlayOptions::inputDevice, &PlayOptions::connect, &PlayOptions::channel, &PlayOptions::freewheel,
                                  &PlayOptions::jamOnce })
                if (reader.has (*option))
                    failWithUsageError (option->name, "only goes with --chase");

            return;
        }

        for (auto* option : { &PlayOptions::start, &PlayOptions::duration, &PlayOptions::end, &PlayOptions::utc })
            if (reader.has (*option))
                failWithUsageError (option->name, "cannot go with --chase: the input's labels play; allowed: one of them");

        if (const auto text = reader.lastText (PlayOptions::inputDevice))
        {
            const auto choice = DeviceChoice::parse (*text);

            if (! choice.has_value())
                failWithUsageError (PlayOptions::inputDevice.name, quoted (*text) + " is not a device; allowed: jack, jack:SERVER, alsa, alsa:NAME");

            // One device, one sample clock: the output can only be phase-locked to an input it shares a clock with.
            if (device.output.has_value() && (device.output->type != choice->type || device.output->name != choice->name))
                failWithUsageError (PlayOptions::inputDevice.name, "names another device than --device; allowed: the output's device,"
                                                                   " whose clock the output follows");

            // The input's device becomes the output's, so --input-device alone also picks the
            // output.
            device.output = *choice;
        }

        ChaseOptions chase;
        // The channel is 1-based on the command line and stored 0-based: --channel 3 gives 2.
        chase.channel = reader.lastOf (PlayOptions::channel, [] (const juce::String& text)
                                       { return OptionValues::wholeNumber (PlayOptions::channel, text, 1, 64); }).value_or (1) - 1;

        auto seconds = [] (const juce::String& text)
        {
            return OptionValues::decimal (PlayOptions::freewheel, text, 0.0, 3600.0, "seconds from 0 to 3600, as 2.5");
        };

        // An absent option gives 2.0, "forever" gives −1 and a number gives itself.
        // describeChaseChange reads any negative value as "for as long as it takes".
        chase.freewheelSeconds = reader.lastOf (PlayOptions::freewheel, unlessWord ("forever", "never mute", seconds))
                                     .value_or (std::optional<double> (2.0)).value_or (-1.0);
        chase.jamOnce = reader.has (PlayOptions::jamOnce);
        live.chase = chase;

        // --connect names a JACK source, so like --to it makes the output JACK when no device is
        // named.
        if (const auto source = reader.lastText (PlayOptions::connect))
        {
            if (device.output.has_value() && device.output->type != DeviceChoice::Type::jack)
                failWithUsageError (PlayOptions::connect.name, "names a JACK port; allowed: with --device jack[:SERVER]");

            device.output = device.output.value_or (DeviceChoice { DeviceChoice::Type::jack, {} });
            device.sources.add (*source);
        }
    }

    void readConversions (const ArgumentReader& reader, LiveSettings& live, DeviceOptions& device)
    {
        live.mtc = reader.has (PlayOptions::mtc);

        if (live.mtc)
        {
            // MTC has no rate for some frame rates; the help names 23.976 and 29.97nd.
            if (const auto why = MidiTimecode::findRateProblem (live.job.frameRate); why.isNotEmpty())
                failWithUsageError (PlayOptions::mtc.name, "cannot send --fps " + live.job.frameRate.getShortName() + ": " + why);

            if (device.output.has_value() && device.output->type != DeviceChoice::Type::jack)
                failWithUsageError (PlayOptions::mtc.name, "goes out on a JACK MIDI port; the ALSA sequencer is not supported yet;"
                                                           " allowed: with JACK");
        }

        if (const auto text = reader.lastText (PlayOptions::artNet))
        {
            juce::String problem;
            // parseDestination fills problem when it returns nothing.
            device.artNet = ArtNetTimecode::parseDestination (*text, problem);

            if (! device.artNet.has_value())
                failWithUsageError (PlayOptions::artNet.name, problem);
        }
    }

    //==============================================================================
    juce::String describeLabel (int labelIndex, const FrameRate& rate)
    {
        // The label index is turned into a label at the base rate, and a drop-frame label is shown
        // with its own separator.
        return TimecodeMath::frameIndexToLabel (labelIndex, rate.baseRate).toString (rate.isDropFrame());
    }

    juce::String describeCounts (const LivePlayer::Status& status, const LiveSession::Stalls& stalls, const LiveSettings& live)
    {
        juce::String text;

        // Corrections and re-alignments exist only when keeping to the clock, so they are shown
        // only with time of day.
        if (live.timeOfDay)
            text << "corrections +" << status.samplesAdded << "/-" << status.samplesDropped << ", re-alignments " << status.realigns << ", ";

        text << "underruns " << status.underruns << ", stalls " << stalls.count;

        // The longest stall is shown only once there has been one.
        if (stalls.count > 0)
            text << " (longest " << juce::roundToInt (stalls.longestMs) << " ms)";

        return text;
    }

    juce::String describeStatus (const LivePlayer::Status& status, const LiveSession::Stalls& stalls, const LiveSettings& live,
                                 const juce::String& where)
    {
        auto text = describeLabel (status.labelIndex, live.job.frameRate);

        // The sign is written only for zero or above; a negative value brings its own minus, as in
        // "+0.125 ms" or "-0.250 ms".
        if (live.timeOfDay)
            text << "  offset " << (status.offsetMs >= 0 ? "+" : "") << juce::String (status.offsetMs, 3) << " ms";

        return text + "  " + describeCounts (status, stalls, live) + "  " + where;
    }

    juce::String describeInput (const LiveSession& session)
    {
        const auto input = session.getLastInput();

        // This placeholder stands until a first input frame arrives.
        if (! input.has_value())
            return "in --:--:--:--";

        // "?" marks an input rate not yet known.
        return "in " + input->label.toString (input->rate.isDropFrame()) + " (" + input->rate.getShortName() + (input->rateKnown ? "" : "?") + ")";
    }

    juce::String describeChase (const LivePlayer::Status& status, const LiveSession& session, const LiveSettings& live)
    {
        // While the output is silent, its label shows as a placeholder.
        return status.describeChase() + "  " + describeInput (session) + "  out "
               + (status.silent ? juce::String ("--:--:--:--") : describeLabel (status.labelIndex, live.job.frameRate));
    }

    /** A line for each change of the chase's state, on a terminal or not: a muted output is news. */
    juce::String describeChaseChange (const LivePlayer::Status& status, const LiveSession& session, const LiveSettings& live,
                                      double freewheelSeconds)
    {
        const auto out = describeLabel (status.labelIndex, live.job.frameRate);

        switch (status.chaseState)
        {
            // Waiting is the starting state and prints nothing.
            case ChaseLock::State::waiting:      return {};
            case ChaseLock::State::locked:       return "locked to the input (" + describeInput (session) + ")";
            case ChaseLock::State::jammed:       return "jammed to the input once (" + describeInput (session) + "); running on the output's clock";
            case ChaseLock::State::freewheeling:
                // A negative freewheel is "forever", the −1 set in readChase.
                return "the input is lost; freewheeling from " + out
                       + (freewheelSeconds < 0.0 ? juce::String (" for as long as it takes") : " for " + juce::String (freewheelSeconds, 1) + " s");
            case ChaseLock::State::muted:
                // With a freewheel of 0 the output mutes at once, so there is no span that "ran
                // out".
                return "muted: the input is lost" + (freewheelSeconds > 0.0 ? " and the " + juce::String (freewheelSeconds, 1)
                                                                                  + " s of freewheel ran out after " + out
                                                                            : juce::String());
        }

        return {};
    }

    int play (const PlayCommand::Options& options)
    {
        LiveSession session;
        auto device = options.device;
        // This sets the JACK client name, which also names the MTC port lintoro-cli:mtc in the
        // help.
        device.jackClientName = "lintoro-cli";
        juce::Result started = juce::Result::ok();

        // Opening can block on a stalled server: a signal is still answered meanwhile.
        if (! endsInTime ([&] { started = session.start (options.live, device); }, std::numeric_limits<double>::max()))
            leaveNow ("stopped by " + Interruption::nameOf (Interruption::requestedSignal()) + " while opening the output, which did not answer",
                      signalStatus());

        // A device that failed to start is a fault (exit 1), not a usage error.
        if (started.failed())
            throw CliFailure { withHint (started.getErrorMessage()), ExitStatus::fault };

        const auto& live = options.live;
        const auto where = session.describeDevice();

        const auto whatPlays = live.chase.has_value() ? juce::String ("chasing the input")
                                                      : live.timeOfDay ? juce::String ("playing time of day")
                                                                       : "playing from " + describeLabel (live.job.startFrame, live.job.frameRate);
        juce::String conversions;

        if (live.mtc)
            conversions << ", MTC on " << session.describeMidiPort();

        if (options.device.artNet.has_value())
            conversions << ", Art-Net timecode to " << options.device.artNet->host << ":" << options.device.artNet->port;

        // The opening line notes Ctrl-C only when playing has no set end.
        if (! options.quiet)
            Console::printMessage ("lintoro-cli: " + whatPlays + " at " + live.job.frameRate.getShortName() + " fps on " + where
                                   + conversions + (live.untilStopped ? "; Ctrl-C stops" : ""));

        if (session.isWaitingForConnection() && ! options.quiet)
            Console::printMessage ("lintoro-cli: waiting for a connection to lintoro-cli's output (--no-connect)");

        StatusLine statusLine (options.quiet);
        // When the console cannot redraw (a log or a pipe), each event gets its own line instead
        // of the status line.
        const bool eventLines = ! Console::canRedraw();
        LivePlayer::Status status;
        // These hold the counts seen at the previous poll, and a difference means something new to
        // report.
        int realignsSeen = 0, underrunsSeen = 0, stallsSeen = 0, jumpsSeen = 0;
        auto chaseStateSeen = ChaseLock::State::waiting;
        // This holds the time the stop was asked, so the loop can give up waiting on an output
        // that never finishes its frame.
        std::optional<double> stopAskedMs;

        // Closing has 500 ms; an output that does not answer is left open and the run ends through
        // leaveNow with the state.
        auto closeOrLeave = [&session] (const juce::String& state, int exitStatus)
        {
            if (! endsInTime ([&session] { session.close(); }, 500.0))
                leaveNow (state + "; the output did not answer when closed, so it was left open", exitStatus);
        };

        for (;;)
        {
            // The 20 ms sleep sets the polling period and the status line's redraw rate.
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
            status = session.poll();
            const auto stalls = session.getStalls();

            if (const auto failure = session.getFailure(); failure.isNotEmpty())
            {
                const auto when = session.isWaitingForConnection() ? juce::String ("stopped while waiting for a connection")
                                                                    : "playing stopped after " + juce::String (status.framesPlayed) + " frames";
                statusLine.clear();

                // A stalled output is left at once, without trying to close it.
                if (session.hasStalled())
                    leaveNow (when + ": " + failure, ExitStatus::fault);

                closeOrLeave (when + ": " + failure, ExitStatus::fault);
                throw CliFailure { when + ": " + failure, ExitStatus::fault };
            }

            // On a terminal the status line counts them; a log gets a line for each.
            if (eventLines && status.underruns != underrunsSeen)
                Console::printMessage ("lintoro-cli: underrun (" + juce::String (status.underruns) + " so far)"
                                       + (live.timeOfDay ? ": re-aligning to the clock at the next frame" : ""));

            if (eventLines && status.realigns != realignsSeen)
                Console::printMessage ("lintoro-cli: re-aligned to the clock at " + describeLabel (status.labelIndex, live.job.frameRate)
                                       + ", a jump of " + juce::String (status.lastJumpMs, 3) + " ms");

            if (eventLines && stalls.count != stallsSeen)
                Console::printMessage ("lintoro-cli: the output stalled (" + juce::String (stalls.count) + " so far, longest "
                                       + juce::String (juce::roundToInt (stalls.longestMs)) + " ms)");

            if (live.chase.has_value() && (status.chaseState != chaseStateSeen || status.jumps != jumpsSeen))
            {
                // A jump with no change of state gets the jump line; a change of state gets
                // describeChaseChange's line, which may be empty.
                const auto change = status.jumps != jumpsSeen && status.chaseState == chaseStateSeen
                                        ? "the input jumped; followed to " + describeInput (session)
                                        : describeChaseChange (status, session, live, live.chase->freewheelSeconds);
                // The status line is cleared first, so the message does not mix into it.
                statusLine.clear();

                if (change.isNotEmpty())
                    Console::printMessage ("lintoro-cli: " + change);

                chaseStateSeen = status.chaseState;
                jumpsSeen = status.jumps;
            }

            // These are updated on every poll, so each change is reported only once.
            underrunsSeen = status.underruns;
            realignsSeen = status.realigns;
            stallsSeen = stalls.count;

            if (status.finished)
                break;

            const auto nowMs = juce::Time::getMillisecondCounterHiRes();

            // The stop is asked once, and the player ends the frame it is playing.
            if (! stopAskedMs.has_value() && Interruption::requestedSignal() != 0)
            {
                session.requestStop();
                stopAskedMs = nowMs;
            }

            // A stalled output never finishes its frame: the signal is answered all the same.
            if (stopAskedMs.has_value() && nowMs - *stopAskedMs > 300.0)
                break;

            // When chasing, describeChase leads, since it already shows the output's label.
            // describeStatus follows with everything up to its first double space dropped, which
            // removes its leading label.
            statusLine.draw (live.chase.has_value() ? describeChase (status, session, live) + "  " + describeStatus (status, stalls, live, where)
                                                     .fromFirstOccurrenceOf ("  ", false, false)
                                                    : describeStatus (status, stalls, live, where));
        }

        // The last frame is in the device's buffers: let it leave before closing.
        if (status.finished)
        {
            // This waits two buffers plus 20 ms. For example, 256 frames at 48000 Hz give
            // 1000·512/48000 + 20 ≈ 30.7, slept as 30 ms. jmax keeps a zero rate from dividing by
            // zero.
            const auto tailMs = 1000.0 * (2 * session.getBufferSize()) / juce::jmax (1, session.getSampleRate()) + 20.0;
            std::this_thread::sleep_for (std::chrono::milliseconds ((int) tailMs));
        }

        statusLine.clear();

        const int signalNumber = Interruption::requestedSignal();
        // If the loop left without finishing, it gave up waiting after the stop, and the summary
        // says the output had stalled.
        const auto summary = juce::String (signalNumber != 0 ? "stopped by " + Interruption::nameOf (signalNumber) + " after" : juce::String ("played"))
                             + " " + juce::String (status.framesPlayed) + " frames, last " + describeLabel (status.labelIndex, live.job.frameRate)
                             + (status.finished ? juce::String() : juce::String (" (the output had stalled)"))
                             + ", " + describeCounts (status, session.getStalls(), live)
                             + (live.chase.has_value() ? ", input frames " + juce::String (session.getFramesIn()) + ", jumps followed "
                                                             + juce::String (status.jumps)
                                                       : juce::String())
                             + (options.device.artNet.has_value() ? ", Art-Net packets " + juce::String (session.getArtNetPackets()) : juce::String());
        // A stop by signal N exits with signalBase + N, which the help gives as 128+N.
        const int exitStatus = signalNumber != 0 ? ExitStatus::signalBase + signalNumber : ExitStatus::done;

        // The session is closed before the summary is printed. If closing does not answer,
        // leaveNow reports the summary with that note instead.
        closeOrLeave (summary, exitStatus);
        Console::printMessage ("lintoro-cli: " + summary);
        return exitStatus;
    }
}

//==============================================================================
namespace PlayCommand
{
    Options parse (const std::vector<std::string>& arguments)
    {
        const ArgumentReader reader (arguments, PlayOptions::table());
        Options options;

        options.help = reader.has (CliOptions::help);
        options.listDevices = reader.has (PlayOptions::listDevices);
        options.quiet = reader.has (PlayOptions::quiet);

        // Help and the device list return before any other option's value is read or checked.
        if (options.help || options.listDevices)
            return options;

        // The order matters: the rate and the channels are read before the device, chase and
        // conversion checks that use them.
        options.live = readWhatPlays (reader);
        readDevice (reader, options.device);
        readChase (reader, options.live, options.device);
        readConversions (reader, options.live, options.device);

        // Each --to port feeds one output channel, so there can be no more ports than channels.
        if (options.device.ports.size() > options.live.job.numChannels)
            failWithUsageError (PlayOptions::to.name, "names " + juce::String (options.device.ports.size()) + " ports for "
                                                      + juce::String (options.live.job.numChannels) + " output channel(s); allowed: one for each channel at most");

        return options;
    }

    juce::String helpText()
    {
        auto linesOf = [] (const std::vector<const OptionInfo*>& options)
        {
            juce::String lines;

            for (auto* option : options)
                lines << option->helpLine();

            return lines;
        };

        return "lintoro-cli play: Linear Timecode on an audio output, live.\n\n"
               "Usage: lintoro-cli play [options]\n"
               "  or:  lintoro-cli play --list-devices\n\n"
               "Output (default in brackets; given twice, an option takes its last value, and every value is checked):\n"
             + linesOf (PlayOptions::outputOptions)
             + "\nWhat plays:\n"
             + linesOf (PlayOptions::signalOptions)
             + "\nChasing an input (a regenerator):\n"
             + linesOf (PlayOptions::chaseOptions)
             + "\nConverting (with or without --chase):\n"
             + linesOf (PlayOptions::convertOptions)
             + CliOptions::help.helpLine()
             + "\n"
               "Time of day: frame n since midnight starts leaving the output at n / frame rate, with\n"
               "the device's output latency counted. The output is measured against the system clock\n"
               "and kept on it by adding or removing one sample between two frames; after an underrun,\n"
               "or a jump of more than 1 ms, it re-aligns at the next frame and says so. 23.976 and\n"
               "29.97nd cannot follow a clock and are refused.\n\n"
               "Chasing: the output plays fresh LTC with the input's labels, phase-locked to the\n"
               "input's frame starts at a constant offset (--offset, plus the input and output\n"
               "latencies the device reports). The input's user bits pass through unless --user-bits\n"
               "or --date is given. Over a dropout it keeps counting for --freewheel seconds, then\n"
               "goes silent and says so; a returning input re-locks without a jump when its labels\n"
               "continue, and a jump in the input is followed at once. --jam-once takes the time once\n"
               "and then ignores the input. The status line shows locked, freewheeling (seconds left)\n"
               "or muted, with the input's and the output's labels.\n\n"
               "MTC sends quarter frames while playing and a full frame at the start and after every\n"
               "jump or re-lock, from the same clock as the LTC; 23.976 and 29.97nd have no MTC rate\n"
               "and are refused. Art-Net sends one ArtTimeCode per frame as the frame leaves the output.\n\n"
               "Examples:\n"
               "  lintoro-cli play --fps 25 --start now\n"
               "      time of day at 25 fps on JACK (or ALSA's default device) until Ctrl-C\n"
               "  lintoro-cli play --fps 29.97df --start now --utc --date today --device alsa:hw:1\n"
               "      UTC time of day with the date in the user bits on an ALSA card\n"
               "  lintoro-cli play --fps 24 --start 10:00:00:00 --duration 00:01:00:00 --level -18\n"
               "      one minute from 10:00:00:00 at -18 dBFS\n"
               "  lintoro-cli play --chase --connect system:capture_1 --fps 25 --freewheel 5 --mtc\n"
               "      regenerate the LTC on capture_1, and send it as MTC on lintoro-cli:mtc\n"
               "  lintoro-cli play --fps 30 --start now --artnet 2.0.0.255\n"
               "      time of day as LTC and as Art-Net timecode\n\n"
               "A running JACK server is left as it is: its period and rate are its own, and ports\n"
               "another client feeds are not connected to unless named with --to.\n\n"
               "Ctrl-C, SIGTERM and SIGHUP end the frame playing, then stop (exit 128+N), within a\n"
               "second even on a stalled server. A device that fails, goes away or stalls past\n"
               "--stall-timeout is reported with its reason (exit 1); bad options exit 2.\n";
    }

    int run (const std::vector<std::string>& arguments)
    {
        // Bad options end here with a usage error, before anything opens.
        const auto options = parse (arguments);

        if (options.help)
        {
            Console::printText (helpText());
            return ExitStatus::done;
        }

        if (options.listDevices)
        {
            const auto lines = LiveSession::listDevices();

            // An empty list means neither JACK nor ALSA offered an output, which is reported as a
            // fault.
            if (lines.isEmpty())
                throw CliFailure { "no audio output found: no JACK server runs, and ALSA has no device", ExitStatus::fault };

            for (const auto& line : lines)
                Console::printResult (line);

            return ExitStatus::done;
        }

        return play (options);
    }
}
