/*
 * Makes arbitrary argument bytes printable in a single message line. displayed walks the bytes and
 * keeps each valid UTF-8 sequence as it is. It writes every other byte, including ASCII control
 * characters and DEL, as a \xHH escape, and quotedArgument puts the result in quotes.
 */
#include "MessageText.h"

namespace
{
    /** How many bytes the UTF-8 sequence at `text` takes, or 0 if it is not one. */
    size_t utf8SequenceLength (const unsigned char* text, size_t bytesLeft)
    {
        const auto lead = text[0];
        // The lead byte's high bits give the length: 0xC3 & 0xE0 is 0xC0, so two bytes; a
        // continuation byte or 0xF8 and above gives 0.
        const size_t length = lead < 0x80 ? 1 : (lead & 0xe0) == 0xc0 ? 2 : (lead & 0xf0) == 0xe0 ? 3 : (lead & 0xf8) == 0xf0 ? 4 : 0;

        // A sequence cut off by the end of the input counts as invalid.
        if (length == 0 || length > bytesLeft)
            return 0;

        for (size_t i = 1; i < length; ++i)
            if ((text[i] & 0xc0) != 0x80)
                return 0;

        // Last, JUCE checks the whole sequence as UTF-8, and a sequence it rejects counts as
        // invalid.
        return juce::CharPointer_UTF8::isValidString (reinterpret_cast<const char*> (text), (int) length) ? length : 0;
    }
}

namespace MessageText
{
    juce::String displayed (const std::string& bytes)
    {
        std::string shown;
        const auto* text = reinterpret_cast<const unsigned char*> (bytes.data());

        for (size_t i = 0; i < bytes.size();)
        {
            const auto length = utf8SequenceLength (text + i, bytes.size() - i);

            // Control characters too: a name with a newline must not split the message.
            if (length == 0 || (length == 1 && (text[i] < 0x20 || text[i] == 0x7f)))
            {
                // A newline becomes \x0A and a stray 0xFF becomes \xFF; only one byte is consumed,
                // so the next byte is tried afresh as a lead.
                shown += juce::String::formatted ("\\x%02X", text[i]).toStdString();
                ++i;
                continue;
            }

            shown.append (bytes, i, length);
            i += length;
        }

        // Built from the collected bytes as UTF-8.
        return juce::String::fromUTF8 (shown.data(), (int) shown.size());
    }

    juce::String quotedArgument (const std::string& bytes)
    {
        return quoted (displayed (bytes));
    }
}
