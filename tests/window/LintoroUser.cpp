/*
 * Drives the app as a person would, through X client programs run on a DesktopSession: LintoroUser
 * launches the app, finds its main window by pid and exact title, then clicks, types, reads the
 * title and geometry, checks menus by stacking order and takes screenshots. A successful start
 * must come first, since it sets the window id that most other methods address. The DesktopWindows
 * functions act on windows found by title. SaveDialog finds a dialog window and reads its proposed
 * name and folder from the dialog process's /proc entries, and answerMessageBox and sameArea serve
 * the tests directly.
 */
#include "LintoroUser.h"
#include "BuildPaths.h"

#include <cstring>

namespace
{
    // Text up to the first newline, trimmed; empty output gives an empty string.
    juce::String firstLine (const juce::String& text)
    {
        return text.upToFirstOccurrenceOf ("\n", false, false).trim();
    }

    /** The first window id a search printed; empty if it printed none. */
    juce::String firstWindowId (const CommandResult& search)
    {
        // A search prints decimal ids one per line; a first line with any other character yields
        // an empty id.
        const auto id = firstLine (search.output);
        return id.containsOnly ("0123456789") ? id : juce::String();
    }
}

//==============================================================================
LintoroUser::LintoroUser (const DesktopSession& desktopToUse, const juce::String& logNameToUse)
    : desktop (desktopToUse), logName (logNameToUse)
{
}

// With maxFileBytes set to 1000, the command becomes prlimit --fsize=1000 followed by the app's
// path; otherwise it is the app alone.
juce::Result LintoroUser::launch (std::optional<juce::int64> maxFileBytes, const Environment& extraEnvironment)
{
    juce::StringArray command { BuildPaths::app() };

    // prlimit sets the limit and becomes the app, under the same pid.
    if (maxFileBytes.has_value())
        command = { "prlimit", "--fsize=" + juce::String (*maxFileBytes), BuildPaths::app() };

    return start (command, extraEnvironment);
}

juce::Result LintoroUser::launchWith (const juce::StringArray& arguments, const juce::File& folder, const Environment& extraEnvironment)
{
    // env changes the folder and becomes the app, under the same pid.
    juce::StringArray command { "env", "-C", folder.getFullPathName(), BuildPaths::app() };
    // The arguments follow the app's path, so they reach the app and not env: with {"a.wav"} the
    // command is env -C folder app a.wav.
    command.addArray (arguments);
    return start (command, extraEnvironment);
}

// Launches through the desktop, waits for the main window, then waits for its size. A failure at
// any step returns a message and leaves windowId as last found.
juce::Result LintoroUser::start (const juce::StringArray& command, const Environment& extraEnvironment)
{
    if (auto result = desktop.launch (process, command, logName, extraEnvironment); result.failed())
        return result;

    // The pid as decimal text, as xdotool's --pid takes it.
    const auto pid = juce::String ((int) process.getPid());

    // The app labels its windows with its pid, which tells two instances apart; the main
    // window by its name, as the files given open a report window beside it.
    const auto found = waitUntil ([&]
    {
        // --all makes a window match only if both its pid and its whole name match.
        windowId = firstWindowId (desktop.run ({ "xdotool", "search", "--all", "--onlyvisible", "--pid", pid, "--name", "^Lintoro$" }));
        // Ending the wait when the process exits keeps a crashed app from costing the full 60
        // seconds.
        return windowId.isNotEmpty() || process.hasExited();
    });

    // A wait that succeeded with no id means the process exited first.
    if (! found || windowId.isEmpty())
        return juce::Result::fail ("the app's window did not show (app exit code "
                                   + juce::String (process.getExitCode()) + ", see " + logName + ")");

    // Every click lands by the panel's layout below the menu bar; a window of another size
    // is a fault of its own.
    const auto expected = Controls::panelArea.getBottomRight();

    // The window must be exactly as wide and tall as the panel area's bottom-right corner, since
    // the panel sits at that area's position inside the window.
    if (! waitUntil ([&] { return getGeometry().getWidth() == expected.x && getGeometry().getHeight() == expected.y; }, 20.0))
        return juce::Result::fail ("the app's window opened at " + juce::String (getGeometry().getWidth()) + " x "
                                   + juce::String (getGeometry().getHeight()) + " instead of " + juce::String (expected.x)
                                   + " x " + juce::String (expected.y));

    return juce::Result::ok();
}

