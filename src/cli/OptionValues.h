#pragma once

#include "CliOptions.h"
#include "timecode/JobSettings.h"

//==============================================================================
/** One option's value read on its own. Each function returns the value or throws
    the usage error that names the option, quotes what was given and says what is
    allowed. Rules between options are the caller's.
*/
namespace OptionValues
{
    FrameRate frameRate (const juce::String& text);
    int sampleRate (const juce::String& text);
    int bitDepth (const juce::String& text);

    /** A label at the rate, for --start, --duration or --end. */
    Timecode label (const OptionInfo& option, const juce::String& text, const FrameRate& rate);

    /** A level in dBFS for a file of `bitDepth` bits: 0 down to one step. */
    double level (const juce::String& text, int bitDepth);

    /** A level in dBFS for a live output, which takes floats: 0 down to one step of 24 bits. */
    double outputLevel (const juce::String& text);

    /** A number with an optional sign and decimals, from `lowest` to `highest`. */
    double decimal (const OptionInfo& option, const juce::String& text, double lowest, double highest, const juce::String& allowed);

    /** A whole number from `lowest` to `highest`. */
    int wholeNumber (const OptionInfo& option, const juce::String& text, int lowest, int highest);
    UserBits userBits (const juce::String& text);
    LtcDate date (const juce::String& text);

    /** A date, or "today": the day the file is made, in the local zone. */
    LtcDate dateOrToday (const juce::String& text);
    JobSettings::Timing timing (const juce::String& text);


    /** The name of a timing rule, as --timing takes it. */
    juce::String nameOf (JobSettings::Timing timing);
}
