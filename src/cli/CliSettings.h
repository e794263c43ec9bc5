#pragma once

#include "CliFailure.h"
#include "timecode/JobSettings.h"

#include <string>
#include <vector>

class ArgumentReader;
struct OptionInfo;

//==============================================================================
/** What one run of lintoro-cli writes. The defaults are those of a freshly
    opened app window.
*/
struct CliSettings
{
    JobSettings job;

    // The -o argument's bytes exactly as given ("-" for stdout), or the app's
    // default name for the settings in the current folder.
    std::string outputPath;
    bool force = false;
    bool quiet = false;
    bool verify = false;
};

//==============================================================================
/** Reading argv into CliSettings, and the rules between options. Every mistake
    throws a CliFailure with exit status 2 and one line that names the argument,
    what was given and what is allowed; nothing on disk is touched.

    An option given twice takes its last value, but every value given is checked.
*/
namespace CliArguments
{
    enum class Request { generate, help, version };

    struct Parsed
    {
        Request request = Request::generate;
        CliSettings settings;
    };

    /** Reads the arguments that follow the program's name, and checks the values
        against each other. Opening the output is left to the job.
    */
    Parsed parse (const std::vector<std::string>& arguments);

    /** --channels and --ltc-channel (the command's own entries for them) into the job;
        `carrier` names what has the channels in messages ("file", "output").
    */
    void readChannels (const ArgumentReader& reader, const OptionInfo& channelsOption, const OptionInfo& ltcChannelOption,
                       JobSettings& job, const juce::String& carrier);
}
