#include "PostOptions.h"

#include "timecode/SignalLevel.h"

namespace
{
    juce::String quoted (const juce::String& text)
    {
        return "\"" + text + "\"";
    }

    /** What JobSettings says of these options, at this bit depth. */
    juce::String findProblem (const PostOptions& options, int bitDepth)
    {
        JobSettings job;
        job.bitDepth = bitDepth;
        options.applyTo (job);
        return job.findProblem();
    }

    OptionInput::Outcome checked (const PostOptions& current, const PostOptions& changed, int bitDepth)
    {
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
        probe.levelDbfs.reset();

        if (const auto problem = findProblem (probe, JobSettings().bitDepth); problem.isNotEmpty())
            return { current, problem };

        return { changed, {} };
    }

    /** Decimal digits only: "2x" or "1.5" is not a count. */
    std::optional<int> parseWholeNumber (const juce::String& text)
    {
        if (text.isEmpty() || text.length() > 6 || ! text.containsOnly ("0123456789"))
            return std::nullopt;

        return text.getIntValue();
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
        return "-1.94 dBFS, default";

    return juce::String (*levelDbfs, 2).trimCharactersAtEnd ("0").trimCharactersAtEnd (".") + " dBFS";
}

juce::String PostOptions::describeUserBits() const
{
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

    return juce::String (numChannels) + ", timecode on " + juce::String (ltcChannel);
}

//==============================================================================
namespace OptionInput
{
    Outcome withLevel (const PostOptions& current, const juce::String& typed, int bitDepth)
    {
        auto changed = current;
        const auto text = typed.trim();

        if (text.isEmpty())
        {
            changed.levelDbfs.reset();
            return checked (current, changed, bitDepth);
        }

        const auto level = SignalLevel::parseDbfs (text);

        if (! level.has_value())
            return refused (current, quoted (text) + " is not a number; allowed: a level in dBFS from "
                                         + juce::String (SignalLevel::lowestLevel (bitDepth), 1) + " to 0 at "
                                         + juce::String (bitDepth) + " bits");

        changed.levelDbfs = *level;
        return checked (current, changed, bitDepth);
    }

    Outcome withUserBits (const PostOptions& current, const juce::String& typed)
    {
        auto changed = current;
        const auto text = typed.trim();
        changed.userBits.reset();
        changed.date.reset();

        if (text.isEmpty())
            return checkedApartFromLevel (current, changed);

        if (const auto bits = UserBits::fromHex (text))
        {
            changed.userBits = *bits;
            return checkedApartFromLevel (current, changed);
        }

        if (const auto date = LtcDate::parse (text))
        {
            changed.date = *date;
            return checkedApartFromLevel (current, changed);
        }

        return refused (current, quoted (text) + " is neither eight hexadecimal digits nor a date; allowed: "
                                 "HEX8, binary group 1 first, as 0123ABCD, or YYYY-MM-DD of a real day, "
                                 "then optionally +HHMM or -HHMM");
    }

    Outcome withChannels (const PostOptions& current, const juce::String& channelsText, const juce::String& ltcChannelText)
    {
        const auto channels = parseWholeNumber (channelsText.trim());

        if (! channels.has_value())
            return refused (current, quoted (channelsText.trim()) + " is not a channel count; allowed: 1 to "
                                     + juce::String (JobSettings::maxChannels));

        const auto ltcChannel = parseWholeNumber (ltcChannelText.trim());

        if (! ltcChannel.has_value())
            return refused (current, quoted (ltcChannelText.trim()) + " is not a channel number; allowed: 1 to "
                                     + juce::String (*channels));

        auto changed = current;
        changed.numChannels = *channels;
        changed.ltcChannel = *ltcChannel;
        return checkedApartFromLevel (current, changed);
    }
}
