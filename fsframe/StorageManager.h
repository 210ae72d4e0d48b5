// The result stream over a file with one 2 MB buffer, so that each small
// field costs a memory copy and the file sees 2 MB reads and writes.
#pragma once

#include "fsframe/ResultStream.h"
#include "platform/PlatformTypes.h"

#include <QFile>
#include <QSaveFile>

#include <string>

// Writing goes to a temporary file beside the target, which replaces the
// target only when Close succeeds. A failed write makes the stream fail: every
// later Write returns 0 and Close discards the temporary file, so a failed or
// cancelled write never destroys the previous file at the path. Cancel discards
// on purpose. The destructor closes an open stream like Close.
class KStorageManager : public IStorageManager
{
public:
    static constexpr int BUFFER_SIZE = 0x200000;

    KStorageManager();
    virtual ~KStorageManager();

    KStorageManager(const KStorageManager&) = delete;
    KStorageManager& operator=(const KStorageManager&) = delete;

    // Closes a stream still open (committing a writer), then opens strPath (in
    // the local 8-bit code page) for writing (bWrite nonzero; the file is
    // replaced at Close) or for reading. 1 when open, else 0.
    int Open(const std::string& strPath, int bWrite);
    int Read(void* pBuffer, int nCount, int* pnDone) override;
    int Write(const void* pData, int nCount, int* pnDone) override;
    // Writes the collected bytes to the temporary file; 0 when that fails.
    int Flush();
    // Reader: closes, 1. Writer: flushes and replaces the target with what was
    // written; 0 (the target untouched) when anything failed.
    int Close();
    // Writer: drops everything written and leaves the target as it was.
    void Cancel();
    int IsOpen() const { return m_bOpen; }
    int HasFailed() const { return m_bFailed; }
    std::string GetPath() const { return m_strPath; }
    // Reader: bytes still to be read (buffered plus the rest of the file); else 0.
    i64 GetRemaining() const;

private:
    int FillBuffer();
    int WriteToFile(const u8* pData, i64 nCount);

    QFile m_file;             // reading
    QSaveFile m_saveFile;     // writing
    std::string m_strPath;
    u8* m_pBuffer = nullptr;  // null when its allocation failed: direct file calls
    int m_nUsed = 0;          // write: bytes collected; read: bytes handed out
    int m_nLimit = 0;         // write: buffer size; read: bytes in the buffer
    int m_bOpen = 0;
    int m_bWrite = 0;
    int m_bFailed = 0;        // a write or read failed since Open
};
