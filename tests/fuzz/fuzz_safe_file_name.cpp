// Turns arbitrary bytes into a file name with MakeSafeFileName and checks that
// the result is one safe path component: never "", "." or "..", no '/' or NUL,
// at most 255 bytes, valid UTF-8 when the input was, an already safe name kept
// as it is, and a safe name stays the same when made safe again.
#include "fsframe/OutputFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace
{
// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(const std::string& s)
{
    size_t i = 0;
    while (i < s.size())
    {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        size_t n;
        uint32_t u;
        if (c < 0x80)
            n = 1, u = c;
        else if ((c >> 5) == 6)
            n = 2, u = c & 0x1F;
        else if ((c >> 4) == 14)
            n = 3, u = c & 0x0F;
        else if ((c >> 3) == 30)
            n = 4, u = c & 0x07;
        else
            return false;
        if (i + n > s.size())
            return false;
        for (size_t k = 1; k < n; ++k)
        {
            const unsigned char d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80)
                return false;
            u = (u << 6) | (d & 0x3F);
        }
        static const uint32_t s_min[5] = {0, 0, 0x80, 0x800, 0x10000};
        if (u < s_min[n] || u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF))
            return false;
        i += n;
    }
    return true;
}

bool IsSafe(const std::string& s)
{
    return !s.empty() && s != "." && s != ".." && s.size() <= MAX_OUTPUT_NAME_BYTES &&
           s.find('/') == std::string::npos && s.find('\0') == std::string::npos;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    const std::string strIn(reinterpret_cast<const char*>(pData), nSize);
    const std::string strSafe = MakeSafeFileName(strIn);
    if (!IsSafe(strSafe))
        abort();
    if (IsValidUtf8(strIn) && !IsValidUtf8(strSafe))
        abort();
    if (IsSafe(strIn) && strSafe != strIn)
        abort();
    if (MakeSafeFileName(strSafe) != strSafe)
        abort();
    return 0;
}
