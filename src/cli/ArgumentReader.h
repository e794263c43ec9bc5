#pragma once

#include "CliOptions.h"

#include <map>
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
    explicit ArgumentReader (const std::vector<std::string>& arguments);

    bool has (const OptionInfo& option) const   { return values.count (&option) > 0; }

    /** Every value given for the option, in order; empty when it was not given. */
    std::vector<std::string> allValuesOf (const OptionInfo& option) const;

private:
    size_t read (const std::vector<std::string>& arguments, size_t index);

    std::map<const OptionInfo*, std::vector<std::string>> values;
};
