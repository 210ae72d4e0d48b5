// Table-of-contents logic over arbitrary READ TOC bytes: the input is the TOC
// (any length); its first bytes also give track sizes and a total.
#include "device/CdToc.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    u64 u64Total = 0;
    u8 abyToc[CD_TOC_BYTES] = {};
    if (nSize > 0)
    {
        memcpy(&u64Total, pData, nSize < sizeof(u64Total) ? nSize : sizeof(u64Total));
        // The same bytes also as the drive's fixed 804-byte buffer.
        memcpy(abyToc, pData, nSize < sizeof(abyToc) ? nSize : sizeof(abyToc));
    }
    const struct
    {
        const u8* p;
        size_t n;
    } views[] = {{pData, nSize}, {abyToc, sizeof(abyToc)}};

    for (const auto& view : views)
    {
        const int nCount = CdTocTrackCount(view.p, view.n);
        if (nCount < 0 || nCount > CD_MAX_TRACKS)
            __builtin_trap();
        u64 u64Bytes = 0;
        for (int i = -1; i <= nCount; ++i)
        {
            const u32 nKnown = (i >= 0 && static_cast<size_t>(i) < nSize && (pData[i] & 1)) ? pData[i] : 0;
            tagCdTrack track;
            const bool bOk = CdTocGetTrack(view.p, view.n, i, nKnown, u64Total, &track);
            if (bOk != (i >= 0 && i < nCount))
                __builtin_trap();
            if (bOk)
                u64Bytes += CdTrackBytes(track);
        }
        (void)u64Bytes;
    }
    return 0;
}
