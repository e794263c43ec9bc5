#include "OptionValues.h"

#include "CliFailure.h"
#include "MessageText.h"
#include "timecode/SignalLevel.h"
#include "timecode/TimecodeText.h"

using MessageText::quoted;

namespace
{
    /** A level from 0 dBFS down to one step of `bitDepth`; `where` says at what depth, in the message. */
    double levelDownToOneStep (const juce::String& text, int bitDepth, const juce::String& where)
    {
        const auto lowest = SignalLevel::lowestLevel (bitDepth);
        const auto allowed = "; allowed: a level in dBFS from " + juce::String (lowest, 1) + " to 0 " + where
                             + " (-18 is the usual line-up level)";

        const auto parsed = SignalLevel::parseDbfs (text);

        if (! parsed.has_value())
            failWithUsageError (CliOptions::level.name, quoted (text) + " is not a number" + allowed);

        const auto value = *parsed;

        if (value > 0.0)
            failWithUsageError (CliOptions::level.name, quoted (text) + " is above full scale" + allowed);

        if (SignalLevel::peakSample (value, bitDepth) < 1)
            failWithUsageError (CliOptions::level.name, quoted (text) + " is below one step" + allowed);

        return value;
    }
}

namespace OptionValues
{
    FrameRate frameRate (const juce::String& text)
    {
        if (const auto rate = FrameRate::fromShortName (text))
            return *rate;

        failWithUsageError (CliOptions::fps.name, quoted (text) + " is not a frame rate; allowed: " + CliOptions::fps.allowedValues());
    }

    int sampleRate (const juce::String& text)
    {
        const auto allowed = juce::String ("; allowed: 44100, 48000, 96000 or a whole number from ")
                             + juce::String (JobSettings::lowestSampleRate) + " to " + juce::String (JobSettings::highestSampleRate);

        if (text.isEmpty() || ! text.containsOnly ("0123456789"))
            failWithUsageError (CliOptions::sampleRate.name, quoted (text) + " is not a whole number" + allowed);

        const auto rate = text.getLargeIntValue();

        if (rate < 0 || rate > std::numeric_limits<int>::max() || ! JobSettings::isValidSampleRate ((int) rate))
            failWithUsageError (CliOptions::sampleRate.name, quoted (text) + " is out of range" + allowed);

        return (int) rate;
    }

    int bitDepth (const juce::String& text)
    {
        for (int depth : JobSettings::bitDepths)
            if (text == juce::String (depth))
                return depth;

        failWithUsageError (CliOptions::bits.name, quoted (text) + " is not a bit depth; allowed: " + CliOptions::bits.allowedValues());
    }

    Timecode label (const OptionInfo& option, const juce::String& text, const FrameRate& rate)
    {
        using Problem = TimecodeText::Problem;

        const auto allowed = "; allowed: HH:MM:SS:FF with hours 00-23, minutes 00-59, seconds 00-59, frames "
                             + juce::String::formatted ("00-%02d", rate.largestFrameNumber()) + " at --fps " + rate.getShortName()
                             + " ('.' or ',' before the frames too)";
        const auto reading = TimecodeText::read (text, rate);

        switch (reading.problem)
        {
            case Problem::none:
                return reading.label;

            case Problem::negative:
                failWithUsageError (option.name, quoted (text) + " is negative" + allowed);

            case Problem::notALabel:
                failWithUsageError (option.name, quoted (text) + " is not a label" + allowed);

            case Problem::cutBeforeFrames:
                failWithUsageError (option.name, quoted (text) + " has no frames; a drop-frame label must be quoted, as in "
                                                 + option.name + " '" + text + ";00': unquoted, the shell ends the command at ';'"
                                                 + allowed);

            case Problem::dropSeparatorNotDrop:
                failWithUsageError (option.name, quoted (text) + " has ';', which marks drop-frame"
                                                 "; allowed: ':' '.' or ',' before the frames, ';' with --fps 29.97df only");

            case Problem::outOfRange:
                failWithUsageError (option.name, quoted (text) + " has " + reading.field + " out of range" + allowed);
        }

        failWithUsageError (option.name, quoted (text) + " is not a label" + allowed);
    }

    double level (const juce::String& text, int bitDepth)
    {
        return levelDownToOneStep (text, bitDepth, "at " + juce::String (bitDepth) + " bits");
    }

    double outputLevel (const juce::String& text)
    {
        // Floats reach the device, which keeps 24 bits at most: below one step of those, nothing is left.
        return levelDownToOneStep (text, 24, "on an output, as at 24 bits");
    }

    double decimal (const OptionInfo& option, const juce::String& text, double lowest, double highest, const juce::String& allowed)
    {
        // The same number syntax as a level: digits, one '.', one sign.
        const auto parsed = SignalLevel::parseDbfs (text);

        if (! parsed.has_value())
            failWithUsageError (option.name, quoted (text) + " is not a number; allowed: " + allowed);

        if (*parsed < lowest || *parsed > highest)
            failWithUsageError (option.name, quoted (text) + " is out of range; allowed: " + allowed);

        return *parsed;
    }

    int wholeNumber (const OptionInfo& option, const juce::String& text, int lowest, int highest)
    {
        const auto allowed = "; allowed: " + juce::String (lowest) + " to " + juce::String (highest);

        if (text.isEmpty() || text.length() > 9 || ! text.containsOnly ("0123456789"))
            failWithUsageError (option.name, quoted (text) + " is not a whole number" + allowed);

        const int value = text.getIntValue();

        if (value < lowest || value > highest)
            failWithUsageError (option.name, quoted (text) + " is out of range" + allowed);

        return value;
    }

    UserBits userBits (const juce::String& text)
    {
        if (const auto bits = UserBits::fromHex (text))
            return *bits;

        failWithUsageError (CliOptions::userBits.name, quoted (text) + " is not eight hexadecimal digits"
                                                       "; allowed: HEX8, binary group 1 first, as 0123ABCD");
    }

    LtcDate date (const juce::String& text)
    {
        const auto parsed = LtcDate::parse (text);

        if (! parsed.has_value())
            failWithUsageError (CliOptions::date.name, quoted (text) + " is not a date"
                                                       "; allowed: YYYY-MM-DD of a real day, then optionally +HHMM or -HHMM");

        if (! LtcDate::zoneCode (parsed->zoneMinutes).has_value())
            failWithUsageError (CliOptions::date.name, quoted (text) + " has the time zone " + LtcDate::zoneText (parsed->zoneMinutes)
                                                       + ", which has no code; allowed: " + LtcDate::describeCodedZones());
        return *parsed;
    }

    juce::String nameOf (JobSettings::Timing rule)
    {
        return rule == JobSettings::Timing::exact ? "exact" : "chunked";
    }

    JobSettings::Timing timing (const juce::String& text)
    {
        for (auto rule : { JobSettings::Timing::exact, JobSettings::Timing::chunked })
            if (text == nameOf (rule))
                return rule;

        failWithUsageError (CliOptions::timing.name, quoted (text) + " is not a timing rule; allowed: "
                                                     + CliOptions::timing.allowedValues());
    }

    int channelNumber (const OptionInfo& option, const juce::String& text)
    {
        if (text.isEmpty() || text.length() > 2 || ! text.containsOnly ("0123456789"))
            failWithUsageError (option.name, quoted (text) + " is not a whole number; allowed: 1 to "
                                             + juce::String (JobSettings::maxChannels));

        return text.getIntValue();
    }
}
