/*
 * Checks how the generator's command line handles its arguments. Bad input must end with status 2,
 * one short stderr line naming the argument, and nothing written. Equivalent spellings must
 * produce byte-identical WAV files. Help, version, a failing stdout, the default output name and
 * byte-exact output names each get their own test. Every test runs the binary through runCli in a
 * fresh WorkingFolder and checks the results by folder listing or by file bytes.
 */
#include <gtest/gtest.h>

#include "helpers/CliRunner.h"
#include "helpers/WavFileReading.h"

#include <sys/stat.h>

namespace
{
    // Usage errors end with this status, the same 2 the check tests expect.
    constexpr int usageErrorStatus = 2;

    struct BadArguments
    {
        std::vector<std::string> args;
        juce::String argumentNamed;   // the option (or stray word) the message must name
        juce::String given;           // the offending value, when there is one
    };

    // lstat does not follow symbolic links, so a dangling link still counts as a name that exists.
    bool nameExists (const std::string& path)
    {
        struct stat info {};
        return ::lstat (path.c_str(), &info) == 0;
    }
}

//==============================================================================
TEST (CliArguments, BadInputEndsWithOneLineNamingTheArgumentAndTouchesNoFile)
{
    // The message must shorten this value to "(300 characters)" and stay under 600 characters.
    const std::string longValue (300, '9');

    // Each message must start "lintoro-cli: " followed by argumentNamed, contain given and the
    // word "allowed", and fit on one line. The --output cases expect "-o" to be named, whichever
    // spelling was typed. The last case produces the default name for 24 fps at 44100 Hz. Start
    // 00:00:02:00 becomes h0-m0-s2-f0 and duration 00:00:01:00 becomes h0-m0-s1-f0, a file made
    // beforehand that the run must refuse to replace.
    const BadArguments cases[] = {
        { { "--fsp", "25" }, "--fsp", "did you mean --fps?" },                // the nearest real option
        { { "--sample-rat=48000" }, "--sample-rat=48000", "did you mean --sample-rate?" },
        { { "--ouptut", "x.wav" }, "--ouptut", "did you mean --output?" },
        { { "stray" }, "stray", {} },
        { { "-ox" }, "-ox", {} },                                              // not "-o" with an x
        { { "-o=x.wav" }, "-o=x.wav", {} },
        { { "--fps", "31" }, "--fps", "31" },
        { { "--fps" }, "--fps", {} },                                          // no value at all
        { { "--fps", "--bits", "16" }, "--fps", "--bits" },                    // an option where the value should be
        { { "--fps", "99", "--fps", "24" }, "--fps", "\"99\" is not a frame rate" },   // the last wins, but each is checked
        { { "--bits", "16", "--bits", "12" }, "--bits", "\"12\"" },
        { { "--fps", longValue }, "--fps", "(300 characters)" },               // shortened in the message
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
        { { "--start", "00:00:30:00", "--start", "00:00:01;00" }, "--start", "00:00:01;00" },
        { { "--start", "1:2:3" }, "--start", "1:2:3" },
        { { "--start", "01:00:00.00.00" }, "--start", "is not a label" },
        { { "--start", " 01:00:00:00" }, "--start", "\" 01:00:00:00\"" },     // not trimmed
        // What a shell leaves of an unquoted --start 01:00:00;00.
        { { "--fps", "29.97df", "--start", "01:00:00" }, "--start", "a drop-frame label must be quoted, as in --start '01:00:00;00'" },
        { { "--fps", "25", "--duration", "00:02:00" }, "--duration", "\"00:02:00\" has no frames; allowed: HH:MM:SS:FF" },
        { { "--fps", "29.97df", "--duration", "00:00:00;30" }, "--duration", "00:00:00;30" },
        { { "--duration", "00:00:00:00" }, "--duration", "00:00:00:00" },
        // Every label of the job is one drop-frame counting skips: nothing to write.
        { { "--fps", "29.97df", "--start", "00:01:00;00", "--duration", "00:00:00;02" }, "--duration", "nothing to write" },
        { { "--end", "00:01:00:00", "--duration", "00:01:00:00" }, "--end", "cannot go with --duration" },
        { { "--start", "01:00:00:00", "--end", "01:00:00:00" }, "--end", "\"01:00:00:00\" is the start: nothing to write" },
        { { "--fps", "29.97df", "--start", "00:01:00;00", "--end", "00:01:00;02" }, "--end", "\"00:01:00;02\" from --start" },
        { { "--end", "25:00:00:00" }, "--end", "\"25:00:00:00\" has hours out of range" },
        { { "--user-bits", "0123ABC" }, "--user-bits", "\"0123ABC\" is not eight hexadecimal digits" },
        { { "--user-bits", "0x123456" }, "--user-bits", "\"0x123456\" is not eight hexadecimal digits" },
        { { "--date", "2023-02-29" }, "--date", "\"2023-02-29\" is not a date" },
        { { "--date", "2024-06-01+0545" }, "--date", "\"2024-06-01+0545\" has the time zone +0545, which has no code" },
        { { "--date", "2024-06-01", "--user-bits", "00000000" }, "--date", "cannot go with --user-bits" },
        { { "--timing", "drift" }, "--timing", "\"drift\" is not a timing rule; allowed: exact, chunked" },
        { { "--timing", "app" }, "--timing", "\"app\" is not a timing rule" },
        { { "--channels", "0" }, "--channels", "\"0\" is out of range; allowed: 1 to 8" },
        { { "--channels", "two" }, "--channels", "\"two\" is not a whole number" },
        { { "--channels", "9", "--channels", "2" }, "--channels", "\"9\" is out of range" },
        { { "--channels", "4", "--ltc-channel", "5" }, "--ltc-channel", "\"5\" is out of range; allowed: 1 to 4" },
        { { "--ltc-channel", "2" }, "--ltc-channel", "--channels is needed; allowed: --channels 2 (or more) with --ltc-channel 2" },
        { { "--bwf=yes" }, "--bwf", "\"--bwf=yes\" has a value" },
        { { "--quiet=yes" }, "--quiet", "--quiet=yes" },
        { { "-o" }, "-o", {} },
        { { "-o", "" }, "-o", "\"\"" },
        { { "--output=" }, "-o", "\"\"" },
        { { "-o", "", "-o", "new.wav" }, "-o", "\"\"" },
        { { "-o", "--force" }, "-o", "--force" },
        { { "-o", "existing.wav" }, "-o", "existing.wav" },                    // no --force
        { { "--output", "existing.wav" }, "-o", "existing.wav" },
        { { "-o", "new.wav", "-o", "existing.wav" }, "-o", "existing.wav" },    // the last one counts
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
        // A fresh folder per case holds both files a case might overwrite, and its listing must be
        // the same before and after.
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
        EXPECT_LT (message.length(), 600) << message;
        EXPECT_EQ (work.listing(), before);
        EXPECT_EQ (work.file ("existing.wav").loadFileAsString(), "keep me");
        // The /proc case must fail without creating the file, whichever user runs the test.
        EXPECT_FALSE (nameExists ("/proc/lintoro-cli-test.wav"));
    }
}

