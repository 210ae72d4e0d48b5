// Rich text and OneNote sections.
#include "filetypes/Detect.h"

namespace
{
constexpr int MAX_RTF_DEPTH = 100000;

const u8 s_oneNoteSection[16] = {0xE4, 0x52, 0x5C, 0x7B, 0x8C, 0xD8, 0xA7, 0x4D,
                                 0xAE, 0xB1, 0x53, 0x78, 0xD0, 0x29, 0x96, 0xD3};
}  // namespace

// RTF: "{\rtf"; the file ends with the brace that closes the first group
// (and its line end), when that lies in the block.
bool DetectRtf(const KByteReader& data, tagDetection* pOut)
{
    if (!HasText(data, 0, "{\\rtf"))
        return false;
    const u8* p = data.Data();
    const size_t n = data.Size();
    int nDepth = 0;
    for (size_t i = 0; i < n; ++i)
    {
        const u8 c = p[i];
        if (c == '\\')
            ++i;  // an escaped character, a brace among them
        else if (c == '{' && ++nDepth > MAX_RTF_DEPTH)
            break;
        else if (c == '}' && --nDepth == 0)
        {
            size_t nEnd = i + 1;
            if (nEnd < n && p[nEnd] == '\r')
                ++nEnd;
            if (nEnd < n && p[nEnd] == '\n')
                ++nEnd;
            return Found(pOut, RT_RTF, nEnd);
        }
        else if (c == 0)
            break;  // no NUL in rich text: the file ended unclosed
    }
    return Found(pOut, RT_RTF);
}

bool DetectOneNote(const KByteReader& data, tagDetection* pOut)
{
    if (!data.Equals(0, s_oneNoteSection, sizeof s_oneNoteSection))
        return false;
    return Found(pOut, RT_ONE);
}
