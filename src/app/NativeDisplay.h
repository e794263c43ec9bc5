#pragma once

#include <juce_core/juce_core.h>

/** Pushes pending requests to the window system at once.

    On X11 a request such as a new window title waits in the client's buffer until the
    next event arrives, so a title set from a timer would show only when the mouse moves.
*/
void flushNativeDisplay();

/** Why the app cannot show a window, as one sentence ("cannot open a display (DISPLAY is
    not set)"); empty when the display opens.

    Meant to run before JUCE's window system starts: without a display that crashes, and
    with DISPLAY unset it would quietly try ":0", which may be somebody else's screen.
*/
juce::String describeMissingDisplay();
