#pragma once

#include "DialogLookAndFeel.h"
#include "LiveOutput.h"
#include "MainComponent.h"
#include "MenuBarLookAndFeel.h"
#include "OptionDialogs.h"
#include "ReadInputWindow.h"
#include "RecordingsReport.h"

//==============================================================================
/**
    What the window shows: the menu bar, and the generator panel below it exactly as
    it is alone. The menus reach what the panel has no control for: the job's
    post-production options, the output folder, live timecode, and the about box.
*/
class WindowContent  : public juce::Component,
                       public juce::MenuBarModel,
                       public juce::ApplicationCommandTarget,
                       public juce::FileDragAndDropTarget,
                       private juce::Timer
{
public:
    WindowContent();
    ~WindowContent() override;

    MainComponent& getPanel() noexcept                          { return panel; }
    juce::ApplicationCommandManager& getCommands() noexcept     { return commands; }

    enum CommandIds
    {
        showOutputFolder = 1,
        quit,
        broadcastWave,
        level,
        userBits,
        channels,
        resetOptions,
        about,
        play,
        playTimeOfDay,
        audioDevices,
        checkRecordings,
        readInput,
        chaseInput
    };

    /** The dialog of the Level, User Bits or Channels command, not yet shown; nullptr for
        other commands.
    */
    std::unique_ptr<OptionDialog> makeOptionDialog (juce::CommandID);

    /** The folder "Show Output Folder" opens: the last file's, or the default one. */
    juce::File getOutputFolder() const;

    /** Asks the desktop to show a folder; the desktop's own opener by default (xdg-open,
        found on PATH), so a test can put one of its own first.
    */
    std::function<juce::Result (const juce::File& folder)> openFolder;

    bool isPlaying() const noexcept                             { return liveOutput.isActive(); }

    /** Opens a report window that reads these files and folders. */
    RecordingsReportWindow* openReport (const juce::StringArray& paths);

    /** Dropped files and folders open a report of their own. */
    bool isInterestedInFileDrag (const juce::StringArray&) override     { return true; }
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    //==============================================================================
    void resized() override;
    void parentHierarchyChanged() override;

    juce::StringArray getMenuBarNames() override;
    juce::PopupMenu getMenuForIndex (int topLevelMenuIndex, const juce::String& menuName) override;
    void menuItemSelected (int menuItemID, int topLevelMenuIndex) override;
    void menuBarActivated (bool isActive) override;

    juce::ApplicationCommandTarget* getNextCommandTarget() override;
    void getAllCommands (juce::Array<juce::CommandID>&) override;
    void getCommandInfo (juce::CommandID, juce::ApplicationCommandInfo&) override;
    bool perform (const InvocationInfo&) override;

private:
    void showFolder();
    /** An acceptor that sets the options a dialog's texts make, or gives the reason they make none. */
    OptionDialog::Acceptor settingOptions (std::function<OptionInput::Outcome (const juce::StringArray&)> makeOptions);
    std::unique_ptr<OptionDialog> makeLevelDialog();
    std::unique_ptr<OptionDialog> makeUserBitsDialog();
    std::unique_ptr<OptionDialog> makeChannelsDialog();
    void showAbout();
    /** A message box in the dialogs' look, centred on the window. */
    void showMessage (juce::MessageBoxIconType, const juce::String& title, const juce::String& message);
    void setOptions (const PostOptions&);
    void listenForShortcutsIn (juce::Component* window);

    void startPlaying (bool timeOfDay, bool chase = false);
    void stopPlaying();
    void showAudioDevices();
    void chooseRecordings();
    void showReadInput();
    void timerCallback() override;
    void showPlayingInTitle (const LiveOutput::Report&);
    juce::String describeOutput (const LiveOutput::Report&) const;
    void restoreTitle();
    juce::Component& getWindow();

    MenuBarLookAndFeel menuLookAndFeel;
    DialogLookAndFeel dialogLookAndFeel;
    juce::ApplicationCommandManager commands;
    MainComponent panel;
    juce::MenuBarComponent menuBar;

    // Hidden, over the whole window: message boxes centre on it and take its look.
    juce::Component messageAnchor;
    juce::Component::SafePointer<juce::Component> shortcutWindow;

    juce::Array<juce::Component::SafePointer<RecordingsReportWindow>> reportWindows;
    std::unique_ptr<juce::FileChooser> recordingsChooser;

    LiveOutput liveOutput;
    std::unique_ptr<ReadInputWindow> readInputWindow;
    juce::String titleBeforePlaying, titleShown;
    int underrunsSeen = 0;
    juce::String outputState { "Not playing" };     // for the Read Input window
    bool playingTimeOfDay = false, playingChase = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WindowContent)
};
