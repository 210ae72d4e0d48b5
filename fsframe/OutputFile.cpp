/*
 * Creates recovered files under names reduced to one path component, then writes, times, closes or
 * removes them through platform calls. A create runs through CreateInDirectory, which opens the
 * directory, cleans the name and creates the file relative to the directory's descriptor.
 * KOutputFile keeps that descriptor until Commit, Keep or Discard ends the save, because removing
 * the file needs it. KOutputDirectory lists its open descriptor in s_heldDirectories under
 * s_heldMutex, where OpenDirectoryForCreate looks before it opens a path.
 */
#include "fsframe/OutputFile.h"

#include "fsframe/FileNodeHeader.h"
#include "platform/PlatformFile.h"
#include "platform/PlatformTime.h"

#include <climits>
#include <mutex>
#include <new>
#include <unordered_map>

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
    // strText[nCut] is the first byte dropped; if it continues a character, the cut moves back to
    // that character's lead byte, at most 3 bytes away. "abcdé" has 6 bytes, so a limit of 5 lands
    // on the second byte of é and moves to 4, giving "abcd".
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
    // "photo(12)" stops with nStart at 6, just after the bracket, and returns 5. "(12)" has
    // nothing before the bracket, and with ten or more digits the scan stops short of it, so both
    // return nEnd.
    if (nStart == nEnd - 1 || nStart < 2 || strName[nStart - 1] != '(')
        return nEnd;
    return nStart - 1;
}

bool IsValidHandle(i64 hFile)
{
    // The platform calls take an int, so the cast could cut a larger value down to some other
    // descriptor.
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
    // 293 letters followed by "(2).jpg" make 300 bytes: the tail takes 7, the stem is clipped to
    // 248, and the result is 255. The tail has at most 64 + 11 bytes, so the subtraction below
    // cannot wrap.
    const std::string strTail = strSafe.substr(nKept);
    return ClipUtf8(strSafe.substr(0, nKept), MAX_OUTPUT_NAME_BYTES - strTail.size()) + strTail;
}

namespace
{
// The directories KOutputDirectory holds, by their descriptor paths: a create
// in one of them takes a copy of the held descriptor instead of walking the
// path through /proc again. An entry goes before its descriptor is closed, so
// a path never names another directory.
std::mutex s_heldMutex;
std::unordered_map<std::string, int> s_heldDirectories;

int OpenDirectoryForCreate(const std::string& strDirectory, int* pnDirFd)
{
    {
        std::lock_guard<std::mutex> lock(s_heldMutex);
        const auto it = s_heldDirectories.find(strDirectory);
        // Duplicated while the lock is held, because Close removes the entry under the same lock
        // before it closes the descriptor; after that the number could belong to something else.
        if (it != s_heldDirectories.end())
            return PlatDuplicateDirectory(it->second, pnDirFd);
    }
    return PlatOpenDirectory(strDirectory.empty() ? "." : strDirectory.c_str(), pnDirFd);
}

// Opens strDirectory and creates the safe form of strName in it; on success
// the directory stays open in *pnDirFd, on failure both are -1.
int CreateInDirectory(const std::string& strDirectory, const std::string& strName, int* pnDirFd, int* pnFd,
                      std::string* pstrSafeName)
{
    *pnDirFd = -1;
    *pnFd = -1;
    // A NUL would cut the directory short and name another one.
    if (strDirectory.find('\0') != std::string::npos)
        return ERROR_INVALID_PARAMETER;
    int nError = OpenDirectoryForCreate(strDirectory, pnDirFd);
    if (nError != 0)
        return nError;
    *pstrSafeName = MakeSafeFileName(strName);
    nError = PlatCreateFileAt(*pnDirFd, pstrSafeName->c_str(), pnFd);
    if (nError != 0)
    {
        PlatCloseFile(*pnDirFd);
        *pnDirFd = -1;
    }
    return nError;
}
}  // namespace

i64 CreateOutputFile(const std::string& strDirectory, const std::string& strName, int* pnError)
{
    int nDirFd = -1, nFd = -1;
    std::string strSafeName;
    const int nError = CreateInDirectory(strDirectory, strName, &nDirFd, &nFd, &strSafeName);
    if (pnError)
        *pnError = nError;
    if (nError != 0)
        return INVALID_OUTPUT_FILE;
    PlatCloseFile(nDirFd);
    return nFd;
}

void SplitOutputPath(const std::string& strPath, std::string* pstrDirectory, std::string* pstrName)
{
    // "/a/b.txt" gives "/a" and "b.txt", "/b" gives "/" and "b", and "a/" gives "a" and an empty
    // name, which MakeSafeFileName turns into "_".
    const size_t nSlash = strPath.rfind('/');
    if (nSlash == std::string::npos)
    {
        pstrDirectory->assign(1, '.');
        *pstrName = strPath;
        return;
    }
    if (nSlash == 0)
        pstrDirectory->assign(1, '/');
    else
        pstrDirectory->assign(strPath, 0, nSlash);
    pstrName->assign(strPath, nSlash + 1, std::string::npos);
}

i64 CreateOutputFile(const std::string& strPath, int* pnError)
{
    std::string strDirectory, strName;
    SplitOutputPath(strPath, &strDirectory, &strName);
    return CreateOutputFile(strDirectory, strName, pnError);
}

i64 CreateOutputFile(const char* pszPath, int* pnError)
{
    if (!pszPath)
    {
        if (pnError)
            *pnError = ERROR_INVALID_PARAMETER;
        return INVALID_OUTPUT_FILE;
    }
    // The explicit std::string selects the other overload; passing pszPath would call this one
    // again without end.
    return CreateOutputFile(std::string(pszPath), pnError);
}

