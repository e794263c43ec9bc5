#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include "timecode/JobSettings.h"
#include "timecode/LtcFrameWord.h"
#include "wav/WavFileWriter.h"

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

    /** Writes the next chunk of the running job. */
    TickResult processTick();

    /** Stops the running job and closes its file, which stays a valid WAV. */
    void cancelJob();

    bool isGenerating() const noexcept                  { return generating; }
    int getFramesDone() const noexcept                  { return framesDone; }

    /** The settings of the running job, or of the last one. */
    const JobSettings& getJobSettings() const noexcept  { return job; }

    /** The number of labels (skipped drop-frame labels included) one tick processes. */
    static constexpr int framesPerTick = 1000;

    /** The file name the save dialog proposes: no extension, with a leading '/'. */
    static juce::String defaultFileName (const JobSettings& settings);

    /** Creates a mono integer-PCM WAV writer on `file`, replacing its content, with the
        header already written. On failure `error` names the file and the system's reason.
    */
    static std::unique_ptr<WavFileWriter> createWavWriter (const juce::File& file, int sampleRate, int bitDepth,
                                                           juce::String& error);

    /** The same for any format: channels, extra chunks. */
    static std::unique_ptr<WavFileWriter> createWavWriter (const juce::File& file, WavFormat format, juce::String& error);

    /** The format of a job's file: its rate, depth and channels, and, when the job asks
        for one, a "bext" chunk made at `now`.
    */
    static WavFormat wavFormatFor (const JobSettings& settings, juce::Time now);

    /** The integer sample value JUCE's writer makes of the float level +0.8 or -0.8. */
    static int levelAsWriterInt (int cell) noexcept;

    /** The high and low sample values a job writes, at its file's bit depth. The app's
        level is one step further from zero below than above (-26215 and +26214 at 16 bits).
    */
    static std::pair<int, int> levelsAsSamples (const JobSettings& settings) noexcept;

private:
    //==============================================================================
    /** Which rule sets the samples of a frame: the running distribution of bulk
        ticks, or the per-label rule of the job's last tick.
    */
    enum class TickKind { bulk, last };

    /** Rewrites `ltcBits` for the label, with the job's user bits or date. */
    void encodeLtcFrame (int labelIndex, const Timecode& label) noexcept;

    /** The job's date on the day of the label with this index: it advances at midnight. */
    LtcDate dateOfLabel (int labelIndex) const noexcept;

    /** The sample values of the high and low levels the job writes. */
    void chooseLevels (const JobSettings& settings) noexcept;

    /** Turns `ltcBits` into biphase-mark cells, works out the frame's length, and hands
        the frame's samples to the writer in one call. Returns false if the writer failed.
    */
    bool renderLtcFrame (TickKind kind, juce::AudioFormatWriter& target);

    /** The number of samples the next frame gets. The bulk rule advances `frameCounter`. */
    int computeFrameSamples (TickKind kind, int frameNumber) noexcept;

    void encodeBiphaseMark() noexcept;
    const std::array<int, 161>& cellRunStarts (int samplesInFrame);
    void fillFrameSamples (int* dest) noexcept;
    void beginJob (std::unique_ptr<juce::AudioFormatWriter> newWriter, const JobSettings& settings);
    void closeJob();
    TickResult failJob (const juce::String& reason);
    juce::String describeWriteFailure() const;

    //==============================================================================
    // The frame word, the waveform and the running sample distribution. The level and
    // the counter carry over from frame to frame and from one job to the next.
    LtcFrameWord::Bits ltcBits {};
    int halfBitCells[160] {};
    int outputLevel = -1;
    int frameCounter = 0;
    int frameSamples = 0;
    double cellStep = 0.0;

    // The running job's levels as the writer takes them, and its frames so far, which
    // place each frame under the exact timing rule.
    int highLevel = 0;
    int lowLevel = 0;
    juce::int64 jobFramesRendered = 0;

    int currentFrame = 0;
    Timecode currentTimecode;
    double trueFrameRate = 0.0;

    //==============================================================================
    JobSettings job;
    bool generating = false;
    int framesDone = 0;

    std::unique_ptr<juce::AudioFormatWriter> writer;
    WavFileWriter* fileWriter = nullptr;    // `writer` itself on a file job, for its failure reason
    juce::File jobFile;

    // Where each of the 160 cells starts for the two frame lengths a rate alternates between.
    struct RunTable
    {
        int samplesInFrame = 0;
        std::array<int, 161> starts {};
    };

    std::array<RunTable, 2> runTables;
    size_t nextRunTable = 0;
    std::vector<int> sampleBuffer;
    std::vector<int> silence;       // for the channels before the timecode's; only ever zeros

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LtcEngine)
};
