#include "CliSettings.h"
#include "Interruption.h"
#include "decode/LtcVerifier.h"
#include "OutputFile.h"
#include "PlayCommand.h"
#include "ProgressDisplay.h"
#include "RenderJob.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace
{
    /** Writes all of `text`; returns 0 or the error number of the write that failed. */
    int writeAll (int descriptor, const juce::String& text)
    {
        const char* data = text.toRawUTF8();
        auto left = text.getNumBytesAsUTF8();

        while (left > 0)
        {
            const auto written = ::write (descriptor, data, left);

            if (written < 0 && errno == EINTR)
                continue;

            if (written <= 0)
                return written < 0 ? errno : EIO;

            data += written;
            left -= (size_t) written;
        }

        return 0;
    }

    /** What the command prints as its result: a failure to print it is a failure. */
    void printResult (const juce::String& line)
    {
        if (const auto error = writeAll (STDOUT_FILENO, line + "\n"))
            throw CliFailure { "cannot write to stdout: " + juce::String::fromUTF8 (std::strerror (error)), ExitStatus::fault };
    }

    void printMessage (const juce::String& line)
    {
        writeAll (STDERR_FILENO, line + "\n");
    }

    /** What a run that ends early leaves behind, for its last message. */
    juce::String whatIsLeft (const OutputFile& output)
    {
        if (output.isStream())
            return "the WAV written to " + output.describe() + " is cut short";

        return output.describe() + " is as it was before this run";
    }

    int stop (const OutputFile& output, const JobSettings& job, int labelsDone, int signalNumber)
    {
        const auto percent = (int) (100.0 * labelsDone / job.durationFrames);
        printMessage ("lintoro-cli: stopped by " + Interruption::nameOf (signalNumber) + " after " + juce::String (labelsDone)
                      + " of " + juce::String (job.durationFrames) + " labels (" + juce::String (percent) + "%); "
                      + whatIsLeft (output));
        return ExitStatus::signalBase + signalNumber;
    }

    void verify (const CliSettings& settings, const OutputFile& output)
    {
        const auto& job = settings.job;
        const auto report = LtcVerifier::verifyStream (output.readBack(), output.describe(), job);
        if (! report.passed)
            throw CliFailure { "--verify: " + report.text, ExitStatus::fault };

        printResult (report.text);
    }

    int generate (const CliSettings& settings)
    {
        const auto& job = settings.job;

        if (settings.verify && OutputFile::wouldStream (settings.outputPath))
            CliArguments::failWithUsageError ("--verify", "cannot read back " + CliArguments::quotedArgument (settings.outputPath)
                                                          + ", a stream; allowed: --verify with a file after -o");

        auto output = OutputFile::open (settings.outputPath, settings.force);

        ProgressDisplay progress (job.durationFrames, ProgressDisplay::wanted (settings.quiet));
        const auto outcome = RenderJob::run (job, *output, [&progress] (int labelsDone) { progress.update (labelsDone); });
        progress.finish();

        using Status = RenderJob::Outcome::Status;

        // A signal that came during the last tick stops the job too: nothing is put in place.
        if (outcome.status == Status::interrupted || Interruption::requestedSignal() != 0)
        {
            output->discard();
            return stop (*output, job, outcome.labelsDone, Interruption::requestedSignal());
        }

        if (outcome.status == Status::failed)
        {
            output->discard();
            throw CliFailure { "could not write " + output->describe() + ": " + outcome.error + "; " + whatIsLeft (*output),
                               ExitStatus::fault };
        }

        if (const auto placed = output->commit(); placed.failed())
            throw CliFailure { placed.getErrorMessage(), ExitStatus::fault };

        // In place: from here on a signal has nothing left to clean up.
        Interruption::restoreOriginalActions();

        const auto summary = RenderJob::describe (output->describe(), job, outcome.samplesWritten);

        if (output->isStdout())
            printMessage (summary);
        else
            printResult (summary);

        if (settings.verify)
            verify (settings, *output);

        return ExitStatus::done;
    }

    int run (const std::vector<std::string>& arguments)
    {
        if (! arguments.empty() && arguments.front() == "play")
            return PlayCommand::run (std::vector<std::string> (arguments.begin() + 1, arguments.end()));

        const auto parsed = CliArguments::parse (arguments);

        switch (parsed.request)
        {
            case CliArguments::Request::help:
                printResult (CliArguments::helpText().trimEnd());
                return ExitStatus::done;

            case CliArguments::Request::version:
                printResult ("lintoro-cli " LINTORO_APPLICATION_VERSION);
                return ExitStatus::done;

            case CliArguments::Request::generate:
                break;
        }

        return generate (parsed.settings);
    }
}

int main (int argc, char* argv[])
{
    OutputFile::protectStandardDescriptors();
    Interruption::install();

    try
    {
        return run (std::vector<std::string> (argv + 1, argv + argc));
    }
    catch (const CliFailure& failure)
    {
        printMessage ("lintoro-cli: " + failure.message);
        return failure.exitStatus;
    }
}
