/*
 * Runs one generating job through to an exit status. It refuses --verify on a stream and a file
 * too big for its file system, opens the output, and renders the job into it while a progress
 * display follows each tick. It then either discards the output or hands it to finish, which puts
 * a file in place and may read it back through LtcVerifier. After each phase's work the run checks
 * Interruption::requestedSignal, and whatIsLeft words the message about what the target holds.
 * Other errors are thrown as CliFailure with ExitStatus::fault.
 */
#include "Generate.h"

#include "Console.h"
#include "Interruption.h"
#include "MessageText.h"
#include "OutputFile.h"
#include "ProgressDisplay.h"
#include "RenderJob.h"
#include "decode/LtcVerifier.h"

namespace
{
    using Phase = Interruption::Phase;

    /** What the target holds when a run ends before its file was put in place. */
    juce::String whatIsLeft (const OutputFile& output)
    {
        // Checked first: for a stream, the bytes that went out before the stop stay written, so
        // the message says the WAV is cut short rather than untouched.
        if (output.isStream())
            return "the WAV written to " + output.describe() + " is cut short";

        // For a file, whether a target existed before the run decides the wording: with none
        // nothing was made, with one its earlier content is reported as left.
        if (! output.hadTarget())
            return "no file was made at " + output.describe();

        return output.describe() + " is left as it was";
    }

    int stopped (int signalNumber, const juce::String& when, const juce::String& state)
    {
        Console::printMessage ("lintoro-cli: stopped by " + Interruption::nameOf (signalNumber) + " " + when + "; " + state);
        // A base plus the signal number; with the base of 128 that the header states, SIGINT (2)
        // exits with 130.
        return ExitStatus::signalBase + signalNumber;
    }

    juce::String sizeText (juce::int64 bytes)
    {
        const auto exact = juce::String (bytes) + " bytes";
        // Below 1024 bytes only the exact count is shown; from there on JUCE's readable size comes
        // first, with the exact count in parentheses.
        return bytes < 1024 ? exact : juce::File::descriptionOfSizeInBytes (bytes) + " (" + exact + ")";
    }

    /** Refuses, before anything is written, a file its file system has no room for. */
    void checkTheJobFits (const CliSettings& settings)
    {
        const auto free = OutputFile::freeBytesFor (settings.outputPath);

        // When the free space cannot be told, the check is skipped and the run goes on rather than
        // refusing.
        if (! free.has_value())
            return;

        const auto needed = RenderJob::fileBytes (settings.job);

        // Done before the output is opened, so a refused job writes nothing; a job needing exactly
        // the free bytes still passes.
        if (needed > *free)
            throw CliFailure { "not enough space for " + MessageText::quotedArgument (settings.outputPath) + ": the file needs "
                                   + sizeText (needed) + ", its file system has " + sizeText (*free) + " free; nothing written",
                               ExitStatus::fault };
    }

    std::unique_ptr<OutputFile> openOutput (const CliSettings& settings)
    {
        try
        {
            // A failure to open is turned into a usage error against -o, carrying the message
            // OutputFile gave.
            return OutputFile::open (settings.outputPath, settings.force);
        }
        catch (const OutputFile::OpenFailure& failure)
        {
            failWithUsageError ("-o", failure.message);
        }
    }

    /** The file read back for --verify, that reads no further once a stop signal came,
        so a long verification ends at the next block.
    */
    class StoppableInput  : public juce::InputStream
    {
    public:
        explicit StoppableInput (std::unique_ptr<juce::InputStream> sourceToRead) : source (std::move (sourceToRead)) {}

        juce::int64 getTotalLength() override                   { return source->getTotalLength(); }
        // Reporting exhaustion once a signal is pending lets the WAV reader stop asking for more
        // data.
        bool isExhausted() override                             { return stopRequested() || source->isExhausted(); }
        juce::int64 getPosition() override                      { return source->getPosition(); }
        bool setPosition (juce::int64 newPosition) override     { return source->setPosition (newPosition); }

        int read (void* destination, int maxBytes) override
        {
            // The first read is where verifying really starts, so the test hold for that phase is
            // placed here, once.
            if (! started)
            {
                started = true;
                Interruption::holdIfAsked (Phase::verifying);
            }

            // Zero bytes look like the end of the data to the reader, so decoding finishes at the
            // next block instead of reading the rest of the file.
            return stopRequested() ? 0 : source->read (destination, maxBytes);
        }

    private:
        static bool stopRequested() noexcept    { return Interruption::requestedSignal() != 0; }

        std::unique_ptr<juce::InputStream> source;
        bool started = false;
    };

