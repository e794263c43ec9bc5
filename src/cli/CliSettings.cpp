#include "CliSettings.h"

#include "render/LtcEngine.h"
#include "decode/LtcVerifier.h"
#include "timecode/SignalLevel.h"

#include <functional>
#include <map>

namespace
{
    /** One option as --help shows it. A flag has no value syntax. */
    struct OptionInfo
    {
        const char* name;
        const char* shortName;      // "" when there is none
        juce::String valueSyntax;
        juce::String defaultText;
        juce::String description;

        bool takesValue() const noexcept   { return valueSyntax.isNotEmpty(); }
    };

    // The values, ranges and defaults of a job come from JobSettings, as the app's do.
    template <typename Values, typename ToText>
    juce::String joined (const Values& values, ToText&& toText)
    {
        juce::StringArray texts;

        for (const auto& value : values)
            texts.add (toText (value));

        return texts.joinIntoString ("|");
    }

    const JobSettings appDefaults;

    const OptionInfo fpsOption        { "--fps", "", joined (FrameRate::all(), [] (auto rate) { return rate.getShortName(); }),
                                        appDefaults.frameRate.getShortName(), "frame rate" };
    const OptionInfo sampleRateOption { "--sample-rate", "", joined (JobSettings::presetSampleRates, [] (int rate) { return juce::String (rate); }) + "|N",
                                        juce::String (appDefaults.sampleRate),
                                        "sample rate in Hz, N from " + juce::String (JobSettings::lowestSampleRate)
                                            + " to " + juce::String (JobSettings::highestSampleRate) };
    const OptionInfo bitsOption       { "--bits", "", joined (JobSettings::bitDepths, [] (int bits) { return juce::String (bits); }),
                                        juce::String (appDefaults.bitDepth), "bits per sample" };
    const OptionInfo startOption      { "--start", "", "HH:MM:SS:FF", Timecode().toString(), "first label (';' before the frames for 29.97df)" };
    const OptionInfo durationOption   { "--duration", "", "HH:MM:SS:FF", JobSettings::defaultDuration.toString(),
                                        "length in labels, skipped drop-frame labels included" };
    const OptionInfo outputOption     { "--output", "-o", "FILE", "the app's name + .wav, in the current folder",
                                        "output WAV file, - for stdout" };
    const OptionInfo forceOption      { "--force", "", "", "off", "replace an existing FILE (a symbolic link: the link itself)" };
    const OptionInfo quietOption      { "--quiet", "", "", "off", "no progress bar (the summary line stays)" };
    const OptionInfo verifyOption     { "--verify", "", "", "off", "decode the written file: labels, timing, level, user bits" };
    const OptionInfo endOption        { "--end", "", "HH:MM:SS:FF", "", "the label after the last one, instead of --duration" };

    // For post-production: with none of these the file is the app's, byte for byte.
    const OptionInfo levelOption      { "--level", "", "DBFS", "the app's -1.94", "peak level in dBFS, 0 or below" };
    const OptionInfo userBitsOption   { "--user-bits", "", "HEX8", "00000000", "the 32 user bits, binary group 1 first" };
    const OptionInfo dateOption       { "--date", "", "YYYY-MM-DD[+-HHMM]", "none", "date and time zone in the user bits (SMPTE 309M)" };
    const OptionInfo timingOption     { "--timing", "", "app|exact", "app", "exact: frame n at the sample nearest n x rate / fps" };
    const OptionInfo channelsOption   { "--channels", "", "N", "1", "channels in the file, 1 to 8" };
    const OptionInfo ltcChannelOption { "--ltc-channel", "", "K", "1", "the channel with the timecode; the others are silent" };
    const OptionInfo bwfOption        { "--bwf", "", "", "off", "a bext chunk: the start's time reference since midnight" };

    const OptionInfo helpOption       { "--help", "-h", "", "", "this text" };
    const OptionInfo versionOption    { "--version", "-V", "", "", "the version number" };

    const OptionInfo* const allOptions[] = { &fpsOption, &sampleRateOption, &bitsOption, &startOption, &durationOption,
                                             &endOption, &outputOption, &forceOption, &quietOption, &verifyOption,
                                             &levelOption, &userBitsOption, &dateOption, &timingOption,
                                             &channelsOption, &ltcChannelOption, &bwfOption,
                                             &helpOption, &versionOption };

    // Not juce::String::quoted(), which adds no quote to a text that already starts with one.
    juce::String quoted (const juce::String& text)   { return "\"" + text + "\""; }

