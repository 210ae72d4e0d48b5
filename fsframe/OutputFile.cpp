#include "fsframe/OutputFile.h"

#include "fsframe/FileNodeHeader.h"
#include "platform/PlatformFile.h"
#include "platform/PlatformTime.h"

#include <climits>

namespace
{
// An extension longer than this is clipped with the rest of the name.
constexpr size_t MAX_KEPT_EXTENSION = 64;

bool IsContinuationByte(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The first nLimit bytes of strText, shortened so that no UTF-8 character is
// split (a run of stray continuation bytes is cut where it stands).
std::string ClipUtf8(const std::string& strText, size_t nLimit)
{
    if (strText.size() <= nLimit)
        return strText;
    size_t nCut = nLimit;
    for (int i = 0; i < 3 && nCut > 0 && IsContinuationByte(strText[nCut]); ++i)
        --nCut;
    if (IsContinuationByte(strText[nCut]))
        nCut = nLimit;
    return strText.substr(0, nCut);
}

// Where the "(n)" of a numbered duplicate name ends at nEnd begins, or nEnd
// when there is none (the name before it must not be empty).
size_t DuplicateNumberStart(const std::string& strName, size_t nEnd)
{
    if (nEnd < 4 || strName[nEnd - 1] != ')')
        return nEnd;
    size_t nStart = nEnd - 1;
    while (nStart > 0 && nEnd - 1 - nStart < 9 && strName[nStart - 1] >= '0' && strName[nStart - 1] <= '9')
        --nStart;
    if (nStart == nEnd - 1 || nStart < 2 || strName[nStart - 1] != '(')
        return nEnd;
    return nStart - 1;
}

bool IsValidHandle(i64 hFile)
{
    return hFile >= 0 && hFile <= INT_MAX;
}
}  // namespace

std::string MakeSafeFileName(const std::string& strName)
{
    std::string strSafe = strName;
    for (char& c : strSafe)
        if (c == '/' || c == '\0')
            c = '_';
    if (strSafe.empty() || strSafe == "." || strSafe == "..")
        return "_";
    if (strSafe.size() <= MAX_OUTPUT_NAME_BYTES)
        return strSafe;
    // A clipped name keeps a short extension and the "(n)" before it, so the
    // numbered names tried for an existing name stay distinct.
    size_t nKept = strSafe.size();
    const size_t nDot = strSafe.rfind('.');
    if (nDot != std::string::npos && nDot > 0 && strSafe.size() - nDot <= MAX_KEPT_EXTENSION)
        nKept = nDot;
    nKept = DuplicateNumberStart(strSafe, nKept);
    const std::string strTail = strSafe.substr(nKept);
    return ClipUtf8(strSafe.substr(0, nKept), MAX_OUTPUT_NAME_BYTES - strTail.size()) + strTail;
}

i64 CreateOutputFile(const std::string& strDirectory, const std::string& strName, int* pnError)
{
    int nDummy;
    int& nError = pnError ? *pnError : nDummy;
    int nDirFd = -1;
    nError = PlatOpenDirectory(strDirectory.empty() ? "." : strDirectory.c_str(), &nDirFd);
    if (nError != 0)
        return INVALID_OUTPUT_FILE;
    int nFd = -1;
    nError = PlatCreateFileAt(nDirFd, MakeSafeFileName(strName).c_str(), &nFd);
    PlatCloseFile(nDirFd);
    return nError == 0 ? nFd : INVALID_OUTPUT_FILE;
}

i64 CreateOutputFile(const std::string& strPath, int* pnError)
{
    const size_t nSlash = strPath.rfind('/');
    if (nSlash == std::string::npos)
        return CreateOutputFile(".", strPath, pnError);
    const std::string strDirectory = nSlash == 0 ? "/" : strPath.substr(0, nSlash);
    return CreateOutputFile(strDirectory, strPath.substr(nSlash + 1), pnError);
}

i64 CreateOutputFile(const char* pszPath, int* pnError)
{
    if (!pszPath)
    {
        if (pnError)
            *pnError = ERROR_INVALID_PARAMETER;
        return INVALID_OUTPUT_FILE;
    }
    return CreateOutputFile(std::string(pszPath), pnError);
}

int WriteOutputFile(i64 hFile, const void* pData, int nBytes, u32* pnWritten)
{
    u32 nWritten = 0;
    int nStatus = ERROR_INVALID_PARAMETER;
    if (IsValidHandle(hFile) && nBytes >= 0)
        nStatus = PlatWriteFile(static_cast<int>(hFile), pData, static_cast<u32>(nBytes), &nWritten);
    if (pnWritten)
        *pnWritten = nWritten;
    return nStatus;
}

int ReadOutputFile(i64 hFile, void* pBuffer, int nBytes, u32* pnRead)
{
    u32 nRead = 0;
    int nStatus = ERROR_INVALID_PARAMETER;
    if (IsValidHandle(hFile) && nBytes >= 0)
        nStatus = PlatReadFile(static_cast<int>(hFile), pBuffer, static_cast<u32>(nBytes), &nRead);
    if (pnRead)
        *pnRead = nRead;
    return nStatus;
}

i64 SeekOutputFile(i64 hFile, int nMoveMethod, i64 s64Offset)
{
    i64 s64Position = -1;
    if (!IsValidHandle(hFile) || PlatSeekFile(static_cast<int>(hFile), nMoveMethod, s64Offset, &s64Position) != 0)
        return -1;
    return s64Position;
}

int CloseOutputFile(i64 hFile)
{
    if (hFile == INVALID_OUTPUT_FILE)
        return 0;
    if (!IsValidHandle(hFile))
        return ERROR_INVALID_PARAMETER;
    return PlatCloseFile(static_cast<int>(hFile));
}

int SetOutputFileTimes(i64 hFile, const tagFileNodeHeader* pRecord)
{
    if (!IsValidHandle(hFile) || !pRecord)
        return ERROR_INVALID_PARAMETER;
    if (!(pRecord->wFlags & RF_MODIFICATION_VALID))
        return 0;
    FILETIME ftModification = pRecord->ftModification;
    if (FileTimeToU64(ftModification) == 0)
        return 0;
    if (pRecord->bySource & RS_LOCAL_TIME)
    {
        FILETIME ftUtc;
        if (!PlatLocalFileTimeToFileTime(&ftModification, &ftUtc))
            return ERROR_INVALID_PARAMETER;
        ftModification = ftUtc;
    }
    const u64 u64Time = FileTimeToU64(ftModification);
    return PlatSetFileTimes(static_cast<int>(hFile), u64Time, u64Time);
}
