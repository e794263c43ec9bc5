/*
 * Hosts the app's main window content: a menu bar above the job panel, with every menu item and
 * shortcut going through one command manager whose target is this component. getAllCommands,
 * getCommandInfo and perform must list the same command IDs, and commandStatusChanged is called
 * after each option or playing change so that names, ticks and active states refresh. Live
 * timecode is started through liveOutput and then polled every 100 ms by the timer until it
 * reports an end; meanwhile the timer keeps the window title and the text shown in Read Input
 * current. Report windows and the Read Input window are owned here and torn down in the destructor
 * before the command and look-and-feel hookups are undone.
 */
#include "WindowContent.h"

#include "AudioDevicesDialog.h"
#include "NativeDisplay.h"
#include "OptionDialogs.h"
#include "timecode/SignalLevel.h"
#include "live/LiveClock.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

// The process's environment, passed unchanged to the spawned opener.
extern char** environ;

namespace
{
    /** Starts the desktop's opener on the folder and reaps it in the background; the
        opener hands the folder to the file manager and ends.
    */
    juce::Result openWithDesktop (const juce::File& folder)
    {
        // The argument array points into these two strings, so they must stay alive until
        // posix_spawnp has returned.
        const std::string opener = "xdg-open", path = folder.getFullPathName().toStdString();
        // argv must be a null-terminated array of non-const char pointers, with the program's name
        // as its first entry.
        char* arguments[] = { const_cast<char*> (opener.c_str()), const_cast<char*> (path.c_str()), nullptr };
        pid_t pid = -1;

        // posix_spawnp searches PATH for the opener and returns an error number instead of setting
        // errno; null file actions and attributes give the defaults.
        const auto error = ::posix_spawnp (&pid, opener.c_str(), nullptr, nullptr, arguments, environ);

        // ENOENT is taken to mean that no opener was found on the PATH.
        if (error == ENOENT)
            return juce::Result::fail ("the desktop's opener, " + juce::String (opener) + ", is not installed (it comes "
                                       "with xdg-utils), so the file manager cannot be asked to show it");

        // Any other spawn error is reported with the system's text for its number.
        if (error != 0)
            return juce::Result::fail (juce::String (opener) + ": " + juce::String (std::strerror (error)));

        // A detached thread waits for the child so that it is reaped once it ends; pid is captured
        // by value because this function returns at once.
        std::thread ([pid] { ::waitpid (pid, nullptr, 0); }).detach();
        return juce::Result::ok();
    }

    // Titles shared by the warnings of the options and playing code below.
    const juce::String optionsTitle { "Cannot set the option" };
    const juce::String cannotPlayTitle { "Cannot play timecode" };
    const juce::String playingStoppedTitle { "Timecode stopped" };
}

//==============================================================================
WindowContent::WindowContent()
{
    // showFolder calls through this replaceable function; the desktop opener is its default.
    openFolder = openWithDesktop;

    // Menus open on the first click only while the app has the keyboard (see menuBarActivated).
    setWantsKeyboardFocus (true);

    // The menu bar asks this component for its names and menus; the destructor clears both the
    // model and the look and feel before the members go.
    menuBar.setLookAndFeel (&menuLookAndFeel);
    menuBar.setModel (this);
    addAndMakeVisible (menuBar);
    addAndMakeVisible (panel);

    // The anchor covers the whole content but stays hidden and lets clicks through; message boxes
    // and replace questions are tied to it so that they appear over this window in the dialog
    // look.
    messageAnchor.setLookAndFeel (&dialogLookAndFeel);
    messageAnchor.setInterceptsMouseClicks (false, false);
    addChildComponent (messageAnchor);

    // Panel warnings become asynchronous message boxes over this window.
    panel.showWarning = [this] (const juce::String& title, const juce::String& message)
    {
        showMessage (juce::MessageBoxIconType::WarningIcon, title, message);
    };

    // Returns the user's answer to whether the existing file may be replaced.
    panel.confirmReplace = [this] (const juce::File& existingFile)
    {
        return MainComponent::askToReplace (existingFile, &messageAnchor);
    };

    // Registers the commands that getAllCommands lists, makes this the first target, and lets the
    // menu bar watch the manager so that items refresh whenever commandStatusChanged is called.
    commands.registerAllCommandsForTarget (this);
    commands.setFirstCommandTarget (this);
    setApplicationCommandManagerToWatch (&commands);

    // The panel keeps its own size; the content is the bar's height taller.
    setSize (panel.getWidth(), MenuBarLookAndFeel::barHeight + panel.getHeight());
}

