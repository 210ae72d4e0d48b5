// The text services: UTF-16LE <-> UTF-8, and code page 437 <-> UTF-8. The
// 256 characters of the code page are decoded once with iconv (glibc's CP437
// module) into a table; both directions then use that table, so no iconv
// descriptor is shared between threads.
#include "platform/PlatformText.h"

#include "platform/ByteReader.h"

#include <iconv.h>

#include <array>
#include <map>
#include <mutex>

namespace
{
constexpr char32_t REPLACEMENT = 0xFFFD;

// The reverse map leaves out bytes that decode to U+FFFD, so a lookup of U+FFFD fails and
// malformed UTF-8 ends as '_' in PlatUtf8ToOem.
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
    // Returns the descriptor to its initial state, so nothing left over from an earlier byte
    // affects this one.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    // One byte must give exactly one UTF-32 unit: nOut starts at 8 and has to end at 4. Naming the
    // byte order in "UTF-32LE" keeps iconv from writing a byte order mark first, which would fail
    // this test.
    if (iconv(cd, &pIn, &nIn, &pOut, &nOut) == static_cast<size_t>(-1) || nOut != sizeof out - 4)
        return 0xFFFD;
    return out[0];
}

const Cp437Table& Table()
{
    static Cp437Table s_table;
    static std::once_flag s_once;
    // The first caller fills the table while concurrent ones wait here; it is not modified
    // afterwards, so readers need no lock.
    std::call_once(s_once, [] {
        iconv_t cd = iconv_open("UTF-32LE", "CP437");
        for (int b = 0; b < 256; ++b)
        {
            // Without a CP437 converter ASCII still works, while bytes from 0x80 up become U+FFFD
            // and get no reverse entry.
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

int Utf8Length(char32_t c)
{
    return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

// The caller must provide Utf8Length(c) bytes. U+00E9 takes the two-byte case: 0xC0 | 3 = 0xC3,
// then 0x80 | 0x29 = 0xA9.
void PutUtf8(char* p, char32_t c)
{
    switch (Utf8Length(c))
    {
    case 1:
        p[0] = static_cast<char>(c);
        break;
    case 2:
        p[0] = static_cast<char>(0xC0 | (c >> 6));
        p[1] = static_cast<char>(0x80 | (c & 0x3F));
        break;
    case 3:
        p[0] = static_cast<char>(0xE0 | (c >> 12));
        p[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        p[2] = static_cast<char>(0x80 | (c & 0x3F));
        break;
    default:
        p[0] = static_cast<char>(0xF0 | (c >> 18));
        p[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        p[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        p[3] = static_cast<char>(0x80 | (c & 0x3F));
        break;
    }
}

void AppendUtf8(std::string& str, char32_t c)
{
    char buffer[4];
    PutUtf8(buffer, c);
    str.append(buffer, static_cast<size_t>(Utf8Length(c)));
}
}  // namespace

char32_t PlatDecodeUtf8(const char* pText, size_t nLength, size_t* pnTaken)
{
    // Plain char may be signed, and a negative lead byte would pass the ASCII test below.
    const u8* p = reinterpret_cast<const u8*>(pText);
    *pnTaken = 1;
    if (nLength == 0)
        return REPLACEMENT;
    const u8 b0 = p[0];
    if (b0 < 0x80)
        return b0;
    const size_t nMore = (b0 & 0xE0) == 0xC0 ? 1 : (b0 & 0xF0) == 0xE0 ? 2 : (b0 & 0xF8) == 0xF0 ? 3 : 0;
    // Refuses stray continuation bytes and sequences cut off by the end of the text. E2 82 with
    // nLength 2 lacks a byte, so E2 gives U+FFFD and 82 gives another on the next call.
    if (nMore == 0 || nMore >= nLength)
        return REPLACEMENT;
    char32_t c = nMore == 1 ? (b0 & 0x1F) : nMore == 2 ? (b0 & 0x0F) : (b0 & 0x07);
    for (size_t k = 1; k <= nMore; ++k)
    {
        if ((p[k] & 0xC0) != 0x80)
            return REPLACEMENT;
        c = (c << 6) | (p[k] & 0x3F);
    }
    // Smallest value allowed per count of continuation bytes, to catch overlong forms: C0 AF
    // decodes to 0x2F, below 0x80.
    static const char32_t s_min[4] = {0, 0x80, 0x800, 0x10000};
    if (c < s_min[nMore] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return REPLACEMENT;
    *pnTaken = nMore + 1;
    return c;
}

int PlatUtf16ToUtf8(char* pszOut, int nOutSize, const void* pWide, int nWideBytes)
{
    if (!pszOut || nOutSize <= 0 || !pWide || nWideBytes <= 1)
        return 0;
    const u8* p = static_cast<const u8*>(pWide);
    const int nUnits = nWideBytes / 2;
    int nOut = 0;
    for (int i = 0; i < nUnits;)
    {
        char32_t c = LoadLE16(p + 2 * i);
        int nTaken = 1;
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < nUnits)
        {
            const u16 nLow = LoadLE16(p + 2 * (i + 1));
            if (nLow >= 0xDC00 && nLow <= 0xDFFF)
            {
                // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                c = 0x10000 + ((c - 0xD800) << 10) + (nLow - 0xDC00);
                nTaken = 2;
            }
        }
        // Joined pairs are at least 0x10000 by now, so a value in this range is an unpaired half,
        // and just that unit is consumed.
        if (c >= 0xD800 && c <= 0xDFFF)
            c = REPLACEMENT;
        const int nLength = Utf8Length(c);
        // Stops at the first character that does not fit, even if a later, shorter one would, so
        // the output is an unbroken prefix.
        if (nLength > nOutSize - nOut)
            break;
        PutUtf8(pszOut + nOut, c);
        nOut += nLength;
        i += nTaken;
    }
    return nOut;
}

int PlatUtf8ToUtf16(void* pWideOut, int nWideSize, const char* pszUtf8, int nLength)
{
    if (!pWideOut || nWideSize <= 1 || !pszUtf8 || nLength <= 0)
        return 0;
    u8* pOut = static_cast<u8*>(pWideOut);
    int nOut = 0;
    for (int i = 0; i < nLength;)
    {
        size_t nTaken;
        const char32_t c = PlatDecodeUtf8(pszUtf8 + i, static_cast<size_t>(nLength - i), &nTaken);
        const int nBytes = c >= 0x10000 ? 4 : 2;
        if (nBytes > nWideSize - nOut)
            break;
        if (c >= 0x10000)
        {
            // For U+1F600, v is 0xF600: v >> 10 = 0x3D gives D83D, and the low ten bits 0x200 give
            // DE00.
            const char32_t v = c - 0x10000;
            StoreLE16(pOut + nOut, static_cast<u16>(0xD800 + (v >> 10)));
            StoreLE16(pOut + nOut + 2, static_cast<u16>(0xDC00 + (v & 0x3FF)));
        }
        else
            StoreLE16(pOut + nOut, static_cast<u16>(c));
        nOut += nBytes;
        i += static_cast<int>(nTaken);
    }
    return nOut;
}

std::string PlatOemToUtf8(const char* pszOem, int nBytes)
{
    std::string str;
    if (!pszOem || nBytes <= 0)
        return str;
    const Cp437Table& table = Table();
    str.reserve(static_cast<size_t>(nBytes));
    // The u8 cast in the index keeps bytes from 0x80 up from becoming negative. Zero bytes are
    // converted like the rest and do not end the text.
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
        size_t nTaken;
        const char32_t c = PlatDecodeUtf8(strUtf8.data() + i, strUtf8.size() - i, &nTaken);
        i += nTaken;
        const auto it = table.fromUnicode.find(c);
        // One '_' replaces a whole character: the three bytes of U+20AC give a single '_'.
        str += it == table.fromUnicode.end() ? '_' : static_cast<char>(it->second);
    }
    return str;
}
