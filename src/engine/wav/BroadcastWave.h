#pragma once

#include "timecode/JobSettings.h"

//==============================================================================
/**
    The broadcast-wave description of a file (EBU Tech 3285, version 1): where it
    belongs on a timeline (TimeReference, in samples since midnight), who made it,
    when, and how.
*/
struct BroadcastWaveInfo
{
    juce::String description;           // up to 256 ASCII characters
    juce::String originator;            // up to 32
    juce::String originatorReference;   // up to 32
    juce::String originationDate;       // "yyyy-mm-dd"
    juce::String originationTime;       // "hh:mm:ss"
    juce::uint64 timeReference = 0;     // the first sample's position since midnight
    juce::String codingHistory;         // lines, each ended by CR LF

    /** What a job's file says about itself, made at `now`. */
    static BroadcastWaveInfo forJob (const JobSettings& settings, juce::Time now);
};

namespace BroadcastWave
{
    /** Bytes of a "bext" body before the coding history. */
    constexpr size_t fixedPartSize = 602;

    /** The body of the "bext" chunk (without its id and size): text fields padded with
        zeros and cut to their size, numbers little-endian, version 1, no UMID, then the
        coding history. An odd length is left as it is: the chunk's pad byte is the
        writer's business.
    */
    juce::MemoryBlock buildBextBody (const BroadcastWaveInfo& info);
}