    /** Returns the exit status: done, or stopped while verifying. Throws on a fault found. */
    int verify (const CliSettings& settings, const OutputFile& output)
    {
        // The read-back is wrapped so a stop cuts decoding short; the report of such a cut-off
        // read is not trusted, which is why the signal check below comes first.
        const auto report = LtcVerifier::verifyStream (std::make_unique<StoppableInput> (output.readBack()),
                                                       output.describe(), settings.job);

        // Tested before the report, because a verification stopped early shows up as missing
        // labels, and that must not be reported as a fault in the file.
        if (const auto signalNumber = Interruption::requestedSignal())
            return stopped (signalNumber, "while verifying", output.describe() + " is complete and in place but not verified");

        if (report.passed)
        {
            Console::printResult (report.text);
            return ExitStatus::done;
        }

        juce::StringArray faults;

        // Only the text after each line's first "verify: " prefix is kept, so the faults join into
        // one message without repeating it.
        for (const auto& line : juce::StringArray::fromLines (report.text))
            faults.add (line.fromFirstOccurrenceOf ("verify: ", false, false));

        throw CliFailure { "--verify found a fault in " + output.describe() + ", which is complete and in place: "
                               + faults.joinIntoString ("; "),
                           ExitStatus::fault };
    }

    /** After the whole job reached the output: puts a file in place, then verifies it. */
    int finish (const CliSettings& settings, OutputFile& output, juce::int64 samplesWritten)
    {
        const auto& job = settings.job;
        // Built before any branch, so the stream and file paths print the same summary, based on
        // the samples actually written.
        const auto summary = RenderJob::describe (output.describe(), job, samplesWritten);

        // A stream has nothing to put in place; once its last byte is out, a signal changes only
        // the message, not what was written.
        if (output.isStream())
        {
            Interruption::holdIfAsked (Phase::streamed);
            Console::printMessage (summary);

            if (const auto signalNumber = Interruption::requestedSignal())
                return stopped (signalNumber, "after the last byte", "the WAV written to " + output.describe() + " is complete");

            return ExitStatus::done;
        }

        Interruption::holdIfAsked (Phase::placing);

        // The last point where a stop can leave the target as it was: the written file is
        // discarded before commit.
        if (const auto signalNumber = Interruption::requestedSignal())
        {
            output.discard();
            return stopped (signalNumber, "with the file written, before putting it in place", whatIsLeft (output));
        }

        // A failed commit is reported with the error it gave and a statement of what the target
        // now holds.
        if (const auto placed = output.commit(); placed.failed())
            throw CliFailure { placed.getErrorMessage() + "; " + whatIsLeft (output), ExitStatus::fault };

        // Printed only once the file is in place, so the summary never describes a file that is
        // not there.
        Console::printResult (summary);

        // A signal that came during commit is reported after the fact: the file is already there,
        // so only the verification is skipped.
        if (const auto signalNumber = Interruption::requestedSignal())
            return stopped (signalNumber, "while putting the file in place",
                            output.describe() + " is complete and in place" + (settings.verify ? " but not verified" : ""));

        return settings.verify ? verify (settings, output) : ExitStatus::done;
    }
}

namespace Generate
{
    int run (const CliSettings& settings)
    {
        const auto& job = settings.job;

        // A stream cannot be read back, so this combination is refused before anything is checked,
        // opened or written.
        if (settings.verify && OutputFile::wouldStream (settings.outputPath))
            failWithUsageError ("--verify", "cannot read back " + MessageText::quotedArgument (settings.outputPath)
                                            + ", a stream; allowed: --verify with a file after -o");

        // Only a file target gets the free-space check; a stream has no file system to fit into.
        if (! OutputFile::wouldStream (settings.outputPath))
            checkTheJobFits (settings);

        auto output = openOutput (settings);

        ProgressDisplay progress (job.durationFrames, ProgressDisplay::wanted (settings.quiet));
        bool firstTick = true;
        // Called once per tick with the labels done so far; std::exchange makes the writing hold
        // fire only on the first tick, after some output exists.
        const auto outcome = RenderJob::run (job, *output, [&] (int labelsDone)
        {
            progress.update (labelsDone);

            if (std::exchange (firstTick, false))
                Interruption::holdIfAsked (Phase::writing);
        });
        // Ended before any message below is printed.
        progress.finish();

        using Status = RenderJob::Outcome::Status;
        // Read once after rendering, so every branch below reacts to the same signal.
        const auto signalNumber = Interruption::requestedSignal();

        // A stream whose every byte was written is complete, whatever came after.
        if (signalNumber != 0 && ! (outcome.status == Status::completed && output->isStream()))
        {
            // Discarded before the message is built, so whatIsLeft describes the target after the
            // discard.
            output->discard();
            // Truncated by the cast: 450 of 1800 labels gives 25, and 1799 of 1800 gives 99, not
            // 100.
            const auto percent = (int) (100.0 * outcome.labelsDone / job.durationFrames);
            return stopped (signalNumber, "after " + juce::String (outcome.labelsDone) + " of " + juce::String (job.durationFrames)
                                              + " labels (" + juce::String (percent) + "%)",
                            whatIsLeft (*output));
        }

        // A write error without a signal: the partial output is discarded and the reason is thrown
        // along with what the target holds.
        if (outcome.status == Status::failed)
        {
            output->discard();
            throw CliFailure { "could not write " + output->describe() + ": " + outcome.error + "; " + whatIsLeft (*output),
                               ExitStatus::fault };
        }

        // Reached with no failure and either no signal or a fully written stream; finish checks
        // for a signal again at each of its own steps.
        return finish (settings, *output, outcome.samplesWritten);
    }
}
