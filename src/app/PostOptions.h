#pragma once

#include "timecode/JobSettings.h"

#include <optional>

//==============================================================================
/**
    The job options the panel has no control for, chosen from the menu bar. They apply
    to the next job, with the same meaning and the same rules as lintoro-cli's options,
    and, as the app keeps nothing between runs, start from the defaults at every start.
*/
struct PostOptions
{
    std::optional<double> levelDbfs;            // none: the default level
    std::optional<UserBits> userBits;
    std::optional<LtcDate> date;                // in the user bits instead of userBits
    int numChannels = 1;
    int ltcChannel = 1;
    bool broadcastWave = false;

    /** Copies these options into a job; its panel settings stay as they are. */
    void applyTo (JobSettings& job) const;

    /** The options a job holds. */
    static PostOptions of (const JobSettings& job);

    /** The current values as the menu shows them. */
    juce::String describeLevel() const;
    juce::String describeUserBits() const;
    juce::String describeChannels() const;

    bool operator== (const PostOptions& other) const noexcept
    {
        return levelDbfs == other.levelDbfs && userBits == other.userBits && date == other.date
            && numChannels == other.numChannels && ltcChannel == other.ltcChannel
            && broadcastWave == other.broadcastWave;
    }

    bool operator!= (const PostOptions& other) const noexcept   { return ! operator== (other); }
};

//==============================================================================
/**
    Text typed into an option dialog, read as the command line reads the same option.
    Each gives the options with the change made, or, in `problem`, why the text is
    refused (the options then stay as they were). Empty text returns an option to its
    default; any other text is read as it is, surrounding spaces included.
*/
namespace OptionInput
{
    struct Outcome
    {
        PostOptions options;
        juce::String problem;

        bool wasAccepted() const noexcept   { return problem.isEmpty(); }
    };

    /** A level in dBFS; whether it is above one step depends on the bit depth. */
    Outcome withLevel (const PostOptions& current, const juce::String& text, int bitDepth);

    /** Eight hexadecimal digits, a date YYYY-MM-DD with an optional zone +HHMM / -HHMM, or
        "today": the date of `now` in the local zone.
    */
    Outcome withUserBits (const PostOptions& current, const juce::String& text, juce::Time now = juce::Time::getCurrentTime());

    /** How many channels the file has, and which one carries the timecode. */
    Outcome withChannels (const PostOptions& current, const juce::String& channels, const juce::String& ltcChannel);
}
