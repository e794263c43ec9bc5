#pragma once

#include "DialogLookAndFeel.h"
#include "decode/RecordingCheck.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

//==============================================================================
/**
    The timecode of recordings, one row a file: what `lintoro-cli check --csv` gives for
    them, cell for cell, with a file's fault or its stamp's outcome in a last column.
    Files are read on background threads, in the order given; dropping files or folders
    on it adds them.
*/
class RecordingsReport  : public juce::Component,
                          public juce::TableListBoxModel,
                          public juce::FileDragAndDropTarget,
                          private juce::Timer
{
public:
    RecordingsReport();
    ~RecordingsReport() override;

    /** Reads these files, and the files in and below these folders (names as given,
        relative to the working folder); their rows follow those already there.
    */
    void addFiles (const juce::StringArray& paths);

    /** Leaves the files not yet read unread, stopping those being read. */
    void cancel();

    bool isChecking() const noexcept                    { return pending > 0; }

    /** The columns: those of check's CSV, then the outcome. */
    static const juce::StringArray columnNames;
    static constexpr int resultColumn = 12;

    /** What a cell shows; columns counted from 0. */
    juce::String getCellText (int row, int column) const;

    /** Every row's cells in check's CSV columns, as CSV lines after its header. */
    juce::String getCellsAsCsv() const;

    /** What `check --csv` prints for the files checked so far. */
    juce::String makeCsv() const;

    /** Writes makeCsv() into the file, replacing it. */
    juce::Result exportCsv (const juce::File& file) const;

    /** The discontinuities of a checked row, then its frames as `check --frames` lists them
        (read again, on a thread of its own); called back on the message thread.
    */
    void listFrames (int row, std::function<void (juce::String)> onListed);

    /** Stamps these rows' files with their LTC's timecode into the folder, by the command
        line's `stamp --out-dir` (the lintoro-cli beside this program), and shows each
        file's outcome in its row; onStamped follows once all are done.
    */
    void stampInto (const juce::File& folder, const juce::SparseSet<int>& rowsToStamp);
    std::function<void()> onStamped;

    /** The lintoro-cli that stamps: the one installed beside this program, unless another is set. */
    static juce::File findCommandLine();
    void setCommandLine (const juce::File& program)     { commandLine = program; }

    /** Called on the message thread each time every file given has been read. */
    std::function<void()> onChecked;

    juce::TableListBox& getTable() noexcept             { return table; }

    //==============================================================================
    int getNumRows() override;
    void paintRowBackground (juce::Graphics&, int row, int width, int height, bool rowIsSelected) override;
    void paintCell (juce::Graphics&, int row, int column, int width, int height, bool rowIsSelected) override;
    void cellDoubleClicked (int row, int column, const juce::MouseEvent&) override;
    juce::String getCellTooltip (int row, int column) override;

    bool isInterestedInFileDrag (const juce::StringArray&) override     { return true; }
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    struct Row
    {
        std::string path;
        std::optional<RecordingReport> report;
        juce::String outcome;
    };

    class CheckJob;
    struct Inbox;

    void timerCallback() override;
    void collectFinished();
    void updateStatus();
    void chooseFilesToAdd();
    void chooseCsvFile();
    void chooseStampFolder();
    void showStampResults (std::vector<size_t> stamped, const juce::StringArray& lines);
    void showFrames (int row);

    DialogLookAndFeel lookAndFeel;
    juce::TableListBox table { {}, this };
    juce::TextButton addButton { "Add..." }, exportButton { "Export CSV..." }, stampButton { "Stamp..." },
                     cancelButton { "Cancel" };
    juce::Label statusLabel;
    double progress = 0.0;
    juce::ProgressBar progressBar { progress };
    std::unique_ptr<juce::FileChooser> chooser;
    juce::TooltipWindow tooltips { nullptr, 600 };
    juce::Array<juce::Component::SafePointer<juce::Component>> framesWindows;

    std::vector<Row> rows;
    int pending = 0, checkedInBatch = 0, batchSize = 0;
    bool stamping = false;
    juce::File commandLine = findCommandLine();
    std::shared_ptr<Inbox> inbox;
    juce::ThreadPool pool;

    JUCE_DECLARE_WEAK_REFERENCEABLE (RecordingsReport)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RecordingsReport)
};

//==============================================================================
/** The report in a window of its own, with the app's icon; it deletes itself once closed. */
class RecordingsReportWindow  : public juce::DocumentWindow
{
public:
    /** Opens a window beside `over` and starts reading these files. */
    static RecordingsReportWindow* open (const juce::StringArray& paths, juce::Component* over);

    RecordingsReport& getReport()       { return *dynamic_cast<RecordingsReport*> (getContentComponent()); }

    void closeButtonPressed() override;

private:
    explicit RecordingsReportWindow (juce::Component* over);
};
