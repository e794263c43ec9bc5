#pragma once

#include <juce_core/juce_core.h>

#include <optional>

//==============================================================================
/**
    The LTC signal's peak level as a sample value, for levels given in dBFS.

    The peak is the nearest integer to 10^(dBFS / 20) x full scale at the file's bit
    depth, positive and negative alike: a symmetric square wave, as the app's is.
*/
namespace SignalLevel
{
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

    /** A level as typed: a plain decimal number, optionally signed; no exponent, no "inf"
        or "nan". Gives nothing for anything else; the range is JobSettings' to check.
    */
    std::optional<double> parseDbfs (const juce::String& text);

    /** The level of a peak sample in dBFS. */
    double dbfsOf (int peak, int bitDepth) noexcept;
}
