#pragma once

/** Pushes pending requests to the window system at once.

    On X11 a request such as a new window title waits in the client's buffer until the
    next event arrives, so a title set from a timer would show only when the mouse moves.
*/
void flushNativeDisplay();