WindowContent::~WindowContent()
{
    // The timer is stopped first so that no poll runs during teardown, and the Read Input window
    // goes next, since its callbacks capture this.
    stopTimer();
    readInputWindow.reset();

    // The window may outlive this content, so the shortcut listener added to it is removed.
    if (shortcutWindow != nullptr)
        shortcutWindow->removeKeyListener (commands.getKeyMappings());

    // A report window that has already closed leaves a null SafePointer, and deleting null does
    // nothing.
    for (auto& window : reportWindows)
        delete window.getComponent();

    // Open menus are dismissed before the command manager and the model are detached from the bar.
    juce::PopupMenu::dismissAllActiveMenus();
    setApplicationCommandManagerToWatch (nullptr);
    menuBar.setModel (nullptr);
    menuBar.setLookAndFeel (nullptr);
    messageAnchor.setLookAndFeel (nullptr);
}

// The bar spans the top, the panel sits below it at its own size, and the anchor covers everything
// so that messages are centred on the whole window.
void WindowContent::resized()
{
    menuBar.setBounds (0, 0, getWidth(), MenuBarLookAndFeel::barHeight);
    panel.setTopLeftPosition (0, MenuBarLookAndFeel::barHeight);
    messageAnchor.setBounds (getLocalBounds());
}

// Before the content is placed in a window its top-level component is itself, so no listener is
// added then.
void WindowContent::parentHierarchyChanged()
{
    // Shortcuts work wherever the keyboard is in the window, even with nothing focused.
    listenForShortcutsIn (getTopLevelComponent() != this ? getTopLevelComponent() : nullptr);
}

// Moves the shortcut listener from the previous window to this one; asking again for the same
// window does nothing.
void WindowContent::listenForShortcutsIn (juce::Component* window)
{
    if (shortcutWindow.getComponent() == window)
        return;

    if (shortcutWindow != nullptr)
        shortcutWindow->removeKeyListener (commands.getKeyMappings());

    shortcutWindow = window;

    if (window != nullptr)
        window->addKeyListener (commands.getKeyMappings());
}

//==============================================================================
juce::StringArray WindowContent::getMenuBarNames()
{
    // The order matters: indices 0 to 3 are the cases of getMenuForIndex.
    return { "File", "Options", "Timecode", "Help" };
}

// Menus are rebuilt each time they open, so the option items show the current values in their
// labels.
juce::PopupMenu WindowContent::getMenuForIndex (int topLevelMenuIndex, const juce::String&)
{
    juce::PopupMenu menu;
    const auto options = panel.getPostOptions();

    switch (topLevelMenuIndex)
    {
        case 0:
            menu.addCommandItem (&commands, checkRecordings);
            menu.addSeparator();
            menu.addCommandItem (&commands, showOutputFolder);
            menu.addSeparator();
            menu.addCommandItem (&commands, quit);
            break;

        case 1:
            menu.addCommandItem (&commands, broadcastWave);
            menu.addCommandItem (&commands, level, "Level... (" + options.describeLevel() + ")");
            menu.addCommandItem (&commands, userBits, "User Bits... (" + options.describeUserBits() + ")");
            menu.addCommandItem (&commands, channels, "Channels... (" + options.describeChannels() + ")");
            menu.addSeparator();
            menu.addCommandItem (&commands, resetOptions);
            break;

        case 2:
            menu.addCommandItem (&commands, play);
            menu.addCommandItem (&commands, playTimeOfDay);
            menu.addCommandItem (&commands, chaseInput);
            menu.addSeparator();
            menu.addCommandItem (&commands, readInput);
            menu.addSeparator();
            menu.addCommandItem (&commands, audioDevices);
            break;

        case 3:
            menu.addCommandItem (&commands, about);
            break;

        default:
            break;
    }

    return menu;
}

void WindowContent::menuItemSelected (int, int)
{
    // Every item is a command, which the command manager runs.
}

