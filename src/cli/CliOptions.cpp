/*
 * Builds lintoro-cli's option table and help texts for a run that writes a file. Each option is an
 * OptionInfo whose value syntax and default text come from JobSettings and FrameRate, so --help
 * shows the same choices and defaults as the app. OptionTable looks an argv word up by its long or
 * short name. When a word matches no option, it picks the option closest in edit distance for a
 * "did you mean" message. writeOptions builds the table once, on its first call, and helpText
 * prints each option's helpLine in that table's order, followed by fixed examples.
 */
#include "CliOptions.h"

#include "timecode/JobSettings.h"
#include "timecode/SignalLevel.h"

namespace
{
    // The values, ranges and defaults of a job come from JobSettings, as the app's do.
    template <typename Values, typename ToText>
    juce::String joined (const Values& values, ToText&& toText)
    {
        // Each value is turned into text and the texts are joined with "|", the separator that
        // valueSyntax uses and that allowedValues later turns into ", "; for example, values {8,
        // 16} give "8|16".
        juce::StringArray texts;

        for (const auto& value : values)
            texts.add (toText (value));

        return texts.joinIntoString ("|");
    }

    // A default-constructed JobSettings, read only for the defaults --help shows. It is defined
    // above the OptionInfo objects of this file, so it is constructed before fps, sampleRate and
    // bits read it.
    const JobSettings appDefaults;

    /** Edits (insert, delete, replace) that turn one word into the other. */
    size_t editDistance (const std::string& a, const std::string& b)
    {
        // Levenshtein distance kept in two rows. `previous` holds the distances from a's first i-1
        // characters to each prefix of b, and `current` is built from it, so memory grows only
        // with b's length.
        std::vector<size_t> previous (b.size() + 1), current (b.size() + 1);

        // Row zero: turning an empty word into b's first j characters takes j inserts.
        for (size_t j = 0; j <= b.size(); ++j)
            previous[j] = j;

        for (size_t i = 1; i <= a.size(); ++i)
        {
            // Turning a's first i characters into an empty word takes i deletes.
            current[0] = i;

            // The cheapest of a delete, an insert, or a replace, where the replace is free when
            // the two characters match. A swap of two letters counts as 2: "--fsp" is 2 from
            // "--fps".
            for (size_t j = 1; j <= b.size(); ++j)
                current[j] = std::min ({ previous[j] + 1, current[j - 1] + 1, previous[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1) });

            // After the swap, `previous` is the row just finished. This is why the result is read
            // from `previous`, and why an empty `a` gives b.size().
            std::swap (previous, current);
        }

        return previous[b.size()];
    }
}

//==============================================================================
juce::String OptionInfo::names() const
{
    // An empty shortName is found by its first character being the terminator; "-o" with
    // "--output" gives "-o/--output".
    return *shortName != 0 ? juce::String (shortName) + "/" + name : juce::String (name);
}

juce::String OptionInfo::allowedValues() const
{
    // "8|16|24" becomes "8, 16, 24" for a message's "allowed:" part.
    return valueSyntax.replace ("|", ", ");
}

juce::String OptionInfo::helpLine() const
{
    // Unlike names(), --help puts ", " between the short and long name. A flag, having no value
    // syntax, gets no space after its name.
    const auto usage = (*shortName != 0 ? juce::String (shortName) + ", " + name : juce::String (name))
                     + (takesValue() ? " " : "") + valueSyntax;
    const auto defaultShown = defaultText.isNotEmpty() ? " [" + defaultText + "]" : juce::String();
    // Padding to 42 columns lines the descriptions up. A longer usage is not cut, so its
    // description starts further right. Options with an empty defaultText show no brackets.
    return "  " + usage.paddedRight (' ', 42) + description + defaultShown + "\n";
}

//==============================================================================
const OptionInfo* OptionTable::find (const std::string& word) const
{
    // Only exact matches count, with no abbreviations. The first option in table order that
    // matches is returned.
    for (auto* option : options)
        if (word == option->name || (*option->shortName != 0 && word == option->shortName))
            return option;

    return nullptr;
}

const OptionInfo& OptionTable::nearest (const std::string& word) const
{
    // Anything from '=' on is cut off, so "--fsp=25" is compared as "--fsp". With no '=', find
    // gives npos and the whole word is kept.
    const auto typed = word.substr (0, word.find ('='));
    // The table must not be empty, since front() is read before any comparison.
    const OptionInfo* best = options.front();
    // npos stands for "no distance yet", so the first option always becomes best. The strict <
    // keeps the earlier option on a tie, which makes the table's order decide ties.
    auto bestDistance = std::string::npos;

    for (auto* option : options)
    {
        auto distance = editDistance (typed, option->name);

        // The short name is compared too, so "-0" finds -o/--output at a distance of 1.
        if (*option->shortName != 0)
            distance = std::min (distance, editDistance (typed, option->shortName));

        if (distance < bestDistance)
        {
            best = option;
            bestDistance = distance;
        }
    }

    return *best;
}

