/*
 * Converts between PostOptions and JobSettings and turns text typed into the option dialogs into
 * new options. Each OptionInput function reads its text with the ValueText readers and builds a
 * changed copy of the current options. It checks that copy by applying it to a fresh JobSettings
 * and asking the job for a problem. A refusal returns the current options unchanged, with the
 * reason. The level is checked at the given bit depth; every other option is checked with the
 * level set aside, at the job's default bit depth.
 */
#include "PostOptions.h"

#include "timecode/SignalLevel.h"
#include "timecode/ValueText.h"

namespace
{
    /** What JobSettings says of these options, at this bit depth. */
    juce::String findProblem (const PostOptions& options, int bitDepth)
    {
        // A default job supplies everything else, so any problem found comes from the bit depth
        // and these options alone.
        JobSettings job;
        job.bitDepth = bitDepth;
        options.applyTo (job);
        return job.findProblem();
    }

    OptionInput::Outcome checked (const PostOptions& current, const PostOptions& changed, int bitDepth)
    {
        // On a problem the outcome carries the current options, so a refused change leaves nothing
        // behind.
        if (const auto problem = findProblem (changed, bitDepth); problem.isNotEmpty())
            return { current, problem };

        return { changed, {} };
    }

    /** Checks all but the level, which only the level dialog changes: a level that no longer
        fits the panel's bit depth is the job's to refuse, not another dialog's.
    */
    OptionInput::Outcome checkedApartFromLevel (const PostOptions& current, const PostOptions& changed)
    {
        auto probe = changed;
        // Only the probe loses its level; the accepted outcome still returns changed with its
        // level intact.
        probe.levelDbfs.reset();

        // With no level set, the job's default bit depth is enough to check the other options.
        if (const auto problem = findProblem (probe, JobSettings().bitDepth); problem.isNotEmpty())
            return { current, problem };

        return { changed, {} };
    }

    OptionInput::Outcome refused (const PostOptions& current, const juce::String& problem)
    {
        return { current, problem };
    }
}

//==============================================================================
void PostOptions::applyTo (JobSettings& job) const
{
    job.levelDbfs = levelDbfs;
    job.userBits = userBits;
    job.date = date;
    job.numChannels = numChannels;
    job.ltcChannel = ltcChannel;
    job.broadcastWave = broadcastWave;
}

PostOptions PostOptions::of (const JobSettings& job)
{
    return { job.levelDbfs, job.userBits, job.date, job.numChannels, job.ltcChannel, job.broadcastWave };
}

juce::String PostOptions::describeLevel() const
{
    if (! levelDbfs.has_value())
        return SignalLevel::defaultLevelText() + " dBFS, default";

    // The level gets two decimals, then trailing zeros and a bare point are trimmed: -18.50 gives
    // "-18.5 dBFS" and -20.00 gives "-20 dBFS".
    return juce::String (*levelDbfs, 2).trimCharactersAtEnd ("0").trimCharactersAtEnd (".") + " dBFS";
}

juce::String PostOptions::describeUserBits() const
{
    // A date is shown ahead of user bits, since it is what the user bits carry when it is set.
    if (date.has_value())
        return "date " + date->toString();

    if (userBits.has_value())
        return userBits->toHex();

    return "00000000, default";
}

juce::String PostOptions::describeChannels() const
{
    if (numChannels == 1)
        return "mono";

    // For example, 2 channels with timecode on the second read "2, timecode on 2".
    return juce::String (numChannels) + ", timecode on " + juce::String (ltcChannel);
}

//==============================================================================
namespace OptionInput
{
    // Text is read as lintoro-cli reads the same option's value: untrimmed, by the same readers.
    Outcome withLevel (const PostOptions& current, const juce::String& text, int bitDepth)
    {
        auto changed = current;

        // Empty text returns the level to its default, and that is still checked against the bit
        // depth.
        if (text.isEmpty())
        {
            changed.levelDbfs.reset();
            return checked (current, changed, bitDepth);
        }

        const auto level = ValueText::level (text, bitDepth, "at " + juce::String (bitDepth) + " bits");

        if (! level.value.has_value())
            return refused (current, level.problem);

        changed.levelDbfs = *level.value;
        return checked (current, changed, bitDepth);
    }

    Outcome withUserBits (const PostOptions& current, const juce::String& text, juce::Time now)
    {
        auto changed = current;
        changed.userBits.reset();
        // Both are cleared first, so the new text sets at most one of user bits and date, and
        // empty text leaves both at the default.
        changed.date.reset();

        if (text.isEmpty())
            return checkedApartFromLevel (current, changed);

        // Eight hexadecimal digits are tried before a date.
        if (const auto bits = UserBits::fromHex (text))
        {
            changed.userBits = *bits;
            return checkedApartFromLevel (current, changed);
        }

        const auto date = ValueText::dateOrToday (text, now);

        if (date.value.has_value())
        {
            changed.date = *date.value;
            return checkedApartFromLevel (current, changed);
        }

        // A real day whose zone has no code: the date's own reason says more.
        if (LtcDate::parse (text).has_value() || text == ValueText::todayWord)
            return refused (current, date.problem);

        // The text is neither hex nor anything shaped like a date or the today word, so the reason
        // lists all the accepted forms.
        return refused (current, ValueText::quoted (text) + " is neither eight hexadecimal digits nor a date; allowed: "
                                 "HEX8, binary group 1 first, as 0123ABCD, or YYYY-MM-DD of a real day, "
                                 "then optionally +HHMM or -HHMM, or " + ValueText::todayWord);
    }

    Outcome withChannels (const PostOptions& current, const juce::String& channelsText, const juce::String& ltcChannelText)
    {
        const auto channels = ValueText::wholeNumberIn (channelsText, 1, JobSettings::maxChannels);

        if (! channels.value.has_value())
            return refused (current, channels.problem);

        // The upper bound for the timecode channel is the channel count just read, so with 2
        // channels only 1 or 2 is accepted.
        const auto ltcChannel = ValueText::wholeNumberIn (ltcChannelText, 1, *channels.value);

        if (! ltcChannel.value.has_value())
            return refused (current, ltcChannel.problem);

        auto changed = current;
        changed.numChannels = *channels.value;
        changed.ltcChannel = *ltcChannel.value;
        return checkedApartFromLevel (current, changed);
    }
}