void WindowContent::menuBarActivated (bool isActive)
{
    // A menu closes itself at once when it finds no window of the app holding the keyboard,
    // taking the click on its title for a click in another app. After a dialog, the save
    // dialog or the file manager, the desktop may not hand the keyboard back, and a click on
    // the bar does not take it as a click in the panel does: take it here, before the menu opens.
    if (isActive && isShowing() && ! hasKeyboardFocus (true))
        grabKeyboardFocus();
}

//==============================================================================
juce::ApplicationCommandTarget* WindowContent::getNextCommandTarget()
{
    // There are no further targets, so a command this component does not handle goes nowhere.
    return nullptr;
}

void WindowContent::getAllCommands (juce::Array<juce::CommandID>& ids)
{
    // Every ID here needs a case in getCommandInfo and in perform; perform returns false for any
    // other ID.
    ids.addArray ({ showOutputFolder, quit, broadcastWave, level, userBits, channels, resetOptions, about,
                    play, playTimeOfDay, audioDevices, checkRecordings, readInput, chaseInput });
}

void WindowContent::getCommandInfo (juce::CommandID id, juce::ApplicationCommandInfo& info)
{
    // The platform's command modifier: Ctrl on Linux and Windows, Cmd on macOS.
    const auto ctrl = juce::ModifierKeys::commandModifier;
    const auto options = panel.getPostOptions();

    switch (id)
    {
        case showOutputFolder:
            info.setInfo ("Show Output Folder", "Opens the folder of the last file written in the file manager", "File", 0);
            break;

        case checkRecordings:
            info.setInfo ("Check Recordings...", "Reads the timecode of recordings and lists what is in them", "File", 0);
            info.addDefaultKeypress ('o', ctrl);
            break;

        case quit:
            info.setInfo ("Quit", "Quits Lintoro", "File", 0);
            info.addDefaultKeypress ('q', ctrl);
            break;

        case broadcastWave:
            info.setInfo ("Broadcast WAV Time Reference", "Writes a bext chunk whose time reference is the start", "Options", 0);
            info.setTicked (options.broadcastWave);
            info.addDefaultKeypress ('b', ctrl);
            break;

        case level:
            info.setInfo ("Level...", "The peak level of the timecode in dBFS", "Options", 0);
            break;

        case userBits:
            info.setInfo ("User Bits...", "Eight hexadecimal digits, or a date and time zone", "Options", 0);
            break;

        case channels:
            info.setInfo ("Channels...", "How many channels, and which one carries the timecode", "Options", 0);
            break;

        case resetOptions:
            info.setInfo ("Reset Options", "Returns every option to its default", "Options", 0);
            // Reset is greyed out while the options still equal the default-constructed ones.
            info.setActive (options != PostOptions());
            break;

        case about:
            info.setInfo ("About Lintoro", "The version, licence and libraries", "Help", 0);
            break;

        // One command plays and stops, so the same key does both.
        case play:
            // The name is worked out each time the info is asked for, and the calls to
            // commandStatusChanged when playing starts and ends make the menu show Play or Stop.
            info.setInfo (isPlaying() ? "Stop" : "Play", "Plays the panel's timecode on the audio output, or stops it",
                          "Timecode", 0);
            info.addDefaultKeypress ('p', ctrl);
            break;

        // Its key stops what it started; Stop above ends any play.
        case playTimeOfDay:
            info.setInfo (isPlaying() && playingTimeOfDay ? "Stop Time of Day" : "Play Time of Day",
                          "Plays the time of day, locked to the system clock, or stops it", "Timecode", 0);
            // While Play or Chase is running, Time of Day is inactive, so its shortcut cannot stop
            // another kind of play; the same rule applies to Chase below.
            info.setActive (! isPlaying() || playingTimeOfDay);
            info.addDefaultKeypress ('t', ctrl);
            break;

        case chaseInput:
            info.setInfo (isPlaying() && playingChase ? "Stop Chasing" : "Chase Input",
                          "Plays fresh timecode following the LTC on the output device's input, or stops it", "Timecode", 0);
            info.setActive (! isPlaying() || playingChase);
            break;

        case readInput:
            info.setInfo ("Read Input...", "Shows the timecode coming in on the audio input, against the time of day",
                          "Timecode", 0);
            info.addDefaultKeypress ('r', ctrl);
            break;

        case audioDevices:
            info.setInfo ("Audio Devices...", "Chooses the output live timecode plays on and the input Read Input reads",
                          "Timecode", 0);
            // The devices cannot be changed while timecode is playing on one of them.
            info.setActive (! isPlaying());
            break;

        default:
            break;
    }
}

