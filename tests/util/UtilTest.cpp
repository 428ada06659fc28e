#include "HexText.h"
#include "Names.h"

#include <gtest/gtest.h>

#include <cstdio>

// Every byte the way printf's "%02X" writes it: the texts, traces and files
// the system has always written use that form.
TEST(HexByte, WritesEveryByteAsPrintfDoes)
{
    for (int n = 0; n < 256; ++n)
    {
        char szExpected[3];
        std::snprintf(szExpected, sizeof szExpected, "%02X", n);
        EXPECT_EQ(HexByte(static_cast<std::uint8_t>(n)), szExpected);
    }
}

struct SameCase
{
    const char* pszA;
    const char* pszB;
    bool bSame;
};

// Only ASCII letters fold; a name is never the same as its own prefix, and
// characters next to the letters in the code table ('@', '[', '`', '{') stay
// themselves.
TEST(Names, SameFoldsAsciiLettersOnly)
{
    const SameCase cases[] = {
        {"ATmega328P", "atmega328p", true}, {"STK200", "stk200", true},  {"ATtiny85", "ATtiny8", false},
        {"", "", true},                     {"@", "`", false},           {"[", "{", false},
        {"\xC3\x84", "\xC3\xA4", false},    {"custom", "CUSTOM", true},
    };
    for (const SameCase& c : cases)
        EXPECT_EQ(Names::Same(c.pszA, c.pszB), c.bSame) << c.pszA << " / " << c.pszB;
    EXPECT_EQ(Names::ToUpper("fuse-low a1@["), "FUSE-LOW A1@[");
    EXPECT_EQ(Names::ToLower("ATmega16U2 `{"), "atmega16u2 `{");
}
