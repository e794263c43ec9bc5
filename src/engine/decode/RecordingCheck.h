#pragma once

#include "decode/DecodedLtcFrame.h"
#include "decode/LtcAnalysis.h"
#include "media/MediaSource.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

//==============================================================================
/** Everything known about one recording's timecode: what `check` prints in each of its
    forms and what the report window shows, computed once by checkRecording().
*/
struct RecordingReport
{
    juce::String name;
    std::string rawName;                    // as given, byte for byte
    juce::String error;                     // the file could not be read
    bool stopped = false;                   // left midway when asked to stop
    juce::String framesText;                // every frame's line, when they were asked for
    juce::int64 samplesRead = 0;
    double sampleRate = 0.0;
    int numChannels = 0;
    int channel = 0;
    MediaChannel where;
    MediaFacts facts;
    float peak = 0.0f;
    LtcSummary summary;
    std::optional<uint64_t> timeReference;
    std::optional<juce::int64> expectedReference;
    std::optional<FirstSampleTimecode> firstSample;
    std::optional<ContainerTimecode> containerTimecode;
    std::optional<double> videoFrameRate;

    bool hasLtc() const noexcept            { return summary.frames > 0; }

    /** Whether the container's timecode names the label at sample 0. A container
        states its first video frame, so the label of the frame starting right after
        sample 0 is taken too.
    */
    std::optional<bool> containerMatches() const;

    /** True when the video runs at another rate than the LTC: a 23.976 camera with 24 fps LTC. */
    bool videoRateDiffers() const;

    /** Whether the container's label, counted at the picture's rate, names the moment of sample 0. */
    bool containerNamesFirstSampleAt (const FrameRate& picture) const;

    /** TimeReference less the expected value, in samples; exact for any unsigned value
        against any expected one, which lies within a day.
    */
    std::optional<long double> bextDifference() const;
    std::optional<bool> bextMatches() const;

    bool isOk() const;
    std::optional<double> levelDbfs() const;

    double milliseconds (juce::int64 samples) const     { return 1000.0 * (double) samples / sampleRate; }

    bool dropFrame() const noexcept         { return summary.rate.has_value() && summary.rate->isDropFrame(); }
    juce::String show (const Timecode& label) const     { return label.toString (dropFrame()); }

    /** A difference in samples, and as hours, minutes and seconds for people. */
    juce::String differenceText (long double samples) const;
    juce::String describeChannel() const;

    juce::String timeOf (juce::int64 sample) const      { return timeOf ((double) sample / sampleRate); }
    static juce::String timeOf (double seconds);
};

//==============================================================================
namespace RecordingCheck
{
    /** Reads one recording's timecode to its end. `path` is as given (bytes, relative to
        the working folder, or "-" for standard input); `channel` is 1-based, or 0 to find
        the one carrying LTC. With listFrames the report keeps every frame's line.
        Never throws: what went wrong is in the report's error. shouldStop, asked between
        blocks, leaves a long file midway; the report then says it was stopped.
    */
    RecordingReport checkRecording (const std::string& path, int channel, bool listFrames,
                                    const std::function<bool()>& shouldStop = {});

    /** The files named: a folder gives the files in it (and below it when recursive),
        in the order of their names; hidden ones are left out. Kept as bytes. A folder
        with nothing in it stays, to be reported.
    */
    std::vector<std::string> filesNamed (const std::vector<std::string>& operands, bool recursive);

    /** A path as text: UTF-8 as it is; any other bytes each shown as U+FFFD. */
    juce::String nameOf (const std::string& path);

    /** The CSV form: a header row, then one row a recording. */
    juce::String csvHeader();
    juce::String csvRow (const RecordingReport& report);

    /** The columns of csvRow(), unquoted, in its order. */
    juce::StringArray csvFields (const RecordingReport& report);

    /** Fields as one CSV line: quoted where they hold a comma, a quote or a line break. */
    juce::String csvLine (const juce::StringArray& fields);

    juce::String frameLine (const DecodedLtcFrame& frame, bool dropFrame);
    juce::String discontinuityLine (const RecordingReport& report, const LtcDiscontinuity& discontinuity);
    juce::String rateName (const LtcSummary& summary);
    juce::String plural (juce::int64 count, const juce::String& noun);
}
