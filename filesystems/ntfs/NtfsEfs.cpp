// Encrypted files: the raw encrypted data and $EFS stream written in the
// intermediate layout, then turned into the "<target>.$EFS" backup and handed
// to the EFS library.
#include "filesystems/ntfs/NtfsFileSystem.h"

#include "device/DiskChecks.h"
#include "device/VolumeIO.h"
#include "platform/Saturating.h"
#include "filesystems/ntfs/NtfsAttributes.h"
#include "fsframe/OutputFile.h"
#include "platform/efs/EfsLib.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace
{
constexpr int EFS_HEADER_BYTES = 66;
constexpr size_t EFS_SIZE_FIELD = 50;       // u32: $EFS stream bytes + 16
constexpr int EFS_STREAM_HEADER_BYTES = 42;
constexpr int EFS_BLOCK_HEADER_BYTES = 512;
constexpr u32 EFS_BLOCK_BYTES = 65536;
constexpr size_t COPY_BYTES = 65536;

void PutWide(u8* p, const char* psz)
{
    for (size_t i = 0; psz[i]; ++i)
        StoreLE16(p + 2 * i, static_cast<u8>(psz[i]));
}

void MakeEfsHeader(u8* p, u32 nEfsBytes)
{
    memset(p, 0, EFS_HEADER_BYTES);
    StoreLE32(p + 0, 256);
    PutWide(p + 4, "ROBS");
    StoreLE32(p + 20, 30);
    PutWide(p + 24, "NTFS");
    StoreLE32(p + 44, 2);
    StoreLE16(p + 48, 0x1910);
    StoreLE32(p + EFS_SIZE_FIELD, nEfsBytes + 16);
    PutWide(p + 54, "GURE");
}

void MakeBlockHeader(u8* p, u32 nBlock, u32 nBytes, u32 nPadded)
{
    memset(p, 0, EFS_BLOCK_HEADER_BYTES);
    StoreLE32(p + 0, nPadded + EFS_BLOCK_HEADER_BYTES);
    PutWide(p + 4, "GURE");
    StoreLE16(p + 18, static_cast<u16>(nBlock));
    StoreLE32(p + 24, 496);
    StoreLE32(p + 28, nBytes);
    StoreLE32(p + 32, nBytes);
    StoreLE32(p + 36, 0x10100000);
    StoreLE32(p + 40, 0x0001010B);
    StoreLE32(p + 44, nPadded);
}

// The directory part and the name the output-file helpers create for strPath.
void CreatedPath(const std::string& strPath, std::string& strDirectory, std::string& strName)
{
    const size_t nSlash = strPath.rfind('/');
    strDirectory = nSlash == std::string::npos ? std::string(".") : strPath.substr(0, nSlash ? nSlash : 1);
    strName = MakeSafeFileName(nSlash == std::string::npos ? strPath : strPath.substr(nSlash + 1));
}

// Copies nBytes from one output file to another through a fixed buffer.
bool CopyBetween(i64 hFrom, i64 hTo, u64 nBytes, u8* pBuffer)
{
    while (nBytes)
    {
        const u32 nChunk = static_cast<u32>(std::min<u64>(nBytes, COPY_BYTES));
        u32 nRead = 0;
        if (ReadOutputFile(hFrom, pBuffer, static_cast<int>(nChunk), &nRead) != 0)
            return false;
        if (nRead < nChunk)
            memset(pBuffer + nRead, 0, nChunk - nRead);
        if (WriteOutputFile(hTo, pBuffer, static_cast<int>(nChunk), nullptr) != 0)
            return false;
        nBytes -= nChunk;
    }
    return true;
}
}  // namespace

