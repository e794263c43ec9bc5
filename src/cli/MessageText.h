#pragma once

#include "timecode/ValueText.h"

#include <string>

//==============================================================================
/** How arguments and paths appear inside lintoro-cli's one-line messages. */
namespace MessageText
{
    /** An argument's bytes as text: UTF-8 as it is, and any byte that is not valid
        UTF-8, or is a control character, written as \xNN so the line stays one line.
    */
    juce::String displayed (const std::string& bytes);

    /** Text between double quotes, shortened when very long. */
    using ValueText::quoted;

    /** displayed() then quoted(): how a message names a value or a path. */
    juce::String quotedArgument (const std::string& bytes);

    using ValueText::longestShown;
}