// The first line of xdotool's output, so a trailing newline never spoils a comparison.
juce::String LintoroUser::getTitle() const
{
    return firstLine (desktop.run ({ "xdotool", "getwindowname", windowId }).output);
}

bool LintoroUser::waitForTitle (const juce::String& expected, double timeoutSeconds) const
{
    return waitUntil ([&] { return getTitle() == expected; }, timeoutSeconds);
}

bool LintoroUser::waitForTitleStartingWith (const juce::String& prefix, double timeoutSeconds) const
{
    return waitUntil ([&] { return getTitle().startsWith (prefix); }, timeoutSeconds);
}

juce::Rectangle<int> LintoroUser::getGeometry() const
{
    // Each KEY=VALUE line of the --shell output becomes one entry. A missing key reads as 0, so a
    // failed command gives an all-zero rectangle.
    juce::StringPairArray values;
    juce::StringArray lines;
    lines.addLines (desktop.run ({ "xdotool", "getwindowgeometry", "--shell", windowId }).output);

    for (const auto& line : lines)
        values.set (line.upToFirstOccurrenceOf ("=", false, false), line.fromFirstOccurrenceOf ("=", false, false));

    return { values["X"].getIntValue(), values["Y"].getIntValue(),
             values["WIDTH"].getIntValue(), values["HEIGHT"].getIntValue() };
}

void LintoroUser::click (juce::Point<int> inPanel) const
{
    // Panel coordinates become window coordinates by adding the panel area's top-left corner.
    const auto inWindow = inPanel + Controls::panelArea.getPosition();
    desktop.run ({ "xdotool", "mousemove", "--window", windowId,
                   juce::String (inWindow.x), juce::String (inWindow.y), "click", "1" });
}

// The order must match the app's menu bar, because menuTitlePosition adds up the widths of the
// titles before the one wanted.
const juce::StringArray LintoroUser::menuTitles { "File", "Options", "Timecode", "Help" };

namespace
{
    /** Where a title's name sits on the bar: the titles are each as wide as their name and
        a margin, left to right.
    */
    juce::Point<int> menuTitlePosition (const juce::String& menu)
    {
        // Each earlier title adds its width in this 14-point font plus 20. If "File" measured 24
        // pixels, Options would be clicked at x 24 + 20 + 12 = 56. A name not in the list lands
        // past the last title.
        const juce::Font font (14.0f);
        int x = 0;

        for (const auto& name : LintoroUser::menuTitles)
        {
            if (name == menu)
                break;

            x += font.getStringWidth (name) + 20;
        }

        return { x + 12, Controls::menuBarHeight / 2 };
    }
}

void LintoroUser::clickMenuTitle (const juce::String& menu) const
{
    const auto spot = menuTitlePosition (menu);
    desktop.run ({ "xdotool", "mousemove", "--window", windowId, juce::String (spot.x), juce::String (spot.y), "click", "1" });
}

int LintoroUser::countVisibleWindows() const
{
    juce::StringArray ids;
    // Each output line is one window id; removing empty strings drops the empty token after the
    // last newline.
    ids.addTokens (desktop.run ({ "xdotool", "search", "--onlyvisible", "--pid", juce::String ((int) process.getPid()) }).output,
                   "\n", {});
    ids.removeEmptyStrings();
    return ids.size();
}

