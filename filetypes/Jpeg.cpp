// JPEG: SOI, then marker segments; after each SOS the entropy-coded data runs
// to the next marker. The size is known when EOI lies in the block.
#include "filetypes/Detect.h"

namespace
{
bool IsFirstMarker(u8 byMarker)
{
    // APPn, DQT, DHT, SOFn, COM, DRI: what encoders put right after SOI.
    return (byMarker >= 0xE0 && byMarker <= 0xEF) || byMarker == 0xDB || byMarker == 0xC4 ||
           (byMarker >= 0xC0 && byMarker <= 0xCF && byMarker != 0xC8 && byMarker != 0xCC) || byMarker == 0xFE ||
           byMarker == 0xDD;
}

// The offset after EOI, or 0 when the structure leaves the data or breaks.
u64 FindJpegEnd(const KByteReader& data)
{
    const size_t n = data.Size();
    const u8* p = data.Data();
    size_t nPos = 2;
    bool bScan = false;
    while (nPos + 1 < n)
    {
        if (p[nPos] != 0xFF)
            return 0;
        const u8 byMarker = p[nPos + 1];
        if (byMarker == 0xFF)
        {
            ++nPos;  // fill byte
            continue;
        }
        if (byMarker == 0xD9)
            return bScan ? nPos + 2 : 0;
        if (byMarker == 0xD8 || byMarker == 0x00)
            return 0;
        if ((byMarker >= 0xD0 && byMarker <= 0xD7) || byMarker == 0x01)
        {
            nPos += 2;
            continue;
        }
        u16 wLength = 0;
        if (!data.U16BE(nPos + 2, &wLength) || wLength < 2)
            return 0;
        nPos += 2 + static_cast<size_t>(wLength);
        if (byMarker != 0xDA)
            continue;
        // Entropy-coded data: FF 00 is a data byte, FF D0-D7 a restart marker.
        bScan = true;
        for (;;)
        {
            if (nPos >= n)
                return 0;
            const void* pFF = memchr(p + nPos, 0xFF, n - nPos);
            if (!pFF)
                return 0;
            nPos = static_cast<size_t>(static_cast<const u8*>(pFF) - p);
            if (nPos + 1 >= n)
                return 0;
            const u8 byNext = p[nPos + 1];
            if (byNext == 0x00 || (byNext >= 0xD0 && byNext <= 0xD7) || byNext == 0xFF)
            {
                nPos += byNext == 0xFF ? 1 : 2;
                continue;
            }
            break;
        }
    }
    return 0;
}
}  // namespace

bool DetectJpeg(const KByteReader& data, tagDetection* pOut)
{
    u8 a = 0, b = 0, c = 0, d = 0;
    if (!data.U8(0, &a) || !data.U8(1, &b) || !data.U8(2, &c) || !data.U8(3, &d))
        return false;
    if (a != 0xFF || b != 0xD8 || c != 0xFF || !IsFirstMarker(d))
        return false;
    u16 wLength = 0;
    if (data.U16BE(4, &wLength) && wLength < 2)
        return false;
    return Found(pOut, RT_JPG, FindJpegEnd(data));
}