int KNtfsFileSystem::SaveEncrypted(const tagFileNodeHeader* pRecord, const std::string& strPath, KOutputFile& file,
                                   const StreamVector& runs, u64 u64EfsSector)
{
    const i64 hFile = file.GetHandle();
    std::vector<u8> record;
    const u8* pEfs = nullptr;
    if (u64EfsSector != STREAM_HOLE && ReadCheckedRecord(u64EfsSector, record))
        pEfs = FindNtfsAttribute(record.data(), NTFS_ATTR_LOGGED_UTILITY_STREAM, 0, static_cast<int>(record.size()));
    std::unique_ptr<IOutStream> pStream(
        pEfs ? OpenAttributeStream(pEfs, static_cast<int>(record.data() + record.size() - pEfs)) : nullptr);
    u64 u64EfsBytes = 0;
    if (!pStream || pStream->GetSize(&u64EfsBytes) != STREAM_DONE || u64EfsBytes > 0xFFFFFF00ull)
        return ERROR_FUNCTION_FAILED;
    // The raw data is read in the device's sectors; the layout counts 512-byte units.
    if (m_nBytesPerSector <= 0)
        return ERROR_FUNCTION_FAILED;
    const u64 u64SectorBytes = static_cast<u64>(m_nBytesPerSector);
    const size_t nChunk = static_cast<size_t>(CHUNK_SECTORS) * static_cast<size_t>(u64SectorBytes);
    std::unique_ptr<u8[]> pBuffer(new (std::nothrow) u8[std::max(nChunk, COPY_BYTES)]);
    if (!pBuffer)
        return ERROR_NOT_ENOUGH_MEMORY;
    u8 header[EFS_HEADER_BYTES];
    MakeEfsHeader(header, static_cast<u32>(u64EfsBytes));
    int nStatus = WriteOutputFile(hFile, header, EFS_HEADER_BYTES, nullptr);
    for (u64 u64Done = 0; nStatus == 0 && u64Done < u64EfsBytes;)
    {
        const u64 u64Piece = std::min<u64>(COPY_BYTES, u64EfsBytes - u64Done);
        u64 u64Read = 0;
        if (pStream->Read(pBuffer.get(), u64Piece, &u64Read) != STREAM_DONE || u64Read != u64Piece)
            memset(pBuffer.get(), 0, static_cast<size_t>(u64Piece));
        nStatus = WriteOutputFile(hFile, pBuffer.get(), static_cast<int>(u64Piece), nullptr);
        u64Done += u64Piece;
    }

    // The raw data, the file size rounded up to whole sectors.
    u64 u64Left = (pRecord->u64Size + 511) / 512 * 512;
    SetStage(PS_SAVE_FILE);
    SetMaxValue(static_cast<i64>(std::min<u64>(u64Left, INT64_MAX)));
    Start();
    u64 u64Written = 0;
    bool bUnreadable = false;
    bool bCanceled = false;
    for (size_t nRun = 0; nRun < runs.size() && u64Left && nStatus == 0 && !bCanceled; ++nRun)
    {
        const tagStreamBlock& run = runs[nRun];
        for (u64 s = 0; s < run.nSectors && u64Left && nStatus == 0;)
        {
            if (IsCanceled())
            {
                bCanceled = true;
                break;
            }
            const u32 n = static_cast<u32>(std::min<u64>(CHUNK_SECTORS, run.nSectors - s));
            const u64 u64Bytes = std::min<u64>(n * u64SectorBytes, u64Left);
            if (run.u64StartSector == STREAM_HOLE)
            {
                memset(pBuffer.get(), 0, nChunk);
            }
            else if (m_pVolume->ReadSectors(run.u64StartSector + s, pBuffer.get(), n) != 0)
            {
                memset(pBuffer.get(), 0, nChunk);
                bUnreadable = true;
            }
            nStatus = WriteOutputFile(hFile, pBuffer.get(), static_cast<int>(u64Bytes), nullptr);
            u64Left -= u64Bytes;
            u64Written += u64Bytes;
            SetValue(static_cast<i64>(u64Written));
            s += n;
        }
    }
    if (bUnreadable)
        ++m_nUnreadableFiles;
    End();
    if (nStatus != 0)
        return nStatus;  // the file is removed
    if (bCanceled)
    {
        file.Keep();
        return ERROR_CANCELLED;
    }
    return ConvertEfsFile(pRecord, strPath, file);
}

