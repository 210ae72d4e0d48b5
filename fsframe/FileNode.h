// The record store of a file-system reader: fixed-size records, each the
// in-memory header followed by the reader's tail, kept in pooled blocks with
// their names. Records are only appended and never move; trees point into the
// store, so clearing it invalidates every tree built on it.
#pragma once

#include "fsframe/DataStorage.h"
#include "fsframe/FileNodeHeader.h"
#include "fsframe/MemoryPool.h"
#include "fsframe/Progress.h"

#include <vector>

class IStorageManager;

class KFileNode : public IDataStorage, public IProgress_Server
{
public:
    static constexpr int NAME_BLOCK_BYTES = 51200;
    static constexpr int RECORDS_PER_BLOCK = 12288;
    // Longest stored name LoadState accepts (255 UTF-16 units are at most 765 UTF-8 bytes).
    static constexpr int MAX_STORED_NAME = 1020;

    explicit KFileNode(int nTailSize);
    ~KFileNode() override;

    KFileNode(const KFileNode&) = delete;
    KFileNode& operator=(const KFileNode&) = delete;

    // A zeroed record with a name buffer of nNameLength + 1 bytes (zero-
    // terminated at its start); byNameLength = nNameLength, 255 above 254.
    // Null for a negative length, a name longer than a name block, or when
    // memory runs out. The caller copies the name and fills the fields.
    tagFileNodeHeader* AddRecord(int nNameLength);
    // Record number nIndex; null when out of range.
    tagFileNodeHeader* GetRecord(int nIndex) const;
    // The tail of record nIndex (right after the in-memory header); null when out of range.
    u8* GetTail(int nIndex) const;
    int GetCount() const { return static_cast<int>(m_vecIndex.size()); }
    int GetTailSize() const { return m_nTailSize; }
    // Bytes of one record in memory: header plus tail.
    int GetRecordSize() const { return FILE_NODE_HEADER_SIZE + m_nTailSize; }

    // Empties the index and frees both pools.
    void Clear();
    // Replaces vecOut with a copy of the index.
    void GetRecordList(std::vector<tagFileNodeHeader*>& vecOut) const;
    // 1 when p lies inside one of this store's record blocks, else 0.
    int OwnsRecord(const void* p) const;

    // Stored layout, little-endian: u32 count; per record u8 byNameLength,
    // u32 name bytes n, the n name bytes, the 43-byte header (4 zero bytes at
    // 2 in place of the name pointer) and the tail bytes.
    // LoadState clears first; a damaged or short stream gives 0 and an empty store.
    int LoadState(IStorageManager* pStorage) override;
    // 0 when any write fails. A name longer than MAX_STORED_NAME is stored
    // clipped to it on a UTF-8 character boundary.
    int SaveState(IStorageManager* pStorage) override;

protected:
    // Called for every new record after it was zeroed; stores with a tail
    // default other than zero set it here.
    virtual void InitRecord(tagFileNodeHeader* pRecord) { (void)pRecord; }

private:
    int LoadRecords(IStorageManager* pStorage, u32 nCount);

    KMemoryPool m_namePool;
    KMemoryPool m_recordPool;
    std::vector<tagFileNodeHeader*> m_vecIndex;
    int m_nTailSize;
};

// Header <-> the 43 bytes a result file stores for it (no name pointer).
void StoreFileNodeHeader(const tagFileNodeHeader* pRecord, u8* pOut);
void LoadFileNodeHeader(const u8* pIn, tagFileNodeHeader* pRecord);
