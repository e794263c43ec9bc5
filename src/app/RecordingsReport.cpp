/*
 * Checks a batch of recordings for timecode on a thread pool and shows one table row per file.
 * addFiles expands the paths into files, appends a row for each and queues a CheckJob; each job
 * leaves its result in the shared Inbox, and a 100 ms timer on the message thread moves the
 * results into the rows and refreshes the table and status line. A row with a report can be
 * double-clicked to read its frames again in a separate window, exported as CSV, or stamped by
 * running lintoro-cli as a child process, whose JSON lines become the rows' outcomes. Cancelling
 * and closing both work through the Inbox's row bound, which the reading threads poll.
 */
#include "RecordingsReport.h"

#include "BinaryData.h"
#include "DialogLook.h"

#include <atomic>
#include <limits>

namespace
{
    using DialogLook::windowColour, DialogLook::fieldColour, DialogLook::textColour, DialogLook::hintColour;
    // Used for the OK and Result cells of a file that is not ok.
    const juce::Colour faultColour { 0xffff8a80 };
    const juce::Colour goodColour { juce::Colours::lightgreen };

    // Pixel sizes for the layout in resized() and the table's row height.
    constexpr int reportMargin = 12, buttonHeight = 28, statusHeight = 28, tableRowHeight = 24;

    // One table column: its header text and starting width in pixels.
    struct Column
    {
        const char* name;
        int width;
    };

    // In check's CSV order: a cell is the field of that name.
    const Column columns[] {
        { "File", 170 }, { "Stream", 56 }, { "Channel", 62 }, { "Rate", 50 }, { "At Sample 0", 92 },
        { "First", 92 }, { "Last", 92 }, { "Duration", 92 }, { "Breaks", 56 }, { "Container TC", 100 },
        { "Matches", 66 }, { "OK", 44 }, { "Result", 244 }
    };

    // Builds the header names in the columns' order, for columnNames.
    juce::StringArray namesOf()
    {
        juce::StringArray names;

        for (const auto& column : columns)
            names.add (column.name);

        return names;
    }

    /** Why a file read to its end is not ok, in a few words; empty when it is. */
    juce::String faultOf (const RecordingReport& report)
    {
        // A read error hides every other fault.
        if (report.error.isNotEmpty())
            return report.error;

        if (! report.hasLtc())
            return "no LTC found";

        // The faults found are joined with "; ", so two discontinuities and a contradicting
        // container give "2 discontinuities: double-click; container TC contradicts the LTC".
        juce::StringArray faults;

        if (const auto count = report.summary.discontinuityCount; count > 0)
            faults.add (juce::String (count) + (count == 1 ? " discontinuity" : " discontinuities") + ": double-click");

        // An unknown match (no value) counts as no contradiction; only a known false is reported.
        if (! report.bextMatches().value_or (true))
            faults.add ("bext TimeReference contradicts the LTC");

        if (! report.containerMatches().value_or (true))
            faults.add ("container TC contradicts the LTC");

        return faults.joinIntoString ("; ");
    }

    juce::Image appIcon()
    {
        // The icon comes from the app's embedded PNG, through the image cache.
        return juce::ImageCache::getFromMemory (BinaryData::lintoro64_png, BinaryData::lintoro64_pngSize);
    }
}

// Built from columns, which is defined earlier in this file and so is ready when this runs.
const juce::StringArray RecordingsReport::columnNames = namesOf();

//==============================================================================
/** The rows read so far, handed from the reading threads to the message thread. */
struct RecordingsReport::Inbox
{
    // One file's result, tagged with the index of the row it belongs to.
    struct Finished
    {
        size_t row;
        std::optional<RecordingReport> report;      // none when it was cancelled before it started
    };

    // Guards finished only; cancelledBelow is atomic so that jobs can poll it without taking the
    // lock.
    std::mutex lock;
    std::vector<Finished> finished;
    std::atomic<size_t> cancelledBelow { 0 };       // rows below this one are left unread
};

// Reads one file on a pool thread and posts the result into the shared Inbox under its lock.
class RecordingsReport::CheckJob  : public juce::ThreadPoolJob
{
public:
    // The Inbox is shared, not borrowed, so each job holds it for as long as it runs.
    CheckJob (std::shared_ptr<Inbox> inboxToUse, size_t rowToRead, std::string pathToRead)
        : ThreadPoolJob ("check"), inbox (std::move (inboxToUse)), row (rowToRead), path (std::move (pathToRead))
    {
    }