juce::String OptionTable::allNames() const
{
    juce::StringArray names;

    for (auto* option : options)
        names.add (option->names());

    return names.joinIntoString (", ");
}

namespace CliOptions
{
    juce::String frameRateSyntax()
    {
        // This is a function rather than a stored string, because another source's static options
        // need it and the order in which statics are built is not set.
        return joined (FrameRate::all(), [] (auto rate) { return rate.getShortName(); });
    }

    juce::String levelDefaultText()
    {
        return "the app's " + SignalLevel::defaultLevelText();
    }

    // The default shown is the app's frame rate, taken from appDefaults.
    const OptionInfo fps        { "--fps", "", frameRateSyntax(),
                                  appDefaults.frameRate.getShortName(),
                                  "frame rate (the app's panel's, so that a file made without options is the app's file;"
                                  " play's is 25)" };
    // The preset rates are listed first, then "|N" for any other rate within the stated range.
    const OptionInfo sampleRate { "--sample-rate", "", joined (JobSettings::presetSampleRates, [] (int rate) { return juce::String (rate); }) + "|N",
                                  juce::String (appDefaults.sampleRate),
                                  "sample rate in Hz, N from " + juce::String (JobSettings::lowestSampleRate)
                                      + " to " + juce::String (JobSettings::highestSampleRate) };
    const OptionInfo bits       { "--bits", "", joined (JobSettings::bitDepths, [] (int depth) { return juce::String (depth); }),
                                  juce::String (appDefaults.bitDepth), "bits per sample" };
    // The default is the label of a default-constructed Timecode.
    const OptionInfo start      { "--start", "", "HH:MM:SS:FF", Timecode().toString(),
                                  "first label; 29.97df: ';' before the frames, quoted ('01:00:00;00')" };
    const OptionInfo duration   { "--duration", "", "HH:MM:SS:FF", JobSettings::defaultDuration.toString(),
                                  "length in labels, skipped drop-frame labels included" };
    // An empty defaultText means --help shows no bracketed default, because the length then comes
    // from --duration.
    const OptionInfo end        { "--end", "", "HH:MM:SS:FF", "", "the label after the last one, instead of --duration" };
    // This default text describes a rule, not a value that can be typed.
    const OptionInfo output     { "--output", "-o", "FILE", "the app's name + .wav, in the current folder",
                                  "output WAV file, - for stdout" };
    const OptionInfo force      { "--force", "", "", "off", "replace an existing FILE (a symbolic link: the link itself)" };
    const OptionInfo quiet      { "--quiet", "", "", "off", "no progress bar (the summary line stays)" };
    const OptionInfo verify     { "--verify", "", "", "off", "decode the written file: labels, timing, level, user bits" };

    // For post-production: with none of these the file is the app's, byte for byte.
    const OptionInfo level      { "--level", "", "DBFS", levelDefaultText(), "peak level in dBFS, 0 or below" };
    const OptionInfo userBits   { "--user-bits", "", "HEX8", "00000000", "the 32 user bits, binary group 1 first" };
    const OptionInfo date       { "--date", "", "today|YYYY-MM-DD[+-HHMM]", "none",
                                  "date and time zone in the user bits (SMPTE 309M), which carry the year as two digits: 2024 as 24;"
                                  " today: the day the file is made, in the local time zone" };
    const OptionInfo timing     { "--timing", "", "exact|chunked", "exact",
                                  "exact: frame n at the sample nearest n x rate / fps; chunked: the rule of files made by"
                                  " earlier versions (the last chunk's frames sized by their label), to reproduce them" };
    const OptionInfo channels   { "--channels", "", "N", "1", "channels in the file, 1 to " + juce::String (JobSettings::maxChannels) };
    const OptionInfo ltcChannel { "--ltc-channel", "", "K", "1", "the channel with the timecode, 1 to N; the others are silent" };
    const OptionInfo bwf        { "--bwf", "", "", "off", "a bext chunk: the start's time reference since midnight" };

    // Both have empty value syntax and default text, so they are flags with no bracket in --help.
    const OptionInfo help       { "--help", "-h", "", "", "this text" };
    const OptionInfo version    { "--version", "-V", "", "", "the version number" };

    const OptionTable& writeOptions()
    {
        // The order here is the order of --help and of tie-breaking in nearest. The second value
        // becomes strayWordAllowed. takesOperands stays false, so a word that is not an option is
        // a mistake rather than a file.
        static const OptionTable table { { &fps, &sampleRate, &bits, &start, &duration, &end, &output, &force, &quiet,
                                           &verify, &level, &userBits, &date, &timing, &channels, &ltcChannel, &bwf,
                                           &help, &version },
                                         "options only (the file goes after -o)" };
        return table;
    }

