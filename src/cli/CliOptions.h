#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

//==============================================================================
/** Every option lintoro-cli has, as --help shows it, and the texts built from them. */
struct OptionInfo
{
    const char* name;
    const char* shortName;      // "" when there is none
    juce::String valueSyntax;   // empty for a flag
    juce::String defaultText;
    juce::String description;

    bool takesValue() const noexcept   { return valueSyntax.isNotEmpty(); }

    /** The names a message uses: "-o/--output", "--fps". */
    juce::String names() const;

    /** The value syntax as a message lists it: "8, 16, 24". */
    juce::String allowedValues() const;

    /** The option's line in --help: names, value, description and [default]. */
    juce::String helpLine() const;
};

//==============================================================================
/** A command's options: how argv's words are looked up, and the texts of a mistake. */
struct OptionTable
{
    std::vector<const OptionInfo*> options;     // in the order --help lists them
    juce::String strayWordAllowed;              // what a word that is no option could have been
    bool takesOperands = false;                 // words that are no option are operands (files), "-" and those after "--" too

    /** The option a word names ("--fps", "-o"), or nullptr. */
    const OptionInfo* find (const std::string& word) const;

    /** The real option closest in spelling to a word that is none, for "did you mean". */
    const OptionInfo& nearest (const std::string& word) const;

    /** Every option's names, for the message about an unknown one. */
    juce::String allNames() const;
};

namespace CliOptions
{
    extern const OptionInfo fps, sampleRate, bits, start, duration, end, output, force, quiet, verify,
                            level, userBits, date, timing, channels, ltcChannel, bwf, help, version;

    /** What play's own options share with these: as functions, since the static objects of
        two sources are made in no set order, and play's may come first.
    */
    juce::String frameRateSyntax();
    juce::String levelDefaultText();

    /** The options of a run that writes a file, in the order --help lists them. */
    const OptionTable& writeOptions();

    /** The text of --help: usage, every option with its default, examples. */
    juce::String helpText();

    /** The short usage shown, on stderr, when no argument is given at all. */
    juce::String usageText();
}