    juce::String allowedValues (const OptionInfo& option)
    {
        return juce::String (option.valueSyntax).replace ("|", ", ");
    }

    /** The names a message uses for an option: "-o/--output", "--fps". */
    juce::String namesOf (const OptionInfo& option)
    {
        return *option.shortName != 0 ? juce::String (option.shortName) + "/" + option.name : juce::String (option.name);
    }

    juce::String optionNames()
    {
        juce::StringArray names;

        for (auto* option : allOptions)
            names.add (namesOf (*option));

        return names.joinIntoString (", ");
    }

    const OptionInfo* findOption (const std::string& word)
    {
        for (auto* option : allOptions)
            if (word == option->name || (*option->shortName != 0 && word == option->shortName))
                return option;

        return nullptr;
    }

    /** True for a word that is one of the options, so it cannot be the value before it. */
    bool isOptionWord (const std::string& word)
    {
        if (findOption (word) != nullptr)
            return true;

        const auto equals = word.find ('=');
        return word.rfind ("--", 0) == 0 && equals != std::string::npos && findOption (word.substr (0, equals)) != nullptr;
    }

    //==============================================================================
    /** Goes through argv once, word by word, as getopt_long does: an option that
        takes a value takes the next word whatever it is (so "--start -01:00:00:00"
        reaches the label check), unless that word is one of the options.
    */
    class OptionReader
    {
    public:
        explicit OptionReader (const std::vector<std::string>& arguments)
        {
            for (size_t i = 0; i < arguments.size(); ++i)
                i += read (arguments, i);
        }

        /** The value last given for the option; a repeated option takes its last value. */
        std::optional<std::string> valueOf (const OptionInfo& option) const
        {
            const auto found = values.find (&option);
            return found != values.end() ? std::optional<std::string> (found->second) : std::nullopt;
        }

        bool has (const OptionInfo& option) const   { return values.count (&option) > 0; }

    private:
        /** Reads the option at `index`; returns how many words after it were its value. */
        size_t read (const std::vector<std::string>& arguments, size_t index)
        {
            const auto& word = arguments[index];
            const auto equals = word.find ('=');

            // "--name=value": the value may hold anything, '=' included.
            if (word.rfind ("--", 0) == 0 && equals != std::string::npos)
            {
                const auto name = word.substr (0, equals);
                const auto* option = findKnown (name, word);

                if (! option->takesValue())
                    CliArguments::failWithUsageError (option->name, quoted (CliArguments::displayed (word))
                                                                        + " has a value; allowed: " + option->name + " alone");

                values[option] = word.substr (equals + 1);
                return 0;
            }

            const auto* option = findKnown (word, word);

            if (! option->takesValue())
            {
                values[option] = {};
                return 0;
            }

            if (index + 1 >= arguments.size())
                CliArguments::failWithUsageError (word, "no value given; allowed: " + allowedValues (*option));

            const auto& next = arguments[index + 1];

            if (isOptionWord (next))
                CliArguments::failWithUsageError (word, "no value given (" + quoted (CliArguments::displayed (next))
                                                        + " is an option); allowed: " + allowedValues (*option));

            values[option] = next;
            return 1;
        }

        static const OptionInfo* findKnown (const std::string& name, const std::string& word)
        {
            if (const auto* option = findOption (name))
                return option;

            const auto shown = CliArguments::displayed (word);

            if (word.size() > 1 && word[0] == '-')
                CliArguments::failWithUsageError (shown, "unknown option; allowed: " + optionNames());

            CliArguments::failWithUsageError (shown, "unexpected argument; allowed: options only (the file goes after -o)");
        }

        std::map<const OptionInfo*, std::string> values;
    };

    //==============================================================================
    FrameRate parseFrameRate (const juce::String& text)
    {
        if (const auto rate = FrameRate::fromShortName (text))
            return *rate;

        CliArguments::failWithUsageError (fpsOption.name, quoted (text) + " is not a frame rate; allowed: "
                                                              + allowedValues (fpsOption));
    }

