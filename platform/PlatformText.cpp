// Code page 437 <-> UTF-8. The 256 characters of the code page are decoded
// once with iconv (glibc's CP437 module) into a table; both directions then
// use that table, so no iconv descriptor is shared between threads.
#include "platform/PlatformText.h"

#include <iconv.h>

#include <array>
#include <map>
#include <mutex>

namespace
{
struct Cp437Table
{
    std::array<char32_t, 256> toUnicode{};
    std::map<char32_t, u8> fromUnicode;
};

// Decodes byte nByte with the open descriptor; 0xFFFD when iconv refuses it.
char32_t DecodeOne(iconv_t cd, u8 nByte)
{
    char in[1] = {static_cast<char>(nByte)};
    char32_t out[2] = {0xFFFD, 0};
    char* pIn = in;
    size_t nIn = 1;
    char* pOut = reinterpret_cast<char*>(out);
    size_t nOut = sizeof out;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &pIn, &nIn, &pOut, &nOut) == static_cast<size_t>(-1) || nOut != sizeof out - 4)
        return 0xFFFD;
    return out[0];
}

const Cp437Table& Table()
{
    static Cp437Table s_table;
    static std::once_flag s_once;
    std::call_once(s_once, [] {
        iconv_t cd = iconv_open("UTF-32LE", "CP437");
        for (int b = 0; b < 256; ++b)
        {
            char32_t c = b < 0x80 ? static_cast<char32_t>(b) : 0xFFFD;
            if (cd != reinterpret_cast<iconv_t>(-1))
                c = DecodeOne(cd, static_cast<u8>(b));
            s_table.toUnicode[static_cast<size_t>(b)] = c;
            if (c != 0xFFFD)
                s_table.fromUnicode.emplace(c, static_cast<u8>(b));
        }
        if (cd != reinterpret_cast<iconv_t>(-1))
            iconv_close(cd);
    });
    return s_table;
}

void AppendUtf8(std::string& str, char32_t c)
{
    if (c < 0x80)
        str += static_cast<char>(c);
    else if (c < 0x800)
    {
        str += static_cast<char>(0xC0 | (c >> 6));
        str += static_cast<char>(0x80 | (c & 0x3F));
    }
    else if (c < 0x10000)
    {
        str += static_cast<char>(0xE0 | (c >> 12));
        str += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        str += static_cast<char>(0x80 | (c & 0x3F));
    }
    else
    {
        str += static_cast<char>(0xF0 | (c >> 18));
        str += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        str += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        str += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Decodes one UTF-8 character at str[i]; advances i. 0xFFFD (one byte taken)
// for a malformed sequence.
char32_t NextUtf8(const std::string& str, size_t& i)
{
    const u8 b0 = static_cast<u8>(str[i]);
    const int nMore = b0 < 0x80 ? 0 : (b0 & 0xE0) == 0xC0 ? 1 : (b0 & 0xF0) == 0xE0 ? 2 : (b0 & 0xF8) == 0xF0 ? 3 : -1;
    if (nMore < 0 || static_cast<size_t>(nMore) >= str.size() - i)
    {
        ++i;
        return nMore == 0 ? b0 : 0xFFFD;
    }
    char32_t c = nMore == 0 ? b0 : nMore == 1 ? (b0 & 0x1F) : nMore == 2 ? (b0 & 0x0F) : (b0 & 0x07);
    for (int k = 1; k <= nMore; ++k)
    {
        const u8 b = static_cast<u8>(str[i + static_cast<size_t>(k)]);
        if ((b & 0xC0) != 0x80)
        {
            ++i;
            return 0xFFFD;
        }
        c = (c << 6) | (b & 0x3F);
    }
    static const char32_t s_min[4] = {0, 0x80, 0x800, 0x10000};
    if (c < s_min[nMore] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
    {
        ++i;
        return 0xFFFD;
    }
    i += static_cast<size_t>(nMore) + 1;
    return c;
}
}  // namespace

std::string PlatOemToUtf8(const char* pszOem, int nBytes)
{
    std::string str;
    if (!pszOem || nBytes <= 0)
        return str;
    const Cp437Table& table = Table();
    str.reserve(static_cast<size_t>(nBytes));
    for (int i = 0; i < nBytes; ++i)
        AppendUtf8(str, table.toUnicode[static_cast<u8>(pszOem[i])]);
    return str;
}

std::string PlatUtf8ToOem(const std::string& strUtf8)
{
    std::string str;
    const Cp437Table& table = Table();
    for (size_t i = 0; i < strUtf8.size();)
    {
        const char32_t c = NextUtf8(strUtf8, i);
        const auto it = table.fromUnicode.find(c);
        str += it == table.fromUnicode.end() ? '_' : static_cast<char>(it->second);
    }
    return str;
}
