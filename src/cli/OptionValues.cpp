/*
 * Turns the text given for single options into typed settings: frame rate, sample rate, bit depth,
 * timecode labels, levels, plain numbers, user bits, dates and the timing rule. Each reader either
 * returns the value or ends in failWithUsageError with a message that names the option, quotes the
 * text and lists what is allowed. Most parsing is left to ValueText and TimecodeText; this code
 * adds the option's name and the allowed-values wording. The label and level readers take a rate
 * or a bit depth, so the caller must read that value first.
 */
#include "OptionValues.h"

#include "CliFailure.h"
#include "MessageText.h"
#include "timecode/SignalLevel.h"
#include "timecode/ValueText.h"
#include "timecode/TimecodeText.h"

using MessageText::quoted;

namespace
{
    /** The value read, or the usage error that names the option and gives the reason. */
    template <typename Value>
    Value valueOrUsageError (const OptionInfo& option, ValueText::Reading<Value> reading)
    {
        // A Reading holds either a value or a problem text, and the problem text becomes the
        // reason given after the option's name.
        if (! reading.value.has_value())
            failWithUsageError (option.name, reading.problem);

        // This is reached only when the reading holds a value.
        return *reading.value;
    }
}

namespace OptionValues
{
    FrameRate frameRate (const juce::String& text)
    {
        // fromShortName gives an empty optional for any name it does not know, and the option's
        // allowedValues lists the names it takes.
        if (const auto rate = FrameRate::fromShortName (text))
            return *rate;

        failWithUsageError (CliOptions::fps.name, quoted (text) + " is not a frame rate; allowed: " + CliOptions::fps.allowedValues());
    }

    int sampleRate (const juce::String& text)
    {
        // One allowed-values suffix is shared by both refusals below, so both messages show the
        // same range.
        const auto allowed = juce::String ("; allowed: 44100, 48000, 96000 or a whole number from ")
                             + juce::String (JobSettings::lowestSampleRate) + " to " + juce::String (JobSettings::highestSampleRate);

        // The conversion is read before the digit check, but it is tested after it. "48k" is
        // therefore "not a whole number", while a digit string that cannot convert or falls
        // outside the valid rates is "out of range".
        const auto rate = ValueText::wholeNumber (text);

        if (! ValueText::isDigits (text))
            failWithUsageError (CliOptions::sampleRate.name, quoted (text) + " is not a whole number" + allowed);

        if (! rate.has_value() || ! JobSettings::isValidSampleRate (*rate))
            failWithUsageError (CliOptions::sampleRate.name, quoted (text) + " is out of range" + allowed);

        return *rate;
    }

    int bitDepth (const juce::String& text)
    {
        // The match is on exact text, so "16" matches while "016" or " 16" do not.
        for (int depth : JobSettings::bitDepths)
            if (text == juce::String (depth))
                return depth;

        failWithUsageError (CliOptions::bits.name, quoted (text) + " is not a bit depth; allowed: " + CliOptions::bits.allowedValues());
    }