    // A job for a row below cancelledBelow reads nothing, and a read that stopped part-way is
    // dropped as well, so either way the row later shows "not read: cancelled".
    JobStatus runJob() override
    {
        std::optional<RecordingReport> report;

        // Passed into the read as well, so a file already being read stops when Cancel or the
        // destructor raises the bound past this row.
        const auto cancelled = [this] { return row < inbox->cancelledBelow; };

        if (! cancelled())
            report = RecordingCheck::checkRecording (path, 0, false, cancelled);

        if (report.has_value() && report->stopped)
            report.reset();

        // The lock covers only the push; the message thread swaps the whole vector out under the
        // same lock.
        const std::lock_guard<std::mutex> guard (inbox->lock);
        inbox->finished.push_back ({ row, std::move (report) });
        return jobHasFinished;
    }

private:
    std::shared_ptr<Inbox> inbox;
    size_t row;
    std::string path;
};

//==============================================================================
RecordingsReport::RecordingsReport()
    : inbox (std::make_shared<Inbox>()), pool (juce::jmax (1, juce::SystemStats::getNumCpus()))
{
    // The dialog look applies to this component and its children; the destructor detaches it
    // before the member is destroyed.
    setLookAndFeel (&lookAndFeel);

    table.setColour (juce::ListBox::backgroundColourId, fieldColour);
    lookAndFeel.setColour (juce::ScrollBar::thumbColourId, hintColour);
    table.setRowHeight (tableRowHeight);
    // Selected rows choose which files Stamp writes; an empty selection means every file that was
    // read.
    table.setMultipleSelectionEnabled (true);

    auto& header = table.getHeader();
    header.setColour (juce::TableHeaderComponent::backgroundColourId, windowColour);
    header.setColour (juce::TableHeaderComponent::textColourId, textColour);
    header.setColour (juce::TableHeaderComponent::outlineColourId, fieldColour);
    header.setColour (juce::TableHeaderComponent::highlightColourId, fieldColour.brighter (0.1f));

    // JUCE column IDs must be nonzero, so each ID is the column's index plus one; paintCell and
    // getCellTooltip subtract the one again. Each column can shrink to 40 pixels and has no
    // maximum width.
    for (int index = 0; index < (int) std::size (columns); ++index)
        header.addColumn (columns[index].name, index + 1, columns[index].width, 40, -1,
                          juce::TableHeaderComponent::visible | juce::TableHeaderComponent::resizable);

    addAndMakeVisible (table);

    addButton.onClick = [this] { chooseFilesToAdd(); };
    exportButton.onClick = [this] { chooseCsvFile(); };
    stampButton.onClick = [this] { chooseStampFolder(); };
    cancelButton.onClick = [this] { cancel(); };

    for (auto* button : { &addButton, &exportButton, &stampButton, &cancelButton })
        addAndMakeVisible (button);

    statusLabel.setColour (juce::Label::textColourId, hintColour);
    statusLabel.setFont (juce::Font (13.0f));
    addAndMakeVisible (statusLabel);

    progressBar.setColour (juce::ProgressBar::backgroundColourId, fieldColour);
    progressBar.setColour (juce::ProgressBar::foregroundColourId, goodColour);
    // Added hidden: updateStatus shows it only while checking.
    addChildComponent (progressBar);

    addChildComponent (tooltips);

    updateStatus();
    setSize (1240, 460);
}

RecordingsReport::~RecordingsReport()
{
    // Stopped first so that collectFinished cannot run while the rows are being torn down.
    stopTimer();
    // The maximum cancels every CheckJob and is also the only value that stops a frames listing.
    inbox->cancelledBelow = std::numeric_limits<size_t>::max();

    // Files being read stop within a block.
    pool.removeAllJobs (true, -1);

    // Frames windows that were already closed have deleted themselves, so their pointers are null
    // here.
    for (auto& window : framesWindows)
        delete window.getComponent();

    // Detached before the look-and-feel member is destroyed.
    setLookAndFeel (nullptr);
}