namespace
{
    // Takes the hex digits after "0x" up to the next space, so a line such as "Parent window id:
    // 0x400001 (the root)" gives 0x400001; no "0x" gives 0.
    juce::int64 hexWindowId (const juce::String& text)
    {
        return text.trim().fromFirstOccurrenceOf ("0x", false, false).upToFirstOccurrenceOf (" ", false, false).getHexValue64();
    }

    /** The windows on the root, topmost first, as the X server stacks them. */
    juce::Array<juce::int64> rootChildrenTopFirst (const DesktopSession& desktop)
    {
        juce::StringArray lines;
        // Only lines indented by exactly five spaces and starting with 0x are taken as the root's
        // children.
        lines.addLines (desktop.run ({ "xwininfo", "-root", "-children" }).output);
        juce::Array<juce::int64> ids;

        for (const auto& line : lines)
            if (line.startsWith ("     0x"))
                ids.add (hexWindowId (line));

        return ids;
    }

    /** The window on the root that holds this one: the frame the window manager put round it. */
    juce::int64 rootChildHolding (const DesktopSession& desktop, juce::int64 window)
    {
        // Climbs at most eight parents; past that it returns the window it reached.
        for (int depth = 0; depth < 8; ++depth)
        {
            juce::StringArray lines;
            lines.addLines (desktop.run ({ "xwininfo", "-tree", "-id", juce::String (window) }).output);
            juce::int64 root = 0, parent = 0;

            for (const auto& line : lines)
            {
                if (line.trim().startsWith ("Root window id:"))    root = hexWindowId (line);
                if (line.trim().startsWith ("Parent window id:"))  parent = hexWindowId (line);
            }

            // Parent 0 means the lines were not found, for example when xwininfo failed; the
            // window itself is then returned.
            if (parent == 0 || parent == root)
                return window;

            window = parent;
        }

        return window;
    }
}

bool LintoroUser::isMenuShown() const
{
    // A menu is a window of its own, and the app's dialogs are closed when this is asked.
    // Mapped is not enough: it must also be stacked above the app's window, or the person
    // sees only the title highlighted.
    juce::StringArray ids;
    ids.addLines (desktop.run ({ "xdotool", "search", "--onlyvisible", "--pid", juce::String ((int) process.getPid()) }).output);
    ids.removeEmptyStrings();
    // What is left are the app's other visible windows; the first of them is taken as the menu.
    ids.removeString (windowId);

    if (ids.isEmpty())
        return false;

    const auto stacking = rootChildrenTopFirst (desktop);
    const auto frame = stacking.indexOf (rootChildHolding (desktop, windowId.getLargeIntValue()));
    const auto menu = stacking.indexOf (rootChildHolding (desktop, ids[0].getLargeIntValue()));
    // A smaller index is higher in the stack, since the list is topmost first. A frame not found
    // gives -1, which counts as no menu shown.
    return menu >= 0 && frame >= 0 && menu < frame;
}

bool LintoroUser::waitForOpenMenu (double timeoutSeconds) const
{
    if (! waitUntil ([this] { return isMenuShown(); }, timeoutSeconds))
        return false;

    // Checking again after half a second means a menu that shows and then vanishes at once does
    // not count as open.
    juce::Thread::sleep (500);
    return isMenuShown();
}

bool LintoroUser::waitUntilNoMenu (double timeoutSeconds) const
{
    // Any visible window beside the main one counts, so an open dialog also keeps this waiting.
    return waitUntil ([this] { return countVisibleWindows() == 1; }, timeoutSeconds);
}

void LintoroUser::chooseMenuItem (const juce::String& menu, int itemIndex) const
{
    // Activating first makes the click and the keys go to the app's window.
    activate();
    clickMenuTitle (menu);

    // The menu opens with nothing highlighted: the first Down picks item 0.
    juce::StringArray keys { "xdotool", "key", "--delay", "80" };

    // itemIndex 2 adds three Downs, then Return.
    for (int step = 0; step <= itemIndex; ++step)
        keys.add ("Down");

    keys.add ("Return");

    // Keys typed before the menu's own window shows would go to the panel.
    DesktopWindows::waitForWindowNamed (desktop, "menu", 20.0);
    // The keys are sent even when the wait for the menu timed out after 20 seconds.
    desktop.run (keys);
}