bool WindowContent::perform (const InvocationInfo& info)
{
    switch (info.commandID)
    {
        case showOutputFolder:  showFolder(); break;
        case level:             OptionDialog::show ("Level", makeOptionDialog (level), this); break;
        case userBits:          OptionDialog::show ("User Bits", makeOptionDialog (userBits), this); break;
        case channels:          OptionDialog::show ("Channels", makeOptionDialog (channels), this); break;
        case about:             showAbout(); break;
        case resetOptions:      setOptions ({}); break;
        case audioDevices:      showAudioDevices(); break;
        case checkRecordings:   chooseRecordings(); break;
        case readInput:         showReadInput(); break;

        // Any play command stops whatever is playing; the active states set above decide which
        // commands can reach this point.
        case play:
        case playTimeOfDay:
        case chaseInput:
            if (isPlaying())
                stopPlaying();
            else
                startPlaying (info.commandID == playTimeOfDay, info.commandID == chaseInput);
            break;

        case broadcastWave:
        {
            // Flips the one flag and applies it through setOptions, so the menu tick follows.
            auto options = panel.getPostOptions();
            options.broadcastWave = ! options.broadcastWave;
            setOptions (options);
            break;
        }

        case quit:
            // getInstance is null when there is no running application object.
            if (auto* app = juce::JUCEApplication::getInstance())
                app->systemRequestedQuit();
            break;

        default:
            return false;
    }

    return true;
}

//==============================================================================
RecordingsReportWindow* WindowContent::openReport (const juce::StringArray& paths)
{
    // Entries whose windows have closed themselves became null and are dropped so that the list
    // does not grow.
    reportWindows.removeAllInstancesOf (nullptr);
    // The window opens empty and the files are added only after the test hook is in place, so the
    // first finished batch also reaches onChecked.
    auto* window = RecordingsReportWindow::open ({}, &getWindow());
    reportWindows.add (window);

    // For tests of the built app, which cannot reach into its window: each time the report
    // has read every file, the cells it shows are written to this file as CSV.
    if (const auto* cellsFile = std::getenv ("LINTORO_REPORT_CELLS_FILE"); cellsFile != nullptr && *cellsFile != 0)
    {
        // The report owns this callback, so the raw pointer to it cannot outlive the report.
        window->getReport().onChecked = [target = juce::File (cellsFile), report = &window->getReport()]
        {
            // Rewrites the whole file each time, without Unicode encoding or BOM and with "\n"
            // line endings, so it holds the latest cells only.
            target.replaceWithText (report->getCellsAsCsv(), false, false, "\n");
        };
    }

    window->getReport().addFiles (paths);
    return window;
}

void WindowContent::filesDropped (const juce::StringArray& files, int, int)
{
    // Each drop opens a new report window.
    openReport (files);
}

void WindowContent::chooseRecordings()
{
    // The chooser is held in a member so that it stays alive while its dialog is open
    // asynchronously.
    recordingsChooser = std::make_unique<juce::FileChooser> ("Check Recordings",
                                                             juce::File::getSpecialLocation (juce::File::userHomeDirectory));
    // The callback may run after the content is gone, hence the SafePointer; a cancelled choice
    // gives no results, so no window opens.
    recordingsChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles
                                        | juce::FileBrowserComponent::canSelectMultipleItems,
                                    [safe = juce::Component::SafePointer<WindowContent> (this)] (const juce::FileChooser& chosen)
                                    {
                                        juce::StringArray paths;

                                        for (const auto& file : chosen.getResults())
                                            paths.add (file.getFullPathName());

                                        if (safe != nullptr && ! paths.isEmpty())
                                            safe->openReport (paths);
                                    });
}

//==============================================================================
void WindowContent::setOptions (const PostOptions& options)
{
    // commandStatusChanged refreshes the tick of Broadcast WAV and the active state of Reset,
    // among others.
    panel.setPostOptions (options);
    commands.commandStatusChanged();
}

std::unique_ptr<OptionDialog> WindowContent::makeOptionDialog (juce::CommandID id)
{
    switch (id)
    {
        case level:     return makeLevelDialog();
        case userBits:  return makeUserBitsDialog();
        case channels:  return makeChannelsDialog();
        // Any other command has no option dialog.
        default:        return nullptr;
    }
}