    juce::String usageText()
    {
        return "Usage: lintoro-cli [--fps RATE] [--sample-rate HZ] [--bits N] [--start HH:MM:SS:FF]\n"
               "                  [--duration HH:MM:SS:FF] [-o FILE|-] [--force] [--quiet] [--verify]\n"
               "Try 'lintoro-cli --help' for every option, its default and examples.";
    }

    juce::String helpText()
    {
        juce::String text;
        text << "lintoro-cli " << LINTORO_APPLICATION_VERSION
             << ": writes Linear Timecode into a PCM WAV file, as the Lintoro app does.\n\n"
             << "Usage: lintoro-cli [options] [-o FILE|-]\n"
             << "  or:  lintoro-cli check [options] FILE...   (reads the timecode of recordings: see check --help)\n"
             << "  or:  lintoro-cli play [options]   (timecode on an audio output, live: see play --help)\n"
             << "  or:  lintoro-cli read [options]   (timecode coming in on an input, live: see read --help)\n"
             << "  or:  lintoro-cli stamp [options] FILE|DIR...   (writes the LTC's timecode into the files: see stamp --help)\n"
             << "  or:  lintoro-cli -h | --help\n"
             << "  or:  lintoro-cli -V | --version\n\n"
             << "Options (default in brackets; given twice, an option takes its last value, and every value is checked):\n";

        // Every option in the table gets one line, in table order, so adding an option to the
        // table adds it to --help.
        for (auto* option : writeOptions().options)
            text << option->helpLine();

        // Every example runs as printed, in any empty folder: the man page's are tested so.
        text << "\n"
             << "Examples:\n"
             << "  lintoro-cli --fps 25 --duration 00:01:00:00 -o minute.wav\n"
             << "      one minute of 25 fps LTC from 00:00:00:00, 44100 Hz, 8-bit\n"
             << "  lintoro-cli --fps 29.97df --sample-rate 48000 --bits 24 --start '01:00:00;00' \\\n"
             << "              --duration '00:10:00;00' -o reel1.wav --force --verify\n"
             << "      ten drop-frame minutes from 01:00:00;00, replacing reel1.wav, then decoded and checked\n"
             << "  lintoro-cli --fps 24 --sample-rate 48000 --bits 16 --duration 00:00:30:00 -o - | sox -t wav - reel3.flac\n"
             << "      the WAV on stdout, made into FLAC by sox as it is written (every message goes to stderr)\n\n"
             << "For post-production (with none of these options the file is the app's, byte for byte):\n"
             << "  lintoro-cli --fps 25 --sample-rate 48000 --bits 24 --start 10:00:00:00 --end 10:30:00:00 \\\n"
             << "              --bwf -o reel2.wav\n"
             << "      half an hour up to 10:30:00:00 as a Broadcast WAV, which a DAW places at 10:00:00:00\n"
             << "  lintoro-cli --fps 23.976 --sample-rate 48000 --bits 24 --level -18 -o line-up.wav\n"
             << "      peaks at -18 dBFS, and every frame exactly 2002 samples long\n"
             << "  lintoro-cli --fps 23.976 --sample-rate 48000 --bits 24 --timing chunked -o as-before.wav\n"
             << "      the same bytes an earlier version wrote for these settings\n"
             << "  lintoro-cli --fps 29.97df --sample-rate 48000 --bits 16 --start '23:30:00;00' --end '00:30:00;00' \\\n"
             << "              --date 2024-12-31+0100 -o new-year.wav\n"
             << "      date and time zone in the user bits, carried as 24-12-31 and, from midnight on, 25-01-01\n"
             << "  lintoro-cli --fps 24 --sample-rate 48000 --bits 24 --user-bits 0000A001 \\\n"
             << "              --channels 2 --ltc-channel 2 -o reel-a1.wav\n"
             << "      a reel number in the user bits, the timecode on the right channel and silence on the left\n\n"
             << "The file is written beside FILE under a temporary name and put in place only when it\n"
             << "is complete. A job that does not fit in the free space there is refused before it starts.\n"
             << "A run stopped (Ctrl-C, SIGTERM, SIGHUP) while writing leaves FILE as it was, or makes\n"
             << "none; stopped during --verify, it says FILE is complete and in place but not verified.\n"
             << "A second signal ends the run at once. Without --force an existing FILE is never\n"
             << "replaced, even by two runs at once.\n\n"
             << "Exit status: 0 done, 1 a write failed, the job does not fit or --verify found a fault,\n"
             << "2 bad arguments (nothing written), 128+N stopped by signal N (130 for Ctrl-C).\n";
        return text;
    }
}