void LintoroUser::pressKeys (const juce::String& keys) const
{
    activate();
    // The whole string is one argument, such as "ctrl+s".
    desktop.run ({ "xdotool", "key", keys });
}

void LintoroUser::enterText (juce::Point<int> field, const juce::String& text) const
{
    // The click focuses the field, ctrl+a selects what it holds so the typed text replaces it, and
    // Return commits it.
    click (field);
    // Three runs: within one, "type" takes every word after it as more text to type.
    desktop.run ({ "xdotool", "key", "ctrl+a" });
    desktop.run ({ "xdotool", "type", "--delay", "30", "--", text });
    desktop.run ({ "xdotool", "key", "Return" });
}

void LintoroUser::enterTime (int row, const Timecode& time) const
{
    // Each part is zero-padded to two digits (5 becomes "05") and goes into its own field, in the
    // order hours, minutes, seconds, frames.
    const int parts[] { time.hours, time.minutes, time.seconds, time.frames };

    for (int index = 0; index < 4; ++index)
        enterText (Controls::timeField (row, index), juce::String::formatted ("%02d", parts[index]));
}

void LintoroUser::parkPointer() const
{
    // Moves the pointer to (150, 20) in panel coordinates without clicking.
    const auto spot = juce::Point<int> (150, 20) + Controls::panelArea.getPosition();
    desktop.run ({ "xdotool", "mousemove", "--window", windowId, juce::String (spot.x), juce::String (spot.y) });
}

void LintoroUser::activate() const
{
    DesktopWindows::activate (desktop, windowId);
}

bool LintoroUser::closeWindow() const
{
    // Succeeds when wmctrl exits with 0; whether the window really closes is not checked.
    return desktop.run ({ "wmctrl", "-i", "-c", windowId }).succeeded();
}

juce::Image LintoroUser::capture (const juce::File& pngFile) const
{
    const auto window = captureWindow (pngFile);

    // A failed screenshot or one smaller than the panel area gives an invalid image.
    if (! window.getBounds().contains (Controls::panelArea))
        return {};

    return window.getClippedImage (Controls::panelArea).createCopy();
}

juce::Image LintoroUser::captureWindow (const juce::File& pngFile) const
{
    if (! desktop.run ({ "import", "-window", windowId, pngFile.getFullPathName() }).succeeded())
        return {};

    return juce::ImageFileFormat::loadFrom (pngFile);
}

//==============================================================================
namespace DesktopWindows
{
    juce::String waitForWindowNamed (const DesktopSession& desktop, const juce::String& title, double timeoutSeconds)
    {
        juce::String found;

        waitUntil ([&]
        {
            // The title is matched as a regular expression over the whole name; the last search's
            // result is returned, empty if none showed before the timeout.
            found = firstWindowId (desktop.run ({ "xdotool", "search", "--onlyvisible", "--name", "^" + title + "$" }));
            return found.isNotEmpty();
        }, timeoutSeconds);

        return found;
    }

    bool isWindowNamedShown (const DesktopSession& desktop, const juce::String& title)
    {
        // Counts as shown when the search exits with status 0.
        return desktop.run ({ "xdotool", "search", "--onlyvisible", "--name", "^" + title + "$" }).succeeded();
    }

    bool waitUntilGone (const DesktopSession& desktop, const juce::String& windowId, double timeoutSeconds)
    {
        // A closed window is destroyed or at least unmapped; either way it is no longer viewable.
        return waitUntil ([&]
        {
            const auto info = desktop.run ({ "xwininfo", "-id", windowId });
            // A failed xwininfo, as for a destroyed window, counts as gone.
            return ! info.succeeded() || ! info.output.contains ("IsViewable");
        }, timeoutSeconds);
    }

