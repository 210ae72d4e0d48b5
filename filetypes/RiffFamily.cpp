// RIFF files (AVI, WAVE, CorelDRAW, WebP) and AIFF: a chunk whose header
// gives the size of the whole file.
#include "filetypes/Detect.h"

bool DetectRiffFamily(const KByteReader& data, tagDetection* pOut)
{
    if (!HasText(data, 0, "RIFF"))
        return false;
    const u32 nSize = data.U32Or(4);
    if (nSize < 4 || !data.Has(8, 4))
        return false;
    RawType nType;
    if (HasText(data, 8, "AVI "))
        nType = RT_AVI;
    else if (HasText(data, 8, "WAVE"))
        nType = RT_WAV;
    else if (HasText(data, 8, "WEBP"))
        nType = RT_WEBP;
    else if (HasText(data, 8, "CDR") || HasText(data, 8, "cdr"))
        nType = RT_CDR;
    else
        return false;
    return Found(pOut, nType, 8ull + nSize);
}

bool DetectAiff(const KByteReader& data, tagDetection* pOut)
{
    if (!HasText(data, 0, "FORM") || !(HasText(data, 8, "AIFF") || HasText(data, 8, "AIFC")))
        return false;
    const u32 nSize = data.U32BEOr(4);
    if (nSize < 4)
        return false;
    return Found(pOut, RT_AIF, 8ull + nSize);
}
