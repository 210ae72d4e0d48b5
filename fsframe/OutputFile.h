// The output-file helpers every SaveFile uses: create a recovered file that
// must not exist yet, write, read back, seek, close and give it the record's
// times. Handles are the file descriptor as a 64-bit value, -1 for none. Results are 0 or
// a Win32 status (80 exists, 112 disk full, 223 file too large, 1627 other).
#pragma once

#include "platform/PlatformTypes.h"

#include <string>

struct tagFileNodeHeader;

constexpr i64 INVALID_OUTPUT_FILE = -1;

// The longest file name the target file systems take, in bytes.
constexpr size_t MAX_OUTPUT_NAME_BYTES = 255;

// Makes a name read from a medium one safe path component: '/' and NUL become
// '_'; "", "." and ".." become "_"; a name above 255 bytes is clipped on a
// UTF-8 character boundary, keeping its extension and the "(n)" of a numbered
// duplicate name before it. A safe name is unchanged.
std::string MakeSafeFileName(const std::string& strName);

// Creates a new file for reading and writing: strName, a name as read from a
// medium (it may hold '/', "..", NUL bytes), is made one safe component with
// MakeSafeFileName and created inside strDirectory, never following a link and
// never replacing a file, so nothing lands outside the directory. strDirectory
// is trusted (chosen by the user or made by the saver; it may not hold NUL, 87).
// -1 and *pnError on failure (80 when the name exists), else the handle and
// *pnError = 0.
i64 CreateOutputFile(const std::string& strDirectory, const std::string& strName, int* pnError);
// The path forms, only for paths the program composed itself from a trusted
// directory and a safe name: everything before the last '/' is that directory
// (links in it are followed), the rest the name (see SplitOutputPath).
i64 CreateOutputFile(const char* pszPath, int* pnError);
i64 CreateOutputFile(const std::string& strPath, int* pnError);

// strPath split at its last '/': the directory ("." when there is none, "/"
// for the root) and the name after it, NUL bytes kept.
void SplitOutputPath(const std::string& strPath, std::string* pstrDirectory, std::string* pstrName);

// A recovered file while it is being written. Create makes it as
// CreateOutputFile does and keeps its directory open. Unless Commit or Keep
// closed it, Discard and the destructor close it and remove it again, so a
// save that fails (full disk 112, file-size limit 223, a failed write or close,
// no memory) leaves no truncated file under the full name, where it would look
// recovered. A cancelled save (1223) calls Keep: its partial file stays.
class KOutputFile
{
public:
    KOutputFile() = default;
    ~KOutputFile();
    KOutputFile(const KOutputFile&) = delete;
    KOutputFile& operator=(const KOutputFile&) = delete;

    // 0, or the error of CreateOutputFile (80 exists; then nothing is ever
    // removed). A file still open from an earlier Create is discarded first.
    [[nodiscard]] int Create(const std::string& strDirectory, const std::string& strName);
    // The path form, for a path the program composed itself (see
    // SplitOutputPath): the directory before the last '/', the name after it.
    [[nodiscard]] int CreateAtPath(const std::string& strPath);
    bool IsOpen() const { return m_hFile != INVALID_OUTPUT_FILE; }
    // For WriteOutputFile, ReadOutputFile, SeekOutputFile, SetOutputFileTimes.
    i64 GetHandle() const { return m_hFile; }
    // The safe name the file was created under.
    const std::string& GetName() const { return m_strName; }

    // Closes the complete file and keeps it: 0, or the status of a failed
    // close, and then the file is removed.
    [[nodiscard]] int Commit();
    // Closes and keeps what was written so far (a cancelled save): 0 or the
    // close's status.
    int Keep();
    // Closes the file and removes it, unless another file took its name.
    void Discard();

private:
    void CloseDirectory();

    int m_nDirFd = -1;
    i64 m_hFile = INVALID_OUTPUT_FILE;
    std::string m_strName;
};

// A directory recovered files are saved into, held open by its descriptor.
// Folders made in it are opened without following a link, and its path (see
// PlatOpenDirectoryPath) reaches the open directory itself, so a name from a
// medium is only ever one safe component inside a directory the saver holds.
class KOutputDirectory
{
public:
    KOutputDirectory() = default;
    ~KOutputDirectory();
    KOutputDirectory(const KOutputDirectory&) = delete;
    KOutputDirectory& operator=(const KOutputDirectory&) = delete;

    // Opens a directory the user chose (trusted: links in it are followed;
    // empty means "/"). 0 or the open's status (87 for a NUL in the path).
    [[nodiscard]] int Open(const std::string& strPath);
    // Creates strName, a name from a medium made one safe component, as a new
    // folder in this one and opens it as *pChild. 80 when the name exists (a
    // link or a file included); else 0 or the status of the create or open.
    [[nodiscard]] int CreateFolder(const std::string& strName, KOutputDirectory* pChild) const;
    bool IsOpen() const { return m_nDirFd >= 0; }
    // The path of this directory for the path forms of the helpers (and
    // IFileSystem::SaveFile): the descriptor's path, or the path it was
    // opened or created under when /proc offers none.
    const std::string& GetPath() const { return m_strPath; }
    // GetPath() + "/" + the safe form of strName.
    std::string FilePath(const std::string& strName) const;
    void Close();

private:
    void Adopt(int nDirFd, const std::string& strFallbackPath);

    int m_nDirFd = -1;
    std::string m_strPath;
};

// Writes all nBytes; *pnWritten holds what arrived (may be null). A short write
// is a failure.
int WriteOutputFile(i64 hFile, const void* pData, int nBytes, u32* pnWritten);
// Reads up to nBytes; short only at the end of the file.
int ReadOutputFile(i64 hFile, void* pBuffer, int nBytes, u32* pnRead);
// nMoveMethod 0 start, 1 current, 2 end; the new position or -1.
i64 SeekOutputFile(i64 hFile, int nMoveMethod, i64 s64Offset);
// Closes unless the handle is -1; 0 or the status of a failed close.
int CloseOutputFile(i64 hFile);

// Sets last-access and last-modification time from ftModification when the
// record marks it valid (RF_MODIFICATION_VALID) and it converts; a local time
// (RS_LOCAL_TIME) is turned into UTC first, and 0 means no time. Linux keeps no
// creation time, so ftCreation is not used. 0 when set or nothing to set.
int SetOutputFileTimes(i64 hFile, const tagFileNodeHeader* pRecord);
