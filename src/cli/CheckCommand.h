#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

//==============================================================================
/** `lintoro-cli check [OPTIONS] FILE...`: reads the timecode of recordings and says
    what is in them and what is wrong with them.
*/
namespace CheckCommand
{
    /** True when the arguments (after the program's name) ask for this command. */
    bool isRequested (const std::vector<std::string>& arguments);

    /** Runs it with the arguments after "check"; returns the exit status. */
    int run (const std::vector<std::string>& arguments);

    juce::String helpText();
}
