/*
 * Reads or writes one file sequentially through a single block buffer, in one direction per Open.
 * When writing, m_nUsed counts collected bytes and m_nLimit is the capacity; when reading, they
 * mark the next byte and the end of the loaded ones. Written data goes to a temporary file that
 * replaces the target only when Close commits it. After an error m_bFailed stays set until the
 * next Open, so later calls and Close report it.
 */
#include "fsframe/StorageManager.h"

#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <new>

// A null buffer is allowed: Read and Write then go straight to the file.
KStorageManager::KStorageManager() : m_pBuffer(new (std::nothrow) u8[BUFFER_SIZE])
{
}

KStorageManager::~KStorageManager()
{
    // Also commits a file still open for writing, so unwanted output needs Cancel first.
    Close();
    delete[] m_pBuffer;
}

int KStorageManager::Open(const std::string& strPath, int bWrite)
{
    Close();
    m_strPath = strPath;
    const QString strFile = QString::fromLocal8Bit(strPath.data(), static_cast<qsizetype>(strPath.size()));
    m_nUsed = 0;
    m_bFailed = 0;
    m_bWrite = bWrite ? 1 : 0;
    if (strPath.empty())
        return 0;
    if (m_bWrite)
    {
        // The temporary file could never replace a directory.
        if (QFileInfo(strFile).isDir())
            return 0;
        // Unbuffered: our own buffer collects the fields, so every write error
        // shows at the write that met it.
        m_saveFile.setFileName(strFile);
        if (!m_saveFile.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            return 0;
        m_nLimit = BUFFER_SIZE;
    }
    else
    {
        m_file.setFileName(strFile);
        if (!m_file.open(QIODevice::ReadOnly))
            return 0;
        // Equal to m_nUsed, so the first Read fills the buffer.
        m_nLimit = 0;
    }
    m_bOpen = 1;
    return 1;
}

int KStorageManager::WriteToFile(const u8* pData, i64 nCount)
{
    while (nCount > 0)
    {
        const qint64 nWritten = m_saveFile.write(reinterpret_cast<const char*>(pData), nCount);
        // Zero counts as failure too, or the loop might never end.
        if (nWritten <= 0)
        {
            m_bFailed = 1;
            return 0;
        }
        pData += nWritten;
        nCount -= nWritten;
    }
    return 1;
}

int KStorageManager::Write(const void* pData, int nCount, int* pnDone)
{
    int nDone = 0;
    if (pnDone)
        *pnDone = 0;
    if (!m_bOpen || !m_bWrite || m_bFailed || nCount < 0 || (nCount && !pData))
        return 0;
    const u8* pBytes = static_cast<const u8*>(pData);
    if (!m_pBuffer)
    {
        if (!WriteToFile(pBytes, nCount))
            return 0;
        if (pnDone)
            *pnDone = nCount;
        return 1;
    }
    // A full buffer is written out only when more bytes arrive. If it held 10 bytes with 8 used, a
    // 5-byte write would copy 2, empty it, then copy 3.
    while (nDone < nCount)
    {
        if (m_nUsed == m_nLimit)
        {
            if (!WriteToFile(m_pBuffer, m_nUsed))
                break;
            m_nUsed = 0;
        }
        const int nChunk = std::min(m_nLimit - m_nUsed, nCount - nDone);
        memcpy(m_pBuffer + m_nUsed, pBytes + nDone, static_cast<size_t>(nChunk));
        m_nUsed += nChunk;
        nDone += nChunk;
        if (pnDone)
            *pnDone = nDone;
    }
    // Success means taken, perhaps still buffered; an error may surface only in a later Write,
    // Flush or Close.
    return m_bFailed ? 0 : 1;
}

// Returns 0 both at the end of the data and on an error; m_bFailed tells them apart.
int KStorageManager::FillBuffer()
{
    const qint64 nRead = m_file.read(reinterpret_cast<char*>(m_pBuffer), BUFFER_SIZE);
    m_nUsed = 0;
    if (nRead < 0)
    {
        m_nLimit = 0;
        m_bFailed = 1;
        return 0;
    }
    m_nLimit = static_cast<int>(nRead);
    return m_nLimit;
}

int KStorageManager::Read(void* pBuffer, int nCount, int* pnDone)
{
    if (pnDone)
        *pnDone = 0;
    if (!m_bOpen || m_bWrite || nCount < 0 || (nCount && !pBuffer))
        return 0;
    u8* pOut = static_cast<u8*>(pBuffer);
    if (!m_pBuffer)
    {
        const qint64 nRead = nCount ? m_file.read(reinterpret_cast<char*>(pOut), nCount) : 0;
        if (nRead < 0)
        {
            m_bFailed = 1;
            return 0;
        }
        if (pnDone)
            *pnDone = static_cast<int>(nRead);
        return 1;
    }
    int nDone = 0;
    while (nDone < nCount)
    {
        if (m_nUsed == m_nLimit && !FillBuffer())
            break;
        const int nChunk = std::min(m_nLimit - m_nUsed, nCount - nDone);
        memcpy(pOut + nDone, m_pBuffer + m_nUsed, static_cast<size_t>(nChunk));
        m_nUsed += nChunk;
        nDone += nChunk;
    }
    if (pnDone)
        *pnDone = nDone;
    return m_bFailed ? 0 : 1;
}

int KStorageManager::Flush()
{
    if (!m_bOpen || !m_bWrite)
        return 0;
    if (m_bFailed)
        return 0;
    if (m_pBuffer && m_nUsed > 0)
    {
        // Goes only to the temporary file; the target changes at commit.
        if (!WriteToFile(m_pBuffer, m_nUsed))
            return 0;
        m_nUsed = 0;
    }
    return 1;
}

int KStorageManager::Close()
{
    if (!m_bOpen)
        return 0;
    int bDone = 1;
    if (m_bWrite)
    {
        // Flush also returns 0 after an earlier failed write, so incomplete output does not
        // replace the target.
        if (!Flush())
        {
            m_bFailed = 1;
            m_saveFile.cancelWriting();
        }
        // commit() discards the temporary file after a cancel and reports it.
        bDone = m_saveFile.commit() && !m_bFailed;
    }
    else
    {
        m_file.close();
        bDone = !m_bFailed;
    }
    m_bOpen = 0;
    m_nUsed = 0;
    m_nLimit = 0;
    return bDone ? 1 : 0;
}

void KStorageManager::Cancel()
{
    if (!m_bOpen)
        return;
    if (m_bWrite)
    {
        m_saveFile.cancelWriting();
        // After cancelWriting, commit drops the temporary file and leaves the target as it was.
        m_saveFile.commit();
    }
    else
    {
        m_file.close();
    }
    m_bOpen = 0;
    m_nUsed = 0;
    m_nLimit = 0;
}

i64 KStorageManager::GetRemaining() const
{
    if (!m_bOpen || m_bWrite)
        return 0;
    const i64 nFileLeft = m_file.size() - m_file.pos();
    // File bytes not yet loaded plus loaded bytes not yet taken: of 1000 bytes with 600 loaded and
    // 100 taken, 400 + 500 = 900 remain.
    return (nFileLeft > 0 ? nFileLeft : 0) + (m_nLimit - m_nUsed);
}
