#pragma once

#include "timecode/Timecode.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

//==============================================================================
/** Art-Net timecode: the ArtTimeCode packet, and a sender that puts one on the
    network for every frame.
*/
namespace ArtNetTimecode
{
    constexpr int defaultPort = 6454;
    constexpr int packetSize = 19;

    using Packet = std::array<std::uint8_t, packetSize>;

    /** The packet's type: 0 Film (24), 1 EBU (25), 2 DF (29.97), 3 SMPTE (30).
        Labels are counted at the base rate, so 23.976 travels as Film and 29.97
        non-drop as SMPTE: the type names how labels count, not the speed.
    */
    int typeOf (const FrameRate& rate) noexcept;

    Packet makePacket (const Timecode& label, const FrameRate& rate) noexcept;

    /** Where to send: "HOST" or "HOST:PORT". */
    struct Destination
    {
        juce::String host;
        int port = defaultPort;
    };

    /** Reads "HOST[:PORT]"; on failure sets `problem` and returns nothing. */
    std::optional<Destination> parseDestination (const juce::String& text, juce::String& problem);
}

//==============================================================================
/** Sends ArtTimeCode packets over UDP from one socket. Not for the audio callback:
    a send is a system call.
*/
class ArtNetSender
{
public:
    explicit ArtNetSender (ArtNetTimecode::Destination destination);
    ~ArtNetSender();

    /** Opens the socket; an empty string, or the reason it cannot send. */
    juce::String open();

    /** Sends the label; false with getLastError() when the network refused it. */
    bool send (const Timecode& label, const FrameRate& rate);

    juce::String getLastError() const      { return lastError; }
    juce::int64 getPacketsSent() const noexcept   { return packetsSent; }

private:
    ArtNetTimecode::Destination destination;
    std::unique_ptr<juce::DatagramSocket> socket;
    juce::String lastError;
    juce::int64 packetsSent = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ArtNetSender)
};
