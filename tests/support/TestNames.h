#pragma once

#include <cstdio>
#include <string>
#include <string_view>

// Parts of parameterised test names, which may hold only letters, digits and
// '_': a letter or digit stays, a blank becomes '_', '-' becomes "minus" and
// any other character its code ("x3D" for '='); no text at all is "empty".
inline std::string NamePart(std::string_view text)
{
    if (text.empty())
        return "empty";
    std::string strName;
    for (const char c : text)
    {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
            strName += c;
        else if (c == ' ')
            strName += '_';
        else if (c == '-')
            strName += "minus";
        else
        {
            char szCode[4];
            std::snprintf(szCode, sizeof szCode, "x%02X", static_cast<unsigned char>(c));
            strName += szCode;
        }
    }
    return strName;
}

// A byte or a small number as two or more hexadecimal digits: "0x3C" -> "3C".
inline std::string HexPart(unsigned nValue)
{
    char szHex[16];
    std::snprintf(szHex, sizeof szHex, "%02X", nValue);
    return szHex;
}
