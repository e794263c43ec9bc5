#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include "Timecode.h"

#include <array>

//==============================================================================
/**
    Writes Linear Timecode into a WAV writer, one chunk of labels per tick.

    Free of GUI code: the generator panel drives it from its timer, and the
    command-line tool drives it in a loop. Both produce the same bytes because the
    per-frame sample counts depend on the tick structure and on the level and
    counter carried over from earlier frames, not on who calls.
*/
class LtcEngine
{
public:
    //==============================================================================
    LtcEngine();
    ~LtcEngine();

    /** Which rule sets the samples of a frame: the running distribution of bulk
        ticks, or the per-label rule of the job's last tick.
    */
    enum class TickKind { bulk, last };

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
    /** Rewrites the label and drop-frame fields of `ltcBits`. */
    void encodeLtcFrame (const Timecode& label, bool dropFrame) noexcept;

    /** Turns `ltcBits` into biphase-mark cells, works out the frame's length,
        and hands the frame's samples to the writer in one call.
        Returns false if the writer failed.
    */
    bool renderLtcFrame (TickKind kind, int sampleRate, juce::AudioFormatWriter& target);

    /** The number of samples the next frame gets. The bulk rule advances `frameCounter`. */
    int computeFrameSamples (TickKind kind, int sampleRate, int frameNumber) noexcept;

    /** The integer sample value JUCE's writer makes of the float level +0.8 or -0.8. */
    static int levelAsWriterInt (int cell) noexcept;

    //==============================================================================
    /** Opens `file` (replacing what it held) and starts a job writing into it.
        Fails with a message naming the file and the reason; no job starts then.
    */
    juce::Result startJob (const juce::File& file, int sampleRate, int bitDepth,
                           int startFrame, int durationFrames);

    /** Starts a job on a writer made elsewhere (an in-memory one, say). */
    void startJob (std::unique_ptr<juce::AudioFormatWriter> newWriter,
                   int startFrame, int durationFrames);

    /** Writes the next chunk of the running job at the given rate. */
    TickResult processTick (const FrameRateChoice& rate, int sampleRate);

    /** Stops the running job and closes its file, which stays a valid WAV. */
    void cancelJob();

    bool isGenerating() const noexcept          { return generating; }
    int getFramesDone() const noexcept          { return framesDone; }
    int getStartFrame() const noexcept          { return startFrame; }
    int getDurationFrames() const noexcept      { return durationFrames; }

    /** The file name the save dialog proposes: no extension, with a leading '/'. */
    static juce::String defaultFileName (const FrameRateChoice& rate, int sampleRate,
                                         int startFrame, int durationFrames);

    /** Creates a mono integer-PCM WAV writer on `file`, replacing its content. */
    static std::unique_ptr<juce::AudioFormatWriter> createWavWriter (const juce::File& file,
                                                                     int sampleRate, int bitDepth,
                                                                     juce::String& error,
                                                                     juce::FileOutputStream** streamOut = nullptr);

    //==============================================================================
    const int framesPerTick = 1000;

    int ltcBits[80] {};
    int bcdTable[10][4] {};
    int halfBitCells[160] {};
    int outputLevel = -1;
    int frameCounter = 0;
    int frameSamples = 0;
    double cellStep = 0.0;

    int currentFrame = 0;
    Timecode currentTimecode;
    double trueFrameRate = 0.0;

private:
    //==============================================================================
    void encodeBiphaseMark() noexcept;
    const std::array<int, 161>& cellRunStarts (int samplesInFrame);
    void fillFrameSamples (int* dest) noexcept;
    TickResult failJob (const juce::String& reason);
    juce::String describeWriteFailure() const;
    bool flushWriter();
    void noteFrameWritten();
    void trimFileToWholeFrames();

    //==============================================================================
    bool generating = false;
    int startFrame = 0;
    int durationFrames = 0;
    int framesDone = 0;

    std::unique_ptr<juce::AudioFormatWriter> writer;
    juce::FileOutputStream* fileStream = nullptr;   // owned by `writer`, for its error status
    juce::File jobFile;

    // A failed write can leave the header claiming buffered audio that never reached the
    // disk; these let the file be cut back to the frames it really holds.
    juce::int64 bytesAccepted = 0;
    juce::int64 bytesOnDisk = 0;
    std::vector<juce::int64> frameEndsSinceFlush;

    // Where each of the 160 cells starts for the two frame lengths a rate alternates between.
    struct RunTable
    {
        int samplesInFrame = 0;
        std::array<int, 161> starts {};
    };

    std::array<RunTable, 2> runTables;
    size_t nextRunTable = 0;
    std::vector<int> sampleBuffer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LtcEngine)
};
