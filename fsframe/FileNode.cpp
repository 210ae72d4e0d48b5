/*
 * Keeps file records in pooled memory and converts them to and from a byte stream. AddRecord takes
 * a name buffer and a record from two pools and appends the record's pointer to the index, which
 * sets both the numbering for lookups and the order of saving. SaveState walks that index;
 * LoadState empties the store and has LoadRecords rebuild it through AddRecord, so loaded records
 * get name buffers of their own. The pools own the memory and the index only points into it, so
 * the two must be emptied together.
 */
#include "fsframe/FileNode.h"

#include "fsframe/ResultStream.h"
#include "platform/ByteReader.h"

#include <climits>
#include <cstring>
#include <new>

namespace
{
// Offsets of the header fields in the 43 bytes a result file stores.
constexpr int SH_FLAGS = 0;
// Four bytes wide here but a full pointer in memory, so later fields sit at different offsets in
// the two layouts and the header cannot be copied as one block.
constexpr int SH_NAME_POINTER = 2;
constexpr int SH_SIZE = 6;
constexpr int SH_CREATION = 14;
constexpr int SH_MODIFICATION = 22;
constexpr int SH_FIRST_SECTOR = 30;
constexpr int SH_ATTRIBUTES = 38;
constexpr int SH_SOURCE = 40;
constexpr int SH_NAME_LENGTH = 41;
constexpr int SH_RESERVED = 42;

// Longest tail of any reader, with room to spare; the scratch record holds it.
constexpr int MAX_TAIL_SIZE = 256;

// Reads exactly nCount bytes or fails.
bool ReadExact(IStorageManager* pStorage, void* pBuffer, int nCount)
{
    int nDone = 0;
    return pStorage->Read(pBuffer, nCount, &nDone) && nDone == nCount;
}

// A short write counts as a failure even when Write itself reports success.
bool WriteExact(IStorageManager* pStorage, const void* pData, int nCount)
{
    int nDone = 0;
    return pStorage->Write(pData, nCount, &nDone) && nDone == nCount;
}
}  // namespace

void StoreFileNodeHeader(const tagFileNodeHeader* pRecord, u8* pOut)
{
    StoreLE16(pOut + SH_FLAGS, pRecord->wFlags);
    StoreLE32(pOut + SH_NAME_POINTER, 0);
    StoreLE64(pOut + SH_SIZE, pRecord->u64Size);
    StoreLE32(pOut + SH_CREATION, pRecord->ftCreation.dwLowDateTime);
    StoreLE32(pOut + SH_CREATION + 4, pRecord->ftCreation.dwHighDateTime);
    StoreLE32(pOut + SH_MODIFICATION, pRecord->ftModification.dwLowDateTime);
    StoreLE32(pOut + SH_MODIFICATION + 4, pRecord->ftModification.dwHighDateTime);
    StoreLE64(pOut + SH_FIRST_SECTOR, pRecord->u64FirstSector);
    StoreLE16(pOut + SH_ATTRIBUTES, pRecord->wAttributes);
    pOut[SH_SOURCE] = pRecord->bySource;
    pOut[SH_NAME_LENGTH] = pRecord->byNameLength;
    pOut[SH_RESERVED] = pRecord->byReserved;
}

// Leaves pszName alone, so the pointer AddRecord set stays valid; byNameLength, however, is
// overwritten with the stored value.
void LoadFileNodeHeader(const u8* pIn, tagFileNodeHeader* pRecord)
{
    pRecord->wFlags = LoadLE16(pIn + SH_FLAGS);
    pRecord->u64Size = LoadLE64(pIn + SH_SIZE);
    pRecord->ftCreation.dwLowDateTime = LoadLE32(pIn + SH_CREATION);
    pRecord->ftCreation.dwHighDateTime = LoadLE32(pIn + SH_CREATION + 4);
    pRecord->ftModification.dwLowDateTime = LoadLE32(pIn + SH_MODIFICATION);
    pRecord->ftModification.dwHighDateTime = LoadLE32(pIn + SH_MODIFICATION + 4);
    pRecord->u64FirstSector = LoadLE64(pIn + SH_FIRST_SECTOR);
    pRecord->wAttributes = LoadLE16(pIn + SH_ATTRIBUTES);
    pRecord->bySource = pIn[SH_SOURCE];
    pRecord->byNameLength = pIn[SH_NAME_LENGTH];
    pRecord->byReserved = pIn[SH_RESERVED];
}

