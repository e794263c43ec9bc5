#pragma once

#include "timecode/LtcDate.h"
#include "timecode/Timecode.h"
#include "timecode/UserBits.h"

//==============================================================================
/**
    Everything one job writes: taken when the job starts and kept to its end, so a
    control changed mid-job only affects the next job.

    The one place that knows the allowed values and the defaults (those of a freshly
    opened app window); the panel, the engine and the command line all use it.
*/
struct JobSettings
{
    FrameRate frameRate = FrameRate::fps24();
    int sampleRate = 44100;
    int bitDepth = 8;
    int startFrame = 0;                         // label index, see TimecodeMath
    int durationFrames = 10 * 60 * 24;          // labels, skipped drop-frame labels included

    //==============================================================================
    // Options the app's panel does not offer. Left at their defaults, a job writes
    // exactly what the app writes, byte for byte.

    /** Which rule gives each frame its number of samples. */
    enum class Timing
    {
        exact,      // frame n starts at the sample nearest to n x sample rate / frame rate
        chunked     // the rule of files made before: a running distribution in bulk ticks,
                    // the label's frame number in the last one; kept to reproduce them
    };

    std::optional<double> levelDbfs;            // the peak level; none: SignalLevel's default
    std::optional<UserBits> userBits;           // none: all zero
    std::optional<LtcDate> date;                // in the user bits instead, advancing at midnight
    Timing timing = Timing::exact;
    int numChannels = 1;
    int ltcChannel = 1;                         // 1 to numChannels; the others are digital silence
    bool broadcastWave = false;                 // a "bext" chunk with the start's time reference

    //==============================================================================
    static constexpr int lowestSampleRate = 10001;    // the smallest custom rate: 10001, not 10000
    static constexpr int highestSampleRate = 999999;
    static constexpr std::array<int, 3> presetSampleRates { 44100, 48000, 96000 };
    static constexpr std::array<int, 3> bitDepths { 8, 16, 24 };
    static constexpr int maxChannels = 8;

    /** The default duration as a label: ten minutes, whatever the rate. */
    static constexpr Timecode defaultDuration { 0, 10, 0, 0 };

    static bool isValidSampleRate (int rate) noexcept;
    static bool isValidBitDepth (int bits) noexcept;

    /** Why these settings cannot make a job, naming the value and what is allowed;
        an empty string when they can.
    */
    juce::String findProblem() const;

    /** The frames the job writes: its labels less those drop-frame counting skips. */
    int countFramesWritten() const noexcept;

    bool operator== (const JobSettings& other) const noexcept
    {
        return frameRate == other.frameRate && sampleRate == other.sampleRate && bitDepth == other.bitDepth
            && startFrame == other.startFrame && durationFrames == other.durationFrames
            && levelDbfs == other.levelDbfs && userBits == other.userBits && date == other.date
            && timing == other.timing && numChannels == other.numChannels && ltcChannel == other.ltcChannel
            && broadcastWave == other.broadcastWave;
    }

private:
    juce::String findProblemWithPostOptions() const;
};
