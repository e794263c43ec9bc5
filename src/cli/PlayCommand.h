#pragma once

#include "live/LiveSession.h"

#include <string>
#include <vector>

//==============================================================================
/** `lintoro-cli play`: timecode on an audio output, from a label or locked to the clock. */
namespace PlayCommand
{
    struct Options
    {
        LiveSettings live;
        DeviceOptions device;
        bool listDevices = false;
        bool help = false;
        bool quiet = false;
    };

    /** Reads the arguments after "play"; a mistake throws a usage CliFailure (exit 2). */
    Options parse (const std::vector<std::string>& arguments);

    juce::String helpText();

    /** Parses, plays until done or stopped, and returns the exit status. */
    int run (const std::vector<std::string>& arguments);
}