// The negative-to-zero clamp appears twice because m_recordPool is declared, and so initialised,
// before m_nTailSize and cannot read it yet.
KFileNode::KFileNode(int nTailSize)
    : m_namePool(1, NAME_BLOCK_BYTES),
      m_recordPool(FILE_NODE_HEADER_SIZE + (nTailSize < 0 ? 0 : nTailSize), RECORDS_PER_BLOCK),
      m_nTailSize(nTailSize < 0 ? 0 : nTailSize)
{
}

KFileNode::~KFileNode()
{
    Clear();
}

tagFileNodeHeader* KFileNode::AddRecord(int nNameLength)
{
    // The longest accepted name is 51199 bytes, which with its terminator fills one name block
    // exactly. The INT_MAX limit keeps GetCount's cast to int correct.
    if (nNameLength < 0 || nNameLength >= NAME_BLOCK_BYTES || m_vecIndex.size() >= static_cast<size_t>(INT_MAX))
        return nullptr;
    char* pszName = static_cast<char*>(m_namePool.Alloc(nNameLength + 1));
    if (!pszName)
        return nullptr;
    void* pMemory = m_recordPool.Alloc(1);
    if (!pMemory)
        return nullptr;
    // The index grows last, after both allocations, so a null result leaves the count and the
    // existing record numbers unchanged.
    try
    {
        m_vecIndex.push_back(static_cast<tagFileNodeHeader*>(pMemory));
    }
    catch (const std::bad_alloc&)
    {
        return nullptr;
    }
    memset(pszName, 0, static_cast<size_t>(nNameLength) + 1);
    memset(pMemory, 0, static_cast<size_t>(GetRecordSize()));
    tagFileNodeHeader* pRecord = static_cast<tagFileNodeHeader*>(pMemory);
    pRecord->pszName = pszName;
    pRecord->byNameLength = static_cast<u8>(nNameLength > 254 ? 255 : nNameLength);
    // Must follow the zero fill, which would otherwise wipe the defaults an override sets.
    InitRecord(pRecord);
    return pRecord;
}

tagFileNodeHeader* KFileNode::GetRecord(int nIndex) const
{
    if (nIndex < 0 || static_cast<size_t>(nIndex) >= m_vecIndex.size())
        return nullptr;
    return m_vecIndex[static_cast<size_t>(nIndex)];
}

u8* KFileNode::GetTail(int nIndex) const
{
    tagFileNodeHeader* pRecord = GetRecord(nIndex);
    return pRecord ? RecordTail(pRecord) : nullptr;
}

// Pointers handed out earlier by AddRecord, GetRecord or GetRecordList, and the names they refer
// to, must not be used after this.
void KFileNode::Clear()
{
    m_vecIndex.clear();
    m_vecIndex.shrink_to_fit();
    m_recordPool.FreeAll();
    m_namePool.FreeAll();
}

void KFileNode::GetRecordList(std::vector<tagFileNodeHeader*>& vecOut) const
{
    try
    {
        vecOut = m_vecIndex;
    }
    catch (const std::bad_alloc&)
    {
        // Running out of memory looks like an empty store to the caller; comparing with GetCount
        // tells the two apart.
        vecOut.clear();
    }
}

int KFileNode::OwnsRecord(const void* p) const
{
    return m_recordPool.Contains(p);
}

