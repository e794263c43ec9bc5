/*
 * Turns the arguments after the program's name into CliSettings for a run that writes a file.
 * parse answers --help and --version first, then reads the panel's options (rate, depth, start,
 * length), then the post-production ones, and last the output path. That order is required: labels
 * are parsed at the chosen frame rate, the level is checked at the chosen bit depth, and the
 * default file name needs the finished job. Every mistake is thrown through failWithUsageError
 * before anything is opened. readChannels is shared with other commands through its `carrier`
 * wording.
 */
#include "CliSettings.h"

#include "ArgumentReader.h"
#include "MessageText.h"
#include "OptionValues.h"
#include "render/LtcEngine.h"

using MessageText::quoted;

namespace
{
    /** The labels from the start up to (not including) `end`, across midnight when the
        end comes before the start.
    */
    int labelsUntil (const Timecode& end, const JobSettings& job, const juce::String& typedEnd)
    {
        // The count wraps around a day. With a day of D labels, a start index of 100 and an end
        // index of 40 give (40 - 100 + D) % D = D - 60, which means running past midnight.
        const int labelsPerDay = TimecodeMath::labelsPerDay (job.frameRate.baseRate);
        const int endIndex = TimecodeMath::labelToFrameIndex (end, job.frameRate.baseRate);
        const int labels = (endIndex - job.startFrame + labelsPerDay) % labelsPerDay;

        // Zero happens only when the end's index equals the start's, so a whole day can never be
        // asked for this way.
        if (labels == 0)
            failWithUsageError (CliOptions::end.name, quoted (typedEnd) + " is the start: nothing to write"
                                                      "; allowed: any other label (an earlier one runs past midnight)");
        return labels;
    }

    void checkSomethingIsWritten (const JobSettings& job, const OptionInfo& lengthOption, const juce::String& typedLength)
    {
        // The largest frame number of the rate gives the last label of the day for the "allowed"
        // text.
        const auto upToLastLabel = "up to 23:59:59:" + juce::String (job.frameRate.largestFrameNumber());

        if (job.durationFrames <= 0)
            failWithUsageError (lengthOption.name, quoted (typedLength) + " is zero; allowed: at least one frame, " + upToLastLabel);

        // A positive length can still write nothing under drop-frame counting. At 29.97df, labels
        // ;00 and ;01 of most minutes are skipped, so two labels from 00:01:00;00 write no frame.
        if (job.countFramesWritten() == 0)
        {
            const auto start = TimecodeMath::frameIndexToLabel (job.startFrame, job.frameRate.baseRate);
            failWithUsageError (lengthOption.name, quoted (typedLength) + " from --start "
                                                   + quoted (start.toString (job.frameRate.isDropFrame()))
                                                   + " holds only labels that drop-frame counting skips: nothing to write"
                                                   "; allowed: a duration that reaches a label that is written");
        }
    }

    /** The rate, depth and labels: what the app's panel sets. */
    void readPanelOptions (const ArgumentReader& reader, JobSettings& job)
    {
        // The rate first: the labels' frame range depends on it.
        if (const auto rate = reader.lastOf (CliOptions::fps, OptionValues::frameRate))            job.frameRate = *rate;
        if (const auto rate = reader.lastOf (CliOptions::sampleRate, OptionValues::sampleRate))    job.sampleRate = *rate;
        if (const auto depth = reader.lastOf (CliOptions::bits, OptionValues::bitDepth))           job.bitDepth = *depth;

        // The parser holds `job` by reference and is used at once by lastOf, so it parses labels
        // at the frame rate set just above.
        auto labelOf = [&job] (const OptionInfo& option)
        {
            return [&job, &option] (const juce::String& text) { return OptionValues::label (option, text, job.frameRate); };
        };

        const auto start = reader.lastOf (CliOptions::start, labelOf (CliOptions::start));
        const auto duration = reader.lastOf (CliOptions::duration, labelOf (CliOptions::duration));
        const auto end = reader.lastOf (CliOptions::end, labelOf (CliOptions::end));
        // Without --start, the job starts at the label of a default Timecode.
        job.startFrame = TimecodeMath::labelToFrameIndex (start.value_or (Timecode {}), job.frameRate.baseRate);

        // Both given is refused even when they describe the same length.
        if (end.has_value() && duration.has_value())
            failWithUsageError (CliOptions::end.name, "cannot go with --duration: both set the length; allowed: one of them");

        if (end.has_value())
        {
            // The text as typed is kept so that messages quote the user's own spelling.
            const auto typedEnd = *reader.lastText (CliOptions::end);
            job.durationFrames = labelsUntil (*end, job, typedEnd);
            checkSomethingIsWritten (job, CliOptions::end, typedEnd);
        }
        else
        {
            // The duration is read as a label and its frame index is used as a count. This is how
            // skipped drop-frame labels come to be counted in the length.
            job.durationFrames = TimecodeMath::labelToFrameIndex (duration.value_or (JobSettings::defaultDuration), job.frameRate.baseRate);
            // When --duration was not given, the message quotes its default text instead of typed
            // text.
            checkSomethingIsWritten (job, CliOptions::duration, reader.lastText (CliOptions::duration).value_or (CliOptions::duration.defaultText));
        }
    }

