#pragma once

#include "DesktopSession.h"
#include "timecode/Timecode.h"

#include <juce_graphics/juce_graphics.h>

#include <optional>

/** Where a person clicks: the middle of each control, in the 300 x 370 panel, which sits
    below the menu bar in the window.
*/
namespace Controls
{
    constexpr int menuBarHeight = 24;
    inline const juce::Rectangle<int> panelArea { 0, menuBarHeight, 300, 370 };

    inline const juce::Point<int> fps23976 { 70, 60 }, fps24 { 150, 60 }, fps25 { 230, 60 },
                                  fps30 { 70, 91 }, fps2997Df { 150, 91 }, fps2997Nd { 230, 91 };
    inline const juce::Point<int> bits8 { 70, 137 }, bits16 { 150, 137 }, bits24 { 230, 137 };
    inline const juce::Point<int> rateCustom { 60, 182 }, rate44100 { 120, 182 }, rate48000 { 180, 182 },
                                  rate96000 { 240, 182 };
    inline const juce::Point<int> customRateField { 150, 212 };
    inline const juce::Point<int> generateButton { 150, 325 };
    inline const juce::Rectangle<int> generateButtonArea { 100, 313, 100, 25 };

    /** The four fields of a row (hours, minutes, seconds, frames) sit side by side from x 188. */
    inline juce::Point<int> timeField (int row, int index)     { return { 200 + 25 * index, row }; }
    constexpr int startRow = 249, durationRow = 279;
}

/** Where the items of the app's menus stand, separators not counted, as chooseMenuItem counts. */
namespace MenuItems
{
    namespace File      { constexpr int checkRecordings = 0, showOutputFolder = 1; }
    namespace Options   { constexpr int broadcastWave = 0, level = 1, userBits = 2, channels = 3, reset = 4; }
    namespace Timecode  { constexpr int readInput = 3, audioDevices = 4; }
    namespace Help      { constexpr int about = 0; }
}

//==============================================================================
/** One running Lintoro, driven only as a person would: the mouse, the keyboard and
    what the screen shows (the window title, pixels). It never reaches into the process.
*/
class LintoroUser
{
public:
    LintoroUser (const DesktopSession& desktopToUse, const juce::String& logName);

    /** Starts the built app and waits for its window to show. With a size limit, files the
        app writes may not grow past it, as on a disk that fills up. `extraEnvironment`
        adds to (or replaces) the desktop's variables.
    */
    juce::Result launch (std::optional<juce::int64> maxFileBytes = {}, const Environment& extraEnvironment = {});

    /** Starts the app in `folder` with these arguments (files to open), as a file manager does. */
    juce::Result launchWith (const juce::StringArray& arguments, const juce::File& folder, const Environment& extraEnvironment = {});

    const juce::String& getWindowId() const noexcept    { return windowId; }
    SpawnedProgram& getProcess() noexcept                { return process; }

    juce::String getTitle() const;
    bool waitForTitle (const juce::String& expected, double timeoutSeconds = 60.0) const;
    bool waitForTitleStartingWith (const juce::String& prefix, double timeoutSeconds = 60.0) const;

    /** The client area on the screen, as the window manager placed it. */
    juce::Rectangle<int> getGeometry() const;

    /** Clicks a point of the panel. */
    void click (juce::Point<int> inPanel) const;

    /** The menu bar's titles, left to right. */
    static const juce::StringArray menuTitles;

    /** Clicks a title of the menu bar, as a person would, without first activating the window. */
    void clickMenuTitle (const juce::String& menu) const;

    /** True while a menu of the app is open where a person sees it: mapped, and stacked
        above the app's window.
    */
    bool isMenuShown() const;

    /** True once a menu of the app shows and, a moment later, still shows: a menu that
        closes itself at once, or opens behind the window, counts as not opened.
    */
    bool waitForOpenMenu (double timeoutSeconds = 5.0) const;
    bool waitUntilNoMenu (double timeoutSeconds = 5.0) const;

    /** Opens a menu of the menu bar by its name, then picks its item at this index
        (separators not counted) with the keyboard, as a person using the arrows would.
    */
    void chooseMenuItem (const juce::String& menu, int itemIndex) const;

    /** Presses keys with the window active, e.g. "ctrl+b". */
    void pressKeys (const juce::String& keys) const;

    /** Clicks a field, which opens its editor, replaces the text and commits it with Return. */
    void enterText (juce::Point<int> field, const juce::String& text) const;
    void enterTime (int row, const Timecode& time) const;

    /** Moves the pointer onto an empty part of the panel, so no control shows a hover look. */
    void parkPointer() const;

    /** Gives the window the keyboard, as clicking its title bar would. */
    void activate() const;

    /** Asks the window manager to close the window, as the title bar's close button does:
        the app gets WM_DELETE_WINDOW and decides itself how to quit.
    */
    bool closeWindow() const;

    /** The panel as it shows now (the client area below the menu bar); the whole client
        area is kept as a PNG file.
    */
    juce::Image capture (const juce::File& pngFile) const;

    /** The whole client area, menu bar included. */
    juce::Image captureWindow (const juce::File& pngFile) const;

private:
    juce::Result start (const juce::StringArray& command, const Environment& extraEnvironment);
    int countVisibleWindows() const;

    const DesktopSession& desktop;
    juce::String logName, windowId;
    SpawnedProgram process;
};

//==============================================================================
/** X client commands for windows other than the app's own: dialogs and message boxes. */
namespace DesktopWindows
{
    /** The id of a visible window with exactly this title, or empty once the time is up. */
    juce::String waitForWindowNamed (const DesktopSession& desktop, const juce::String& title, double timeoutSeconds = 60.0);
    bool isWindowNamedShown (const DesktopSession& desktop, const juce::String& title);
    bool waitUntilGone (const DesktopSession& desktop, const juce::String& windowId, double timeoutSeconds = 60.0);

    void activate (const DesktopSession& desktop, const juce::String& windowId);
    void pressKeys (const DesktopSession& desktop, const juce::String& keys);
    void typeText (const DesktopSession& desktop, const juce::String& text);
}

//==============================================================================
/** The save dialog as the desktop shows it. JUCE's native dialog on Linux is a zenity
    process; its command line holds the proposed name and it runs in the folder it opens on.
*/
struct SaveDialog
{
    juce::String windowId, proposedName;
    juce::File folder;

    /** What the user does in it. It opens with the name's stem selected (all but ".wav"),
        so typing replaces the stem; "select all" replaces the whole name.
    */
    enum class Answer { acceptProposal, typeOverStem, typeWholeName, cancel };

    /** The next save dialog of this title to show; an empty window id once the time is up. */
    static SaveDialog waitForNext (const DesktopSession& desktop, const juce::String& title = "Generate your WAV");

    /** Answers it and waits until it has closed. */
    bool answer (const DesktopSession& desktop, Answer, const juce::String& typedName = {}) const;
};

/** Answers a message box of the app with a key (Return for its first button, Escape)
    and waits until it has closed; false if no box of that title showed or it stayed.
*/
bool answerMessageBox (const DesktopSession& desktop, const juce::String& title, const juce::String& key);

/** True when the two images hold the same pixels in this area. */
bool sameArea (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area);