int KFileNode::SaveState(IStorageManager* pStorage)
{
    if (!pStorage)
        return 0;
    u8 abyCount[4];
    StoreLE32(abyCount, static_cast<u32>(m_vecIndex.size()));
    if (!WriteExact(pStorage, abyCount, 4))
        return 0;
    u8 abyRecord[STORED_FILE_NODE_HEADER_SIZE + MAX_TAIL_SIZE];
    // Every record of a store takes the same space after its name; a 12-byte tail, for example,
    // gives 43 + 12 = 55 bytes.
    const int nStoredSize = STORED_FILE_NODE_HEADER_SIZE + m_nTailSize;
    if (m_nTailSize > MAX_TAIL_SIZE)
        return 0;
    for (const tagFileNodeHeader* pRecord : m_vecIndex)
    {
        const char* pszName = pRecord->pszName;
        size_t nName = pszName ? strlen(pszName) : 0;
        // Longer names could not be loaded again: clip them on a UTF-8 boundary.
        if (nName > static_cast<size_t>(MAX_STORED_NAME))
        {
            nName = MAX_STORED_NAME;
            // Tests the first byte that would be cut off: while it is a continuation byte, the cut
            // lies inside a character and moves back. With a three-byte character at 1018 to 1020,
            // the cut goes from 1020 to 1018 and the whole character is dropped.
            while (nName > 0 && (static_cast<u8>(pszName[nName]) & 0xC0) == 0x80)
                --nName;
        }
        u8 abyPrefix[5];
        abyPrefix[0] = pRecord->byNameLength;
        StoreLE32(abyPrefix + 1, static_cast<u32>(nName));
        StoreFileNodeHeader(pRecord, abyRecord);
        if (m_nTailSize)
            memcpy(abyRecord + STORED_FILE_NODE_HEADER_SIZE, RecordTail(pRecord), static_cast<size_t>(m_nTailSize));
        if (!WriteExact(pStorage, abyPrefix, 5) || (nName && !WriteExact(pStorage, pszName, static_cast<int>(nName))) ||
            !WriteExact(pStorage, abyRecord, nStoredSize))
            return 0;
    }
    return 1;
}

// The old contents are gone even when the load fails or pStorage is null.
int KFileNode::LoadState(IStorageManager* pStorage)
{
    Clear();
    if (!pStorage || m_nTailSize > MAX_TAIL_SIZE)
        return 0;
    u8 abyCount[4];
    if (!ReadExact(pStorage, abyCount, 4))
        return 0;
    if (!LoadRecords(pStorage, LoadLE32(abyCount)))
    {
        // LoadRecords may stop after adding some records; they are dropped here so that no partial
        // list remains.
        Clear();
        return 0;
    }
    return 1;
}

int KFileNode::LoadRecords(IStorageManager* pStorage, u32 nCount)
{
    // Records are added only once their bytes have been read, so a stored count
    // never decides an allocation; the index is reserved for at most one block.
    try
    {
        m_vecIndex.reserve(nCount < static_cast<u32>(RECORDS_PER_BLOCK) ? nCount : RECORDS_PER_BLOCK);
    }
    catch (const std::bad_alloc&)
    {
        return 0;
    }
    char szName[MAX_STORED_NAME + 1];
    u8 abyRecord[STORED_FILE_NODE_HEADER_SIZE + MAX_TAIL_SIZE];
    const int nStoredSize = STORED_FILE_NODE_HEADER_SIZE + m_nTailSize;
    for (u32 i = 0; i < nCount; ++i)
    {
        u8 abyPrefix[5];
        if (!ReadExact(pStorage, abyPrefix, 5))
            return 0;
        const u8 byStoredLength = abyPrefix[0];
        const u32 nName = LoadLE32(abyPrefix + 1);
        // Checked before the read below, because szName holds no more than MAX_STORED_NAME bytes
        // plus one.
        if (nName > static_cast<u32>(MAX_STORED_NAME))
            return 0;
        if (nName && !ReadExact(pStorage, szName, static_cast<int>(nName)))
            return 0;
        if (!ReadExact(pStorage, abyRecord, nStoredSize))
            return 0;
        // A name buffer always larger than the name.
        const int nLength = (byStoredLength == 255 || nName + 1 >= byStoredLength) ? static_cast<int>(nName) + 1
                                                                                  : byStoredLength;
        // A 5-byte name stored with length 5 asks for 6, giving a 7-byte buffer; with stored
        // length 20 it asks for 20, giving 21. AddRecord derives byNameLength from this enlarged
        // figure, and LoadFileNodeHeader then puts the saved value back.
        tagFileNodeHeader* pRecord = AddRecord(nLength);
        if (!pRecord)
            return 0;
        char* pszName = pRecord->pszName;
        LoadFileNodeHeader(abyRecord, pRecord);
        if (m_nTailSize)
            memcpy(RecordTail(pRecord), abyRecord + STORED_FILE_NODE_HEADER_SIZE, static_cast<size_t>(m_nTailSize));
        // No terminator is copied: the buffer was zeroed and is longer than the name, so a zero
        // byte always follows.
        if (nName)
            memcpy(pszName, szName, nName);
    }
    return 1;
}