//==============================================================================
void RecordingsReport::addFiles (const juce::StringArray& paths)
{
    // RecordingCheck takes standard strings, so JUCE's paths are converted first.
    std::vector<std::string> operands;

    for (const auto& path : paths)
        operands.push_back (path.toStdString());

    // A folder from a camera card keeps its takes in folders of its own: all are read.
    const auto files = RecordingCheck::filesNamed (operands, true);

    // A new batch starts only when nothing is pending; files added mid-batch extend it. With 2 of
    // 4 files read, adding 3 more gives "Reading 3 of 7".
    if (pending == 0)
        checkedInBatch = batchSize = 0;

    for (const auto& file : files)
    {
        // Each new row starts with no report and no outcome, so its Result cell shows "reading..."
        // until its job finishes.
        rows.push_back ({ file, std::nullopt, {} });
        // The row index passed here is the one collectFinished later uses to find the row.
        pool.addJob (new CheckJob (inbox, rows.size() - 1, file), true);
    }

    pending += (int) files.size();
    batchSize += (int) files.size();
    table.updateContent();
    updateStatus();

    // When the paths expand to no files and nothing is pending, no timer is started.
    if (pending > 0)
        startTimer (100);
}

// Only rows that already exist are cancelled; rows added afterwards have higher indexes and are
// still read. With 5 rows the bound becomes 5, and rows 5 to 7 added next are read in full.
void RecordingsReport::cancel()
{
    inbox->cancelledBelow = rows.size();
}

void RecordingsReport::timerCallback()
{
    // Results are picked up by polling rather than by posting from each job.
    collectFinished();
}

void RecordingsReport::collectFinished()
{
    // The results are swapped out under the lock and handled after it is released, so the pool
    // threads wait only for the swap.
    std::vector<Inbox::Finished> finished;

    {
        const std::lock_guard<std::mutex> guard (inbox->lock);
        finished.swap (inbox->finished);
    }

    if (finished.empty())
        return;

    // Every job posts exactly once, reading or cancelled, so each entry settles one pending row.
    for (auto& done : finished)
    {
        auto& row = rows[done.row];

        if (done.report.has_value())
        {
            row.report = std::move (done.report);
            row.outcome = faultOf (*row.report);
        }
        else
        {
            // No report means the row was cancelled, whether before its read began or part-way
            // through.
            row.outcome = "not read: cancelled";
        }
    }

    pending -= (int) finished.size();
    checkedInBatch += (int) finished.size();
    table.updateContent();
    table.repaint();
    updateStatus();

    if (pending == 0)
    {
        stopTimer();

        // Called once per batch, when the last pending row has come in.
        if (onChecked != nullptr)
            onChecked();
    }
}

void RecordingsReport::updateStatus()
{
    const bool checking = isChecking();
    progressBar.setVisible (checking);
    cancelButton.setVisible (checking);
    exportButton.setEnabled (! checking && ! rows.empty());
    // Export and Stamp need rows and an idle pool; Stamp also waits for any stamp still running.
    stampButton.setEnabled (! checking && ! stamping && ! rows.empty());
    // A fraction from 0 to 1, for example 3 of 12 read gives 0.25, and 0 when there is no batch.
    progress = batchSize > 0 ? (double) checkedInBatch / (double) batchSize : 0.0;

    if (checking)
    {
        // Counts from the file being read, so with 2 of 5 done it says "Reading 3 of 5...".
        statusLabel.setText ("Reading " + juce::String (checkedInBatch + 1) + " of " + juce::String (batchSize) + "...",
                             juce::dontSendNotification);
        return;
    }

    // Rows without a report count as not read, those whose report is ok as ok, and the rest as not
    // ok: 10 rows with 6 ok and 1 unread give "6 ok, 3 not ok, 1 not read".
    int ok = 0, unread = 0;

    for (const auto& row : rows)
    {
        if (! row.report.has_value())
            ++unread;
        else if (row.report->isOk())
            ++ok;
    }

    if (rows.empty())
        statusLabel.setText ("Drop recordings or folders here, or add them.", juce::dontSendNotification);
    else
        statusLabel.setText (RecordingCheck::plural ((juce::int64) rows.size(), "file") + ": " + juce::String (ok) + " ok, "
                                 + juce::String ((int) rows.size() - ok - unread) + " not ok"
                                 + (unread > 0 ? ", " + juce::String (unread) + " not read" : juce::String())
                                 + ". Double-click a row for its frames.",
                             juce::dontSendNotification);
}

