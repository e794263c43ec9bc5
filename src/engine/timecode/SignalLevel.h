#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <utility>

//==============================================================================
/**
    The LTC signal's peak level as a sample value, for levels given in dBFS.

    The peak is the nearest integer to 10^(dBFS / 20) x full scale at the file's bit
    depth, positive and negative alike: a symmetric square wave, as the app's is.
*/
namespace SignalLevel
{
    /** The level when none is given: the app's, this fraction of full scale, as a float. */
    constexpr double defaultPeak = 0.8;

    /** The default level in dBFS as help texts and menus show it: "-1.94". */
    juce::String defaultLevelText();

    /** The peak as a fraction of full scale, for outputs that take floats: a level in
        dBFS, or the default for none.
    */
    float peakGain (std::optional<double> levelDbfs) noexcept;

    /** The largest sample value at a bit depth: 127, 32767 or 8388607. */
    int fullScale (int bitDepth) noexcept;

    /** The peak sample for a level in dBFS at a bit depth. */
    int peakSample (double dbfs, int bitDepth) noexcept;

    /** The lowest level, in tenths of a dB, whose peak is still at least one step. */
    double lowestLevel (int bitDepth) noexcept;

    /** A sample as the 32-bit full-scale value the writer takes: shifted up so that the
        writer's shift down to the bit depth gives it back exactly.
    */
    int asWriterInt (int sample, int bitDepth) noexcept;

    /** The level of a peak sample in dBFS. */
    double dbfsOf (int peak, int bitDepth) noexcept;

    /** The integer JUCE's writer makes of the app's float level, +0.8 for a sign of +1
        and -0.8 for -1, at 32-bit full scale.
    */
    int appLevelAsWriterInt (int sign) noexcept;

    /** The high and low sample values a job writes at its bit depth: a symmetric peak for
        a level in dBFS; for none, what the writer keeps of the app's level, one step
        further from zero below than above (+26214 and -26215 at 16 bits).
    */
    std::pair<int, int> highAndLowSamples (std::optional<double> levelDbfs, int bitDepth) noexcept;

    /** The same two levels as the 32-bit full-scale values the writer takes. */
    std::pair<int, int> highAndLowWriterInts (std::optional<double> levelDbfs, int bitDepth) noexcept;
}
