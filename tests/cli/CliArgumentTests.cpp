#include <gtest/gtest.h>

#include "CliRunner.h"

namespace
{
    constexpr int usageErrorStatus = 2;

    struct BadArguments
    {
        juce::StringArray args;
        juce::String argumentNamed;   // the option (or stray word) the message must name
        juce::String given;           // the offending value, when there is one
    };
}

//==============================================================================
TEST (CliArguments, BadInputEndsWithOneLineNamingTheArgumentAndTouchesNoFile)
{
    const BadArguments cases[] = {
        { { "--fsp", "25" }, "--fsp", {} },
        { { "stray" }, "stray", {} },
        { { "-ox" }, "-ox", {} },                                              // not "-o" with an x
        { { "--fps", "31" }, "--fps", "31" },
        { { "--fps" }, "--fps", {} },                                          // no value at all
        { { "--fps", "--bits", "16" }, "--fps", {} },                          // an option where the value should be
        { { "--sample-rate", "10000" }, "--sample-rate", "10000" },            // 10001 is the lowest
        { { "--sample-rate", "1000000" }, "--sample-rate", "1000000" },
        { { "--sample-rate=48k" }, "--sample-rate", "48k" },
        { { "--bits", "12" }, "--bits", "12" },
        { { "--start", "00:00:00:24" }, "--start", "00:00:00:24" },            // 24 fps by default: frames 00-23
        { { "--fps", "25", "--start", "00:00:00:25" }, "--start", "00:00:00:25" },
        { { "--start", "00:60:00:00" }, "--start", "00:60:00:00" },
        { { "--start", "24:00:00:00" }, "--start", "24:00:00:00" },
        { { "--start", "00:00:01;00" }, "--start", "00:00:01;00" },            // ';' is for drop-frame
        { { "--start", "1:2:3" }, "--start", "1:2:3" },
        { { "--fps", "29.97df", "--duration", "00:00:00;30" }, "--duration", "00:00:00;30" },
        { { "--duration", "00:00:00:00" }, "--duration", "00:00:00:00" },
        { { "--quiet=yes" }, "--quiet", "--quiet=yes" },
        { { "-o" }, "-o", {} },
        { { "-o", "existing.wav" }, "-o", "existing.wav" },                    // no --force
        { { "-o", "no/such/folder/out.wav" }, "-o", "no/such/folder/out.wav" },
        { { "-o", "/proc/lintoro-cli-test.wav" }, "-o", "/proc/lintoro-cli-test.wav" }, // refused even to root
        { { "-o", "." }, "-o", {} },                                           // a folder
        { { "--duration", "00:00:01:00", "--start", "00:00:02:00" }, "-o",    // the default name, already there
          "24fps-44100hz-h0-m0-s2-f0_h0-m0-s1-f0.wav" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.args.joinIntoString (" ").toStdString());
        WorkingFolder work;
        work.file ("existing.wav").replaceWithText ("keep me");
        work.file ("24fps-44100hz-h0-m0-s2-f0_h0-m0-s1-f0.wav").replaceWithText ("keep me too");
        const auto before = work.listing();

        const auto run = runCli (c.args);
        const auto message = run.output.trimEnd();

        EXPECT_EQ (run.exitCode, usageErrorStatus);
        EXPECT_FALSE (message.containsChar ('\n')) << message;
        EXPECT_TRUE (message.contains (c.argumentNamed)) << message;
        EXPECT_TRUE (message.contains (c.given)) << message;
        EXPECT_TRUE (message.contains ("allowed")) << message;
        EXPECT_EQ (work.listing(), before);
        EXPECT_EQ (work.file ("existing.wav").loadFileAsString(), "keep me");
        EXPECT_FALSE (juce::File ("/proc/lintoro-cli-test.wav").exists());
    }
}

TEST (CliArguments, HelpListsEveryOptionWithTheAppsDefaults)
{
    const auto run = runCli ({ "--help" }, juce::ChildProcess::wantStdOut);
    ASSERT_EQ (run.exitCode, 0);

    const juce::StringArray lines = juce::StringArray::fromLines (run.output);
    auto lineOf = [&lines] (const juce::String& option)
    {
        for (const auto& line : lines)
            if (line.trimStart().startsWith (option + " ") || line.trim() == option)
                return line;

        return juce::String();
    };

    const std::pair<const char*, const char*> optionsAndDefaults[] = {
        { "--fps", "[24]" }, { "--sample-rate", "[44100]" }, { "--bits", "[8]" },
        { "--start", "[00:00:00:00]" }, { "--duration", "[00:10:00:00]" }, { "-o", "current folder" },
        { "--force", "[off]" }, { "--quiet", "[off]" }, { "--verify", "[off]" },
    };

    for (const auto& [option, defaultValue] : optionsAndDefaults)
        EXPECT_TRUE (lineOf (option).contains (defaultValue)) << option << " in:\n" << run.output;

    EXPECT_TRUE (lineOf ("--fps").contains ("23.976|24|25|30|29.97df|29.97nd"));
    EXPECT_TRUE (lineOf ("--version").isNotEmpty());
}

TEST (CliArguments, VersionIsTheApps)
{
    const auto run = runCli ({ "--version" }, juce::ChildProcess::wantStdOut);

    EXPECT_EQ (run.exitCode, 0);
    EXPECT_EQ (run.output.trim(), juce::String ("lintoro-cli ") + LINTORO_APPLICATION_VERSION);
    EXPECT_EQ (juce::String (LINTORO_APPLICATION_VERSION), "2.2.0");
}

TEST (CliArguments, WithoutOutputTheFileGetsTheAppsDefaultNameInTheCurrentFolder)
{
    WorkingFolder work;
    const auto run = runCli ({ "--fps", "29.97df", "--sample-rate", "48000", "--start", "01:00:00;00",
                               "--duration=00:00:02;00", "--quiet" });

    EXPECT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (work.file ("29.97df-48000hz-h1-m0-s0-f0_h0-m0-s2-f0.wav").existsAsFile()) << work.listing().joinIntoString ("\n");

    // --force replaces it; a repeated option takes its last value.
    EXPECT_EQ (runCli ({ "--fps", "24", "--fps", "29.97df", "--sample-rate", "48000", "--start", "01:00:00;00",
                         "--duration", "00:00:02;00", "--force" }).exitCode, 0);
    EXPECT_EQ (work.listing().size(), 1);
}
