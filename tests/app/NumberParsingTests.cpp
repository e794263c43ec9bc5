/*
 * Runs one table through the strict and the lenient integer readers. Strict reads leading spaces,
 * a sign and the leading digits, ignoring any text after them, and gives nullopt when there are no
 * digits or the value is outside int range.
 */
#include <gtest/gtest.h>

#include "NumberParsing.h"

TEST (NumberParsing, StrictAndLenientReadings)
{
    struct Case { const char* text; std::optional<int> strict; };
    const Case cases[] = {
        { "7", 7 }, { "07", 7 }, { "  42", 42 }, { "+5", 5 }, { "-48000", -48000 }, { "048000abc", 48000 },
        { "22050Hz", 22050 }, { "", std::nullopt }, { "abc", std::nullopt }, { "-", std::nullopt },
        { "2147483647", 2147483647 }, { "2147483648", std::nullopt }, { "-2147483649", std::nullopt },
        { "99999999999999999999", std::nullopt }, { "1 2", 1 },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (NumberParsing::parseStrictInt (c.text), c.strict) << '"' << c.text << '"';
        // Lenient must agree with strict wherever strict reads a number, and give 0 wherever
        // strict gives nullopt, including overflow.
        EXPECT_EQ (NumberParsing::parseLenientInt (c.text), c.strict.value_or (0)) << '"' << c.text << '"';
    }
}