//==============================================================================
juce::String RecordingsReport::getCellText (int rowNumber, int column) const
{
    // Out-of-range rows give an empty cell instead of reading past the vector.
    if (! juce::isPositiveAndBelow (rowNumber, (int) rows.size()))
        return {};

    const auto& row = rows[(size_t) rowNumber];

    // An ok file leaves its outcome empty, so its Result cell is blank rather than "reading...".
    if (column == resultColumn)
        return row.report.has_value() || row.outcome.isNotEmpty() ? row.outcome : juce::String ("reading...");

    // The table's columns follow the order of check's CSV fields, so a column index picks the
    // matching field.
    if (row.report.has_value())
        return RecordingCheck::csvFields (*row.report)[column];

    // Before a report arrives, only the file name is shown.
    return column == 0 ? RecordingCheck::nameOf (row.path) : juce::String();
}

juce::String RecordingsReport::getCellsAsCsv() const
{
    // Covers every row, read or not, with the columns before the Result column, as the table shows
    // them.
    auto text = RecordingCheck::csvHeader();

    for (int row = 0; row < (int) rows.size(); ++row)
    {
        juce::StringArray cells;

        for (int column = 0; column < resultColumn; ++column)
            cells.add (getCellText (row, column));

        text << RecordingCheck::csvLine (cells);
    }

    return text;
}

juce::String RecordingsReport::makeCsv() const
{
    // Unlike getCellsAsCsv, rows without a report are left out and each row is written by csvRow.
    auto text = RecordingCheck::csvHeader();

    for (const auto& row : rows)
        if (row.report.has_value())
            text << RecordingCheck::csvRow (*row.report);

    return text;
}

juce::Result RecordingsReport::exportCsv (const juce::File& file) const
{
    const auto csv = makeCsv().toStdString();

    // Written beside the file and then moved over it: a failed write leaves the old one whole.
    juce::TemporaryFile temporary (file);

    if (! temporary.getFile().replaceWithData (csv.data(), csv.size()))
        return juce::Result::fail ("cannot write \"" + file.getFullPathName() + "\"");

    if (! temporary.overwriteTargetFileWithTemporary())
        return juce::Result::fail ("cannot replace \"" + file.getFullPathName() + "\"");

    return juce::Result::ok();
}

void RecordingsReport::listFrames (int rowNumber, std::function<void (juce::String)> onListed)
{
    if (! juce::isPositiveAndBelow (rowNumber, (int) rows.size()))
        return;

    // The path is copied so that the job never reads rows, which the message thread may change.
    auto path = rows[(size_t) rowNumber].path;

    // Reading every frame again costs a second pass, and keeps a folder's report small.
    pool.addJob ([path, onListed = std::move (onListed), closing = inbox]
    {
        // Only the destructor's maximum stops this read; Cancel leaves frame listings running. The
        // text is built as "# " lines for any error and for each discontinuity, followed by the
        // frames.
        const auto report = RecordingCheck::checkRecording (path, 0, true, [closing]
        {
            return closing->cancelledBelow.load() == std::numeric_limits<size_t>::max();
        });
        juce::String text;

        if (report.error.isNotEmpty())
            text << "# " << report.name << ": " << report.error << "\n";

        if (! report.summary.discontinuities.empty())
        {
            text << "# discontinuities\n";

            for (const auto& discontinuity : report.summary.discontinuities)
                text << "# " << RecordingCheck::discontinuityLine (report, discontinuity) << "\n";
        }

        text << report.framesText;
        // The callback runs on the message thread, where showFrames checks that its window still
        // exists.
        juce::MessageManager::callAsync ([text, onListed] { onListed (text); });
    });
}

//==============================================================================
namespace
{
    /** One row's frames, as check --frames lists them. */
    class FramesWindow  : public juce::DocumentWindow
    {
    public:
        // Opens at once, showing "Reading..." until show() receives the listing.
        explicit FramesWindow (const juce::String& name, juce::Component& over)
            : DocumentWindow ("Frames of " + name, windowColour, DocumentWindow::closeButton, false)
        {
            text.setMultiLine (true);
            text.setReadOnly (true);
            text.setScrollbarsShown (true);
            text.setFont (juce::Font (juce::Font::getDefaultMonospacedFontName(), 14.0f, juce::Font::plain));
            text.setColour (juce::TextEditor::backgroundColourId, fieldColour);
            text.setColour (juce::TextEditor::textColourId, textColour);
            text.setText ("Reading...", false);
            text.setSize (640, 480);
            // The window keeps its own dialog look, with the scroll bar thumb in the hint colour.
            lookAndFeel.setColour (juce::ScrollBar::thumbColourId, hintColour);
            setLookAndFeel (&lookAndFeel);

            setUsingNativeTitleBar (true);
            // Not owned: the text editor is a member, so the destructor detaches it before the
            // members are destroyed.
            setContentNonOwned (&text, true);
            setResizable (true, false);
            centreAroundComponent (&over, getWidth(), getHeight());
            addToDesktop();

            // The peer exists only after addToDesktop, so the icon is set after it.
            if (auto* peer = getPeer())
                peer->setIcon (appIcon());

            setVisible (true);
        }

