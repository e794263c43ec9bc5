#pragma once

#include "CliFailure.h"
#include "timecode/JobSettings.h"

#include <string>
#include <vector>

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
/** Reading argv into CliSettings. Every mistake throws a CliFailure with exit
    status 2 and one line that names the argument, what was given and what is
    allowed; nothing on disk is touched.

    Values are taken exactly as the shell passed them: no unquoting, trimming or
    '~' expansion, so any file name the shell can pass can be written.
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

    /** The text of --help: usage, every option with its default, examples. */
    juce::String helpText();

    /** The short usage shown, on stderr, when no argument is given at all. */
    juce::String usageText();

    /** Throws the usage error "ARGUMENT: PROBLEM". */
    [[noreturn]] void failWithUsageError (const juce::String& argument, const juce::String& problem);

    /** An argument's bytes as text for a message: UTF-8 as it is, and any byte that
        is not valid UTF-8 written as \xNN so the message stays readable.
    */
    juce::String displayed (const std::string& bytes);

    /** The same between double quotes, for naming a value or a path in a message. */
    juce::String quotedArgument (const std::string& bytes);
}
