#include "CliSettings.h"

#include "LtcEngine.h"
#include "LtcVerifier.h"

namespace
{
    /** One option as --help shows it. A flag has no value syntax. */
    struct OptionInfo
    {
        const char* name;
        const char* valueSyntax;
        const char* defaultText;
        const char* description;
    };

    const OptionInfo fpsOption        { "--fps", "23.976|24|25|30|29.97df|29.97nd", "24", "frame rate" };
    const OptionInfo sampleRateOption { "--sample-rate", "44100|48000|96000|N", "44100", "sample rate in Hz, N from 10001 to 999999" };
    const OptionInfo bitsOption       { "--bits", "8|16|24", "8", "bits per sample" };
    const OptionInfo startOption      { "--start", "HH:MM:SS:FF", "00:00:00:00", "first label (';' before the frames for 29.97df)" };
    const OptionInfo durationOption   { "--duration", "HH:MM:SS:FF", "00:10:00:00", "length in labels, skipped drop-frame labels included" };
    const OptionInfo outputOption     { "-o", "FILE", "the app's name for the settings + .wav, in the current folder", "output WAV file" };
    const OptionInfo forceOption      { "--force", "", "off", "replace an existing output file" };
    const OptionInfo quietOption      { "--quiet", "", "off", "no progress bar (the summary line stays)" };
    const OptionInfo verifyOption     { "--verify", "", "off", "decode the written file and check every label" };

    const OptionInfo* const allOptions[] = { &fpsOption, &sampleRateOption, &bitsOption, &startOption, &durationOption,
                                             &outputOption, &forceOption, &quietOption, &verifyOption };

    juce::String quoted (const juce::String& text)   { return text.quoted(); }

    juce::String allowedValues (const OptionInfo& option)
    {
        return juce::String (option.valueSyntax).replace ("|", ", ");
    }

    juce::String optionNames()
    {
        juce::StringArray names;

        for (auto* option : allOptions)
            names.add (option->name);

        return names.joinIntoString (", ") + ", --help, --version";
    }

    //==============================================================================
    /** Takes options out of the argument list one by one, so that whatever is left
        at the end was not understood.
    */
    class OptionReader
    {
    public:
        explicit OptionReader (juce::ArgumentList argumentsToRead) : args (std::move (argumentsToRead)) {}

        /** The value of "--name value" or "--name=value"; the last one wins when repeated. */
        std::optional<juce::String> takeValue (const OptionInfo& option)
        {
            std::optional<juce::String> value;

            for (int i = indexOf (option); i >= 0; i = indexOf (option))
            {
                if (args[i].text.containsChar ('='))
                {
                    value = args[i].getLongOptionValue();
                    args.arguments.remove (i);
                }
                else if (i + 1 < args.size() && ! args[i + 1].isOption())
                {
                    value = args[i + 1].text;
                    args.arguments.removeRange (i, 2);
                }
                else
                {
                    CliArguments::failWithUsageError (option.name, juce::String ("no value given; allowed: ")
                                                                       + allowedValues (option));
                }
            }

            return value;
        }

        bool takeFlag (const OptionInfo& option)
        {
            bool found = false;

            for (int i = indexOf (option); i >= 0; i = indexOf (option))
            {
                if (args[i].text.containsChar ('='))
                    CliArguments::failWithUsageError (option.name, quoted (args[i].text) + " has a value; allowed: "
                                                                       + option.name + " alone");
                args.arguments.remove (i);
                found = true;
            }

            return found;
        }

        void rejectLeftovers() const
        {
            if (args.size() == 0)
                return;

            const auto& first = args.arguments.getReference (0);

            if (first.isOption())
                CliArguments::failWithUsageError (first.text, "unknown option; allowed: " + optionNames());

            CliArguments::failWithUsageError (first.text, "unexpected argument; allowed: options only (see --help)");
        }

    private:
        // Exact names only: JUCE's own matching would take any "-...o..." for "-o".
        int indexOf (const OptionInfo& option) const
        {
            const juce::String name (option.name);

            for (int i = 0; i < args.size(); ++i)
                if (args[i].text == name || (name.startsWith ("--") && args[i].isLongOption (name)))
                    return i;

            return -1;
        }

        juce::ArgumentList args;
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
    juce::File resolveOutputFile (const std::optional<juce::String>& typed, const CliSettings& settings)
    {
        if (typed.has_value())
            return juce::ArgumentList::Argument { *typed }.resolveAsFile();

        // The app's proposed name starts with a '/', meant for its documents folder.
        const auto name = LtcEngine::defaultFileName (settings.job);
        return juce::File::getCurrentWorkingDirectory().getChildFile (name.substring (1) + ".wav");
    }

