/*
 * The entry point of lintoro-cli. Before any work it protects the standard descriptors and
 * installs the stop-signal handlers. A first argument of check, stamp, play or read goes to that
 * command with the remaining arguments; anything else is parsed as the write mode's options and
 * leads to help, version or a generating run. A CliFailure that reaches main becomes a message
 * with the program's prefix and the failure's own exit status.
 */
#include "CheckCommand.h"
#include "CliOptions.h"
#include "CliSettings.h"
#include "Console.h"
#include "Generate.h"
#include "Interruption.h"
#include "OutputFile.h"
#include "PlayCommand.h"
#include "ReadCommand.h"
#include "StampCommand.h"

namespace
{
    int run (const std::vector<std::string>& arguments)
    {
        // Commands named by the first argument, before the write mode's options are read.
        if (CheckCommand::isRequested (arguments))
            return CheckCommand::run ({ arguments.begin() + 1, arguments.end() });

        // Each command word is matched before the write mode's parser runs, so its options never
        // reach that parser; the word itself is dropped from what the command gets.
        if (! arguments.empty() && arguments.front() == "stamp")
            return StampCommand::run ({ arguments.begin() + 1, arguments.end() });

        if (! arguments.empty() && arguments.front() == "play")
            return PlayCommand::run ({ arguments.begin() + 1, arguments.end() });

        if (! arguments.empty() && arguments.front() == "read")
            return ReadCommand::run ({ arguments.begin() + 1, arguments.end() });

        const auto parsed = CliArguments::parse (arguments);

        switch (parsed.request)
        {
            case CliArguments::Request::help:
                // trimEnd removes the help text's trailing whitespace before it is printed.
                Console::printResult (CliOptions::helpText().trimEnd());
                return ExitStatus::done;

            case CliArguments::Request::version:
                // The version macro is joined to the literal at compile time.
                Console::printResult ("lintoro-cli " LINTORO_APPLICATION_VERSION);
                return ExitStatus::done;

            case CliArguments::Request::generate:
                break;
        }

        return Generate::run (parsed.settings);
    }
}

int main (int argc, char* argv[])
{
    // Both run before the try, so signals are handled from the very start, through parsing and
    // every command.
    OutputFile::protectStandardDescriptors();
    Interruption::install();

    try
    {
        // argv + 1 leaves out the program name.
        return run (std::vector<std::string> (argv + 1, argv + argc));
    }
    catch (const CliFailure& failure)
    {
        Console::printMessage ("lintoro-cli: " + failure.message);
        return failure.exitStatus;
    }
}
