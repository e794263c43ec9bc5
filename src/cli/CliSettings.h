#pragma once

#include "JobSettings.h"

//==============================================================================
/** What one run of lintoro-cli writes. The defaults are those of a freshly
    opened app window.
*/
struct CliSettings
{
    JobSettings job;
    juce::File outputFile;      // the -o path, or the app's default name in the current folder
    bool force = false;
    bool quiet = false;
    bool verify = false;
};

//==============================================================================
/** Reading the command line into CliSettings. Every mistake ends the run through
    juce::ConsoleApplication::fail with exit status 2 and one line that names the
    argument, what was given and what is allowed; nothing on disk is touched.
*/
namespace CliArguments
{
    constexpr int usageErrorStatus = 2;

    /** Reads every option, checks the values against each other and checks that
        the output file may be written, without creating or opening it.
    */
    CliSettings parse (juce::ArgumentList args);

    /** The usage text of --help: every option with its default. */
    juce::String helpText();

    /** Ends the run with a usage error. */
    [[noreturn]] void failWithUsageError (const juce::String& argument, const juce::String& problem);
}