int KNtfsFileSystem::ConvertEfsFile(const tagFileNodeHeader* pRecord, const std::string& strPath, KOutputFile& file)
{
    std::string strDirectory, strName;
    CreatedPath(strPath, strDirectory, strName);
    // An existing backup of that name is left alone, and a backup that cannot
    // be written whole is removed: the target then keeps the intermediate
    // layout, which holds every byte read.
    const std::string strEfsName = MakeSafeFileName(strName + ".$EFS");
    KOutputFile efs;
    if (efs.Create(strDirectory, strEfsName) != 0)
        return file.Commit();
    const i64 hFile = file.GetHandle();
    const i64 hEfs = efs.GetHandle();
    std::unique_ptr<u8[]> pBuffer(new (std::nothrow) u8[COPY_BYTES]);
    u8 header[EFS_HEADER_BYTES];
    u32 nRead = 0;
    bool bOk = pBuffer && SeekOutputFile(hFile, 0, 0) == 0 &&
               ReadOutputFile(hFile, header, EFS_HEADER_BYTES, &nRead) == 0 && nRead == EFS_HEADER_BYTES &&
               SeekOutputFile(hFile, 0, 0) == 0;
    // The header and the $EFS stream, copied in pieces of the buffer's size.
    const u64 u64HeadBytes = bOk ? static_cast<u64>(LoadLE32(header + EFS_SIZE_FIELD)) + EFS_SIZE_FIELD : 0;
    bOk = bOk && CopyBetween(hFile, hEfs, u64HeadBytes, pBuffer.get());

    u8 streamHeader[EFS_STREAM_HEADER_BYTES] = {};
    StoreLE32(streamHeader, EFS_STREAM_HEADER_BYTES);
    PutWide(streamHeader + 4, "NTFS");
    StoreLE32(streamHeader + 24, 14);
    PutWide(streamHeader + 28, "::$DATA");
    bOk = bOk && WriteOutputFile(hEfs, streamHeader, EFS_STREAM_HEADER_BYTES, nullptr) == 0;

    const u64 u64Size = pRecord->u64Size;
    const u64 u64Whole = u64Size / EFS_BLOCK_BYTES;
    u8 block[EFS_BLOCK_HEADER_BYTES];
    for (u64 b = 0; bOk && b < u64Whole; ++b)
    {
        MakeBlockHeader(block, static_cast<u32>(b), EFS_BLOCK_BYTES, EFS_BLOCK_BYTES);
        bOk = WriteOutputFile(hEfs, block, EFS_BLOCK_HEADER_BYTES, nullptr) == 0 &&
              CopyBetween(hFile, hEfs, EFS_BLOCK_BYTES, pBuffer.get());
    }
    const u32 nRest = static_cast<u32>(u64Size % EFS_BLOCK_BYTES);
    if (bOk && nRest)
    {
        const u32 nPadded = (nRest + 511) / 512 * 512;
        MakeBlockHeader(block, static_cast<u32>(u64Whole), nRest, nPadded);
        bOk = WriteOutputFile(hEfs, block, EFS_BLOCK_HEADER_BYTES, nullptr) == 0 &&
              CopyBetween(hFile, hEfs, nPadded, pBuffer.get());
    }
    if (!bOk)
        efs.Discard();
    else
        bOk = efs.Commit() == 0;
    const int nStatus = file.Commit();
    if (nStatus != 0 || !bOk)
        return nStatus;
    u64 ftCreation, ftModification;
    memcpy(&ftCreation, &pRecord->ftCreation, 8);
    memcpy(&ftModification, &pRecord->ftModification, 8);
    ConvertNtfsEfsTempFile((strDirectory + "/" + strEfsName).c_str(), (strDirectory + "/" + strName).c_str(), ftCreation,
                           ftModification, pRecord->wAttributes);
    return 0;
}
