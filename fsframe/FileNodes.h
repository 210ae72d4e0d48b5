// The record stores of the readers. Each record type is the in-memory header
// followed by the reader's packed tail; the stores differ only in the tail and
// in typed AddRecord/GetRecord. Every record type offers GetId/GetParentId as
// the tree builder compares them (unsigned 32-bit ids widened, HFS+ signed
// 64-bit) and SetIds for folders it makes up.
#pragma once

#include "fsframe/FileNode.h"

#include <cstring>

#pragma pack(push, 1)

struct tagFatFileNode : tagFileNodeHeader
{
    u32 nId;            // the entry's first cluster (1 "Lost Files", 0 the root)
    u32 nParentId;      // first cluster of the directory holding it; 0 in the root
    u32 nFirstCluster;  // same value as the id

    i64 GetId() const { return nId; }
    i64 GetParentId() const { return nParentId; }
    void SetIds(i64 s64Id, i64 s64ParentId) { nId = static_cast<u32>(s64Id); nParentId = static_cast<u32>(s64ParentId); }
};

struct tagNtfsFileNode : tagFileNodeHeader
{
    u32 nRecordNumber;        // MFT record number (root 0, "Lost Files" 1)
    u32 nParentRecordNumber;  // parent's record number; the root directory 5 stored as 0
    u64 u64RecordSector;      // sector of the file's MFT record

    i64 GetId() const { return nRecordNumber; }
    i64 GetParentId() const { return nParentRecordNumber; }
    void SetIds(i64 s64Id, i64 s64ParentId) { nRecordNumber = static_cast<u32>(s64Id); nParentRecordNumber = static_cast<u32>(s64ParentId); }
};

struct tagHfsPlusFileNode : tagFileNodeHeader
{
    u64 u64Id;           // catalog node id + the load's id base
    u64 u64ParentId;     // parent id (the root folder 2 counted as 0) + the id base
    u64 u64NodeSector;   // sector of the catalog node holding the record
    u32 nRecordOffset;   // byte offset of the record's key in that node
    u8 byResourceFork;   // 1 when the resource fork has data
    u8 byDataFork;       // 1 when the data fork has data

    i64 GetId() const { return static_cast<i64>(u64Id); }
    i64 GetParentId() const { return static_cast<i64>(u64ParentId); }
    void SetIds(i64 s64Id, i64 s64ParentId) { u64Id = static_cast<u64>(s64Id); u64ParentId = static_cast<u64>(s64ParentId); }
};

struct tagCDRomFileNode : tagFileNodeHeader
{
    u32 nId;
    u32 nParentId;
    i32 nTrackIndex;     // -1 when the record belongs to no track

    i64 GetId() const { return nId; }
    i64 GetParentId() const { return nParentId; }
    void SetIds(i64 s64Id, i64 s64ParentId) { nId = static_cast<u32>(s64Id); nParentId = static_cast<u32>(s64ParentId); }
};

struct tagIsoJolietFileNode : tagFileNodeHeader
{
    u32 nId;
    u32 nParentId;
    u32 nExtentSector;   // first sector of the entry's extent

    i64 GetId() const { return nId; }
    i64 GetParentId() const { return nParentId; }
    void SetIds(i64 s64Id, i64 s64ParentId) { nId = static_cast<u32>(s64Id); nParentId = static_cast<u32>(s64ParentId); }
};

struct tagUdfFileNode : tagFileNodeHeader
{
    u32 nId;
    u32 nParentId;
    u32 nIcbSector;      // sector of the file's file entry
    u32 nIcbSectors;     // sectors to read for that entry

    i64 GetId() const { return nId; }
    i64 GetParentId() const { return nParentId; }
    void SetIds(i64 s64Id, i64 s64ParentId) { nId = static_cast<u32>(s64Id); nParentId = static_cast<u32>(s64ParentId); }
};

