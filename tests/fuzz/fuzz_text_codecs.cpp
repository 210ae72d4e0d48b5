// Runs the text codecs over arbitrary bytes with output buffers of every size
// up to the input's: no conversion writes past its buffer, UTF-16 to UTF-8
// gives valid UTF-8 that converts back to the same characters, UTF-8 in a
// buffer too small gives a prefix of what a large buffer gives, and code page
// 437 text survives a round trip through UTF-8.
#include "platform/PlatformText.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
void Check(bool bOk)
{
    if (!bOk)
        abort();
}

// memcmp that takes the empty buffers of empty vectors.
bool Same(const void* a, const void* b, size_t n)
{
    return n == 0 || memcmp(a, b, n) == 0;
}

// Every character of a UTF-8 text decodes without a replacement the text did
// not hold itself.
bool IsValidUtf8(const char* p, size_t n)
{
    size_t i = 0;
    while (i < n)
    {
        size_t nTaken = 0;
        const char32_t c = PlatDecodeUtf8(p + i, n - i, &nTaken);
        if (nTaken == 0 || nTaken > n - i)
            return false;
        // U+FFFD taken from one byte is a malformed sequence; the real
        // character is three bytes long.
        if (c == 0xFFFD && nTaken == 1)
            return false;
        i += nTaken;
    }
    return true;
}

void Utf16ToUtf8(const uint8_t* pData, size_t nSize, size_t nOutCut)
{
    const int nWide = static_cast<int>(nSize);
    std::vector<char> full(nSize * 2 + 4);
    const int nFull = PlatUtf16ToUtf8(full.data(), static_cast<int>(full.size()), pData, nWide);
    Check(nFull >= 0 && static_cast<size_t>(nFull) <= full.size());
    Check(IsValidUtf8(full.data(), static_cast<size_t>(nFull)));

    // A smaller buffer holds a prefix cut between characters.
    std::vector<char> cut(nOutCut);
    const int nCut = PlatUtf16ToUtf8(cut.data(), static_cast<int>(cut.size()), pData, nWide);
    Check(nCut >= 0 && nCut <= static_cast<int>(nOutCut) && nCut <= nFull);
    Check(Same(cut.data(), full.data(), static_cast<size_t>(nCut)));
    Check(IsValidUtf8(cut.data(), static_cast<size_t>(nCut)));

    // Back to UTF-16 and again to UTF-8: the same text (unpaired surrogates
    // became U+FFFD in the first pass and stay so).
    std::vector<uint8_t> wide(static_cast<size_t>(nFull) * 2 + 4);
    const int nBack = PlatUtf8ToUtf16(wide.data(), static_cast<int>(wide.size()), full.data(), nFull);
    Check(nBack >= 0 && nBack % 2 == 0 && static_cast<size_t>(nBack) <= wide.size());
    std::vector<char> again(static_cast<size_t>(nFull) + 4);
    const int nAgain = PlatUtf16ToUtf8(again.data(), static_cast<int>(again.size()), wide.data(), nBack);
    Check(nAgain == nFull && Same(again.data(), full.data(), static_cast<size_t>(nFull)));
}

void Utf8ToUtf16(const uint8_t* pData, size_t nSize, size_t nOutCut)
{
    const char* pText = reinterpret_cast<const char*>(pData);
    const int nLength = static_cast<int>(nSize);
    std::vector<uint8_t> full(nSize * 2 + 4);
    const int nFull = PlatUtf8ToUtf16(full.data(), static_cast<int>(full.size()), pText, nLength);
    Check(nFull >= 0 && nFull % 2 == 0 && static_cast<size_t>(nFull) <= full.size());

    std::vector<uint8_t> cut(nOutCut);
    const int nCut = PlatUtf8ToUtf16(cut.data(), static_cast<int>(cut.size()), pText, nLength);
    Check(nCut >= 0 && nCut <= static_cast<int>(nOutCut) && nCut <= nFull && nCut % 2 == 0);
    Check(Same(cut.data(), full.data(), static_cast<size_t>(nCut)));
    // Never a high surrogate at the end of a cut text.
    if (nCut >= 2)
    {
        const unsigned wLast = cut[static_cast<size_t>(nCut) - 2] | (cut[static_cast<size_t>(nCut) - 1] << 8);
        Check(wLast < 0xD800 || wLast > 0xDBFF);
    }
}

void Oem(const uint8_t* pData, size_t nSize)
{
    const std::string strUtf8 = PlatOemToUtf8(reinterpret_cast<const char*>(pData), static_cast<int>(nSize));
    Check(IsValidUtf8(strUtf8.data(), strUtf8.size()));
    // Every byte of code page 437 but NUL has a character of its own.
    if (nSize == 0 || memchr(pData, 0, nSize) == nullptr)
        Check(PlatUtf8ToOem(strUtf8) == std::string(reinterpret_cast<const char*>(pData), nSize));
    const std::string strOem = PlatUtf8ToOem(std::string(reinterpret_cast<const char*>(pData), nSize));
    Check(strOem.size() <= nSize);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    if (nSize < 1 || nSize > 4096)
        return 0;
    const size_t nOutCut = pData[0] % (nSize + 1);
    ++pData;
    --nSize;
    Utf16ToUtf8(pData, nSize, nOutCut);
    Utf8ToUtf16(pData, nSize, nOutCut);
    Oem(pData, nSize);
    return 0;
}
