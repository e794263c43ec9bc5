#pragma once

#include <juce_core/juce_core.h>

//==============================================================================
/** lintoro-cli's two outputs: results on stdout, messages on stderr. */
namespace Console
{
    /** A result line on stdout; a failure to print it throws a CliFailure with the reason. */
    void printResult (const juce::String& line);

    /** The same for text that brings its own line ends. */
    void printText (const juce::String& text);

    /** A message line on stderr; nothing is left to tell if that fails. */
    void printMessage (const juce::String& line);

    /** True when stderr is a terminal, where a line can be redrawn in place. */
    bool canRedraw();

    /** Replaces the line the cursor is on, on stderr, with `text` (no line end), for
        a progress bar or a status line; an empty text clears it for a message.
    */
    void redrawLine (const juce::String& text);
}
