/*
 * Tests the show-control outputs: MIDI timecode rate types, message bytes and a stream-to-reader
 * round trip, plus Art-Net timecode packets, rate types, destination parsing and delivery over the
 * loopback. labelsFrom supplies the label sequence a signal would carry, with drop-frame gaps left
 * out, for the round-trip and socket tests. The MIDI round trip feeds MidiTimecodeStream's
 * messages into MidiTimecodeReader. It checks that the reader rebuilds every label, across a
 * minute boundary and across an hour's jump.
 */
#include "show/ArtNetTimecode.h"
#include "show/MidiTimecode.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
    // The labels a signal at `rate` carries from `first` on, dropped ones left out.
    std::vector<Timecode> labelsFrom (const Timecode& first, const FrameRate& rate, int count)
    {
        std::vector<Timecode> labels;
        // Counting starts at first's frame index at the base rate. Indices whose labels are
        // dropped are skipped without being counted, so count is the number of labels returned.
        int index = TimecodeMath::labelToFrameIndex (first, rate.baseRate);

        while ((int) labels.size() < count)
        {
            const auto label = TimecodeMath::frameIndexToLabel (index++, rate.baseRate);

            if (! TimecodeMath::isDroppedLabel (label, rate.drop))
                labels.push_back (label);
        }

        return labels;
    }
}

// The four rates MIDI timecode can carry map to types 0 to 3. 23.976 and 29.97 non-drop have no
// type, and the refusal text must name the rate.
TEST (MidiTimecode, EachRateHasItsTypeOrIsRefusedWithTheReason)
{
    struct Case { FrameRate rate; int type; };

    for (const auto& c : { Case { FrameRate::fps24(), 0 }, Case { FrameRate::fps25(), 1 },
                           Case { FrameRate::fps2997Df(), 2 }, Case { FrameRate::fps30(), 3 } })
    {
        EXPECT_EQ (MidiTimecode::rateType (c.rate), c.type) << c.rate.getShortName();
        EXPECT_TRUE (MidiTimecode::findRateProblem (c.rate).isEmpty());
    }

    for (const auto& rate : { FrameRate::fps23976(), FrameRate::fps2997Nd() })
    {
        EXPECT_FALSE (MidiTimecode::rateType (rate).has_value());
        EXPECT_TRUE (MidiTimecode::findRateProblem (rate).contains (rate.getShortName())) << rate.getShortName();
    }
}

TEST (MidiTimecode, MessagesHaveTheStandardLayout)
{
    // The hours byte holds the rate type above the hour: type 1 shifted left five is 0x20, plus
    // hour 1, gives 0x21.
    const auto full = MidiTimecode::fullFrame ({ 1, 2, 3, 4 }, 1);
    EXPECT_EQ (full, (MidiTimecode::FullFrameMessage { 0xf0, 0x7f, 0x7f, 0x01, 0x01, 0x21, 0x02, 0x03, 0x04, 0xf7 }));

    // 17:20:30:15 at 30 fps: each piece is its index in the high nibble and one nibble of the label.
    const std::vector<std::uint8_t> expected { 0x0f, 0x10, 0x2e, 0x31, 0x44, 0x51, 0x61, 0x77 };
    std::vector<std::uint8_t> pieces;

    // Worked through: piece 0 is the frames' low nibble, 0x0f. Piece 2 is seconds 30 = 0x1e, low
    // nibble e, giving 0x2e. Piece 7 holds the hour's high bit 1 plus type 3 shifted left one (6),
    // so 7, giving 0x77.
    for (int piece = 0; piece < 8; ++piece)
        pieces.push_back (MidiTimecode::quarterFrameData ({ 17, 20, 30, 15 }, 3, piece));

    EXPECT_EQ (pieces, expected);
}

TEST (MidiTimecode, AReaderGetsEveryLabelBackAtEveryRateAcrossAJump)
{
    for (const auto& rate : { FrameRate::fps24(), FrameRate::fps25(), FrameRate::fps2997Df(), FrameRate::fps30() })
    {
        // Dereferencing is sound only because each of these four rates has a type, as the first
        // test checks.
        const int type = *MidiTimecode::rateType (rate);
        // Truncated to whole samples: 48000 / 24 is 2000, and 48000 / 29.97 gives 1601.
        const int frameLength = (int) (48000.0 / rate.getEffectiveRate());
        MidiTimecodeStream stream (type);
        MidiTimecodeReader reader;

        // Across a minute boundary (drop-frame skips labels there), then a jump of an hour.
        auto labels = labelsFrom ({ 9, 59, 59, 0 }, rate, 3 * rate.baseRate);
        const auto afterJump = labelsFrom ({ 11, 0, 0, 5 }, rate, 12);
        // jumpAt is the index of the first label after the jump.
        const auto jumpAt = labels.size();
        labels.insert (labels.end(), afterJump.begin(), afterJump.end());

        std::vector<Timecode> fullFrames;
        int setsRead = 0;

        for (size_t i = 0; i < labels.size(); ++i)
        {
            int count = 0;
            // The flag is false only for the first label and for the first label after the jump,
            // where labels don't follow on. Full-frame messages are expected at exactly those two
            // points.
            const auto& messages = stream.startFrame (labels[i], frameLength, i != 0 && i != jumpAt, count);

            for (int m = 0; m < count; ++m)
            {
                const auto& message = messages[(size_t) m];

                // Two-byte messages are quarter frames; anything else goes to the reader as a full
                // frame.
                if (message.size == 2)
                {
                    EXPECT_EQ (message.bytes[0], MidiTimecode::quarterFrameStatus);
                    // The four quarter frames of a frame start at quarters of it. Piece 5 gives 5
                    // % 4 = 1, so in a 2000-sample frame it starts at 500.
                    EXPECT_EQ (message.sampleOffset, frameLength * ((message.bytes[1] >> 4) % 4) / 4);

                    if (reader.addQuarterFrame (message.bytes[1]))
                    {
                        // A set ends in the second of its two frames and names the first.
                        ++setsRead;
                        EXPECT_EQ (reader.getLabel(), labels[i - 1]) << rate.getShortName() << " frame " << i;
                        EXPECT_EQ (reader.getRateType(), type);
                    }
                }
                else
                {
                    ASSERT_TRUE (reader.addFullFrame (message.bytes.data(), message.size));
                    fullFrames.push_back (reader.getLabel());
                }
            }
        }

        // Only the two break points may send full frames.
        EXPECT_EQ (fullFrames, (std::vector<Timecode> { labels.front(), labels[jumpAt] })) << rate.getShortName();
        // Eight pieces span two frames, so each run yields sets for half its frames. The runs are
        // counted separately because the jump restarts the sequence: at 24 fps, 72 labels before
        // the jump and 12 after give 36 + 6.
        EXPECT_EQ (setsRead, (int) jumpAt / 2 + (int) (labels.size() - jumpAt) / 2) << rate.getShortName();
    }
}