        void show (const juce::String& listed)      { text.setText (listed, false); }

        // The content and the look and feel are detached here because the members are destroyed
        // before the DocumentWindow base runs.
        ~FramesWindow() override
        {
            clearContentComponent();
            setLookAndFeel (nullptr);
        }

        void closeButtonPressed() override
        {
            // Deleted later rather than inside its own button's callback; the safe pointer skips
            // the delete if the report has already deleted the window.
            juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<FramesWindow> (this)]
            {
                delete safe.getComponent();
            });
        }

    private:
        DialogLookAndFeel lookAndFeel;
        juce::TextEditor text;
    };
}

void RecordingsReport::showFrames (int rowNumber)
{
    // The window is titled with the file name, taken from the first column.
    auto* window = new FramesWindow (getCellText (rowNumber, 0), *this);
    // Kept so that the report's destructor can delete any window still open.
    framesWindows.add (window);

    listFrames (rowNumber, [safe = juce::Component::SafePointer<FramesWindow> (window)] (juce::String listed)
    {
        if (safe != nullptr)
            safe->show (listed);
    });
}

//==============================================================================
int RecordingsReport::getNumRows()
{
    // Called by the table model to size the list.
    return (int) rows.size();
}

void RecordingsReport::paintRowBackground (juce::Graphics& g, int, int, int, bool rowIsSelected)
{
    g.fillAll (rowIsSelected ? fieldColour.brighter (0.25f) : fieldColour);
}

void RecordingsReport::paintCell (juce::Graphics& g, int rowNumber, int columnId, int width, int height, bool)
{
    const auto column = columnId - 1;
    const auto text = getCellText (rowNumber, column);
    // paintCell is called only for existing rows, so this index stays in range.
    const auto& row = rows[(size_t) rowNumber];
    const bool fault = row.report.has_value() && ! row.report->isOk();

    // Column 11 is OK: it and Result turn to the fault colour for a file that is not ok, and a
    // "true" OK cell turns green.
    g.setColour ((column == 11 || column == resultColumn) && fault ? faultColour
                 : column == 11 && text == "true"                   ? goodColour
                                                                     : textColour);
    g.setFont (juce::Font (14.0f));
    g.drawText (text, 6, 0, width - 10, height, juce::Justification::centredLeft, true);
}

void RecordingsReport::cellDoubleClicked (int rowNumber, int, const juce::MouseEvent&)
{
    // Rows still being read, or cancelled, have no frames to show.
    if (juce::isPositiveAndBelow (rowNumber, (int) rows.size()) && rows[(size_t) rowNumber].report.has_value())
        showFrames (rowNumber);
}

juce::String RecordingsReport::getCellTooltip (int rowNumber, int columnId)
{
    // Each cell's tooltip is its full text, for cells too narrow for it.
    return getCellText (rowNumber, columnId - 1);
}

void RecordingsReport::filesDropped (const juce::StringArray& files, int, int)
{
    // Dropped folders are expanded by addFiles just like chosen ones.
    addFiles (files);
}

//==============================================================================
void RecordingsReport::chooseFilesToAdd()
{
    // The chooser is kept as a member because an async chooser must outlive its dialog.
    chooser = std::make_unique<juce::FileChooser> ("Check Recordings", juce::File::getSpecialLocation (juce::File::userHomeDirectory));
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles
                              | juce::FileBrowserComponent::canSelectMultipleItems,
                          [safe = juce::WeakReference<RecordingsReport> (this)] (const juce::FileChooser& chosen)
                          {
                              juce::StringArray paths;

                              for (const auto& file : chosen.getResults())
                                  paths.add (file.getFullPathName());

                              // The weak reference skips the add if the report was deleted while
                              // the dialog was open; cancelling the dialog gives no paths.
                              if (safe != nullptr && ! paths.isEmpty())
                                  safe->addFiles (paths);
                          });
}