    void checkOutputFile (const juce::File& file, bool force)
    {
        const auto path = quoted (file.getFullPathName());
        const auto folder = file.getParentDirectory();

        if (file.isDirectory())
            CliArguments::failWithUsageError (outputOption.name, path + " is a folder; allowed: a file path");

        if (file.exists() && ! force)
            CliArguments::failWithUsageError (outputOption.name, path + " already exists; allowed: a new file, or --force to replace it");

        if (! folder.isDirectory())
            CliArguments::failWithUsageError (outputOption.name, path + " cannot be written: the folder "
                                                                     + quoted (folder.getFullPathName()) + " does not exist"
                                                                     "; allowed: a file in an existing folder");

        if (! file.hasWriteAccess())
            CliArguments::failWithUsageError (outputOption.name, path + " cannot be written: no permission"
                                                                     "; allowed: a file in a folder you may write to");
    }

    void checkDuration (const CliSettings& settings, const juce::String& typed)
    {
        if (settings.job.durationFrames <= 0)
            CliArguments::failWithUsageError (durationOption.name, quoted (typed) + " is zero; allowed: at least one frame, "
                                                                       "up to 23:59:59:" + juce::String (settings.job.frameRate.largestFrameNumber()));
    }

    void checkVerifyIsAvailable (bool wanted)
    {
        if (wanted && ! LtcVerifier::isAvailable())
            CliArguments::failWithUsageError (verifyOption.name, "unavailable: this lintoro-cli was built without libltc"
                                                                 "; allowed: the other options");
    }
}

//==============================================================================
namespace CliArguments
{
    void failWithUsageError (const juce::String& argument, const juce::String& problem)
    {
        juce::ConsoleApplication::fail ("lintoro-cli: " + argument + ": " + problem, usageErrorStatus);
        jassertfalse; // fail() throws
        std::abort();
    }

    CliSettings parse (juce::ArgumentList args)
    {
        OptionReader reader (std::move (args));
        const auto fps = reader.takeValue (fpsOption);
        const auto sampleRate = reader.takeValue (sampleRateOption);
        const auto bits = reader.takeValue (bitsOption);
        const auto start = reader.takeValue (startOption);
        const auto duration = reader.takeValue (durationOption);
        const auto output = reader.takeValue (outputOption);

        CliSettings settings;
        settings.force = reader.takeFlag (forceOption);
        settings.quiet = reader.takeFlag (quietOption);
        settings.verify = reader.takeFlag (verifyOption);
        reader.rejectLeftovers();

        // The rate first: the labels' frame range depends on it.
        auto& job = settings.job;
        job.frameRate = fps.has_value() ? parseFrameRate (*fps) : job.frameRate;
        job.sampleRate = sampleRate.has_value() ? parseSampleRate (*sampleRate) : job.sampleRate;
        job.bitDepth = bits.has_value() ? parseBitDepth (*bits) : job.bitDepth;

        const auto startLabel = start.has_value() ? parseLabel (startOption, *start, job.frameRate) : Timecode {};
        const auto durationLabel = duration.has_value() ? parseLabel (durationOption, *duration, job.frameRate)
                                                        : JobSettings::defaultDuration;
        job.startFrame = TimecodeMath::labelToFrameIndex (startLabel, job.frameRate.baseRate);
        job.durationFrames = TimecodeMath::labelToFrameIndex (durationLabel, job.frameRate.baseRate);

        checkDuration (settings, duration.value_or (durationOption.defaultText));
        checkVerifyIsAvailable (settings.verify);

        settings.outputFile = resolveOutputFile (output, settings);
        checkOutputFile (settings.outputFile, settings.force);
        return settings;
    }

    juce::String helpText()
    {
        juce::String text;
        text << "lintoro-cli " << LINTORO_APPLICATION_VERSION
             << ": writes Linear Timecode into a mono PCM WAV file, as the Lintoro app does.\n\n"
             << "Usage: lintoro-cli [options]\n"
             << "       lintoro-cli --help | --version\n\n"
             << "Options (default in brackets):\n";

        for (auto* option : allOptions)
        {
            const auto usage = juce::String (option->name) + (juce::String (option->valueSyntax).isEmpty() ? "" : " ")
                               + option->valueSyntax;
            text << "  " << usage.paddedRight (' ', 42) << option->description << " [" << option->defaultText << "]\n";
        }

        text << "  " << juce::String ("--help").paddedRight (' ', 42) << "this text\n"
             << "  " << juce::String ("--version").paddedRight (' ', 42) << "the version number\n\n"
             << "Exit status: 0 done, 1 a write failed or --verify found a fault, 2 bad arguments (nothing written).\n";
        return text;
    }
}
