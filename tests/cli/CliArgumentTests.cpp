#include <gtest/gtest.h>

#include "CliRunner.h"

#include <sys/stat.h>

namespace
{
    constexpr int usageErrorStatus = 2;

    struct BadArguments
    {
        std::vector<std::string> args;
        juce::String argumentNamed;   // the option (or stray word) the message must name
        juce::String given;           // the offending value, when there is one
    };

    bool nameExists (const std::string& path)
    {
        struct stat info {};
        return ::lstat (path.c_str(), &info) == 0;
    }
}

//==============================================================================
TEST (CliArguments, BadInputEndsWithOneLineNamingTheArgumentAndTouchesNoFile)
{
    const BadArguments cases[] = {
        { { "--fsp", "25" }, "--fsp", {} },
        { { "stray" }, "stray", {} },
        { { "-ox" }, "-ox", {} },                                              // not "-o" with an x
        { { "-o=x.wav" }, "-o=x.wav", {} },
        { { "--fps", "31" }, "--fps", "31" },
        { { "--fps" }, "--fps", {} },                                          // no value at all
        { { "--fps", "--bits", "16" }, "--fps", "--bits" },                    // an option where the value should be
        { { "--sample-rate", "10000" }, "--sample-rate", "10000" },            // 10001 is the lowest
        { { "--sample-rate", "1000000" }, "--sample-rate", "1000000" },
        { { "--sample-rate", "99999999999999999999" }, "--sample-rate", "99999999999999999999" },
        { { "--sample-rate=48k" }, "--sample-rate", "48k" },
        { { "--bits", "12" }, "--bits", "12" },
        { { "--start", "00:00:00:24" }, "--start", "00:00:00:24" },            // 24 fps by default: frames 00-23
        { { "--fps", "25", "--start", "00:00:00:25" }, "--start", "00:00:00:25" },
        { { "--start", "00:60:00:00" }, "--start", "00:60:00:00" },
        { { "--start", "24:00:00:00" }, "--start", "24:00:00:00" },
        { { "--start", "-01:00:00:00" }, "--start", "is negative" },           // a value, not an option
        { { "--start", "00:00:01;00" }, "--start", "00:00:01;00" },            // ';' is for drop-frame
        { { "--start", "1:2:3" }, "--start", "1:2:3" },
        { { "--start", " 01:00:00:00" }, "--start", "\" 01:00:00:00\"" },     // not trimmed
        { { "--fps", "29.97df", "--duration", "00:00:00;30" }, "--duration", "00:00:00;30" },
        { { "--duration", "00:00:00:00" }, "--duration", "00:00:00:00" },
        // Every label of the job is one drop-frame counting skips: nothing to write.
        { { "--fps", "29.97df", "--start", "00:01:00;00", "--duration", "00:00:00;02" }, "--duration", "nothing to write" },
        { { "--quiet=yes" }, "--quiet", "--quiet=yes" },
        { { "-o" }, "-o", {} },
        { { "-o", "" }, "-o", "\"\"" },
        { { "--output=" }, "-o", "\"\"" },
        { { "-o", "--force" }, "-o", "--force" },
        { { "-o", "existing.wav" }, "-o", "existing.wav" },                    // no --force
        { { "--output", "existing.wav" }, "-o", "existing.wav" },
        { { "-o", "no/such/folder/out.wav" }, "-o", "No such file or directory" },
        { { "-o", "/proc/lintoro-cli-test.wav" }, "-o", "/proc/lintoro-cli-test.wav" }, // refused even to root
        { { "-o", "." }, "-o", "is a folder" },
        { { "-o", "new/" }, "-o", "new/" },
        { { "-o", "-", "--verify" }, "--verify", "\"-\"" },                    // a stream cannot be read back
        { { "--duration", "00:00:01:00", "--start", "00:00:02:00" }, "-o",    // the default name, already there
          "24fps-44100hz-h0-m0-s2-f0_h0-m0-s1-f0.wav" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (joined (c.args));
        WorkingFolder work;
        work.file ("existing.wav").replaceWithText ("keep me");
        work.file ("24fps-44100hz-h0-m0-s2-f0_h0-m0-s1-f0.wav").replaceWithText ("keep me too");
        const auto before = work.listing();

        const auto run = runCli (c.args);
        const auto message = run.err.trimEnd();

        EXPECT_EQ (run.exitCode, usageErrorStatus);
        EXPECT_TRUE (run.out.empty());
        EXPECT_TRUE (message.startsWith ("lintoro-cli: " + c.argumentNamed)) << message;
        EXPECT_FALSE (message.containsChar ('\n')) << message;
        EXPECT_TRUE (message.contains (c.given)) << message;
        EXPECT_TRUE (message.contains ("allowed")) << message;
        EXPECT_EQ (work.listing(), before);
        EXPECT_EQ (work.file ("existing.wav").loadFileAsString(), "keep me");
        EXPECT_FALSE (nameExists ("/proc/lintoro-cli-test.wav"));
    }
}

TEST (CliArguments, NoArgumentsAtAllGiveAShortUsageAndWriteNothing)
{
    WorkingFolder work;
    const auto run = runCli ({});

    EXPECT_EQ (run.exitCode, usageErrorStatus);
    EXPECT_TRUE (run.out.empty());
    EXPECT_TRUE (run.err.contains ("Usage: lintoro-cli")) << run.err;
    EXPECT_TRUE (run.err.contains ("--help")) << run.err;
    EXPECT_LT (juce::StringArray::fromLines (run.err.trim()).size(), 6) << run.err;
    EXPECT_TRUE (work.listing().isEmpty()) << work.listing().joinIntoString ("\n");
}

TEST (CliArguments, HelpListsEveryOptionWithTheAppsDefaultsAndThreeExamples)
{
    const auto run = runCli ({ "--help" });
    ASSERT_EQ (run.exitCode, 0);
    EXPECT_TRUE (run.err.isEmpty()) << run.err;

    const auto help = juce::String::fromUTF8 (run.out.data(), (int) run.out.size());
    const auto lines = juce::StringArray::fromLines (help);
    auto lineOf = [&lines] (const juce::String& option)
    {
        for (const auto& line : lines)
        {
            const auto text = line.trimStart();

            if (text.startsWith (option + " ") || text.startsWith (option + ",") || text == option)
                return line;
        }

        return juce::String();
    };

    const std::pair<const char*, const char*> optionsAndDefaults[] = {
        { "--fps", "[24]" }, { "--sample-rate", "[44100]" }, { "--bits", "[8]" },
        { "--start", "[00:00:00:00]" }, { "--duration", "[00:10:00:00]" }, { "-o, --output FILE", "current folder" },
        { "--force", "[off]" }, { "--quiet", "[off]" }, { "--verify", "[off]" },
        { "-h, --help", "" }, { "-V, --version", "" },
    };

    for (const auto& [option, defaultValue] : optionsAndDefaults)
    {
        EXPECT_TRUE (lineOf (option).isNotEmpty()) << option << " in:\n" << help;
        EXPECT_TRUE (lineOf (option).contains (defaultValue)) << option << " in:\n" << help;
    }

    EXPECT_TRUE (lineOf ("--fps").contains ("23.976|24|25|30|29.97df|29.97nd"));
    EXPECT_TRUE (lineOf ("--force").contains ("symbolic link")) << help;

    const auto examples = lines.indexOf ("Examples:");
    ASSERT_GE (examples, 0) << help;
    int commands = 0;

    for (int i = examples + 1; i < lines.size() && lines[i].isNotEmpty(); ++i)
        if (lines[i].trimStart().startsWith ("lintoro-cli "))
            ++commands;

    EXPECT_EQ (commands, 3) << help;
    EXPECT_EQ (runCli ({ "-h" }).out, run.out);
}

TEST (CliArguments, VersionIsTheApps)
{
    for (const char* option : { "--version", "-V" })
    {
        const auto run = runCli ({ option });

        EXPECT_EQ (run.exitCode, 0);
        EXPECT_EQ (run.out, std::string ("lintoro-cli ") + LINTORO_APPLICATION_VERSION + "\n");
    }

    EXPECT_EQ (juce::String (LINTORO_APPLICATION_VERSION), "2.2.0");
}

TEST (CliArguments, AFailureToPrintTheResultIsReportedWithItsReason)
{
    CliLaunch launch;
    launch.stdoutFile = "/dev/full";
    const auto run = runCli ({ "--help" }, launch);

    EXPECT_EQ (run.exitCode, 1);
    EXPECT_TRUE (run.err.contains ("No space left on device")) << run.err;
}

TEST (CliArguments, WithoutOutputTheFileGetsTheAppsDefaultNameInTheCurrentFolder)
{
    WorkingFolder work;
    const auto run = runCli ({ "--fps", "29.97df", "--sample-rate", "48000", "--start", "01:00:00;00",
                               "--duration=00:00:02;00", "--quiet" });

    EXPECT_EQ (run.exitCode, 0) << run.err;
    EXPECT_TRUE (work.file ("29.97df-48000hz-h1-m0-s0-f0_h0-m0-s2-f0.wav").existsAsFile()) << work.listing().joinIntoString ("\n");

    // --force replaces it; a repeated option takes its last value.
    EXPECT_EQ (runCli ({ "--fps", "24", "--fps", "29.97df", "--sample-rate", "48000", "--start", "01:00:00;00",
                         "--duration", "00:00:02;00", "--force" }).exitCode, 0);
    EXPECT_EQ (work.listing().size(), 1);
}

//==============================================================================
TEST (CliArguments, OutputNamesAreTakenByteForByte)
{
    struct Name
    {
        std::vector<std::string> outputArguments;
        std::string path;       // what must exist afterwards, byte for byte
        juce::String shown;     // how the summary line names it
    };

    const Name names[] = {
        { { "-o", "réel.wav" }, "réel.wav", juce::String::fromUTF8 ("\"réel.wav\"") },
        { { "--output", "Müsik/x.wav" }, "Müsik/x.wav", juce::String::fromUTF8 ("\"Müsik/x.wav\"") },
        { { "--output=Ünïcödé 日本.wav" }, "Ünïcödé 日本.wav", juce::String::fromUTF8 ("\"Ünïcödé 日本.wav\"") },
        { { "-o", "'tis.wav" }, "'tis.wav", "\"'tis.wav\"" },
        { { "-o", "\"quoted\".wav" }, "\"quoted\".wav", "\"\"quoted\".wav\"" },
        { { "-o", " spaced .wav" }, " spaced .wav", "\" spaced .wav\"" },
        { { "-o", "~backup.wav" }, "~backup.wav", "\"~backup.wav\"" },
        { { "-o", "-dash.wav" }, "-dash.wav", "\"-dash.wav\"" },
        { { "-o", "a=b.wav" }, "a=b.wav", "\"a=b.wav\"" },
        { { "-o", "\xff\xfe.wav" }, "\xff\xfe.wav", "\"\\xFF\\xFE.wav\"" },    // not UTF-8 at all: still a name
    };

    for (const auto& name : names)
    {
        SCOPED_TRACE (name.path);
        WorkingFolder work;
        work.file (juce::String::fromUTF8 ("Müsik")).createDirectory();

        auto args = name.outputArguments;
        args.insert (args.end(), { "--duration", "00:00:01:00", "--quiet" });
        const auto run = runCli (args);

        EXPECT_EQ (run.exitCode, 0) << run.err;
        EXPECT_TRUE (nameExists (work.folder.getFullPathName().toStdString() + "/" + name.path))
            << work.listing().joinIntoString ("\n");
        EXPECT_TRUE (juce::String::fromUTF8 (run.out.data(), (int) run.out.size()).startsWith ("Wrote " + name.shown + ":"))
            << run.out;
        EXPECT_EQ (work.listing().size(), 2) << work.listing().joinIntoString ("\n");   // the file and Müsik
    }
}