    int parseSampleRate (const juce::String& text)
    {
        const auto allowed = juce::String ("; allowed: 44100, 48000, 96000 or a whole number from ")
                             + juce::String (JobSettings::lowestSampleRate) + " to " + juce::String (JobSettings::highestSampleRate);

        if (text.isEmpty() || ! text.containsOnly ("0123456789"))
            CliArguments::failWithUsageError (sampleRateOption.name, quoted (text) + " is not a whole number" + allowed);

        const auto rate = text.getLargeIntValue();

        if (rate < 0 || rate > std::numeric_limits<int>::max() || ! JobSettings::isValidSampleRate ((int) rate))
            CliArguments::failWithUsageError (sampleRateOption.name, quoted (text) + " is out of range" + allowed);

        return (int) rate;
    }

    int parseBitDepth (const juce::String& text)
    {
        for (int depth : JobSettings::bitDepths)
            if (text == juce::String (depth))
                return depth;

        CliArguments::failWithUsageError (bitsOption.name, quoted (text) + " is not a bit depth; allowed: "
                                                               + allowedValues (bitsOption));
    }

    //==============================================================================
    /** A label as typed: four fields of one or two digits, the last one after ':' or ';'. */
    struct TypedLabel
    {
        Timecode label;
        bool dropFrameSeparator = false;
    };

    std::optional<TypedLabel> splitLabel (const juce::String& text)
    {
        const auto fields = juce::StringArray::fromTokens (text, ":;", {});

        if (fields.size() != 4)
            return std::nullopt;

        for (const auto& field : fields)
            if (field.isEmpty() || field.length() > 2 || ! field.containsOnly ("0123456789"))
                return std::nullopt;

        const int semicolon = text.indexOfChar (';');

        if (semicolon >= 0 && semicolon != text.lastIndexOfAnyOf (":;"))
            return std::nullopt;

        return TypedLabel { { fields[0].getIntValue(), fields[1].getIntValue(), fields[2].getIntValue(), fields[3].getIntValue() },
                            semicolon >= 0 };
    }

    Timecode parseLabel (const OptionInfo& option, const juce::String& text, const FrameRate& rate)
    {
        const auto frameRange = juce::String::formatted ("00-%02d", rate.largestFrameNumber());
        const auto allowed = "; allowed: HH:MM:SS:FF with hours 00-23, minutes 00-59, seconds 00-59, frames "
                             + frameRange + " at --fps " + rate.getShortName();

        if (text.startsWithChar ('-'))
            CliArguments::failWithUsageError (option.name, quoted (text) + " is negative" + allowed);

        const auto typed = splitLabel (text);

        if (! typed.has_value())
            CliArguments::failWithUsageError (option.name, quoted (text) + " is not a label" + allowed);

        if (typed->dropFrameSeparator && ! rate.isDropFrame())
            CliArguments::failWithUsageError (option.name, quoted (text) + " has ';', which marks drop-frame"
                                                               "; allowed: ':' before the frames, ';' with --fps 29.97df only");

        const auto& label = typed->label;
        const std::pair<const char*, bool> outOfRange[] = {
            { "hours", label.hours > 23 },
            { "minutes", label.minutes > 59 },
            { "seconds", label.seconds > 59 },
            { "frames", label.frames > rate.largestFrameNumber() },
        };

        for (const auto& [field, isOut] : outOfRange)
            if (isOut)
                CliArguments::failWithUsageError (option.name, quoted (text) + " has " + field + " out of range" + allowed);

        return label;
    }

    //==============================================================================
    /** The labels from the start up to (not including) `end`, across midnight when the
        end comes before the start.
    */
    int labelsUntil (const Timecode& end, const JobSettings& job, const juce::String& typedEnd)
    {
        const int labelsPerDay = 24 * 3600 * job.frameRate.baseRate;
        const int endIndex = TimecodeMath::labelToFrameIndex (end, job.frameRate.baseRate);
        const int labels = (endIndex - job.startFrame + labelsPerDay) % labelsPerDay;

        if (labels == 0)
            CliArguments::failWithUsageError (endOption.name, quoted (typedEnd) + " is the start: nothing to write"
                                                                  "; allowed: any other label (an earlier one runs past midnight)");
        return labels;
    }

    void checkSomethingIsWritten (const JobSettings& job, const OptionInfo& lengthOption, const juce::String& typedLength)
    {
        const auto upToLastLabel = "up to 23:59:59:" + juce::String (job.frameRate.largestFrameNumber());

        if (job.durationFrames <= 0)
            CliArguments::failWithUsageError (lengthOption.name, quoted (typedLength) + " is zero; allowed: at least one frame, "
                                                                     + upToLastLabel);

        if (job.countFramesWritten() == 0)
        {
            const auto start = TimecodeMath::frameIndexToLabel (job.startFrame, job.frameRate.baseRate);
            CliArguments::failWithUsageError (lengthOption.name, quoted (typedLength) + " from --start "
                                                                       + quoted (start.toString (job.frameRate.isDropFrame()))
                                                                       + " holds only labels that drop-frame counting skips: nothing to write"
                                                                       "; allowed: a duration that reaches a label that is written");
        }
    }

