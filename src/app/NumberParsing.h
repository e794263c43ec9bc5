#pragma once

#include <juce_core/juce_core.h>

#include <cerrno>
#include <cstdlib>
#include <optional>

/** Reading numbers typed into the panel's fields. */
namespace NumberParsing
{
    /** Leading white space, an optional sign, then decimal digits up to the first
        other character (the rest is ignored). No digit, or a value outside a
        32-bit int, is a failure.
    */
    inline std::optional<int> parseStrictInt (const juce::String& text)
    {
        const char* start = text.toRawUTF8();
        char* end = nullptr;
        errno = 0;
        const long long value = std::strtoll (start, &end, 10);

        if (end == start || errno == ERANGE
            || value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
            return std::nullopt;

        return (int) value;
    }

    /** As parseStrictInt, but a text without a number reads as 0. */
    inline int parseLenientInt (const juce::String& text)
    {
        return parseStrictInt (text).value_or (0);
    }
}
