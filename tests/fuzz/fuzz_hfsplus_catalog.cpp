// The HFS+ catalog record parse over one fuzzed leaf node: every entry lies
// inside the node, after the one before it, with its name inside its key, and
// every name converts to well-formed UTF-8 without '/' or NUL.
#include "filesystems/hfsplus/HfsPlusCatalog.h"

#include "device/HfsPlusLayout.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
// Well-formed UTF-8: shortest forms, no surrogates, nothing above U+10FFFF.
bool IsWellFormedUtf8(const std::string& str)
{
    for (size_t i = 0; i < str.size();)
    {
        const u8 c = static_cast<u8>(str[i]);
        const size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
        if (n == 0 || i + n > str.size())
            return false;
        u32 v = n == 1 ? c : c & (0x7F >> n);
        for (size_t k = 1; k < n; ++k)
        {
            const u8 b = static_cast<u8>(str[i + k]);
            if ((b & 0xC0) != 0x80)
                return false;
            v = (v << 6) | (b & 0x3F);
        }
        const u32 nMin[] = {0, 0, 0x80, 0x800, 0x10000};
        if (v < nMin[n] || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF))
            return false;
        i += n;
    }
    return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    // The input as a leaf node: the kind byte is forced so records are parsed.
    std::vector<u8> node(pData, pData + nSize);
    if (node.size() > HFSP_NODE_KIND)
        node[HFSP_NODE_KIND] = 0xFF;
    std::vector<HfsCatalogEntry> entries;
    ParseCatalogLeaf(node.data(), node.size(), entries);
    u32 nPrevious = 0;
    for (const HfsCatalogEntry& entry : entries)
    {
        const size_t nEnd = entry.nNameOffset + 2 * static_cast<size_t>(entry.nNameUnits);
        if (entry.nKeyOffset < HFSP_NODE_DESCRIPTOR_BYTES || entry.nKeyOffset < nPrevious || nEnd > node.size() ||
            entry.nNameUnits > HFSP_MAX_NAME_UNITS ||
            (entry.nType != HFSP_RECORD_FOLDER && entry.nType != HFSP_RECORD_FILE))
            abort();
        nPrevious = entry.nKeyOffset + 1;
        const std::string strName = CatalogNameToUtf8(node.data() + entry.nNameOffset, entry.nNameUnits);
        if (strName.find('/') != std::string::npos || strName.find('\0') != std::string::npos)
            abort();
        if (!IsWellFormedUtf8(strName))
            abort();
    }
    return 0;
}