    //==============================================================================
    double parseLevel (const juce::String& text, int bitDepth)
    {
        const auto lowest = SignalLevel::lowestLevel (bitDepth);
        const auto allowed = "; allowed: a level in dBFS from " + juce::String (lowest, 1) + " to 0 at "
                             + juce::String (bitDepth) + " bits (-18 is the usual line-up level)";

        const auto parsed = SignalLevel::parseDbfs (text);

        if (! parsed.has_value())
            CliArguments::failWithUsageError (levelOption.name, quoted (text) + " is not a number" + allowed);

        const auto level = *parsed;

        if (level > 0.0)
            CliArguments::failWithUsageError (levelOption.name, quoted (text) + " is above full scale" + allowed);

        if (SignalLevel::peakSample (level, bitDepth) < 1)
            CliArguments::failWithUsageError (levelOption.name, quoted (text) + " is below one step" + allowed);

        return level;
    }

    UserBits parseUserBits (const juce::String& text)
    {
        if (const auto bits = UserBits::fromHex (text))
            return *bits;

        CliArguments::failWithUsageError (userBitsOption.name, quoted (text) + " is not eight hexadecimal digits"
                                                                   "; allowed: HEX8, binary group 1 first, as 0123ABCD");
    }

    LtcDate parseDate (const juce::String& text)
    {
        const auto date = LtcDate::parse (text);

        if (! date.has_value())
            CliArguments::failWithUsageError (dateOption.name, quoted (text) + " is not a date"
                                                               "; allowed: YYYY-MM-DD of a real day, then optionally +HHMM or -HHMM");

        if (! LtcDate::zoneCode (date->zoneMinutes).has_value())
            CliArguments::failWithUsageError (dateOption.name, quoted (text) + " has the time zone " + LtcDate::zoneText (date->zoneMinutes)
                                                               + ", which has no code; allowed: " + LtcDate::describeCodedZones());
        return *date;
    }

    JobSettings::Timing parseTiming (const juce::String& text)
    {
        if (text == "app")      return JobSettings::Timing::app;
        if (text == "exact")    return JobSettings::Timing::exact;

        CliArguments::failWithUsageError (timingOption.name, quoted (text) + " is not a timing rule; allowed: "
                                                                 + allowedValues (timingOption));
    }

    int parseChannel (const OptionInfo& option, const juce::String& text, int highest, const juce::String& why)
    {
        const auto allowed = "; allowed: 1 to " + juce::String (highest) + why;

        if (text.isEmpty() || text.length() > 2 || ! text.containsOnly ("0123456789"))
            CliArguments::failWithUsageError (option.name, quoted (text) + " is not a whole number" + allowed);

        const int value = text.getIntValue();

        if (value < 1 || value > highest)
            CliArguments::failWithUsageError (option.name, quoted (text) + " is out of range" + allowed);

        return value;
    }

    /** The options the app's panel does not have; the job's rate, depth and length are set already. */
    void readPostProductionOptions (const OptionReader& reader, const std::function<std::optional<juce::String> (const OptionInfo&)>& text,
                                    JobSettings& job)
    {
        if (const auto level = text (levelOption))          job.levelDbfs = parseLevel (*level, job.bitDepth);
        if (const auto bits = text (userBitsOption))        job.userBits = parseUserBits (*bits);
        if (const auto date = text (dateOption))            job.date = parseDate (*date);
        if (const auto timing = text (timingOption))        job.timing = parseTiming (*timing);

        if (job.userBits.has_value() && job.date.has_value())
            CliArguments::failWithUsageError (dateOption.name, "cannot go with --user-bits: the date is written into the user bits"
                                                               "; allowed: one of them");

        if (const auto channels = text (channelsOption))
            job.numChannels = parseChannel (channelsOption, *channels, JobSettings::maxChannels, "");

        if (const auto channel = text (ltcChannelOption))
            job.ltcChannel = parseChannel (ltcChannelOption, *channel, job.numChannels,
                                           ", the channels of the file (--channels " + juce::String (job.numChannels) + ")");

        job.broadcastWave = reader.has (bwfOption);

        // Every value was checked above; this only catches a check forgotten there.
        if (const auto problem = job.findProblem(); problem.isNotEmpty())
            CliArguments::failWithUsageError ("the options", problem);
    }

