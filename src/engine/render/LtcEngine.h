#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include "render/BiphaseCells.h"
#include "render/PcmFrameRenderer.h"
#include "timecode/JobSettings.h"
#include "timecode/SampleClock.h"
#include "wav/WavFileWriter.h"

//==============================================================================
/**
    Writes Linear Timecode into a WAV writer, one chunk of labels per tick.

    Free of GUI code: the generator panel drives it from its timer, and the
    command-line tool drives it in a loop. A job's bytes depend on its settings alone:
    every job starts its signal afresh, so the app and the command line write the same
    file for the same settings, and a second job the same as the first.

    Into a WavFileWriter the frames are rendered straight in the file's sample format;
    any other juce::AudioFormatWriter takes them as 32-bit samples through write(),
    which keeps JUCE's own writer usable for comparisons.
*/
class LtcEngine
{
public:
    //==============================================================================
    LtcEngine();
    ~LtcEngine();

    /** What a tick did. `percentShown` is the highest progress reached during a
        bulk tick, 0 when it reached no whole percent.
    */
    struct TickResult
    {
        enum class Status { idle, running, completed, failed };

        Status status = Status::idle;
        int percentShown = 0;
        juce::String error;
    };

    //==============================================================================
    /** Opens `file` (replacing what it held) and starts a job writing into it with
        these settings, which the job keeps to its end. A job still running is stopped
        first and its file completed. On failure (settings that cannot make a job, a file
        that cannot be written) the message names the file and the reason, and the
        engine is left idle.
    */
    juce::Result startJob (const juce::File& file, const JobSettings& settings);

    /** Starts a job on a writer made elsewhere (an in-memory one, say). Fails, leaving
        the engine idle, without a writer or with settings that cannot make a job.
    */
    juce::Result startJob (std::unique_ptr<juce::AudioFormatWriter> newWriter, const JobSettings& settings);

    /** Starts a job on a WAV writer the caller keeps, which must outlive the job: the
        caller completes the file and reads its length and failure reason afterwards.
    */
    juce::Result startJob (WavFileWriter& borrowedWriter, const JobSettings& settings);

    /** Writes the next chunk of the running job. */
    TickResult processTick();

    /** Stops the running job and closes its file, which stays a valid WAV. */
    void cancelJob();

    bool isGenerating() const noexcept                  { return generating; }
    int getFramesDone() const noexcept                  { return framesDone; }

    /** The number of labels (skipped drop-frame labels included) one tick processes. */
    static constexpr int framesPerTick = 1000;

    /** The file name the save dialog proposes: no extension, with a leading '/'. */
    static juce::String defaultFileName (const JobSettings& settings);

private:
    //==============================================================================
    /** Which rule sets the samples of a frame under chunked timing: the running
        distribution of bulk ticks, or the per-label rule of the job's last tick.
    */
    enum class TickKind { bulk, last };

    /** Works out the frame's length, codes its bits into samples and hands them to the
        writer in one call. Returns false if the writer failed.
    */
    bool renderLtcFrame (TickKind kind, int frameNumber);
    bool writeAsFileBytes (int frameSamples);
    bool writeAsSamples (int frameSamples);

    /** The number of samples the next frame gets. The bulk rule advances `frameCounter`. */
    int computeFrameSamples (TickKind kind, int frameNumber) noexcept;

    juce::Result checkJob (const JobSettings& settings, int writerChannels) const;
    void beginJob (const JobSettings& settings);
    void closeJob();
    TickResult failJob (const juce::String& reason);
    juce::String describeWriteFailure() const;

    //==============================================================================
    // The frame word and its cells. The level and the chunked rule's counter carry over
    // from frame to frame within a job, and start afresh with each job.
    LtcFrameWord::Bits ltcBits {};
    BiphaseCells::Cells halfBitCells {};
    int outputLevel = -1;
    int frameCounter = 0;
    SampleClock::ExactFrameStarts exactFrameStarts;     // where the next frame starts, under the exact rule

    // The running job's levels as a writer takes them.
    int highLevel = 0;
    int lowLevel = 0;

    //==============================================================================
    JobSettings job;
    bool generating = false;
    int framesDone = 0;

    // The job's writer: owned (`ownedWriter`) or the caller's. `fileWriter` is set when it
    // is a WavFileWriter, which takes the frames in the file's format.
    std::unique_ptr<juce::AudioFormatWriter> ownedWriter;
    juce::AudioFormatWriter* writer = nullptr;
    WavFileWriter* fileWriter = nullptr;
    juce::File jobFile;

    CellRunCache runStarts;         // the 32-bit samples' path; the file's bytes have their own
    PcmFrameRenderer fileFormatRenderer;
    std::vector<int> sampleBuffer;
    std::vector<int> silence;       // for the channels before the timecode's; only ever zeros

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LtcEngine)
};
