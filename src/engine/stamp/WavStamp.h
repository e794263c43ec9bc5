#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <optional>

class PosixOutputStream;

//==============================================================================
/**
    A WAV (RIFF, RF64 or BW64) copied with a new bext TimeReference, every other byte kept:
    the chunks in their order, their pad bytes, and whatever follows the last one.

    A file without a bext chunk gets one just before its data chunk, with this
    program as its originator, and its RIFF size (RF64: the ds64 one) grows by it.
    Every length is checked against the file before anything trusts it.
*/
namespace WavStamp
{
    /** What the chunks of a WAV say, or why they cannot be copied. */
    struct Layout
    {
        juce::String fault;                         // empty when the file can be stamped
        bool rf64 = false;
        std::optional<juce::uint64> timeReference;  // of the first bext chunk
    };

    /** True when the file's first bytes are those of a RIFF, RF64 or BW64 WAVE. */
    bool looksLikeWav (const juce::File& file);

    Layout inspect (const juce::File& file);

    /** Writes the stamped copy of `source` into `out`, an empty file; the reason on failure
        (the system's, for a failing read or write). Gives up when `stop` becomes true.
    */
    juce::Result writeStamped (const juce::File& source, juce::uint64 timeReference,
                               PosixOutputStream& out, const std::atomic<bool>& stop);
}
