// PDF: "%PDF-". A linearized file names its length in its first object; a
// file whose last "%%EOF" lies in the block ends there when the "startxref"
// before it points at a cross-reference section of the same file.
#include "filetypes/Detect.h"

namespace
{
constexpr size_t LINEARIZED_WINDOW = 1024;
constexpr size_t STARTXREF_WINDOW = 64;

bool IsDigit(u8 c)
{
    return c >= '0' && c <= '9';
}

bool IsSpace(u8 c)
{
    return c == ' ' || c == '\r' || c == '\n' || c == '\t' || c == '\f' || c == 0;
}

// A decimal number at nPos after blanks; false when none or too long.
bool ReadNumber(const KByteReader& data, size_t nPos, u64* pu64Value, size_t* pnEnd = nullptr)
{
    while (nPos < data.Size() && IsSpace(data.Data()[nPos]))
        ++nPos;
    u64 v = 0;
    int nDigits = 0;
    while (nPos < data.Size() && IsDigit(data.Data()[nPos]))
    {
        if (++nDigits > 15)
            return false;
        v = v * 10 + (data.Data()[nPos] - '0');
        ++nPos;
    }
    if (pnEnd)
        *pnEnd = nPos;
    *pu64Value = v;
    return nDigits > 0;
}

u64 LinearizedLength(const KByteReader& data)
{
    const size_t nMark = FindBytes(data, 0, LINEARIZED_WINDOW, "/Linearized", 11);
    if (nMark == SIZE_MAX)
        return 0;
    const size_t nDictEnd = FindBytes(data, nMark, nMark + LINEARIZED_WINDOW, ">>", 2);
    for (size_t nPos = nMark; nPos < nDictEnd;)
    {
        nPos = FindBytes(data, nPos, nDictEnd, "/L", 2);
        if (nPos == SIZE_MAX)
            return 0;
        const u8 next = data.U8Or(nPos + 2);
        u64 u64Length = 0;
        if (IsSpace(next) && ReadNumber(data, nPos + 2, &u64Length))
            return u64Length;
        nPos += 2;
    }
    return 0;
}

// True when a cross-reference table or stream starts at nOffset.
bool IsXrefAt(const KByteReader& data, u64 u64Offset)
{
    if (u64Offset >= data.Size())
        return false;
    const size_t nPos = static_cast<size_t>(u64Offset);
    if (HasText(data, nPos, "xref"))
        return true;
    u64 u64Object = 0, u64Generation = 0;
    size_t nEnd = 0;
    return IsDigit(data.U8Or(nPos)) && ReadNumber(data, nPos, &u64Object, &nEnd) &&
           ReadNumber(data, nEnd, &u64Generation, &nEnd) && FindBytes(data, nEnd, nEnd + 4, "obj", 3) != SIZE_MAX;
}

// True when what follows an end mark at nPos continues the file: an
// incremental update (an object, a cross-reference table) or a comment.
bool GoesOn(const KByteReader& data, size_t nPos)
{
    while (nPos < data.Size() && (data.Data()[nPos] == '\r' || data.Data()[nPos] == '\n' || data.Data()[nPos] == ' '))
        ++nPos;
    const u8 c = data.U8Or(nPos);
    return IsDigit(c) || HasText(data, nPos, "xref") || (c == '%' && !HasText(data, nPos, "%PDF-"));
}

// The end of the last sound "%%EOF" (its "startxref" points at a
// cross-reference section) of the file: the search stops at the first sound
// one that nothing of the file follows.
u64 LastEofEnd(const KByteReader& data)
{
    u64 u64End = 0;
    for (size_t nPos = 5;;)
    {
        nPos = FindBytes(data, nPos, data.Size(), "%%EOF", 5);
        if (nPos == SIZE_MAX)
            return u64End;
        const size_t nFrom = nPos > STARTXREF_WINDOW ? nPos - STARTXREF_WINDOW : 0;
        const size_t nStart = FindBytes(data, nFrom, nPos, "startxref", 9);
        u64 u64Xref = 0;
        if (nStart != SIZE_MAX && ReadNumber(data, nStart + 9, &u64Xref) && IsXrefAt(data, u64Xref))
        {
            size_t nAfter = nPos + 5;
            if (data.U8Or(nAfter) == '\r')
                ++nAfter;
            if (data.U8Or(nAfter) == '\n')
                ++nAfter;
            u64End = nAfter;
            if (!GoesOn(data, nAfter))
                return u64End;
        }
        nPos += 5;
    }
}
}  // namespace

bool DetectPdf(const KByteReader& data, tagDetection* pOut)
{
    if (!HasText(data, 0, "%PDF-") || !IsDigit(data.U8Or(5)) || data.U8Or(6) != '.')
        return false;
    const u64 u64Linearized = LinearizedLength(data);
    return Found(pOut, RT_PDF, u64Linearized ? u64Linearized : LastEofEnd(data));
}
