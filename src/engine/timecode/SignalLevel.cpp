#include "timecode/SignalLevel.h"

#include <cmath>

namespace SignalLevel
{
    juce::String defaultLevelText()
    {
        return juce::String (20.0 * std::log10 (defaultPeak), 2);
    }

    float peakGain (std::optional<double> levelDbfs) noexcept
    {
        if (! levelDbfs.has_value())
            return (float) defaultPeak;

        return (float) std::pow (10.0, *levelDbfs / 20.0);
    }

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

    double dbfsOf (int peak, int bitDepth) noexcept
    {
        return 20.0 * std::log10 ((double) peak / fullScale (bitDepth));
    }

    int appLevelAsWriterInt (int sign) noexcept
    {
        // The float the app's per-sample rule makes, converted as JUCE's writer converts floats.
        const auto sample = (double) (float) ((double) sign * defaultPeak);
        return juce::roundToInt (std::numeric_limits<int>::max() * sample);
    }

    std::pair<int, int> highAndLowSamples (std::optional<double> levelDbfs, int bitDepth) noexcept
    {
        if (levelDbfs.has_value())
        {
            const int peak = peakSample (*levelDbfs, bitDepth);
            return { peak, -peak };
        }

        // What the writer keeps of the app's levels: the top bits, rounded down.
        const int shift = 32 - bitDepth;
        return { appLevelAsWriterInt (1) >> shift, appLevelAsWriterInt (-1) >> shift };
    }

    std::pair<int, int> highAndLowWriterInts (std::optional<double> levelDbfs, int bitDepth) noexcept
    {
        if (! levelDbfs.has_value())
            return { appLevelAsWriterInt (1), appLevelAsWriterInt (-1) };

        const auto [high, low] = highAndLowSamples (levelDbfs, bitDepth);
        return { asWriterInt (high, bitDepth), asWriterInt (low, bitDepth) };
    }
}
