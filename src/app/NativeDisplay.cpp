// The X11 headers define macros (Status, None, Bool) that clash with ordinary names,
// so they stay in this one file.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "NativeDisplay.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

void flushNativeDisplay()
{
   #if JUCE_LINUX || JUCE_BSD
    if (auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating())
        if (auto* display = windowSystem->getDisplay())
            juce::X11Symbols::getInstance()->xFlush (display);
   #endif
}

juce::String describeMissingDisplay()
{
   #if JUCE_LINUX || JUCE_BSD
    const juce::String name (std::getenv ("DISPLAY"));

    if (name.isEmpty())
        return "cannot open a display (DISPLAY is not set)";

    const auto cannotOpen = "cannot open the display " + name.quoted();
    auto* x11 = juce::X11Symbols::getInstance();

    if (! x11->loadAllSymbols())
    {
        juce::X11Symbols::deleteInstance();
        return cannotOpen + " (the X11 client libraries cannot be loaded)";
    }

    // As JUCE does before its own connection: thread support comes before the first one.
    x11->xInitThreads();

    // Two tries, as JUCE makes: a first connection is said to fail now and then.
    int reason = 0;

    for (int attempt = 0; attempt < 2; ++attempt)
    {
        errno = 0;

        if (auto* display = x11->xOpenDisplay (name.toRawUTF8()))
        {
            x11->xCloseDisplay (display);
            return {};
        }

        reason = errno;
    }

    juce::X11Symbols::deleteInstance();

    // A malformed name, an unknown host or a refused authorisation leave errno at 0.
    return cannotOpen + " (" + (reason != 0 ? juce::String (std::strerror (reason))
                                            : juce::String ("no X server accepted the connection")) + ")";
   #else
    return {};
   #endif
}
