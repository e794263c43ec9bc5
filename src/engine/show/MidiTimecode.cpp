/*
 * Encodes timecode labels as MIDI timecode full-frame and quarter-frame messages, decodes them
 * back, and paces them frame by frame. The free functions build the bytes. MidiTimecodeReader
 * collects eight quarter-frame nibbles, in order, into a label and rate type. MidiTimecodeStream,
 * called once per frame, emits a full frame after each discontinuity and four quarter frames per
 * frame, so one label's eight pieces span two frames.
 */
#include "show/MidiTimecode.h"

namespace MidiTimecode
{
    std::optional<int> rateType (const FrameRate& rate) noexcept
    {
        // Only exact matches of these four rates have a type; 23.976 and 29.97 non-drop fall
        // through to nothing.
        if (rate == FrameRate::fps24())      return 0;
        if (rate == FrameRate::fps25())      return 1;
        if (rate == FrameRate::fps2997Df())  return 2;
        if (rate == FrameRate::fps30())      return 3;
        return std::nullopt;
    }

    juce::String findRateProblem (const FrameRate& rate)
    {
        if (rateType (rate).has_value())
            return {};

        return "MIDI timecode has no type for " + rate.getShortName()
             + " fps: it knows only 24, 25, 29.97df and 30";
    }

    FullFrameMessage fullFrame (const Timecode& label, int type) noexcept
    {
        // The hours byte carries the rate type in bits 5 and 6: type 1 (25 fps) at hour 10 gives
        // (1 << 5) | 10 = 0x2a.
        return { 0xf0, 0x7f, 0x7f, 0x01, 0x01,
                 (std::uint8_t) (((type & 3) << 5) | (label.hours & 0x1f)),
                 (std::uint8_t) (label.minutes & 0x3f),
                 (std::uint8_t) (label.seconds & 0x3f),
                 (std::uint8_t) (label.frames & 0x1f),
                 0xf7 };
    }

    std::uint8_t quarterFrameData (const Timecode& label, int type, int piece) noexcept
    {
        int nibble = 0;

        switch (piece & 7)
        {
            case 0: nibble = label.frames & 0xf; break;
            case 1: nibble = (label.frames >> 4) & 0x1; break;
            case 2: nibble = label.seconds & 0xf; break;
            case 3: nibble = (label.seconds >> 4) & 0x3; break;
            case 4: nibble = label.minutes & 0xf; break;
            case 5: nibble = (label.minutes >> 4) & 0x3; break;
            case 6: nibble = label.hours & 0xf; break;
            default: nibble = ((type & 3) << 1) | ((label.hours >> 4) & 0x1); break;
        }

        // Piece number in the high nibble, data in the low one: piece 3 with 45 seconds takes (45
        // >> 4) & 3 = 2 and gives 0x32. Piece 7 packs the rate type above the hours' top bit.
        return (std::uint8_t) (((piece & 7) << 4) | nibble);
    }
}

//==============================================================================
bool MidiTimecodeReader::addQuarterFrame (std::uint8_t data) noexcept
{
    const int piece = (data >> 4) & 7;

    // A set only counts when it arrives whole and in order; anything else starts over.
    if (piece != nextPiece)
    {
        nextPiece = 0;

        // An out-of-order piece 0 begins a fresh set; any other stray piece is dropped, so 0, 1,
        // 2, 4 discards the set and waits for the next 0.
        if (piece != 0)
            return false;
    }

    nibbles[(size_t) piece] = data & 0xf;
    nextPiece = (piece + 1) % 8;

    if (piece != 7)
        return false;

    label.frames  = nibbles[0] | ((nibbles[1] & 0x1) << 4);
    label.seconds = nibbles[2] | ((nibbles[3] & 0x3) << 4);
    label.minutes = nibbles[4] | ((nibbles[5] & 0x3) << 4);
    label.hours   = nibbles[6] | ((nibbles[7] & 0x1) << 4);
    rateType = (nibbles[7] >> 1) & 0x3;
    return true;
}

bool MidiTimecodeReader::addFullFrame (const std::uint8_t* message, int size) noexcept
{
    // Byte 2, the device ID, is not checked, so a message to any device is taken.
    if (size != 10 || message[0] != 0xf0 || message[1] != 0x7f || message[3] != 0x01
        || message[4] != 0x01 || message[9] != 0xf7)
        return false;

    rateType      = (message[5] >> 5) & 0x3;
    label.hours   = message[5] & 0x1f;
    label.minutes = message[6];
    label.seconds = message[7];
    label.frames  = message[8];
    // A full frame discards any half-gathered quarter-frame set.
    nextPiece = 0;
    return true;
}

//==============================================================================
const std::array<MidiTimecodeStream::Message, 5>& MidiTimecodeStream::startFrame (const Timecode& label,
                                                                                    int lengthInSamples,
                                                                                    bool continuous,
                                                                                    int& messageCount) noexcept
{
    messageCount = 0;

    if (! continuous)
    {
        // At a start or jump the full frame goes out at offset 0 and the set restarts at piece 0,
        // so this frame carries five messages.
        auto& full = messages[(size_t) messageCount++];
        const auto bytes = MidiTimecode::fullFrame (label, type);
        full.sampleOffset = 0;
        full.size = (int) bytes.size();
        std::copy (bytes.begin(), bytes.end(), full.bytes.begin());
        secondHalf = false;
    }

    // The label is latched only in the first half, so pieces 4-7 in the next frame still describe
    // the frame where piece 0 went out.
    if (! secondHalf)
        setLabel = label;

    const int firstPiece = secondHalf ? 4 : 0;

    for (int quarter = 0; quarter < 4; ++quarter)
    {
        auto& message = messages[(size_t) messageCount++];
        // Quarters sit evenly through the frame: 1920 samples give offsets 0, 480, 960 and 1440;
        // the 64-bit product keeps the multiply from overflowing.
        message.sampleOffset = (int) ((juce::int64) lengthInSamples * quarter / 4);
        message.bytes[0] = MidiTimecode::quarterFrameStatus;
        message.bytes[1] = MidiTimecode::quarterFrameData (setLabel, type, firstPiece + quarter);
        message.size = 2;
    }

    secondHalf = ! secondHalf;
    return messages;
}