    /** The options the app's panel does not have; the job's rate, depth and length are set already. */
    void readPostProductionOptions (const ArgumentReader& reader, JobSettings& job)
    {
        // The level is checked against the bit depth chosen in readPanelOptions, which must run
        // first.
        const auto depth = job.bitDepth;
        auto levelAtDepth = [depth] (const juce::String& text) { return OptionValues::level (text, depth); };

        if (const auto level = reader.lastOf (CliOptions::level, levelAtDepth))            job.levelDbfs = *level;
        if (const auto bits = reader.lastOf (CliOptions::userBits, OptionValues::userBits)) job.userBits = *bits;
        if (const auto date = reader.lastOf (CliOptions::date, OptionValues::dateOrToday))         job.date = *date;
        if (const auto rule = reader.lastOf (CliOptions::timing, OptionValues::timing))     job.timing = *rule;

        // Each of these is refused with the other, because a date takes over the user bits.
        if (job.userBits.has_value() && job.date.has_value())
            failWithUsageError (CliOptions::date.name, "cannot go with --user-bits: the date is written into the user bits"
                                                       "; allowed: one of them");

        // --channels is read before --ltc-channel inside readChannels, since the channel check
        // needs the count.
        CliArguments::readChannels (reader, CliOptions::channels, CliOptions::ltcChannel, job, "file");
        job.broadcastWave = reader.has (CliOptions::bwf);

        // Every value was checked above; this only catches a check forgotten there.
        if (const auto problem = job.findProblem(); problem.isNotEmpty())
            failWithUsageError ("the options", problem);
    }

    std::string outputPathFor (const ArgumentReader& reader, const CliSettings& settings)
    {
        // Every -o value is checked, so an empty earlier one fails even when the last one is a
        // valid path.
        const auto typed = reader.allValuesOf (CliOptions::output);

        for (const auto& path : typed)
            if (path.empty())
                failWithUsageError (CliOptions::output.shortName, "\"\" is empty; allowed: a file path, or - for stdout");

        if (! typed.empty())
            return typed.back();

        // The app's proposed name starts with a '/', meant for its documents folder.
        const auto name = LtcEngine::defaultFileName (settings.job);
        // Dropping the leading '/' makes the name relative, so a name "/X" becomes "X.wav" in the
        // current folder.
        return (name.substring (1) + ".wav").toStdString();
    }
}

//==============================================================================
namespace CliArguments
{
    void readChannels (const ArgumentReader& reader, const OptionInfo& channelsOption, const OptionInfo& ltcChannelOption,
                       JobSettings& job, const juce::String& carrier)
    {
        // The count is limited to 1 through JobSettings::maxChannels.
        auto channelCount = [&channelsOption] (const juce::String& text)
        {
            return OptionValues::wholeNumber (channelsOption, text, 1, JobSettings::maxChannels);
        };

        if (const auto count = reader.lastOf (channelsOption, channelCount))
            job.numChannels = *count;

        // This tells a count that was typed apart from the job's default, for the advice given
        // below.
        const bool channelsGiven = reader.has (channelsOption);

        auto timecodeChannel = [&job, &carrier, &ltcChannelOption, channelsGiven] (const juce::String& text)
        {
            // Text that is not a whole number becomes -1, which the first check below catches.
            const auto channel = ValueText::wholeNumber (text).value_or (-1);
            const auto allowed = "; allowed: 1 to " + juce::String (job.numChannels)
                                 + ", the channels of the " + carrier + " (--channels " + juce::String (job.numChannels) + ")";

            if (channel < 0)
                failWithUsageError (ltcChannelOption.name, quoted (text) + " is not a whole number" + allowed);

            // For example, --ltc-channel 2 given alone gets advice to add --channels rather than a
            // bare range error. Numbers beyond maxChannels skip this advice.
            if (channel > job.numChannels && channel <= JobSettings::maxChannels && ! channelsGiven)
                failWithUsageError (ltcChannelOption.name, quoted (text) + " is beyond the " + carrier + "'s only channel: --channels is needed"
                                                                 "; allowed: --channels " + text + " (or more) with --ltc-channel "
                                                                 + text + ", or --ltc-channel 1 alone");

            // This also catches 0, numbers beyond maxChannels, and channels above a count that was
            // typed.
            if (channel < 1 || channel > job.numChannels)
                failWithUsageError (ltcChannelOption.name, quoted (text) + " is out of range" + allowed);

            return channel;
        };

        // The lambda reads job.numChannels, which is why the count is set above before this call.
        if (const auto channel = reader.lastOf (ltcChannelOption, timecodeChannel))
            job.ltcChannel = *channel;
    }

    Parsed parse (const std::vector<std::string>& arguments)
    {
        // With no arguments at all, the short usage is thrown with exit status 2.
        if (arguments.empty())
            throw CliFailure { "no arguments given: nothing written\n" + CliOptions::usageText(), ExitStatus::usage };

        const ArgumentReader reader (arguments, CliOptions::writeOptions());
        Parsed parsed;

        // --help wins over --version when both are given. Either one returns before any job option
        // is read into the settings.
        if (reader.has (CliOptions::help))
            parsed.request = Request::help;
        else if (reader.has (CliOptions::version))
            parsed.request = Request::version;

        if (parsed.request != Request::generate)
            return parsed;

        auto& settings = parsed.settings;
        settings.force = reader.has (CliOptions::force);
        settings.quiet = reader.has (CliOptions::quiet);
        settings.verify = reader.has (CliOptions::verify);

        // The order matters: the post-production options need the rate, depth and length, and the
        // default output name needs the finished job.
        readPanelOptions (reader, settings.job);
        readPostProductionOptions (reader, settings.job);
        settings.outputPath = outputPathFor (reader, settings);
        return parsed;
    }
}