void RecordingsReport::chooseCsvFile()
{
    chooser = std::make_unique<juce::FileChooser> ("Export CSV", juce::File::getSpecialLocation (juce::File::userDocumentsDirectory)
                                                                     .getChildFile ("timecode.csv"), "*.csv");
    chooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                              | juce::FileBrowserComponent::warnAboutOverwriting,
                          [safe = juce::WeakReference<RecordingsReport> (this)] (const juce::FileChooser& chosen)
                          {
                              const auto file = chosen.getResult();

                              // An empty File means the save dialog was cancelled.
                              if (safe == nullptr || file == juce::File())
                                  return;

                              // The error text gets a capital first letter and a closing period,
                              // so cannot write "x" reads as Cannot write "x".
                              if (const auto written = safe->exportCsv (file); written.failed())
                                  juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                                                    .withIconType (juce::MessageBoxIconType::WarningIcon)
                                                                    .withTitle ("Cannot export the CSV")
                                                                    .withMessage (written.getErrorMessage().substring (0, 1).toUpperCase()
                                                                                  + written.getErrorMessage().substring (1) + ".")
                                                                    .withButton ("OK")
                                                                    .withAssociatedComponent (safe.get()),
                                                                nullptr);
                          });
}

void RecordingsReport::chooseStampFolder()
{
    chooser = std::make_unique<juce::FileChooser> ("Stamp into a folder", juce::File::getSpecialLocation (juce::File::userDocumentsDirectory));
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                          [safe = juce::WeakReference<RecordingsReport> (this)] (const juce::FileChooser& chosen)
                          {
                              // The selection is read when the folder is chosen, not when the
                              // dialog opened.
                              if (safe != nullptr && chosen.getResult() != juce::File())
                                  safe->stampInto (chosen.getResult(), safe->table.getSelectedRows());
                          });
}

//==============================================================================
juce::File RecordingsReport::findCommandLine()
{
    // The command-line tool is looked for next to the app's own executable.
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile ("lintoro-cli");
}

void RecordingsReport::stampInto (const juce::File& folder, const juce::SparseSet<int>& rowsToStamp)
{
    // No row selected: every file read.
    std::vector<size_t> chosen;

    for (size_t row = 0; row < rows.size(); ++row)
        if (rows[row].report.has_value() && (rowsToStamp.isEmpty() || rowsToStamp.contains ((int) row)))
            chosen.push_back (row);

    // A second stamp is refused while one is running, and nothing happens when no chosen row has
    // been read.
    if (chosen.empty() || stamping)
        return;

    // The "--" follows the usual convention of ending the options, so everything after it is
    // passed as a file.
    juce::StringArray command { commandLine.getFullPathName(), "stamp", "--json", "--out-dir", folder.getFullPathName(), "--" };

    for (const auto row : chosen)
    {
        // The path is decoded as UTF-8 with its explicit length.
        command.add (juce::String::fromUTF8 (rows[row].path.data(), (int) rows[row].path.size()));
        rows[row].outcome = "stamping...";
    }

    stamping = true;
    table.repaint();
    updateStatus();

    // The command and rows are copied into the job; the weak reference lets the result be dropped
    // if the report is gone by the time it arrives.
    pool.addJob ([command, chosen, safe = juce::WeakReference<RecordingsReport> (this)]
    {
        juce::ChildProcess child;
        juce::StringArray lines;

        // readAllProcessOutput waits for the child to exit, so the pool thread blocks for the
        // whole stamp. A failed start becomes one line marked with "!".
        if (! child.start (command, juce::ChildProcess::wantStdOut))
            lines.add ("!cannot start " + command[0]);
        else
            lines.addLines (child.readAllProcessOutput());

        juce::MessageManager::callAsync ([safe, chosen, lines]
        {
            if (safe != nullptr)
                safe->showStampResults (chosen, lines);
        });
    });
}

namespace
{
    /** One file's outcome from stamp's JSON line, as a person reads it. */
    juce::String describeStamp (const juce::var& result)
    {
        // A missing key gives an empty string rather than the text of a void var.
        const auto text = [&result] (const char* key) { return result[key].isVoid() ? juce::String() : result[key].toString(); };
        const auto status = text ("status");
        auto line = status;

        // Stamped reads as "stamped <new timecode> (<rate> fps) into <written path>", already
        // stamped as "already stamped <old timecode>, left alone", and any other status as
        // "<status>: <reason>".
        if (status == "stamped")
            line << " " << text ("new_timecode") << " (" << text ("rate") << " fps) into " << text ("written_to");
        else if (status == "already stamped")
            line << " " << text ("old_timecode") << ", left alone";
        else
            line << ": " << text ("reason");

        // The notes name the command line's options; here the folder was chosen instead.
        if (text ("note").isNotEmpty())
            line << "; " << text ("note").replace ("--out-dir", "the folder");

        // The line is shown in the Result column of the stamped file's row.
        return line;
    }
}

