#pragma once

#include "timecode/Timecode.h"

#include <atomic>
#include <optional>

//==============================================================================
/**
    MOV, MP4 and MXF files copied with a new start timecode by a remux through FFmpeg's
    libraries: every packet of every picture, sound and subtitle stream is copied as it
    is (nothing is decoded). Timecode tracks and tags the file had are replaced: a MOV
    or MP4 gets one tmcd track, an MXF its timecode component.
*/
namespace MediaRemux
{
    enum class Container { mov, mp4, mxf };

    /** What a media file is, as far as stamping it goes. */
    struct Facts
    {
        juce::String fault;                         // empty when it can be stamped
        Container container = Container::mov;
        std::optional<FrameRate> pictureRate;       // of its first video stream
        juce::String timecode;                      // the one it carries, empty when none
    };

    /** Probes the file by its content; a container other than the three, or one that
        cannot take a timecode, gets the reason in `fault`.
    */
    Facts inspect (const juce::File& file);

    /** Remuxes `file` into the empty file open on `outputDescriptor`, with `label` (counted
        at the picture's rate) as its start timecode. Gives up when `stop` becomes true.
    */
    juce::Result writeStamped (const juce::File& file, const Facts& facts, const Timecode& label, bool dropFrame,
                               int outputDescriptor, const std::atomic<bool>& stop);

    /** A FrameRate for a stream's rate, or nothing when it is none of the six. */
    std::optional<FrameRate> frameRateOf (int numerator, int denominator);
}
