#pragma once

#include <juce_core/juce_core.h>

namespace juce { class Component; }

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

/** Tells the window manager that a window on the desktop keeps its present size, so its
    title bar offers no maximise button and its frame no resize handles.

    JUCE says so for a window that is not resizable, but then replaces that hint with its
    position and size whenever it places the window, after which the window manager takes
    it for resizable.
*/
void keepNativeWindowSize (juce::Component& window);

/** Raises the windows of the modal components (open menus, dialogs) above all others.

    JUCE asks the window manager to raise a window, which it does not do for a menu's
    window: those are outside its care, so the X server is asked directly.
*/
void raiseModalWindows();