void RecordingsReport::showStampResults (std::vector<size_t> stamped, const juce::StringArray& lines)
{
    // Empty lines are dropped so that the remaining lines line up, in order, with the rows chosen
    // for stamping.
    juce::StringArray results (lines);
    results.removeEmptyStrings();

    for (size_t index = 0; index < stamped.size(); ++index)
    {
        auto& row = rows[stamped[index]];

        // A missing line or a "!" line marks the row not stamped, and the text after the "!" of
        // the first line, such as "cannot start <path>", gives the reason.
        if ((int) index >= results.size() || results[(int) index].startsWithChar ('!'))
            row.outcome = "not stamped: " + (results.isEmpty() ? juce::String ("lintoro-cli gave no result")
                                                                : results[0].substring (1));
        else
            row.outcome = describeStamp (juce::JSON::parse (results[(int) index]));
    }

    // Cleared only after every chosen row has an outcome, which lets Stamp be enabled again.
    stamping = false;
    table.repaint();
    updateStatus();

    if (onStamped != nullptr)
        onStamped();
}

//==============================================================================
void RecordingsReport::paint (juce::Graphics& g)
{
    g.fillAll (windowColour);
}

void RecordingsReport::resized()
{
    // Three 120-pixel buttons run along the top, the status strip along the bottom, and the table
    // fills what lies between, all inside a 12-pixel margin.
    auto area = getLocalBounds().reduced (reportMargin);

    auto buttons = area.removeFromTop (buttonHeight);
    const auto buttonWidth = 120;
    addButton.setBounds (buttons.removeFromLeft (buttonWidth));
    buttons.removeFromLeft (8);
    exportButton.setBounds (buttons.removeFromLeft (buttonWidth));
    buttons.removeFromLeft (8);
    stampButton.setBounds (buttons.removeFromLeft (buttonWidth));
    area.removeFromTop (reportMargin);

    auto status = area.removeFromBottom (statusHeight);
    area.removeFromBottom (8);
    // Cancel and the progress bar take the right end of the status strip, and the label keeps the
    // rest.
    cancelButton.setBounds (status.removeFromRight (DialogLookAndFeel::buttonWidth));
    status.removeFromRight (8);
    progressBar.setBounds (status.removeFromRight (200).reduced (0, 4));
    statusLabel.setBounds (status);

    table.setBounds (area);
}

//==============================================================================
RecordingsReportWindow::RecordingsReportWindow (juce::Component* over)
    : DocumentWindow ("Check Recordings", windowColour, DocumentWindow::closeButton | DocumentWindow::minimiseButton, false)
{
    setUsingNativeTitleBar (true);
    // The window owns the report, so closing the window deletes the report and its pending work.
    setContentOwned (new RecordingsReport(), true);
    setResizable (true, false);
    setResizeLimits (600, 240, 4000, 3000);

    // Centred on the given component when one is passed, otherwise on the screen.
    if (over != nullptr)
        centreAroundComponent (over, getWidth(), getHeight());
    else
        centreWithSize (getWidth(), getHeight());

    // Added to the desktop before the icon is set, because the peer does not exist until then.
    addToDesktop();

    // The native title bar ignores DocumentWindow's icon: the window system's property is what task bars show.
    if (auto* peer = getPeer())
        peer->setIcon (appIcon());

    setVisible (true);
}

RecordingsReportWindow* RecordingsReportWindow::open (const juce::StringArray& paths, juce::Component* over)
{
    // The window deletes itself when closed, so the returned pointer is valid only until then.
    auto* window = new RecordingsReportWindow (over);
    window->getReport().addFiles (paths);
    return window;
}

void RecordingsReportWindow::closeButtonPressed()
{
    // Deleting is deferred out of the button's callback; the safe pointer skips it if the window
    // is already gone.
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<RecordingsReportWindow> (this)]
    {
        delete safe.getComponent();
    });
}