struct tagRawFileNode : tagFileNodeHeader
{
    i32 nTypeIndex;      // index of the file type in the RAW registry; -1 for folders
    u32 nId;
    u32 nParentId;       // 0xFFFFFFFF when the record has no parent

    i64 GetId() const { return nId; }
    i64 GetParentId() const { return nParentId; }
    void SetIds(i64 s64Id, i64 s64ParentId) { nId = static_cast<u32>(s64Id); nParentId = static_cast<u32>(s64ParentId); }
};

#pragma pack(pop)

static_assert(sizeof(tagFatFileNode) == FILE_NODE_HEADER_SIZE + 12, "FAT record");
static_assert(sizeof(tagNtfsFileNode) == FILE_NODE_HEADER_SIZE + 16, "NTFS record");
static_assert(sizeof(tagHfsPlusFileNode) == FILE_NODE_HEADER_SIZE + 30, "HFS+ record");
static_assert(sizeof(tagCDRomFileNode) == FILE_NODE_HEADER_SIZE + 12, "CD record");
static_assert(sizeof(tagIsoJolietFileNode) == FILE_NODE_HEADER_SIZE + 12, "ISO9660/Joliet record");
static_assert(sizeof(tagUdfFileNode) == FILE_NODE_HEADER_SIZE + 16, "UDF record");
static_assert(sizeof(tagRawFileNode) == FILE_NODE_HEADER_SIZE + 12, "RAW record");

// A store whose records are TRecord. The typed AddRecord/GetRecord hide the
// untyped ones; their results convert to tagFileNodeHeader* where needed.
template <typename TRecord>
class KTypedFileNode : public KFileNode
{
public:
    typedef TRecord Record;
    static constexpr int TAIL_SIZE = static_cast<int>(sizeof(TRecord)) - FILE_NODE_HEADER_SIZE;

    KTypedFileNode() : KFileNode(TAIL_SIZE) {}

    TRecord* AddRecord(int nNameLength) { return static_cast<TRecord*>(KFileNode::AddRecord(nNameLength)); }
    TRecord* GetRecord(int nIndex) const { return static_cast<TRecord*>(KFileNode::GetRecord(nIndex)); }

    // AddRecord with the length of pszName, then the name copied in; null on failure.
    TRecord* AddRecordWithName(const char* pszName)
    {
        const size_t nLength = pszName ? strlen(pszName) : 0;
        if (nLength > static_cast<size_t>(NAME_BLOCK_BYTES - 1))
            return nullptr;
        TRecord* pRecord = AddRecord(static_cast<int>(nLength));
        if (pRecord && nLength)
            memcpy(pRecord->pszName, pszName, nLength);
        return pRecord;
    }
};

class KFatFileNode : public KTypedFileNode<tagFatFileNode>
{
};

// Besides the records, one more pool of single bytes, 65,536 per block, for the
// NTFS reader's own use; Clear leaves it alone.
class KNtfsFileNode : public KTypedFileNode<tagNtfsFileNode>
{
public:
    static constexpr int DATA_BLOCK_BYTES = 65536;

    KNtfsFileNode() : m_dataPool(1, DATA_BLOCK_BYTES) {}
    KMemoryPool& GetDataPool() { return m_dataPool; }

private:
    KMemoryPool m_dataPool;
};

class KHfsPlusFileNode : public KTypedFileNode<tagHfsPlusFileNode>
{
};

// New records belong to no track (track index -1), also the tree builder's folders.
class KCDRomFileNode : public KTypedFileNode<tagCDRomFileNode>
{
protected:
    void InitRecord(tagFileNodeHeader* pRecord) override;
};

class KIsoJolietFileNode : public KTypedFileNode<tagIsoJolietFileNode>
{
};

class KUdfFileNode : public KTypedFileNode<tagUdfFileNode>
{
};

class KRawFileNode : public KTypedFileNode<tagRawFileNode>
{
};
