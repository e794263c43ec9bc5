#pragma once

#include "CliOptions.h"
#include "MessageText.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

//==============================================================================
/** Goes through argv once, word by word, as getopt_long does: an option that takes
    a value takes the next word whatever it is (so "--start -01:00:00:00" reaches the
    label check), unless that word is one of the options.

    A word that is no option, a flag given a value or an option without one throws
    the usage error. Values are kept exactly as the shell passed them: no unquoting,
    trimming or '~' expansion.
*/
class ArgumentReader
{
public:
    ArgumentReader (const std::vector<std::string>& arguments, const OptionTable& options);

    bool has (const OptionInfo& option) const   { return values.count (&option) > 0; }

    /** Every value given for the option, in order; empty when it was not given. */
    std::vector<std::string> allValuesOf (const OptionInfo& option) const;

    /** Each of the option's values, as text for messages, read by `read` (which throws
        the usage error); the last one's result, or nothing when the option was not given.
    */
    template <typename Read>
    auto lastOf (const OptionInfo& option, Read&& read) const -> std::optional<decltype (read (juce::String()))>
    {
        std::optional<decltype (read (juce::String()))> result;

        for (const auto& value : allValuesOf (option))
            result = read (MessageText::displayed (value));

        return result;
    }

    /** The option's last value as text, unchecked, or nothing when it was not given. */
    std::optional<juce::String> lastText (const OptionInfo& option) const;

    /** The words that are no option, in order, when the table takes operands. */
    const std::vector<std::string>& getOperands() const noexcept    { return operands; }

private:
    size_t read (const std::vector<std::string>& arguments, size_t index);
    const OptionInfo& findKnown (const std::string& name, const std::string& word) const;
    bool isOptionWord (const std::string& word) const;

    const OptionTable& table;

    std::map<const OptionInfo*, std::vector<std::string>> values;
    std::vector<std::string> operands;
};
