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
};

namespace CliOptions
{
    extern const OptionInfo fps, sampleRate, bits, start, duration, end, output, force, quiet, verify,
                            level, userBits, date, timing, channels, ltcChannel, bwf, help, version;

    /** All of them, in the order --help lists them. */
    const std::vector<const OptionInfo*>& all();

    /** The option a word names ("--fps", "-o"), or nullptr. */
    const OptionInfo* find (const std::string& word);

    /** The real option closest in spelling to a word that is none, for "did you mean". */
    const OptionInfo& nearest (const std::string& word);

    /** Every option's names, for the message about an unknown one. */
    juce::String allNames();

    /** The text of --help: usage, every option with its default, examples. */
    juce::String helpText();

    /** The short usage shown, on stderr, when no argument is given at all. */
    juce::String usageText();
}