    std::string outputPathFor (const std::optional<std::string>& typed, const CliSettings& settings)
    {
        if (typed.has_value())
        {
            if (typed->empty())
                CliArguments::failWithUsageError (outputOption.shortName, "\"\" is empty; allowed: a file path, or - for stdout");

            return *typed;
        }

        // The app's proposed name starts with a '/', meant for its documents folder.
        const auto name = LtcEngine::defaultFileName (settings.job);
        return (name.substring (1) + ".wav").toStdString();
    }

    /** How many bytes the UTF-8 sequence at `text` takes, or 0 if it is not one. */
    size_t utf8SequenceLength (const unsigned char* text, size_t bytesLeft)
    {
        const auto lead = text[0];
        const size_t length = lead < 0x80 ? 1 : (lead & 0xe0) == 0xc0 ? 2 : (lead & 0xf0) == 0xe0 ? 3 : (lead & 0xf8) == 0xf0 ? 4 : 0;

        if (length == 0 || length > bytesLeft)
            return 0;

        for (size_t i = 1; i < length; ++i)
            if ((text[i] & 0xc0) != 0x80)
                return 0;

        return juce::CharPointer_UTF8::isValidString (reinterpret_cast<const char*> (text), (int) length) ? length : 0;
    }
}

//==============================================================================
namespace CliArguments
{
    void failWithUsageError (const juce::String& argument, const juce::String& problem)
    {
        throw CliFailure { argument + ": " + problem, ExitStatus::usage };
    }

    juce::String quotedArgument (const std::string& bytes)
    {
        return quoted (displayed (bytes));
    }

    juce::String displayed (const std::string& bytes)
    {
        std::string shown;
        const auto* text = reinterpret_cast<const unsigned char*> (bytes.data());

        for (size_t i = 0; i < bytes.size();)
        {
            const auto length = utf8SequenceLength (text + i, bytes.size() - i);

            // Control characters too: a name with a newline must not split the message.
            if (length == 0 || (length == 1 && (text[i] < 0x20 || text[i] == 0x7f)))
            {
                shown += juce::String::formatted ("\\x%02X", text[i]).toStdString();
                ++i;
                continue;
            }

            shown.append (bytes, i, length);
            i += length;
        }

        return juce::String::fromUTF8 (shown.data(), (int) shown.size());
    }

    Parsed parse (const std::vector<std::string>& arguments)
    {
        if (arguments.empty())
            throw CliFailure { "no arguments given: nothing written\n" + usageText(), ExitStatus::usage };

        const OptionReader reader (arguments);
        Parsed parsed;

        if (reader.has (helpOption))
            parsed.request = Request::help;
        else if (reader.has (versionOption))
            parsed.request = Request::version;

        if (parsed.request != Request::generate)
            return parsed;

        auto text = [&reader] (const OptionInfo& option) -> std::optional<juce::String>
        {
            if (const auto value = reader.valueOf (option))
                return displayed (*value);

            return std::nullopt;
        };

        auto& settings = parsed.settings;
        settings.force = reader.has (forceOption);
        settings.quiet = reader.has (quietOption);
        settings.verify = reader.has (verifyOption);

        // The rate first: the labels' frame range depends on it.
        auto& job = settings.job;
        if (const auto fps = text (fpsOption))               job.frameRate = parseFrameRate (*fps);
        if (const auto sampleRate = text (sampleRateOption)) job.sampleRate = parseSampleRate (*sampleRate);
        if (const auto bits = text (bitsOption))             job.bitDepth = parseBitDepth (*bits);

        const auto start = text (startOption);
        const auto duration = text (durationOption);
        const auto end = text (endOption);
        const auto startLabel = start.has_value() ? parseLabel (startOption, *start, job.frameRate) : Timecode {};
        job.startFrame = TimecodeMath::labelToFrameIndex (startLabel, job.frameRate.baseRate);

        if (end.has_value() && duration.has_value())
            CliArguments::failWithUsageError (endOption.name, "cannot go with --duration: both set the length; allowed: one of them");

        if (end.has_value())
        {
            job.durationFrames = labelsUntil (parseLabel (endOption, *end, job.frameRate), job, *end);
            checkSomethingIsWritten (job, endOption, *end);
        }
        else
        {
            const auto durationLabel = duration.has_value() ? parseLabel (durationOption, *duration, job.frameRate)
                                                            : JobSettings::defaultDuration;
            job.durationFrames = TimecodeMath::labelToFrameIndex (durationLabel, job.frameRate.baseRate);
            checkSomethingIsWritten (job, durationOption, duration.value_or (durationOption.defaultText));
        }

        readPostProductionOptions (reader, text, job);

        settings.outputPath = outputPathFor (reader.valueOf (outputOption), settings);
        return parsed;
    }