TEST (CliArguments, EquivalentSpellingsWriteTheSameBytes)
{
    // Each pair: the same job typed two ways. A repeated option takes its last value.
    using Args = std::vector<std::string>;
    // Once the shared job options are appended, each pair must write byte-identical files. The
    // repeated-option cases show that earlier values leave no trace in the output.
    const std::pair<Args, Args> cases[] = {
        { { "--start", "01:00:00.00" }, { "--start", "01:00:00:00" } },                  // as the app shows a label
        { { "--start", "01:00:00,05" }, { "--start", "01:00:00:05" } },
        { { "--fps", "29.97df", "--start", "00:59:59.28" }, { "--fps", "29.97df", "--start", "00:59:59;28" } },
        { { "--fps", "29.97df", "--start", "00:59:59,28" }, { "--fps", "29.97df", "--start", "00:59:59:28" } },
        { { "--fps", "24", "--fps", "25", "--bits", "8", "--bits", "16" }, { "--fps", "25", "--bits", "16" } },
        { { "--start", "00:00:10:00", "--start", "00:00:20:00" }, { "--start", "00:00:20:00" } },
        { { "--level", "-6", "--level", "-18" }, { "--level", "-18" } },
        { { "--timing", "chunked", "--timing", "exact" }, {} },                          // exact is the default
    };

    for (const auto& [typed, plain] : cases)
    {
        SCOPED_TRACE (joined (typed));
        WorkingFolder work;
        // Two seconds and --quiet keep each run short; each side of a pair writes to its own name.
        const Args job { "--duration", "00:00:02:00", "--quiet" };

        auto first = typed;
        first.insert (first.end(), job.begin(), job.end());
        first.insert (first.end(), { "-o", "typed.wav" });
        auto second = plain;
        second.insert (second.end(), job.begin(), job.end());
        second.insert (second.end(), { "-o", "plain.wav" });

        const auto typedRun = runCli (first);
        const auto plainRun = runCli (second);
        ASSERT_EQ (typedRun.exitCode, 0) << typedRun.err;
        ASSERT_EQ (plainRun.exitCode, 0) << plainRun.err;

        const auto bytes = bytesOf (work.file ("typed.wav"));
        // A file over 1000 bytes shows that audio was written, so the equality below is not
        // between two empty or missing files.
        EXPECT_GT (bytes.getSize(), (size_t) 1000);
        EXPECT_TRUE (bytes == bytesOf (work.file ("plain.wav")));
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
    // The short usage must fit in fewer than 6 lines.
    EXPECT_LT (juce::StringArray::fromLines (run.err.trim()).size(), 6) << run.err;
    EXPECT_TRUE (work.listing().isEmpty()) << work.listing().joinIntoString ("\n");
}

TEST (CliArguments, HelpListsEveryOptionWithTheAppsDefaults)
{
    const auto run = runCli ({ "--help" });
    ASSERT_EQ (run.exitCode, 0);
    EXPECT_TRUE (run.err.isEmpty()) << run.err;

    const auto help = juce::String::fromUTF8 (run.out.data(), (int) run.out.size());
    const auto lines = juce::StringArray::fromLines (help);
    // Returns the first line whose unindented text starts with the option followed by a space or
    // comma, or is exactly the option. Later lines naming the same option are never searched.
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

    // The option, and what its line must say: the app's default, or the point of the option.
    const std::pair<const char*, const char*> optionsAndTexts[] = {
        { "--fps", "[24]" }, { "--sample-rate", "[44100]" }, { "--bits", "[8]" },
        { "--start", "[00:00:00:00]" }, { "--duration", "[00:10:00:00]" }, { "-o, --output FILE", "current folder" },
        { "--force", "[off]" }, { "--quiet", "[off]" }, { "--verify", "[off]" },
        { "--fps", "23.976|24|25|30|29.97df|29.97nd" }, { "--force", "symbolic link" },
        { "--start", "quoted ('01:00:00;00')" },
        { "--timing exact|chunked", "[exact]" }, { "--timing", "earlier versions" },
        { "--date", "year as two digits" },
        { "-h, --help", "" }, { "-V, --version", "" },
    };

    // Options listed twice are checked against the same first matching line, so both texts must
    // sit on it. An empty text checks only that the line exists.
    for (const auto& [option, text] : optionsAndTexts)
    {
        EXPECT_TRUE (lineOf (option).isNotEmpty()) << option << " in:\n" << help;
        EXPECT_TRUE (lineOf (option).contains (text)) << option << " in:\n" << help;
    }

    // The first line gives the program name and the build's version, followed by a colon.
    EXPECT_TRUE (lines[0].startsWith (juce::String ("lintoro-cli ") + LINTORO_APPLICATION_VERSION + ": ")) << lines[0];
    EXPECT_TRUE (help.contains ("last value")) << help;
    EXPECT_GE (lines.indexOf ("Examples:"), 0) << help;
    // -h must print exactly what --help prints.
    EXPECT_EQ (runCli ({ "-h" }).out, run.out);
}

TEST (CliArguments, VersionIsTheBuilds)
{
    for (const char* option : { "--version", "-V" })
    {
        const auto run = runCli ({ option });

        EXPECT_EQ (run.exitCode, 0);
        // Exactly the name, the version and one newline.
        EXPECT_EQ (run.out, std::string ("lintoro-cli ") + LINTORO_APPLICATION_VERSION + "\n");
    }
}

TEST (CliArguments, AFailureToPrintTheResultIsReportedWithItsReason)
{
    CliLaunch launch;
    // Every write to /dev/full fails with ENOSPC, so the help cannot be printed. The run must end
    // with 1 and give the system's reason.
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
    // The default name joins the rate, the sample rate, the start (h1-m0-s0-f0) and the duration
    // (h0-m0-s2-f0), each field without leading zeros.
    EXPECT_TRUE (work.file ("29.97df-48000hz-h1-m0-s0-f0_h0-m0-s2-f0.wav").existsAsFile()) << work.listing().joinIntoString ("\n");

    // --force replaces it; a repeated option takes its last value.
    EXPECT_EQ (runCli ({ "--fps", "24", "--fps", "29.97df", "--sample-rate", "48000", "--start", "01:00:00;00",
                         "--duration", "00:00:02;00", "--force" }).exitCode, 0);
    // The second run builds the same name even though it first gives --fps 24, and --force lets it
    // replace the file, so the folder still holds just one.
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

    // Each name must be created with exactly these bytes and quoted in the "Wrote" line. Quotes
    // inside a name are shown as they are, while bytes that are not UTF-8 are shown as \xFF-style
    // escapes.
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
        // Müsik exists beforehand so the nested output path has a folder to go into.
        work.file (juce::String::fromUTF8 ("Müsik")).createDirectory();

        auto args = name.outputArguments;
        args.insert (args.end(), { "--duration", "00:00:01:00", "--quiet" });
        const auto run = runCli (args);

        EXPECT_EQ (run.exitCode, 0) << run.err;
        // The path is joined as raw bytes and checked with lstat, so a name stored in any other
        // byte form would not be found.
        EXPECT_TRUE (nameExists (work.folder.getFullPathName().toStdString() + "/" + name.path))
            << work.listing().joinIntoString ("\n");
        EXPECT_TRUE (juce::String::fromUTF8 (run.out.data(), (int) run.out.size()).startsWith ("Wrote " + name.shown + ":"))
            << run.out;
        EXPECT_EQ (work.listing().size(), 2) << work.listing().joinIntoString ("\n");   // the file and Müsik
    }
}
