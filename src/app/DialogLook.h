#pragma once

#include "NativeDisplay.h"

#include <juce_gui_basics/juce_gui_basics.h>

//==============================================================================
/** What the app's dialogs share: the panel's dark colours, and a fixed-size window
    with the system's title bar, centred over the main window.
*/
namespace DialogLook
{
    const juce::Colour windowColour { 0xff282828 };
    const juce::Colour fieldColour { 0xff464646 };
    const juce::Colour textColour { 0xffdcdcdc };
    const juce::Colour hintColour { 0xffa0a0a0 };

    /** The room between a dialog's edge and its content. */
    constexpr int margin = 16;

    /** Gives `window` its content, which it owns, and shows it centred over `over`. */
    inline void showWindow (juce::DialogWindow& window, juce::Component* content, juce::Component* over)
    {
        window.setUsingNativeTitleBar (true);
        window.setContentOwned (content, true);
        window.setResizable (false, false);
        window.centreAroundComponent (over, window.getWidth(), window.getHeight());

        // Joins the desktop only at its final size, as the main window does.
        // The window manager reads the size hint as the window appears. JUCE places the
        // window once more when the window manager reports its frame, which replaces the
        // hint: it is given again after that.
        window.addToDesktop();
        keepNativeWindowSize (window);
        window.setVisible (true);
        juce::Timer::callAfterDelay (300, [safe = juce::Component::SafePointer<juce::Component> (&window)]
        {
            if (safe != nullptr)
                keepNativeWindowSize (*safe);
        });
    }
}