    Timecode label (const OptionInfo& option, const juce::String& text, const FrameRate& rate)
    {
        using Problem = TimecodeText::Problem;

        // The frames range in the hint follows the rate: the rate's largest frame number is
        // written with two digits after "00-".
        const auto allowed = "; allowed: HH:MM:SS:FF with hours 00-23, minutes 00-59, seconds 00-59, frames "
                             + juce::String::formatted ("00-%02d", rate.largestFrameNumber()) + " at --fps " + rate.getShortName()
                             + " ('.' or ',' before the frames too)";
        const auto reading = TimecodeText::read (text, rate);

        // Each problem from TimecodeText gets its own wording, and every case but none ends in a
        // usage error.
        switch (reading.problem)
        {
            case Problem::none:
                return reading.label;

            case Problem::negative:
                failWithUsageError (option.name, quoted (text) + " is negative" + allowed);

            case Problem::notALabel:
                failWithUsageError (option.name, quoted (text) + " is not a label" + allowed);

            // The label stops after the seconds, as in 01:00:00. At a non-drop rate the hint
            // appends ":00", giving --start 01:00:00:00.
            case Problem::cutBeforeFrames:
                // Only a drop-frame label has a ';' that an unquoted shell word loses.
                if (! rate.isDropFrame())
                    failWithUsageError (option.name, quoted (text) + " has no frames" + allowed + ", as in " + option.name + " " + text + ":00");

                // At a drop-frame rate the hint quotes the label with ";00" added, as in --start
                // '01:00:00;00'.
                failWithUsageError (option.name, quoted (text) + " has no frames; a drop-frame label must be quoted, as in "
                                                 + option.name + " '" + text + ";00': unquoted, the shell ends the command at ';'"
                                                 + allowed);

            // ';' belongs to drop-frame labels only, so at any other rate the hint lists the
            // separators that rate takes.
            case Problem::dropSeparatorNotDrop:
                failWithUsageError (option.name, quoted (text) + " has ';', which marks drop-frame"
                                                 "; allowed: ':' '.' or ',' before the frames, ';' with --fps 29.97df only");

            case Problem::outOfRange:
                // reading.field names the part of the label that is out of range.
                failWithUsageError (option.name, quoted (text) + " has " + reading.field + " out of range" + allowed);
        }

        // This is reached only by a problem value the switch does not list, and it falls back to
        // the general wording.
        failWithUsageError (option.name, quoted (text) + " is not a label" + allowed);
    }

    double level (const juce::String& text, int bitDepth)
    {
        // The bit depth sets the smallest level, one step at that depth. The "at N bits" text, as
        // in "at 16 bits", goes into the problem message.
        return valueOrUsageError (CliOptions::level, ValueText::level (text, bitDepth, "at " + juce::String (bitDepth) + " bits"));
    }

    double outputLevel (const juce::String& text)
    {
        // Floats reach the device, which keeps 24 bits at most: below one step of those, nothing is left.
        return valueOrUsageError (CliOptions::level, ValueText::level (text, 24, "on an output, as at 24 bits"));
    }

    // Both bounds are inclusive. With 0.1 and 60, "0.1" and "60" pass, and "60.01" is out of
    // range.
    double decimal (const OptionInfo& option, const juce::String& text, double lowest, double highest, const juce::String& allowed)
    {
        // The same number syntax as a level: digits, one '.', one sign.
        const auto parsed = ValueText::decimal (text);

        if (! parsed.has_value())
            failWithUsageError (option.name, quoted (text) + " is not a number; allowed: " + allowed);

        if (*parsed < lowest || *parsed > highest)
            failWithUsageError (option.name, quoted (text) + " is out of range; allowed: " + allowed);

        return *parsed;
    }

    int wholeNumber (const OptionInfo& option, const juce::String& text, int lowest, int highest)
    {
        // The range check and its wording come from ValueText, and this adds only the option's
        // name.
        return valueOrUsageError (option, ValueText::wholeNumberIn (text, lowest, highest));
    }

    UserBits userBits (const juce::String& text)
    {
        return valueOrUsageError (CliOptions::userBits, ValueText::userBits (text));
    }

    LtcDate date (const juce::String& text)
    {
        return valueOrUsageError (CliOptions::date, ValueText::date (text));
    }

    LtcDate dateOrToday (const juce::String& text)
    {
        // "today" is resolved against the clock at the moment the value is read.
        return valueOrUsageError (CliOptions::date, ValueText::dateOrToday (text, juce::Time::getCurrentTime()));
    }

    juce::String nameOf (JobSettings::Timing rule)
    {
        // Any rule that is not exact is named "chunked". timing() matches these same names, so the
        // two stay in step.
        return rule == JobSettings::Timing::exact ? "exact" : "chunked";
    }

    JobSettings::Timing timing (const juce::String& text)
    {
        // Each rule's name is tried in turn, and the match is exact, case included.
        for (auto rule : { JobSettings::Timing::exact, JobSettings::Timing::chunked })
            if (text == nameOf (rule))
                return rule;

        failWithUsageError (CliOptions::timing.name, quoted (text) + " is not a timing rule; allowed: "
                                                     + CliOptions::timing.allowedValues());
    }
}
