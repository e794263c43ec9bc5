#pragma once

#include "live/LiveSession.h"

#include <string>
#include <vector>

//==============================================================================
/** `lintoro-cli read`: the timecode coming in on an input, live, against the clock. */
namespace ReadCommand
{
    struct Options
    {
        InputOptions input;
        bool json = false;
        bool everyFrame = false;        // else one object a second
        juce::String logPath;
        bool quiet = false;
        bool help = false;
    };

    /** Reads the arguments after "read"; a mistake throws a usage CliFailure (exit 2). */
    Options parse (const std::vector<std::string>& arguments);

    juce::String helpText();

    /** Parses, reads until stopped or the input fails, and returns the exit status. */
    int run (const std::vector<std::string>& arguments);
}
