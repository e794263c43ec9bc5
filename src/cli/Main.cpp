#include "CliSettings.h"
#include "LtcVerifier.h"
#include "ProgressDisplay.h"
#include "RenderJob.h"

#include <iostream>

namespace
{
    constexpr int faultStatus = 1;

    void renderWithProgress (LtcEngine& engine, const CliSettings& settings)
    {
        ProgressDisplay progress (settings.job.durationFrames, ProgressDisplay::wanted (settings.quiet));
        const auto rendered = RenderJob::runToEnd (engine, settings, [&progress] (int labelsDone) { progress.update (labelsDone); });
        progress.finish();

        if (rendered.failed())
            juce::ConsoleApplication::fail ("lintoro-cli: " + rendered.getErrorMessage(), faultStatus);
    }

    void verify (const CliSettings& settings)
    {
        const auto report = LtcVerifier::verifyFile (settings.outputFile, settings.job);
        if (! report.passed)
            juce::ConsoleApplication::fail ("lintoro-cli: --verify: " + report.text, faultStatus);

        std::cout << report.text << std::endl;
    }

    void generate (const juce::ArgumentList& args)
    {
        const auto settings = CliArguments::parse (args);

        LtcEngine engine;
        RenderJob::start (engine, settings);
        renderWithProgress (engine, settings);
        std::cout << RenderJob::describe (RenderJob::summarise (settings)) << std::endl;

        if (settings.verify)
            verify (settings);
    }
}

int main (int argc, char* argv[])
{
    juce::ConsoleApplication app;
    app.addCommand ({ "--help", "--help", "Lists the options and their defaults", {},
                      [] (const juce::ArgumentList&) { std::cout << CliArguments::helpText(); } });
    app.addVersionCommand ("--version", "lintoro-cli " LINTORO_APPLICATION_VERSION);
    app.addDefaultCommand ({ {}, "[options]", "Writes Linear Timecode into a WAV file", {}, generate });
    return app.findAndRunCommand (argc, argv);
}
