#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

//==============================================================================
/** `lintoro-cli stamp [OPTIONS] FILE|DIR...`: writes the timecode a recording's LTC
    gives its first sample into the file itself, as its bext TimeReference or its
    start timecode, without touching a sample.
*/
namespace StampCommand
{
    /** Runs it with the arguments after "stamp"; returns the exit status. */
    int run (const std::vector<std::string>& arguments);

    juce::String helpText();
}
