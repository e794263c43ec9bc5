/*
 * Builds Art-Net ArtTimeCode packets from a timecode label and rate, reads HOST[:PORT]
 * destinations, and sends the packets over UDP through ArtNetSender. The sender needs open()
 * before send(). open() binds a socket to a free local port. Each successful send raises
 * packetsSent, and each failure leaves its reason in lastError.
 */
#include "show/ArtNetTimecode.h"
#include "timecode/ValueText.h"

namespace ArtNetTimecode
{
    // Goes by the base rate, not the exact speed. Base 25 gives 1. Base 30 gives 2 when drop-frame
    // and 3 otherwise. Every other base rate, 24 among them, gives 0.
    int typeOf (const FrameRate& rate) noexcept
    {
        if (rate.baseRate == 25)
            return 1;

        if (rate.baseRate == 30)
            return rate.drop ? 2 : 3;

        return 0;
    }

    Packet makePacket (const Timecode& label, const FrameRate& rate) noexcept
    {
        constexpr std::uint16_t opTimeCode = 0x9700;
        constexpr std::uint8_t protocolVersion = 14;

        // The 19 bytes are the eight-byte ID with its zero, the opcode, the protocol version, two
        // zero bytes, then frames, seconds, minutes, hours and type; each label field goes in as
        // its low byte.
        return { 'A', 'r', 't', '-', 'N', 'e', 't', 0,
                 (std::uint8_t) (opTimeCode & 0xff), (std::uint8_t) (opTimeCode >> 8),   // low byte first
                 0, protocolVersion,                                                       // high byte first
                 0, 0,                                                                     // filler, stream 0
                 (std::uint8_t) label.frames, (std::uint8_t) label.seconds,
                 (std::uint8_t) label.minutes, (std::uint8_t) label.hours,
                 (std::uint8_t) typeOf (rate) };
    }

    std::optional<Destination> parseDestination (const juce::String& text, juce::String& problem)
    {
        Destination destination;
        auto host = text;
        const auto colon = text.lastIndexOfChar (':');

        if (colon >= 0)
        {
            host = text.substring (0, colon);
            const auto portText = text.substring (colon + 1);
            const auto port = ValueText::wholeNumber (portText);

            if (! port.has_value() || *port < 1 || *port > 65535)
            {
                problem = "the Art-Net port \"" + portText + "\" is not a port number from 1 to 65535";
                return std::nullopt;
            }

            destination.port = *port;
        }

        // Runs after the port check, so ":6454" passes the port test and is then refused for its
        // empty host; a host with whitespace or a slash is refused too.
        if (host.isEmpty() || host.containsAnyOf (" \t\r\n/"))
        {
            problem = "\"" + text + "\" is not an Art-Net destination: give HOST or HOST:PORT";
            return std::nullopt;
        }

        destination.host = host;
        return destination;
    }
}

//==============================================================================
ArtNetSender::ArtNetSender (ArtNetTimecode::Destination d) : destination (std::move (d)) {}

ArtNetSender::~ArtNetSender() = default;

juce::String ArtNetSender::open()
{
    // Broadcast lets a ".255" address reach a lighting network; it changes nothing for one host.
    socket = std::make_unique<juce::DatagramSocket> (true);

    // Port 0 lets the system pick any free local port; only the destination's port matters for
    // sending.
    if (! socket->bindToPort (0))
        return lastError = "cannot open a UDP socket for Art-Net";

    return {};
}

bool ArtNetSender::send (const Timecode& label, const FrameRate& rate)
{
    if (socket == nullptr)
    {
        lastError = "the Art-Net socket is not open";
        return false;
    }

    const auto packet = ArtNetTimecode::makePacket (label, rate);
    const auto written = socket->write (destination.host, destination.port, packet.data(), (int) packet.size());

    // A short write counts as a refusal just as a failed one does; packetsSent rises only for a
    // whole packet.
    if (written != (int) packet.size())
    {
        lastError = "Art-Net to " + destination.host + ":" + juce::String (destination.port)
                  + " was refused by the network";
        return false;
    }

    ++packetsSent;
    return true;
}