// ---- KOutputFile ----

KOutputFile::~KOutputFile()
{
    Discard();
}

int KOutputFile::Create(const std::string& strDirectory, const std::string& strName)
{
    Discard();
    int nFd = -1;
    const int nError = CreateInDirectory(strDirectory, strName, &m_nDirFd, &nFd, &m_strName);
    if (nError != 0)
    {
        // CreateInDirectory fills in the name before it tries the create, so a failure can leave
        // one behind. m_hFile stays invalid, which keeps Discard from removing a file that already
        // existed.
        m_strName.clear();
        return nError;
    }
    m_hFile = nFd;
    return 0;
}

int KOutputFile::CreateAtPath(const std::string& strPath)
{
    std::string strDirectory, strName;
    SplitOutputPath(strPath, &strDirectory, &strName);
    return Create(strDirectory, strName);
}

int KOutputFile::Commit()
{
    if (!IsOpen())
        return ERROR_INVALID_PARAMETER;
    // Needs the directory and name as well, to remove the file if the close fails, so it must run
    // before CloseDirectory clears them.
    const int nStatus = PlatCloseCreatedFile(m_nDirFd, m_strName.c_str(), static_cast<int>(m_hFile));
    m_hFile = INVALID_OUTPUT_FILE;
    CloseDirectory();
    return nStatus;
}

int KOutputFile::Keep()
{
    if (!IsOpen())
        return ERROR_INVALID_PARAMETER;
    // A plain close: even when it fails, the file is not removed.
    const int nStatus = CloseOutputFile(m_hFile);
    m_hFile = INVALID_OUTPUT_FILE;
    CloseDirectory();
    return nStatus;
}

void KOutputFile::Discard()
{
    if (IsOpen())
    {
        // Removal comes before the close because the open descriptor is what tells this file from
        // another one under the same name.
        PlatRemoveFileAt(m_nDirFd, m_strName.c_str(), static_cast<int>(m_hFile));
        CloseOutputFile(m_hFile);
        m_hFile = INVALID_OUTPUT_FILE;
    }
    CloseDirectory();
}

void KOutputFile::CloseDirectory()
{
    if (m_nDirFd >= 0)
        PlatCloseFile(m_nDirFd);
    m_nDirFd = -1;
    m_strName.clear();
}

int WriteOutputFile(i64 hFile, const void* pData, int nBytes, u32* pnWritten)
{
    u32 nWritten = 0;
    int nStatus = ERROR_INVALID_PARAMETER;
    // A negative count is refused before the cast, which would turn -1 into 4,294,967,295 bytes.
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
    // Zero is tested before the local-time conversion, which could shift it to a value that looks
    // like a real time.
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

// ---- KOutputDirectory ----

KOutputDirectory::~KOutputDirectory()
{
    Close();
}

void KOutputDirectory::Close()
{
    if (m_nDirFd >= 0)
    {
        std::lock_guard<std::mutex> lock(s_heldMutex);
        const auto it = s_heldDirectories.find(m_strPath);
        // Another KOutputDirectory on the same path may have replaced the entry with its own
        // descriptor, and that entry must stay.
        if (it != s_heldDirectories.end() && it->second == m_nDirFd)
            s_heldDirectories.erase(it);
    }
    if (m_nDirFd >= 0)
        PlatCloseFile(m_nDirFd);
    m_nDirFd = -1;
    m_strPath.clear();
}

// Takes over nDirFd, which Close later closes. The fallback path is not entered in
// s_heldDirectories, since it might later lead to another directory.
void KOutputDirectory::Adopt(int nDirFd, const std::string& strFallbackPath)
{
    m_nDirFd = nDirFd;
    m_strPath = PlatOpenDirectoryPath(nDirFd);
    if (m_strPath.empty())
    {
        m_strPath = strFallbackPath;
        return;
    }
    try
    {
        std::lock_guard<std::mutex> lock(s_heldMutex);
        s_heldDirectories[m_strPath] = nDirFd;
    }
    catch (const std::bad_alloc&)
    {
        // Creates then open the descriptor path itself.
    }
}

int KOutputDirectory::Open(const std::string& strPath)
{
    Close();
    if (strPath.find('\0') != std::string::npos)
        return ERROR_INVALID_PARAMETER;
    const std::string strOpened = strPath.empty() ? std::string("/") : strPath;
    int nDirFd = -1;
    const int nError = PlatOpenDirectory(strOpened.c_str(), &nDirFd);
    if (nError != 0)
        return nError;
    // The root's fallback is empty so that adding "/" and a name gives "/name", not "//name".
    Adopt(nDirFd, strOpened == "/" ? std::string() : strOpened);
    return 0;
}

int KOutputDirectory::CreateFolder(const std::string& strName, KOutputDirectory* pChild) const
{
    // Closed first, so pChild does not keep an earlier directory when the create fails.
    pChild->Close();
    if (!IsOpen())
        return ERROR_INVALID_PARAMETER;
    const std::string strSafe = MakeSafeFileName(strName);
    int nDirFd = -1;
    const int nError = PlatCreateDirectoryAt(m_nDirFd, strSafe.c_str(), &nDirFd);
    if (nError != 0)
        return nError;
    pChild->Adopt(nDirFd, m_strPath + "/" + strSafe);
    return 0;
}

std::string KOutputDirectory::FilePath(const std::string& strName) const
{
    // Only builds the string. Splitting it at the last '/' gives back the directory and the safe
    // name, which a second pass through MakeSafeFileName leaves unchanged.
    return m_strPath + "/" + MakeSafeFileName(strName);
}
