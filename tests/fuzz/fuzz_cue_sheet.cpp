// Cue sheets of any text: parsing never faults, and every sheet that parses
// lays out (for file sizes taken from the input) into a disc whose extents
// cover it exactly and whose tracks lie inside it.
#include "platform/CueSheet.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    const std::string_view text(reinterpret_cast<const char*>(pData), nSize);
    CueSheet sheet;
    if (!ParseCueSheet(text, &sheet))
        return 0;
    if (sheet.tracks.empty() || sheet.tracks.size() > CUE_MAX_TRACKS || sheet.files.empty())
        __builtin_trap();

    // A few size sets: small whole sectors, odd sizes, and huge files.
    const u64 nSeed = nSize ? pData[nSize - 1] : 0;
    for (int variant = 0; variant < 3; ++variant)
    {
        std::vector<u64> sizes;
        for (size_t i = 0; i < sheet.files.size(); ++i)
        {
            const u64 v = nSeed * 131 + i * 977;
            sizes.push_back(variant == 0 ? (v % 5000) * 2352 : variant == 1 ? v * 1001 + 7 : (v + 1) << 40);
        }
        CdDisc disc;
        if (!LayoutCueSheet(sheet, sizes, &disc))
            continue;
        if (disc.tracks.size() != sheet.tracks.size() || disc.nTotalSectors > CD_MAX_DISC_SECTORS)
            __builtin_trap();
        u64 lba = 0;
        for (const CdExtent& e : disc.extents)
        {
            if (e.nLba != lba || e.nCount == 0 || e.nTrack >= disc.tracks.size())
                __builtin_trap();
            if (e.nFile >= 0 && (static_cast<size_t>(e.nFile) >= sizes.size() ||
                                 e.u64Offset + u64(e.nCount) * CdStoredSectorBytes(disc.tracks[e.nTrack].eMode) >
                                     sizes[e.nFile]))
                __builtin_trap();
            lba += e.nCount;
        }
        if (lba != disc.nTotalSectors)
            __builtin_trap();
        for (const CdTrack& t : disc.tracks)
            if (t.nSize == 0 || u64(t.nStart) + t.nSize > disc.nTotalSectors)
                __builtin_trap();
    }
    return 0;
}
