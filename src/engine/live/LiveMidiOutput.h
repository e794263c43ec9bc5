#pragma once

#include <cstdint>

//==============================================================================
/** Where a live output's MIDI messages go, written from inside the audio callback at
    sample offsets of the buffer being filled, in time order. Never blocks or allocates.
*/
class LiveMidiOutput
{
public:
    virtual ~LiveMidiOutput() = default;

    /** False when the message did not fit (the port's buffer is full). */
    virtual bool writeMidi (int sampleOffset, const std::uint8_t* data, int size) noexcept = 0;
};