    juce::String usageText()
    {
        return "Usage: lintoro-cli [--fps RATE] [--sample-rate HZ] [--bits N] [--start HH:MM:SS:FF]\n"
               "                  [--duration HH:MM:SS:FF] [-o FILE|-] [--force] [--quiet] [--verify]\n"
               "Try 'lintoro-cli --help' for every option, its default and examples.";
    }

    juce::String helpText()
    {
        juce::String text;
        text << "lintoro-cli " << LINTORO_APPLICATION_VERSION
             << ": writes Linear Timecode into a PCM WAV file, as the Lintoro app does.\n\n"
             << "Usage: lintoro-cli [options] [-o FILE|-]\n"
             << "  or:  lintoro-cli -h | --help\n"
             << "  or:  lintoro-cli -V | --version\n\n"
             << "Options (default in brackets):\n";

        for (auto* option : allOptions)
        {
            const auto names = *option->shortName != 0 ? juce::String (option->shortName) + ", " + option->name
                                                       : juce::String (option->name);
            const auto usage = names + (option->takesValue() ? " " : "") + option->valueSyntax;
            const auto defaultText = option->defaultText.isNotEmpty() ? " [" + option->defaultText + "]" : juce::String();
            text << "  " << usage.paddedRight (' ', 42) << option->description << defaultText << "\n";
        }

        text << "\n"
             << "Examples:\n"
             << "  lintoro-cli --fps 25 --duration 00:01:00:00 -o minute.wav\n"
             << "      one minute of 25 fps LTC from 00:00:00:00, 44100 Hz, 8-bit\n"
             << "  lintoro-cli --fps 29.97df --sample-rate 48000 --bits 24 --start '01:00:00;00' \\\n"
             << "              --duration '00:10:00;00' -o reel1.wav --force --verify\n"
             << "      ten drop-frame minutes from 01:00:00;00, replacing reel1.wav, then decoded and checked\n"
             << "  lintoro-cli --fps 24 --sample-rate 48000 --bits 16 --duration 00:00:30:00 -o - | aplay\n"
             << "      the WAV on stdout, played as it is written (every message goes to stderr)\n\n"
             << "For post-production (with none of these options the file is the app's, byte for byte):\n"
             << "  lintoro-cli --fps 25 --sample-rate 48000 --bits 24 --start 10:00:00:00 --end 10:30:00:00 \\\n"
             << "              --bwf -o reel2.wav\n"
             << "      half an hour up to 10:30:00:00 as a Broadcast WAV, which a DAW places at 10:00:00:00\n"
             << "  lintoro-cli --fps 23.976 --sample-rate 48000 --bits 24 --level -18 --timing exact -o line-up.wav\n"
             << "      peaks at -18 dBFS, and every frame exactly 2002 samples long\n"
             << "  lintoro-cli --fps 29.97df --sample-rate 48000 --bits 16 --start '23:30:00;00' --end '00:30:00;00' \\\n"
             << "              --date 2024-12-31+0100 -o new-year.wav\n"
             << "      date and time zone in the user bits, 2025-01-01 from midnight on\n"
             << "  lintoro-cli --fps 24 --sample-rate 48000 --bits 24 --user-bits 0000A001 \\\n"
             << "              --channels 2 --ltc-channel 2 -o reel-a1.wav\n"
             << "      a reel number in the user bits, the timecode on the right channel and silence on the left\n\n"
             << "The file is written beside FILE under a temporary name and put in place only when it\n"
             << "is complete: a run that fails or is stopped (Ctrl-C, SIGTERM, SIGHUP) leaves FILE as\n"
             << "it was. Without --force an existing FILE is never replaced, even by two runs at once.\n\n"
             << "Exit status: 0 done, 1 a write failed or --verify found a fault, 2 bad arguments\n"
             << "(nothing written), 128+N stopped by signal N (130 for Ctrl-C).\n";
        return text;
    }
}