juce::File WindowContent::getOutputFolder() const
{
    const auto lastFile = panel.getLastOutputFile();
    // Before anything has been written there is no last file, and the default output folder is
    // shown instead.
    return lastFile != juce::File() ? lastFile.getParentDirectory() : MainComponent::getDefaultOutputFolder();
}

void WindowContent::showFolder()
{
    const auto folder = getOutputFolder();

    // A failure is shown with the quoted folder path before the opener's reason.
    if (const auto opened = openFolder (folder); opened.failed())
        panel.showWarning ("Cannot show the output folder", "\"" + folder.getFullPathName() + "\": " + opened.getErrorMessage());
}

// Builds a dialog's accept handler: the parser turns the typed texts into an outcome, only an
// accepted outcome is applied, and the outcome's problem text is returned to the dialog. It
// captures this, so the dialog must not outlive the content.
OptionDialog::Acceptor WindowContent::settingOptions (std::function<OptionInput::Outcome (const juce::StringArray&)> makeOptions)
{
    return [this, makeOptions] (const juce::StringArray& texts)
    {
        const auto outcome = makeOptions (texts);

        if (outcome.wasAccepted())
            setOptions (outcome.options);

        return outcome.problem;
    };
}

std::unique_ptr<OptionDialog> WindowContent::makeLevelDialog()
{
    const auto options = panel.getPostOptions();
    // Keeps only the text before the first space of the level's description, so the field starts
    // with just the number; with no level set it starts empty.
    const auto typed = options.levelDbfs.has_value() ? options.describeLevel().upToFirstOccurrenceOf (" ", false, false)
                                                     : juce::String();

    auto dialog = std::make_unique<OptionDialog> (
        std::vector<OptionDialog::Field> { { "Level (dBFS)", typed } },
        "The timecode's peak, 0 or below; -18 is the usual line-up level. Empty: the default, "
            + SignalLevel::defaultLevelText() + ".",
        settingOptions ([this] (const juce::StringArray& texts) { return OptionInput::withLevel (panel.getPostOptions(), texts[0], panel.getSettings().bitDepth); }));

    return dialog;
}

std::unique_ptr<OptionDialog> WindowContent::makeUserBitsDialog()
{
    const auto options = panel.getPostOptions();
    // A date, when set, fills the field in place of the raw user bits.
    const auto typed = options.date.has_value() ? options.date->toString()
                     : options.userBits.has_value() ? options.userBits->toHex() : juce::String();

    auto dialog = std::make_unique<OptionDialog> (
        std::vector<OptionDialog::Field> { { "User bits", typed } },
        "Eight hex digits, group 1 first (0123ABCD), a date and zone (2024-12-31+0100), or today. Empty: all zero.",
        settingOptions ([this] (const juce::StringArray& texts) { return OptionInput::withUserBits (panel.getPostOptions(), texts[0]); }));

    return dialog;
}

std::unique_ptr<OptionDialog> WindowContent::makeChannelsDialog()
{
    const auto options = panel.getPostOptions();

    auto dialog = std::make_unique<OptionDialog> (
        std::vector<OptionDialog::Field> { { "Channels", juce::String (options.numChannels) },
                                           { "Timecode on", juce::String (options.ltcChannel) } },
        "1 to " + juce::String (JobSettings::maxChannels) + " channels; the others are silent.",
        settingOptions ([this] (const juce::StringArray& texts) { return OptionInput::withChannels (panel.getPostOptions(), texts[0], texts[1]); }));

    return dialog;
}

void WindowContent::showAbout()
{
    const auto text = juce::String (LINTORO_APPLICATION_NAME) + " " + LINTORO_APPLICATION_VERSION + "\n"
                    + "Linear Timecode (LTC): writes it into WAV files and plays it live, from the panel's start\n"
                      "or as the time of day; checks and stamps recordings (File > Check Recordings);\n"
                      "reads an input live (Timecode > Read Input). Its command line is lintoro-cli.\n\n"
                    + "Licence: GPL-3.0\n"
                    + "Built on " + juce::SystemStats::getJUCEVersion() + " and libltc " + LINTORO_LIBLTC_VERSION + ".";

    showMessage (juce::MessageBoxIconType::InfoIcon, "About Lintoro", text);
}

