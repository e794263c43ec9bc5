/*
 * Splits the argument words into operands and option values in one pass. The constructor handles
 * "--" and words that are no option itself, and hands each option word to read. read returns how
 * many extra words it used, so the loop can step past an option's value. Values are filed under
 * the address of the table's OptionInfo, so has, allValuesOf and lastText must be given that same
 * object, not a copy. Any word the table does not know ends the pass with the usage error thrown
 * from findKnown or read.
 */
#include "ArgumentReader.h"

#include "CliFailure.h"
#include "MessageText.h"

namespace
{
    bool isLongOptionWithValue (const std::string& word)
    {
        // rfind at position 0 is a prefix test: "--start=1" is true, but "-s=1" and a plain
        // "--start" are false.
        return word.rfind ("--", 0) == 0 && word.find ('=') != std::string::npos;
    }
}

ArgumentReader::ArgumentReader (const std::vector<std::string>& arguments, const OptionTable& options)
    : table (options)
{
    for (size_t i = 0; i < arguments.size(); ++i)
    {
        const auto& word = arguments[i];

        // "--" ends the options only when the table takes operands; every later word, "-x"
        // included, becomes an operand. Otherwise "--" goes to read and fails as an unknown
        // option.
        if (options.takesOperands && word == "--")
        {
            operands.insert (operands.end(), arguments.begin() + (std::ptrdiff_t) i + 1, arguments.end());
            break;
        }

        // An empty word and a lone "-" count as operands, not options.
        if (options.takesOperands && (word.empty() || word[0] != '-' || word == "-"))
        {
            operands.push_back (word);
            continue;
        }

        // read returns 1 when it took the next word as a value, so the loop's own ++i then moves
        // past that value.
        i += read (arguments, i);
    }
}

/** True for a word that is one of the options, so it cannot be the value before it. */
bool ArgumentReader::isOptionWord (const std::string& word) const
{
    // "--channel=2" counts as an option word when "--channel" is in the table, even if the value
    // after '=' is not valid.
    return table.find (word) != nullptr
        || (isLongOptionWithValue (word) && table.find (word.substr (0, word.find ('='))) != nullptr);
}

const OptionInfo& ArgumentReader::findKnown (const std::string& name, const std::string& word) const
{
    if (const auto* option = table.find (name))
        return *option;

    const auto shown = MessageText::displayed (word);

    // A word of two or more characters that starts with '-' is taken as a misspelt option, and the
    // nearest name is suggested; any other word is a stray operand.
    if (word.size() > 1 && word[0] == '-')
        failWithUsageError (shown, "unknown option; did you mean " + juce::String (table.nearest (word).name)
                                   + "? allowed: " + table.allNames());

    failWithUsageError (shown, "unexpected argument; allowed: " + table.strayWordAllowed);
}

std::optional<juce::String> ArgumentReader::lastText (const OptionInfo& option) const
{
    const auto given = allValuesOf (option);
    return given.empty() ? std::nullopt : std::optional<juce::String> (MessageText::displayed (given.back()));
}

std::vector<std::string> ArgumentReader::allValuesOf (const OptionInfo& option) const
{
    const auto found = values.find (&option);
    return found != values.end() ? found->second : std::vector<std::string> {};
}

size_t ArgumentReader::read (const std::vector<std::string>& arguments, size_t index)
{
    const auto& word = arguments[index];

    // "--name=value": the value may hold anything, '=' included.
    if (isLongOptionWithValue (word))
    {
        const auto equals = word.find ('=');
        const auto& option = findKnown (word.substr (0, equals), word);

        if (! option.takesValue())
            failWithUsageError (option.name, MessageText::quotedArgument (word) + " has a value; allowed: " + option.name + " alone");

        // Only the first '=' splits, so "--start==1" stores "=1" as the value.
        values[&option].push_back (word.substr (equals + 1));
        return 0;
    }

    const auto& option = findKnown (word, word);

    if (! option.takesValue())
    {
        // A flag stores an empty value, so has() becomes true and each repeat adds one more entry.
        values[&option].emplace_back();
        return 0;
    }

    if (index + 1 >= arguments.size())
        failWithUsageError (MessageText::displayed (word), "no value given; allowed: " + option.allowedValues());

    const auto& next = arguments[index + 1];

    // Only known option words are refused here; "-01:00:00:00" is no option, so it is taken as the
    // value.
    if (isOptionWord (next))
        failWithUsageError (MessageText::displayed (word), "no value given (" + MessageText::quotedArgument (next)
                                                           + " is an option); allowed: " + option.allowedValues());

    values[&option].push_back (next);
    return 1;
}