TEST (ArtNetTimecode, PacketsCarryTheLabelAndTheTypeOfTheRate)
{
    // The bytes are the zero-terminated "Art-Net" id, opcode 0x9700 low byte first, protocol 14
    // and two zero bytes. Then come frames, seconds, minutes and hours in that order, and type 1
    // for 25 fps.
    const auto packet = ArtNetTimecode::makePacket ({ 10, 20, 30, 12 }, FrameRate::fps25());
    const ArtNetTimecode::Packet expected { 'A', 'r', 't', '-', 'N', 'e', 't', 0, 0x00, 0x97, 0, 14, 0, 0,
                                            12, 30, 20, 10, 1 };
    EXPECT_EQ (packet, expected);

    struct Case { FrameRate rate; int type; };

    // 23.976 shares 24's type and 29.97 non-drop shares 30's; only drop-frame gets 2.
    for (const auto& c : { Case { FrameRate::fps23976(), 0 }, Case { FrameRate::fps24(), 0 },
                           Case { FrameRate::fps25(), 1 }, Case { FrameRate::fps2997Df(), 2 },
                           Case { FrameRate::fps2997Nd(), 3 }, Case { FrameRate::fps30(), 3 } })
        EXPECT_EQ (ArtNetTimecode::typeOf (c.rate), c.type) << c.rate.getShortName();
}

TEST (ArtNetTimecode, DestinationsAreReadOrRefusedWithTheReason)
{
    struct Case { const char* text; const char* host; int port; };

    // Text without a port gets 6454.
    for (const auto& c : { Case { "127.0.0.1", "127.0.0.1", 6454 }, Case { "localhost:7000", "localhost", 7000 },
                           Case { "255.255.255.255:6454", "255.255.255.255", 6454 } })
    {
        juce::String problem;
        const auto destination = ArtNetTimecode::parseDestination (c.text, problem);
        ASSERT_TRUE (destination.has_value()) << c.text << ": " << problem;
        EXPECT_EQ (destination->host, juce::String (c.host));
        EXPECT_EQ (destination->port, c.port);
    }

    // Refused: an empty string, no host, an empty port, port 0, a port above 65535, trailing
    // non-digits, a number too big for int, and a space.
    for (const auto* text : { "", ":6454", "host:", "host:0", "host:65536", "host:12x", "host:99999999999", "a b" })
    {
        juce::String problem;
        EXPECT_FALSE (ArtNetTimecode::parseDestination (text, problem).has_value()) << text;
        EXPECT_FALSE (problem.isEmpty()) << text;
    }
}

TEST (ArtNetTimecode, ASocketOnTheLoopbackReceivesEachPacket)
{
    juce::DatagramSocket receiver;
    // Port 0 lets the system choose a free port, which getBoundPort then hands to the sender.
    ASSERT_TRUE (receiver.bindToPort (0, "127.0.0.1"));

    ArtNetSender sender ({ "127.0.0.1", receiver.getBoundPort() });
    ASSERT_TRUE (sender.open().isEmpty());

    // Five labels from 23:59:59:27 at 29.97 drop-frame run over the end of the day.
    const auto labels = labelsFrom ({ 23, 59, 59, 27 }, FrameRate::fps2997Df(), 5);

    for (const auto& label : labels)
    {
        ASSERT_TRUE (sender.send (label, FrameRate::fps2997Df())) << sender.getLastError();

        // Waits up to five seconds for each packet, so a lost datagram fails the test rather than
        // hanging it.
        ASSERT_EQ (receiver.waitUntilReady (true, 5000), 1);
        std::uint8_t received[64] {};
        // The buffer is larger than a packet, so a read of exactly packetSize bytes shows that
        // nothing extra arrived.
        ASSERT_EQ (receiver.read (received, sizeof (received), false), ArtNetTimecode::packetSize);

        const auto expected = ArtNetTimecode::makePacket (label, FrameRate::fps2997Df());
        EXPECT_TRUE (std::equal (expected.begin(), expected.end(), received)) << label.toString (true);
    }

    EXPECT_EQ (sender.getPacketsSent(), 5);
}