void WindowContent::showMessage (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message)
{
    // Shown asynchronously with no callback; the anchor places the box over this window.
    juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                      .withIconType (icon)
                                      .withTitle (title)
                                      .withMessage (message)
                                      .withButton ("OK")
                                      .withAssociatedComponent (&messageAnchor),
                                  nullptr);
}

//==============================================================================
void WindowContent::startPlaying (bool timeOfDay, bool chase)
{
    // A second start while playing is ignored; perform only starts when nothing plays.
    if (isPlaying())
        return;

    // A field still open for typing plays what it shows, as leaving it would take it.
    panel.commitTypedText();

    // Playing uses the settings the panel shows, together with the committed typed text.
    LiveSettings live;
    live.job = panel.getShownSettings();
    live.timeOfDay = timeOfDay;

    // The output is floating point: the panel's bit depth limits only files, and the
    // sample rate is the device's.
    live.job.bitDepth = JobSettings::bitDepths.back();
    live.job.sampleRate = 48000;

    if (chase)
    {
        // The panel's rate is the input's; its labels come from the input.
        live.chase = ChaseOptions {};
        // A chase has no set length and runs until it is stopped.
        live.untilStopped = true;
    }
    else if (timeOfDay)
    {
        // An empty reason means the time of day can be played at this frame rate.
        if (const auto why = LiveClock::whyNotTimeOfDay (live.job.frameRate); why.isNotEmpty())
        {
            panel.showWarning (cannotPlayTitle, "Time of day cannot play at " + live.job.frameRate.getShortName()
                                                    + " fps: " + why + ".");
            return;
        }
    }
    else
    {
        // Play has a fixed length, so it needs a duration of at least one frame.
        if (live.job.durationFrames <= 0)
        {
            panel.showWarning (cannotPlayTitle, "Please enter a duration longer than zero.");
            return;
        }

        live.untilStopped = false;
    }

    // The complete live settings are checked last, after the per-mode checks.
    if (const auto problem = live.findProblem(); problem.isNotEmpty())
    {
        panel.showWarning (cannotPlayTitle, "The timecode cannot play: " + problem + ".");
        return;
    }

    if (const auto started = liveOutput.start (live); started.failed())
    {
        // The start error is capitalised and ended with a full stop for the box.
        panel.showWarning (cannotPlayTitle, started.getErrorMessage().substring (0, 1).toUpperCase()
                                                + started.getErrorMessage().substring (1) + ".");
        return;
    }

    // The playing state is recorded only once the start has succeeded; the current title is kept
    // so that restoreTitle can return it.
    playingTimeOfDay = timeOfDay;
    playingChase = chase;
    titleBeforePlaying = titleShown = getWindow().getName();
    underrunsSeen = 0;
    commands.commandStatusChanged();
    // The timer polls the output every 100 ms until a report says it has ended.
    startTimer (100);
}

void WindowContent::stopPlaying()
{
    // The frame playing now finishes; the timer closes the device once it has left.
    liveOutput.requestStop();
}

void WindowContent::timerCallback()
{
    const auto report = liveOutput.poll();
    // The highest underrun count seen since the start is kept for the messages written once
    // playing ends.
    underrunsSeen = juce::jmax (underrunsSeen, report.underruns);

    if (! report.ended)
    {
        outputState = describeOutput (report);
        showPlayingInTitle (report);
        return;
    }

    // At the end the polling stops, the title returns, and the Play and Stop command names
    // refresh.
    stopTimer();
    restoreTitle();
    commands.commandStatusChanged();

    // Underruns are counted in the title while playing and in the Read Input window after:
    // a message box would take the keyboard, and Stop's shortcut with it.
    outputState = "Stopped" + (underrunsSeen > 0 ? ", after " + juce::String (underrunsSeen)
                                                       + " underrun(s): the timecode had a gap at each"
                                                 : juce::String());

    // Only a failure raises a warning; a requested stop just updates outputState.
    if (report.failure.isNotEmpty())
        panel.showWarning (playingStoppedTitle, report.failure + "."
                                                    + (underrunsSeen > 0 ? " The audio output missed " + juce::String (underrunsSeen)
                                                                               + " buffer(s) (underruns): the timecode had a gap at each."
                                                                         : juce::String()));
}

