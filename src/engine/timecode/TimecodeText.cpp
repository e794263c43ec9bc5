/*
 * Parses typed timecode labels into a Reading, checking in a fixed order so that the first problem
 * found is the one reported. The order is: a leading minus, the cut-before-frames shape, the field
 * count and digits, a drop separator at a non-drop rate, then each field's range from hours to
 * frames. fieldsOf takes the last of ":;.," in the text as the separator before the frames, and
 * splits only the text before it at ':'.
 */
#include "timecode/TimecodeText.h"
#include "timecode/ValueText.h"

namespace
{
    constexpr const char* fieldSeparators = ":";
    constexpr const char* framesSeparators = ":;.,";

    bool isField (const juce::String& text)
    {
        return text.length() <= 2 && ValueText::isDigits (text);
    }

    /** Splits at ':' and, before the last field only, at any separator of the frames. */
    juce::StringArray fieldsOf (const juce::String& text, juce::juce_wchar& framesSeparator)
    {
        const int last = text.lastIndexOfAnyOf (framesSeparators);
        // With no separator, framesSeparator is 0 and the whole text becomes a single field, which
        // read reports as notALabel.
        framesSeparator = last >= 0 ? text[last] : 0;

        if (last < 0)
            return { text };

        // "01:02:03;04" splits into "01", "02", "03" and then "04", with ';' as the frames
        // separator. "01:02:03" gives three fields with ':' as the separator.
        auto fields = juce::StringArray::fromTokens (text.substring (0, last), fieldSeparators, {});
        fields.add (text.substring (last + 1));
        return fields;
    }
}

namespace TimecodeText
{
    Reading read (const juce::String& text, const FrameRate& rate)
    {
        Reading reading;

        if (text.startsWithChar ('-'))
        {
            reading.problem = Problem::negative;
            return reading;
        }

        juce::juce_wchar framesSeparator = 0;
        const auto fields = fieldsOf (text, framesSeparator);
        bool allDigits = true;

        for (const auto& field : fields)
            allDigits = allDigits && isField (field);

        // This is checked before the field count, which would otherwise report these three fields
        // as notALabel.
        if (fields.size() == 3 && allDigits && framesSeparator == ':')
        {
            reading.problem = Problem::cutBeforeFrames;
            return reading;
        }

        if (fields.size() != 4 || ! allDigits)
        {
            reading.problem = Problem::notALabel;
            return reading;
        }

        // The dereference depends on every field having passed isField just above.
        auto number = [&fields] (int index) { return *ValueText::wholeNumber (fields[index]); };
        // The label is stored before the drop and range checks, so a Reading with those problems
        // still carries the fields as typed.
        reading.label = { number (0), number (1), number (2), number (3) };

        if (framesSeparator == ';' && ! rate.isDropFrame())
        {
            reading.problem = Problem::dropSeparatorNotDrop;
            return reading;
        }

        // Fields are listed in the order they are checked, and only the first one out of range is
        // named. Frames are bounded by the rate: 24 passes at 25 fps but not at 24.
        const std::pair<const char*, bool> outOfRange[] = {
            { "hours", reading.label.hours > 23 },
            { "minutes", reading.label.minutes > 59 },
            { "seconds", reading.label.seconds > 59 },
            { "frames", reading.label.frames > rate.largestFrameNumber() },
        };

        for (const auto& [field, isOut] : outOfRange)
        {
            if (isOut)
            {
                reading.problem = Problem::outOfRange;
                reading.field = field;
                return reading;
            }
        }

        return reading;
    }
}
