// Windows bitmap: "BM", the file size, the pixel offset and a known
// information header.
#include "filetypes/Detect.h"

bool DetectBmp(const KByteReader& data, tagDetection* pOut)
{
    if (!HasText(data, 0, "BM"))
        return false;
    const u32 nFileSize = data.U32Or(2);
    const u32 nReserved = data.U32Or(6, 1);
    const u32 nPixelOffset = data.U32Or(10);
    const u32 nInfoSize = data.U32Or(14);
    if (nReserved != 0 || !data.Has(0, 30))
        return false;
    if (nInfoSize != 12 && nInfoSize != 40 && nInfoSize != 52 && nInfoSize != 56 && nInfoSize != 64 &&
        nInfoSize != 108 && nInfoSize != 124)
        return false;
    if (nPixelOffset < 14 + nInfoSize || nFileSize <= nPixelOffset)
        return false;
    const u16 wPlanes = nInfoSize == 12 ? data.U16Or(22) : data.U16Or(26);
    const u16 wBits = nInfoSize == 12 ? data.U16Or(24) : data.U16Or(28);
    if (wPlanes != 1 || (wBits != 1 && wBits != 4 && wBits != 8 && wBits != 16 && wBits != 24 && wBits != 32))
        return false;
    return Found(pOut, RT_BMP, nFileSize);
}
