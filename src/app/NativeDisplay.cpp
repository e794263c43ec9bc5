// The X11 headers define macros (Status, None, Bool) that clash with ordinary names,
// so they stay in this one file.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "NativeDisplay.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#if JUCE_LINUX || JUCE_BSD
 #include <xcb/xcb.h>

namespace
{
    /** Only errors of the connection itself: errno is left over from other calls as often
        as not (EAGAIN from a read that merely had to wait, say).
    */
    bool isConnectionFailure (int systemError)
    {
        for (auto e : { ECONNREFUSED, ENOENT, EACCES, EPERM, ETIMEDOUT, ECONNRESET,
                        EHOSTUNREACH, ENETUNREACH, EHOSTDOWN, ENOTDIR })
            if (systemError == e)
                return true;

        return false;
    }

    juce::String describeConnectionError (int error, int systemError)
    {
        switch (error)
        {
            case XCB_CONN_CLOSED_PARSE_ERR:         return "not a display name";
            case XCB_CONN_CLOSED_INVALID_SCREEN:    return "the X server has no such screen";
            case XCB_CONN_ERROR:
                return isConnectionFailure (systemError) ? juce::String (std::strerror (systemError))
                                                         : juce::String ("the X server cannot be reached or refused the connection");
            default:                                return "the connection failed, xcb error " + juce::String (error);
        }
    }
}
#endif

void flushNativeDisplay()
{
   #if JUCE_LINUX || JUCE_BSD
    if (auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating())
        if (auto* display = windowSystem->getDisplay())
            juce::X11Symbols::getInstance()->xFlush (display);
   #endif
}

void keepNativeWindowSize (juce::Component& window)
{
   #if JUCE_LINUX || JUCE_BSD
    auto* peer = window.getPeer();
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();

    if (peer == nullptr || windowSystem == nullptr || windowSystem->getDisplay() == nullptr)
        return;

    auto* display = windowSystem->getDisplay();
    auto& x11 = *juce::X11Symbols::getInstance();
    const auto handle = (::Window) peer->getNativeHandle();
    const auto bounds = peer->getBounds();

    if (auto* hints = x11.xAllocSizeHints())
    {
        juce::XWindowSystemUtilities::ScopedXLock lock;

        hints->flags = USPosition | USSize | PMinSize | PMaxSize;
        hints->x = bounds.getX();
        hints->y = bounds.getY();
        hints->width = hints->min_width = hints->max_width = bounds.getWidth();
        hints->height = hints->min_height = hints->max_height = bounds.getHeight();

        x11.xSetWMNormalHints (display, handle, hints);
        x11.xFree (hints);
        x11.xFlush (display);
    }
   #else
    juce::ignoreUnused (window);
   #endif
}

void raiseModalWindows()
{
   #if JUCE_LINUX || JUCE_BSD
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto& modal = *juce::ModalComponentManager::getInstance();

    if (windowSystem == nullptr || windowSystem->getDisplay() == nullptr)
        return;

    juce::XWindowSystemUtilities::ScopedXLock lock;

    // The stack is topmost first; raising the bottom one first leaves them in its order.
    for (int index = modal.getNumModalComponents(); --index >= 0;)
        if (auto* component = modal.getModalComponent (index))
            if (auto* peer = component->getPeer(); peer != nullptr && component->isOnDesktop())
                juce::X11Symbols::getInstance()->xMapRaised (windowSystem->getDisplay(), (::Window) peer->getNativeHandle());

    juce::X11Symbols::getInstance()->xFlush (windowSystem->getDisplay());
   #endif
}

juce::String describeMissingDisplay()
{
   #if JUCE_LINUX || JUCE_BSD
    const juce::String name (std::getenv ("DISPLAY"));

    if (name.isEmpty())
        return "cannot open a display (DISPLAY is not set)";

    // A connection of our own through xcb, which Xlib itself is built on: unlike Xlib it
    // tells a malformed name and a missing screen from a server that cannot be reached.
    // Asking for the screen number makes xcb check that the server has that screen.
    int screen = 0;
    errno = 0;
    auto* connection = xcb_connect (name.toRawUTF8(), &screen);
    const auto error = xcb_connection_has_error (connection);
    const auto systemError = errno;
    xcb_disconnect (connection);

    if (error == 0)
        return {};

    return "cannot open the display " + name.quoted() + " (" + describeConnectionError (error, systemError) + ")";
   #else
    return {};
   #endif
}