    void activate (const DesktopSession& desktop, const juce::String& windowId)
    {
        desktop.run ({ "xdotool", "windowactivate", "--sync", windowId });
    }

    void pressKeys (const DesktopSession& desktop, const juce::String& keys)
    {
        desktop.run ({ "xdotool", "key", keys });
    }

    void typeText (const DesktopSession& desktop, const juce::String& text)
    {
        // "--" ends the options: a text such as "-18" is typed, not read as one.
        desktop.run ({ "xdotool", "type", "--delay", "30", "--", text });
    }
}

//==============================================================================
namespace
{
    juce::StringArray commandLineOf (const juce::String& pid)
    {
        juce::MemoryBlock data;
        juce::File ("/proc/" + pid + "/cmdline").loadFileAsData (data);

        juce::StringArray arguments;
        const auto* text = static_cast<const char*> (data.getData());

        for (size_t start = 0; start < data.getSize();)
        {
            // Arguments in cmdline are separated by NUL bytes; strnlen stops at the end of the
            // data, so a last argument without a NUL is read whole. "zenity\0--save\0" gives
            // {"zenity", "--save"}, and adding one skips each NUL.
            const auto length = ::strnlen (text + start, data.getSize() - start);
            arguments.add (juce::String::fromUTF8 (text + start, (int) length));
            start += length + 1;
        }

        return arguments;
    }
}

SaveDialog SaveDialog::waitForNext (const DesktopSession& desktop, const juce::String& title)
{
    SaveDialog dialog;
    dialog.windowId = DesktopWindows::waitForWindowNamed (desktop, title);

    if (dialog.windowId.isNotEmpty())
    {
        // The pid of the process that owns the dialog window.
        const auto pid = desktop.run ({ "xdotool", "getwindowpid", dialog.windowId }).output.trim();

        for (const auto& argument : commandLineOf (pid))
            if (argument.startsWith ("--filename="))
                dialog.proposedName = argument.fromFirstOccurrenceOf ("=", false, false);

        // The cwd link in /proc names the dialog process's working folder.
        dialog.folder = juce::File ("/proc/" + pid + "/cwd").getLinkedTarget();
    }

    return dialog;
}

bool SaveDialog::answer (const DesktopSession& desktop, Answer answer, const juce::String& typedName) const
{
    DesktopWindows::activate (desktop, windowId);

    // Selecting everything first makes the typed name replace the whole field; typeOverStem types
    // into the field as it stands.
    if (answer == Answer::typeWholeName)
        DesktopWindows::pressKeys (desktop, "ctrl+a");

    if (answer == Answer::typeOverStem || answer == Answer::typeWholeName)
        DesktopWindows::typeText (desktop, typedName);

    // Cancel presses Escape; every other answer presses Return. The result tells whether the
    // window went away in time.
    DesktopWindows::pressKeys (desktop, answer == Answer::cancel ? "Escape" : "Return");
    return DesktopWindows::waitUntilGone (desktop, windowId);
}

bool answerMessageBox (const DesktopSession& desktop, const juce::String& title, const juce::String& key)
{
    // An empty id means no window of that title showed in time.
    const auto box = DesktopWindows::waitForWindowNamed (desktop, title);

    if (box.isEmpty())
        return false;

    DesktopWindows::activate (desktop, box);
    DesktopWindows::pressKeys (desktop, key);
    return DesktopWindows::waitUntilGone (desktop, box);
}

bool sameArea (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    // False for an invalid image or an area outside either image; otherwise true only if every
    // pixel in the area matches.
    if (! a.isValid() || ! b.isValid() || ! a.getBounds().contains (area) || ! b.getBounds().contains (area))
        return false;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;

    return true;
}
