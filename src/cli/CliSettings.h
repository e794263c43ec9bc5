#pragma once

#include "Timecode.h"

//==============================================================================
/** What one run of lintoro-cli writes. The defaults are those of a freshly
    opened app window.
*/
struct CliSettings
{
    FrameRateChoice rate = FrameRateChoice::fps24();
    int sampleRate = 44100;
    int bitDepth = 8;
    Timecode start { 0, 0, 0, 0 };
    Timecode duration { 0, 10, 0, 0 };
    juce::File outputFile;      // the -o path, or the app's default name in the current folder
    bool force = false;
    bool quiet = false;
    bool verify = false;

    int startFrame() const noexcept       { return TimecodeMath::labelToFrameIndex (start, rate.fps); }
    int durationFrames() const noexcept   { return TimecodeMath::labelToFrameIndex (duration, rate.fps); }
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