juce::String WindowContent::describeOutput (const LiveOutput::Report& report) const
{
    // Reads like "Playing ... on <device>" until a label is known, with the chase state in
    // brackets when there is one.
    juce::String text = "Playing " + (report.label.isNotEmpty() ? report.label : juce::String ("..."))
                      + (report.chaseState.isNotEmpty() ? " (" + report.chaseState + ")" : juce::String()) + " on " + report.device;

    if (playingTimeOfDay)
        text << ", " << (report.offsetMs >= 0.0 ? "+" : "") << juce::String (report.offsetMs, 2) << " ms from the clock, "
             << report.corrections << " correction(s)";

    return text << ", " << report.underruns << " underrun(s)";
}

void WindowContent::showPlayingInTitle (const LiveOutput::Report& report)
{
    auto& window = getWindow();

    // Whatever else wrote the title since (the job's progress, its end) is what returns after playing.
    if (window.getName() != titleShown)
        titleBeforePlaying = window.getName();

    // A running job's progress comes first.
    if (panel.isGenerating())
        return;

    titleShown = "Playing " + (report.label.isNotEmpty() ? report.label : juce::String ("..."))
               + (report.chaseState.isNotEmpty() ? " (" + report.chaseState + ")" : juce::String())
               + (report.underruns > 0 ? "  (underruns " + juce::String (report.underruns) + ")" : juce::String());

    // The name is set only when it differs, so the title is not rewritten on every 100 ms poll.
    if (window.getName() != titleShown)
        window.setName (titleShown);
}

void WindowContent::restoreTitle()
{
    auto& window = getWindow();

    // If something else has written the title since, that text stays in place.
    if (window.getName() == titleShown)
        window.setName (titleBeforePlaying);
}

juce::Component& WindowContent::getWindow()
{
    // The content sits in a window, and its top-level component is that window.
    return *getTopLevelComponent();
}

void WindowContent::showAudioDevices()
{
    if (isPlaying())
        return;

    // Opening the devices can take seconds: first the window repaints where the menu was,
    // or the menu's picture would stay on it until then.
    getWindow().repaint();

    // A window not yet on screen has no peer, and the forced repaint is skipped.
    if (auto* peer = getWindow().getPeer())
        peer->performAnyPendingRepaintsNow();

    flushNativeDisplay();

    // The device manager's devices are released when the dialog closes; the SafePointer covers a
    // content already deleted by then.
    AudioDevicesDialog::show (liveOutput.openDeviceManager(), this, [content = juce::Component::SafePointer<WindowContent> (this)]
    {
        if (content != nullptr)
            content->liveOutput.releaseDevice();
    });
}

//==============================================================================
void WindowContent::showReadInput()
{
    // Only one Read Input window exists; asking again brings it forward.
    if (readInputWindow != nullptr)
    {
        readInputWindow->toFront (true);
        return;
    }

    readInputWindow = std::make_unique<ReadInputWindow> (liveOutput.getInputOptions(), dialogLookAndFeel, &getWindow());
    // The window reads the text that the timer last wrote for the output's state.
    readInputWindow->describeOutput = [this] { return outputState; };

    auto& view = readInputWindow->getView();
    view.isChasing = [this] { return isPlaying() && playingChase; };
    view.onShowOutputsChanged = [this] (bool mtc, std::optional<ArtNetTimecode::Destination> artNet)
    {
        liveOutput.setShowOutputs (mtc, std::move (artNet));
    };

    // The switch chases, or stops a chase; any other play is Play's or Time of Day's to stop.
    view.onChaseClicked = [this]
    {
        // Runs through the command itself so that the same toggle and checks apply; while Play or
        // Time of Day is running the switch does nothing.
        if (! isPlaying() || playingChase)
            commands.invokeDirectly (chaseInput, false);
    };

    // Deleted once its close button has returned.
    readInputWindow->onClose = [safe = juce::Component::SafePointer<WindowContent> (this)]
    {
        // Deferred so that the window is not deleted inside its own close handler; the SafePointer
        // covers a content that has already gone.
        juce::MessageManager::callAsync ([safe]
        {
            if (safe != nullptr)
            {
                // Its switches go with it: what goes out beside the LTC is the window's to say.
                safe->liveOutput.setShowOutputs (false, std::nullopt);
                safe->readInputWindow.reset();
            }
        });
    };
}
