#pragma once

#include "timecode/Timecode.h"

//==============================================================================
/** Labels as people type them: "HH:MM:SS:FF", one or two digits a field. Before the
    frames ':' ';' '.' or ',' may stand: ';' marks drop-frame (29.97df only), '.' and
    ',' are how the app's panel shows that place and go with any rate.

    The wording of a problem is left to the caller; this only says which it is.
*/
namespace TimecodeText
{
    enum class Problem
    {
        none,
        negative,               // starts with '-'
        notALabel,              // not four fields of digits
        cutBeforeFrames,        // "HH:MM:SS": what a shell leaves of an unquoted "HH:MM:SS;FF"
        dropSeparatorNotDrop,   // ';' at a rate without drop-frame
        outOfRange              // a field too large; `field` names it
    };

    struct Reading
    {
        Timecode label;
        Problem problem = Problem::none;
        const char* field = "";     // "hours", "minutes", "seconds" or "frames" when out of range

        bool isValid() const noexcept   { return problem == Problem::none; }
    };

    /** Reads a label for a rate; whitespace is not trimmed. */
    Reading read (const juce::String& text, const FrameRate& rate);
}
