#pragma once

#include "timecode/Timecode.h"

#include <array>
#include <cstdint>
#include <optional>

//==============================================================================
/** MIDI timecode (MTC): the rate type, the full-frame message and the quarter frames
    that carry a label, as a MIDI timecode reader expects them.

    MTC knows four rates. 23.976 and 29.97 non-drop have no type of their own, so they
    are refused rather than sent under a type that names another speed.
*/
namespace MidiTimecode
{
    /** The two-bit rate type: 0 = 24, 1 = 25, 2 = 29.97 drop-frame, 3 = 30; or nothing. */
    std::optional<int> rateType (const FrameRate& rate) noexcept;

    /** Why a rate cannot be sent as MTC, or an empty string. */
    juce::String findRateProblem (const FrameRate& rate);

    using FullFrameMessage = std::array<std::uint8_t, 10>;

    /** F0 7F 7F 01 01 hh mm ss ff F7: the label at once, after a start or a jump. */
    FullFrameMessage fullFrame (const Timecode& label, int rateType) noexcept;

    /** The data byte of quarter frame `piece` (0-7) that follows the status byte F1.
        A whole label takes eight pieces spread over two frames; each carries a nibble.
    */
    std::uint8_t quarterFrameData (const Timecode& label, int rateType, int piece) noexcept;

    constexpr std::uint8_t quarterFrameStatus = 0xf1;
}

//==============================================================================
/** Reassembles labels from quarter frames, as a receiving desk does: a label is known
    once pieces 0 to 7 have come in order, and it names the frame at which piece 0 was
    sent. Used to read back what was sent, and by anything that listens to MTC.
*/
class MidiTimecodeReader
{
public:
    /** Takes one quarter frame's data byte; true when it completed a label. */
    bool addQuarterFrame (std::uint8_t data) noexcept;

    /** Takes a full-frame message; true when it was one. */
    bool addFullFrame (const std::uint8_t* message, int size) noexcept;

    Timecode getLabel() const noexcept     { return label; }
    int getRateType() const noexcept       { return rateType; }

private:
    std::array<int, 8> nibbles {};
    int nextPiece = 0;
    Timecode label;
    int rateType = 0;
};

//==============================================================================
/** Turns the frames an LTC output starts into MTC messages at their sample offsets,
    so that both outputs come from one clock. Called from the audio callback: it never
    allocates.

    A full-frame message goes out at the first frame and after every jump; quarter frames
    then run in sets of eight over two frames, each set carrying the label of the frame
    its first piece went out in, as readers count it.
*/
class MidiTimecodeStream
{
public:
    struct Message
    {
        int sampleOffset = 0;               // from the frame's first sample
        std::array<std::uint8_t, 10> bytes {};
        int size = 0;
    };

    explicit MidiTimecodeStream (int rateType) noexcept : type (rateType) {}

    /** Starts a frame of `lengthInSamples` carrying `label`; `continuous` is false at the
        first frame and after a jump. Returns the messages the frame carries, in time order.
    */
    const std::array<Message, 5>& startFrame (const Timecode& label, int lengthInSamples,
                                              bool continuous, int& messageCount) noexcept;

private:
    int type;
    bool secondHalf = false;
    Timecode setLabel;
    std::array<Message, 5> messages {};
};
