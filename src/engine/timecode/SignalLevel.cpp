#include "timecode/SignalLevel.h"

#include <cmath>

namespace SignalLevel
{
    int fullScale (int bitDepth) noexcept
    {
        return (1 << (bitDepth - 1)) - 1;
    }

    int peakSample (double dbfs, int bitDepth) noexcept
    {
        return (int) std::lround (std::pow (10.0, dbfs / 20.0) * fullScale (bitDepth));
    }

    double lowestLevel (int bitDepth) noexcept
    {
        // A peak of one step needs at least half a step before rounding.
        return std::ceil (10.0 * 20.0 * std::log10 (0.5 / fullScale (bitDepth))) / 10.0;
    }

    int asWriterInt (int sample, int bitDepth) noexcept
    {
        // A multiplication rather than a left shift, which is undefined for negative values.
        return sample * (1 << (32 - bitDepth));
    }

    std::optional<double> parseDbfs (const juce::String& text)
    {
        const auto digits = text.trimCharactersAtStart ("+-");
        const bool isNumber = text.length() - digits.length() <= 1 && digits.containsAnyOf ("0123456789")
                           && digits.containsOnly ("0123456789.") && digits.indexOfChar ('.') == digits.lastIndexOfChar ('.');

        if (! isNumber)
            return std::nullopt;

        return text.getDoubleValue();
    }

    double dbfsOf (int peak, int bitDepth) noexcept
    {
        return 20.0 * std::log10 ((double) peak / fullScale (bitDepth));
    }
}
