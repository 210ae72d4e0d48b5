/*
 * Checks the record stores built on KFileNode: how they hold records in memory and how they write
 * and read their binary state. Helpers fill stores with known values or assemble byte streams by
 * hand, including damaged ones. The tests pass these through SaveState and LoadState and compare
 * the resulting records field by field. What one storage object has written is loaded through a
 * fresh one made from its bytes, or through a file in the large case. The remaining tests cover
 * name blocks, record ownership, access by index, tail offsets and the comparison of ids.
 */
#include "fsframe/FileNodes.h"
#include "fsframe/StorageManager.h"
#include "tests/common/Fixture.h"
#include "tests/fsframe/MemoryStorage.h"

#include "platform/ByteReader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace
{
// Copies a packed field, so assertions never bind a reference to it.
template <typename T>
T V(T v)
{
    return v;
}

// A small FAT store: the root and one file with every header field set.
void FillSmallFatStore(KFatFileNode& store)
{
    // The root is added first and is therefore record 0. The tests below rely on the file being
    // record 1. The ASSERTs end just this helper, so after a failure the caller goes on with a
    // partly filled store.
    tagFatFileNode* pRoot = store.AddRecord(0);
    ASSERT_TRUE(pRoot);
    pRoot->wFlags = 0x85;
    // The marker is stored as eight 0xFF bytes, whereas the sector 0 of an untouched record would
    // be stored as zeros.
    pRoot->u64FirstSector = NO_FIRST_SECTOR;
    pRoot->wAttributes = FA_FOLDER;
    pRoot->bySource = RS_NORMAL;

    tagFatFileNode* pFile = store.AddRecord(6);
    ASSERT_TRUE(pFile);
    // Copying the six letters is enough: AddRecord(6) also reserves the terminator and hands out a
    // zeroed name buffer.
    memcpy(pFile->pszName, "AB.TXT", 6);
    pFile->wFlags = 0x9F;
    // Eight different bytes make the byte order visible. The stream must hold them from 08 down to
    // 01.
    pFile->u64Size = 0x0102030405060708ULL;
    // FILETIME has its low half first, so the stream holds 44 33 22 11 and then 88 77 66 55.
    pFile->ftCreation = FILETIME{0x11223344, 0x55667788};
    pFile->ftModification = FILETIME{0x99AABBCC, 0x01D00000};
    pFile->u64FirstSector = 0x1234;
    pFile->wAttributes = 0x20;
    pFile->bySource = 0x21;
    pFile->nId = 7;
    pFile->nParentId = 3;
    pFile->nFirstCluster = 7;
}

// The stored bytes of FillSmallFatStore, written out by hand.
const std::vector<u8> SMALL_FAT_BYTES = {
    0x02, 0x00, 0x00, 0x00,  // count
    // root: name length, name bytes 0, no name, header, tail
    0x00, 0x00, 0x00, 0x00, 0x00,
    0x85, 0x00, 0x00, 0x00, 0x00, 0x00,              // wFlags, pointer bytes
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // u64Size
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // ftCreation
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // ftModification
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,  // u64FirstSector
    0x10, 0x00, 0x01, 0x00, 0x00,                    // wAttributes, bySource, byNameLength, byReserved
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    // file
    0x06, 0x06, 0x00, 0x00, 0x00, 'A', 'B', '.', 'T', 'X', 'T',
    0x9F, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01,
    0x44, 0x33, 0x22, 0x11, 0x88, 0x77, 0x66, 0x55,
    0xCC, 0xBB, 0xAA, 0x99, 0x00, 0x00, 0xD0, 0x01,
    0x34, 0x12, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x20, 0x00, 0x21, 0x06, 0x00,
    0x07, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00,
};

// Returns whatever was written even if the save fails, since EXPECT records the failure and
// carries on.
std::vector<u8> SaveToBytes(KFileNode& store)
{
    KMemoryStorage storage;
    EXPECT_EQ(1, store.SaveState(&storage));
    return storage.Data();
}

// Stream pieces for hand-made damaged states.
void PutU32(std::vector<u8>& vec, u32 n)
{
    u8 ab[4];
    StoreLE32(ab, n);
    vec.insert(vec.end(), ab, ab + 4);
}

// One FAT record with a name of nName bytes 'x'; nStoredName is the length field.
void PutFatRecord(std::vector<u8>& vec, u32 nName, u32 nStoredName, u8 byLength)
{
    // The length byte goes in twice, here and inside the header below. The real length of the name
    // is the 32-bit field that follows. Keeping nName and nStoredName apart lets a test claim 200
    // name bytes while supplying 3.
    vec.push_back(byLength);
    PutU32(vec, nStoredName);
    vec.insert(vec.end(), nName, 'x');
    // The 12 extra bytes are the FAT tail: id, parent id and first cluster, four bytes each, left
    // at zero.
    std::vector<u8> record(STORED_FILE_NODE_HEADER_SIZE + 12, 0);
    record[0] = 0x9F;
    // Offset 41 is the name length byte of the stored header: 2 bytes of flags, 4 pointer bytes,
    // four 8-byte fields, 2 of attributes and 1 of source come before it.
    record[41] = byLength;
    vec.insert(vec.end(), record.begin(), record.end());
}

void ExpectSameRecords(const KFileNode& a, const KFileNode& b)
{
    // The counts must agree before the loop, because GetRecord returns null for an index past the
    // end and the fields are read without a check. Equal tail sizes keep the memcmp below within
    // both records.
    ASSERT_EQ(a.GetCount(), b.GetCount());
    ASSERT_EQ(a.GetTailSize(), b.GetTailSize());
    for (int i = 0; i < a.GetCount(); ++i)
    {
        const tagFileNodeHeader* p = a.GetRecord(i);
        const tagFileNodeHeader* q = b.GetRecord(i);
        // Names are compared as text. The pointers themselves differ, as each store keeps its
        // names in its own blocks.
        EXPECT_STREQ(p->pszName, q->pszName) << i;
        EXPECT_EQ(V(p->wFlags), V(q->wFlags)) << i;
        EXPECT_EQ(V(p->u64Size), V(q->u64Size)) << i;
        EXPECT_EQ(V(p->ftCreation.dwLowDateTime), V(q->ftCreation.dwLowDateTime)) << i;
        EXPECT_EQ(V(p->ftCreation.dwHighDateTime), V(q->ftCreation.dwHighDateTime)) << i;
        EXPECT_EQ(V(p->ftModification.dwLowDateTime), V(q->ftModification.dwLowDateTime)) << i;
        EXPECT_EQ(V(p->ftModification.dwHighDateTime), V(q->ftModification.dwHighDateTime)) << i;
        EXPECT_EQ(V(p->u64FirstSector), V(q->u64FirstSector)) << i;
        EXPECT_EQ(V(p->wAttributes), V(q->wAttributes)) << i;
        EXPECT_EQ(V(p->bySource), V(q->bySource)) << i;
        EXPECT_EQ(V(p->byNameLength), V(q->byNameLength)) << i;
        EXPECT_EQ(V(p->byReserved), V(q->byReserved)) << i;
        EXPECT_EQ(0, memcmp(RecordTail(p), RecordTail(q), static_cast<size_t>(a.GetTailSize()))) << i;
    }
}

// Fills nCount records with distinct names, header fields and tail bytes.
void FillPattern(KFileNode& store, int nCount, int nNameBase)
{
    // The values need not be unique, just the same after loading. Narrow fields therefore wrap:
    // for record 30000 the attributes 90000 become 24464, and bySource repeats after 256 records.
    // nNameBase is a divisor and must not be 0.
    for (int i = 0; i < nCount; ++i)
    {
        // The lengths vary with the index. With a base of 300, record 42 gets 294 times 'n' after
        // "file-42", 301 characters in total, which is more than the one-byte length field can
        // hold.
        const std::string strName = "file-" + std::to_string(i) + std::string(static_cast<size_t>((i * 7) % nNameBase), 'n');
        tagFileNodeHeader* p = store.AddRecord(static_cast<int>(strName.size()));
        ASSERT_TRUE(p);
        memcpy(p->pszName, strName.data(), strName.size());
        p->wFlags = static_cast<u16>(0x80 | i);
        // The index goes into the upper 32 bits, so a size cut to 32 bits would come back as 3 for
        // each record.
        p->u64Size = 0x100000000ULL * static_cast<u64>(i) + 3;
        p->ftCreation = U64ToFileTime(0x01D0000000000000ULL + static_cast<u64>(i));
        p->ftModification = U64ToFileTime(0x01D1000000000000ULL + static_cast<u64>(i) * 5);
        p->u64FirstSector = static_cast<u64>(i) * 8;
        p->wAttributes = static_cast<u16>(i * 3);
        p->bySource = static_cast<u8>(i);
        p->byReserved = static_cast<u8>(i >> 3);
        u8* pTail = RecordTail(p);
        // The tail is filled byte by byte, which works for any store without knowing its fields.
        for (int t = 0; t < store.GetTailSize(); ++t)
            pTail[t] = static_cast<u8>(i * 31 + t);
    }
}
}  // namespace

// Every store saved and loaded gives back the same records.
template <typename TStore>
class FileNodeRoundTrip : public ::testing::Test
{
};
using StoreTypes = ::testing::Types<KFatFileNode, KNtfsFileNode, KHfsPlusFileNode, KCDRomFileNode, KIsoJolietFileNode,
                                    KUdfFileNode, KRawFileNode>;
// Runs the test below once per store type, so a new store is covered by adding it to StoreTypes.
TYPED_TEST_SUITE(FileNodeRoundTrip, StoreTypes);

TYPED_TEST(FileNodeRoundTrip, SaveAndLoadGiveTheSameRecords)
{
    TypeParam store;
    FillPattern(store, 300, 300);
    KMemoryStorage storage;
    ASSERT_EQ(1, store.SaveState(&storage));
    TypeParam loaded;
    FillPattern(loaded, 3, 10);  // loading replaces what was there
    // Loads from a new storage object built from the saved bytes, so nothing but the bytes passes
    // from one store to the other.
    KMemoryStorage source(storage.Data());
    ASSERT_EQ(1, loaded.LoadState(&source));
    ExpectSameRecords(store, loaded);
}

TEST(FileNode, StoredBytesAreTheResultFileLayout)
{
    KFatFileNode store;
    FillSmallFatStore(store);
    // Comparing with bytes written by hand fixes the format itself. A round trip alone would still
    // pass if saving and loading changed in the same way, and existing result files would no
    // longer load.
    EXPECT_EQ(SMALL_FAT_BYTES, SaveToBytes(store));

    KFatFileNode loaded;
    KMemoryStorage source(SMALL_FAT_BYTES);
    ASSERT_EQ(1, loaded.LoadState(&source));
    ExpectSameRecords(store, loaded);
    EXPECT_STREQ("AB.TXT", loaded.GetRecord(1)->pszName);
    EXPECT_EQ(7u, V(loaded.GetRecord(1)->nId));
    EXPECT_EQ(3u, V(loaded.GetRecord(1)->nParentId));
}

// Many records through the file stream: several record and name blocks and
// more than one 2 MB buffer of stream.
TEST(FileNode, LargeStoreRoundTripsThroughAResultFile)
{
    KNtfsFileNode store;
    // The stored records come to about 6.9 MB: 64 bytes of lengths, header and tail each, and
    // names of about 109 characters on average.
    FillPattern(store, 40000, 200);
    const std::string strPath = TempDir("filenode-large") + "/state.bin";
    {
        // The writer is closed, and its result checked, before the reader opens the same path, so
        // the reader sees the finished file.
        KStorageManager writer;
        ASSERT_EQ(1, writer.Open(strPath, 1));
        ASSERT_EQ(1, store.SaveState(&writer));
        ASSERT_EQ(1, writer.Close());
    }
    KStorageManager reader;
    ASSERT_EQ(1, reader.Open(strPath, 0));
    EXPECT_GT(reader.GetRemaining(), 2 * KStorageManager::BUFFER_SIZE);
    KNtfsFileNode loaded;
    ASSERT_EQ(1, loaded.LoadState(&reader));
    // Nothing may remain: the load has to consume exactly what the save produced, or data stored
    // behind it would be read from the wrong position.
    EXPECT_EQ(0, reader.GetRemaining());
    ExpectSameRecords(store, loaded);
}

// Every cut of a valid stream is refused and leaves the store empty.
TEST(FileNode, TruncatedStreamIsRefusedAndLeavesTheStoreEmpty)
{
    // The cuts run from 0 to 129 of the 130 bytes. The one at 64 falls exactly behind the root
    // record (4 + 60), so the data looks complete, but the count of 2 promises another record and
    // the load must still fail.
    for (size_t nCut = 0; nCut < SMALL_FAT_BYTES.size(); ++nCut)
    {
        KFatFileNode store;
        // The store is filled beforehand, so a count of 0 shows that a failed load also discards
        // the old records.
        FillSmallFatStore(store);
        KMemoryStorage source(std::vector<u8>(SMALL_FAT_BYTES.begin(), SMALL_FAT_BYTES.begin() + static_cast<long>(nCut)));
        EXPECT_EQ(0, store.LoadState(&source)) << nCut;
        EXPECT_EQ(0, store.GetCount()) << nCut;
    }
}

TEST(FileNode, DamagedStreamsAreRefused)
{
    struct Case
    {
        const char* pszWhat;
        u32 nCount;
        u32 nName;        // name bytes present
        u32 nStoredName;  // the stored name length
        int nResult;
        int nLoaded;
    };
    // The two rows around MAX_STORED_NAME fix the limit from both sides. In the row above it the
    // name bytes are all present, so the cap alone is the reason for refusing. The all-ones values
    // would be -1 if read as signed numbers. With a stored length of 200, just 58 bytes follow: 3
    // of name, 43 of header and 12 of tail. A count of 0 is valid and leaves an empty store.
    const Case cases[] = {
        {"huge count, one record", 0xFFFFFFFFu, 3, 3, 0, 0},
        {"count above the records", 2, 3, 3, 0, 0},
        {"name above the cap", 1, KFileNode::MAX_STORED_NAME + 1, KFileNode::MAX_STORED_NAME + 1, 0, 0},
        {"name length all ones", 1, 8, 0xFFFFFFFFu, 0, 0},
        {"name length past the data", 1, 3, 200, 0, 0},
        {"longest accepted name", 1, KFileNode::MAX_STORED_NAME, KFileNode::MAX_STORED_NAME, 1, 1},
        {"no records", 0, 0, 0, 1, 0},
    };
    for (const Case& c : cases)
    {
        std::vector<u8> vec;
        PutU32(vec, c.nCount);
        // With a count of 0 the stream is just the four count bytes.
        if (c.nCount)
            PutFatRecord(vec, c.nName, c.nStoredName, 255);
        KFatFileNode store;
        FillSmallFatStore(store);
        KMemoryStorage source(vec);
        EXPECT_EQ(c.nResult, store.LoadState(&source)) << c.pszWhat;
        EXPECT_EQ(c.nLoaded, store.GetCount()) << c.pszWhat;
        // strlen also shows that the loaded name is terminated, even at the greatest accepted
        // length.
        if (c.nLoaded)
        {
            EXPECT_EQ(c.nName, strlen(store.GetRecord(0)->pszName)) << c.pszWhat;
        }
    }
}

TEST(FileNode, LoadingKeepsTheStoredNameLengthByte)
{
    struct Case
    {
        u8 byLength;
        u32 nName;
    };
    // The byte disagrees with the name in the first two cases and is capped at 255 in the third.
    // Loading has to take the name from the 32-bit length and keep the byte as stored, without
    // computing it anew.
    const Case cases[] = {{200, 3}, {2, 5}, {255, 300}, {0, 0}};
    for (const Case& c : cases)
    {
        std::vector<u8> vec;
        PutU32(vec, 1);
        PutFatRecord(vec, c.nName, c.nName, c.byLength);
        KFatFileNode store;
        KMemoryStorage source(vec);
        ASSERT_EQ(1, store.LoadState(&source));
        EXPECT_EQ(c.byLength, V(store.GetRecord(0)->byNameLength));
        EXPECT_EQ(c.nName, strlen(store.GetRecord(0)->pszName));
    }
}

// A name the loader would refuse is stored clipped, never as an unloadable state.
TEST(FileNode, OverlongNameIsClippedOnACharacterBoundary)
{
    KFatFileNode store;
    // The name has MAX_STORED_NAME + 3 bytes. The first two-byte character has one byte on each
    // side of the cap, so a plain cut there would leave a lone 0xC3. Dropping the whole character
    // gives the MAX_STORED_NAME - 1 letters expected below.
    std::string strName(KFileNode::MAX_STORED_NAME - 1, 'a');
    strName += "\xC3\xA9\xC3\xA9";  // a two-byte character straddles the cap
    tagFatFileNode* p = store.AddRecord(static_cast<int>(strName.size()));
    ASSERT_TRUE(p);
    memcpy(p->pszName, strName.data(), strName.size());
    KMemoryStorage storage;
    ASSERT_EQ(1, store.SaveState(&storage));
    KFatFileNode loaded;
    KMemoryStorage source(storage.Data());
    ASSERT_EQ(1, loaded.LoadState(&source));
    EXPECT_STREQ(strName.substr(0, KFileNode::MAX_STORED_NAME - 1).c_str(), loaded.GetRecord(0)->pszName);
}

TEST(FileNode, EmptyOrMissingStreamIsRefused)
{
    KFatFileNode store;
    // Filled first, so that the count of 0 below comes from the refused load and not from a new
    // store.
    FillSmallFatStore(store);
    KMemoryStorage empty;
    EXPECT_EQ(0, store.LoadState(&empty));
    EXPECT_EQ(0, store.GetCount());
    EXPECT_EQ(0, store.LoadState(nullptr));
    EXPECT_EQ(0, store.SaveState(nullptr));
}

// A write that fails anywhere, also after the count, fails the save.
TEST(FileNode, SaveReportsEveryFailedWrite)
{
    KFatFileNode store;
    FillSmallFatStore(store);
    const size_t nFull = SMALL_FAT_BYTES.size();
    // The limits end the stream inside the count (3), right after it (4), after the root's length
    // byte (5), inside its name length (8), at the end of the root record (64), inside the file's
    // name (70), inside its header (100) and one byte before the end.
    const size_t limits[] = {0, 3, 4, 5, 8, 60, 64, 65, 70, 100, nFull - 1};
    for (size_t nLimit : limits)
    {
        KMemoryStorage storage;
        storage.SetWriteLimit(nLimit);
        EXPECT_EQ(0, store.SaveState(&storage)) << nLimit;
    }
    // Exactly the full size must succeed, which shows that the failures above come from the limit
    // and not from the store.
    KMemoryStorage storage;
    storage.SetWriteLimit(nFull);
    EXPECT_EQ(1, store.SaveState(&storage));
}

TEST(FileNode, AddRecordSetsNameBufferAndLength)
{
    struct Case
    {
        int nLength;
        bool bAdded;
        u8 byNameLength;
    };
    // The length byte stops at 255 while the buffer keeps the full size, so a 300 byte name is
    // stored whole with the byte at 255. A name of NAME_BLOCK_BYTES is refused, because with its
    // terminator it needs one byte more than a block has.
    const Case cases[] = {{0, true, 0},   {1, true, 1},    {254, true, 254},     {255, true, 255},
                          {300, true, 255}, {-1, false, 0}, {KFileNode::NAME_BLOCK_BYTES, false, 0}};
    for (const Case& c : cases)
    {
        KUdfFileNode store;
        tagUdfFileNode* p = store.AddRecord(c.nLength);
        ASSERT_EQ(c.bAdded, p != nullptr) << c.nLength;
        // A refused add must not leave a record behind.
        EXPECT_EQ(c.bAdded ? 1 : 0, store.GetCount());
        if (!p)
            continue;
        EXPECT_EQ(c.byNameLength, V(p->byNameLength)) << c.nLength;
        ASSERT_TRUE(V(p->pszName));
        EXPECT_STREQ("", p->pszName);
        memset(p->pszName, 'a', static_cast<size_t>(c.nLength));  // the whole name fits (ASan)
        // strlen stops at exactly nLength, so the terminator lies behind the reserved length and
        // was not overwritten.
        EXPECT_EQ(static_cast<size_t>(c.nLength), strlen(p->pszName));
        EXPECT_EQ(0, V(p->wFlags));
        EXPECT_EQ(0u, V(p->u64Size));
        EXPECT_EQ(0u, V(p->nId));
        EXPECT_EQ(0u, V(p->nIcbSectors));
    }
}

TEST(FileNode, NameThatDoesNotFitStartsANewNameBlock)
{
    KFatFileNode store;
    tagFatFileNode* pFirst = store.AddRecord(51000);  // 51,001 of 51,200 bytes
    tagFatFileNode* pSecond = store.AddRecord(300);   // 199 left: a new block
    // Its 11 bytes would still fit into the 199 left in the first block, yet it must follow the
    // second name.
    tagFatFileNode* pThird = store.AddRecord(10);
    ASSERT_TRUE(pFirst && pSecond && pThird);
    EXPECT_NE(pFirst->pszName + 51001, V(pSecond->pszName));
    EXPECT_EQ(pSecond->pszName + 301, V(pThird->pszName));  // the old block's rest is never used
    memset(pSecond->pszName, 'b', 300);
    memset(pThird->pszName, 'c', 10);
    // The third name starts right behind the terminator of the second. Had the two overlapped, the
    // 'c' bytes would have changed this length.
    EXPECT_EQ(300u, strlen(pSecond->pszName));
}

TEST(FileNode, OwnsRecordKnowsItsOwnRecords)
{
    KCDRomFileNode store;
    KCDRomFileNode other;
    EXPECT_EQ(0, store.OwnsRecord(nullptr));
    ASSERT_TRUE(other.AddRecord(4));
    EXPECT_EQ(0, store.OwnsRecord(other.GetRecord(0)));  // empty store
    // Five records more than a block holds force a second block. The indices below include the
    // last record of the first block and the first of the second, where a search by address range
    // could go wrong by one.
    const int nCount = KFileNode::RECORDS_PER_BLOCK + 5;
    for (int i = 0; i < nCount; ++i)
        ASSERT_TRUE(store.AddRecord(1));
    for (int i : {0, 1, KFileNode::RECORDS_PER_BLOCK - 1, KFileNode::RECORDS_PER_BLOCK, nCount - 1})
    {
        const u8* p = reinterpret_cast<const u8*>(store.GetRecord(i));
        EXPECT_EQ(1, store.OwnsRecord(p)) << i;
        // Ownership goes by address range, so a pointer to the last byte of a record counts as
        // well as one to its start.
        EXPECT_EQ(1, store.OwnsRecord(p + store.GetRecordSize() - 1)) << i;
        EXPECT_EQ(0, other.OwnsRecord(p)) << i;
    }
    EXPECT_EQ(0, store.OwnsRecord(other.GetRecord(0)));
    EXPECT_EQ(0, store.OwnsRecord(store.GetRecord(0)->pszName));  // names are not records
    store.Clear();
    EXPECT_EQ(0, store.GetCount());
    // After Clear the store has to answer for no records at all and still handle the question.
    EXPECT_EQ(0, store.OwnsRecord(other.GetRecord(0)));
}

TEST(FileNode, IndexAccessors)
{
    KRawFileNode store;
    FillPattern(store, 3, 4);
    EXPECT_EQ(nullptr, store.GetRecord(-1));
    EXPECT_EQ(nullptr, store.GetRecord(3));
    EXPECT_EQ(nullptr, store.GetTail(3));
    // In memory the tail follows directly after the header. This size is FILE_NODE_HEADER_SIZE,
    // not the STORED_FILE_NODE_HEADER_SIZE used for streams.
    EXPECT_EQ(reinterpret_cast<u8*>(store.GetRecord(2)) + FILE_NODE_HEADER_SIZE, store.GetTail(2));
    // The vector starts too long on purpose. GetRecordList must set its size to the record count,
    // or four null entries would remain.
    std::vector<tagFileNodeHeader*> vec(7, nullptr);
    store.GetRecordList(vec);
    ASSERT_EQ(3u, vec.size());
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(store.GetRecord(i), vec[static_cast<size_t>(i)]);
}

// Each store's tail has the size and the field offsets of the result file.
TEST(FileNode, TailFieldsLieAtTheirStoredOffsets)
{
    struct Case
    {
        const char* pszStore;
        std::unique_ptr<KFileNode> pStore;
        int nTailSize;
    };
    // The sizes are the plain sums of the fields. HFS+ has three 8-byte fields, one of 4 and two
    // single bytes, 30 in all; ordinary alignment would round that up to 32, so padding in the
    // structure would show here.
    Case cases[] = {
        {"FAT", std::make_unique<KFatFileNode>(), 12},        {"NTFS", std::make_unique<KNtfsFileNode>(), 16},
        {"HFS+", std::make_unique<KHfsPlusFileNode>(), 30},   {"CD", std::make_unique<KCDRomFileNode>(), 12},
        {"ISO", std::make_unique<KIsoJolietFileNode>(), 12},  {"UDF", std::make_unique<KUdfFileNode>(), 16},
        {"RAW", std::make_unique<KRawFileNode>(), 12},
    };
    for (Case& c : cases)
        EXPECT_EQ(c.nTailSize, c.pStore->GetTailSize()) << c.pszStore;

    KFatFileNode fat;
    tagFatFileNode* pFat = fat.AddRecord(0);
    // Each field gets its own repeated digit, so two swapped fields are noticed when the raw bytes
    // are read back by offset.
    pFat->nId = 0x11111111;
    pFat->nParentId = 0x22222222;
    pFat->nFirstCluster = 0x33333333;
    EXPECT_EQ(0x11111111u, LoadLE32(RecordTail(pFat) + 0));
    EXPECT_EQ(0x22222222u, LoadLE32(RecordTail(pFat) + 4));
    EXPECT_EQ(0x33333333u, LoadLE32(RecordTail(pFat) + 8));

    KNtfsFileNode ntfs;
    tagNtfsFileNode* pNtfs = ntfs.AddRecord(0);
    pNtfs->nRecordNumber = 0x11111111;
    pNtfs->nParentRecordNumber = 0x22222222;
    // The halves differ, so exchanging the two 32-bit words of the sector would be noticed too.
    pNtfs->u64RecordSector = 0x3333333344444444ULL;
    EXPECT_EQ(0x22222222u, LoadLE32(RecordTail(pNtfs) + 4));
    EXPECT_EQ(0x3333333344444444ULL, LoadLE64(RecordTail(pNtfs) + 8));
    EXPECT_EQ(1, ntfs.GetDataPool().GetElementSize());
    EXPECT_EQ(65536, ntfs.GetDataPool().GetElementsPerBlock());

    KHfsPlusFileNode hfs;
    tagHfsPlusFileNode* pHfs = hfs.AddRecord(0);
    pHfs->u64Id = 0x1111111111111111ULL;
    pHfs->u64ParentId = 0x2222222222222222ULL;
    pHfs->u64NodeSector = 0x3333333333333333ULL;
    pHfs->nRecordOffset = 0x44444444;
    pHfs->byResourceFork = 0x55;
    pHfs->byDataFork = 0x66;
    EXPECT_EQ(0x2222222222222222ULL, LoadLE64(RecordTail(pHfs) + 8));
    EXPECT_EQ(0x3333333333333333ULL, LoadLE64(RecordTail(pHfs) + 16));
    EXPECT_EQ(0x44444444u, LoadLE32(RecordTail(pHfs) + 24));
    EXPECT_EQ(0x55, RecordTail(pHfs)[28]);
    EXPECT_EQ(0x66, RecordTail(pHfs)[29]);

    KUdfFileNode udf;
    tagUdfFileNode* pUdf = udf.AddRecord(0);
    pUdf->nIcbSector = 0x33333333;
    pUdf->nIcbSectors = 0x44444444;
    EXPECT_EQ(0x33333333u, LoadLE32(RecordTail(pUdf) + 8));
    EXPECT_EQ(0x44444444u, LoadLE32(RecordTail(pUdf) + 12));

    KIsoJolietFileNode iso;
    tagIsoJolietFileNode* pIso = iso.AddRecord(0);
    pIso->nExtentSector = 0x33333333;
    EXPECT_EQ(0x33333333u, LoadLE32(RecordTail(pIso) + 8));

    KRawFileNode raw;
    tagRawFileNode* pRaw = raw.AddRecord(0);
    // A signed -1 must be stored as four 0xFF bytes.
    pRaw->nTypeIndex = -1;
    pRaw->nId = 0x22222222;
    pRaw->nParentId = 0xFFFFFFFF;
    EXPECT_EQ(0xFFFFFFFFu, LoadLE32(RecordTail(pRaw) + 0));
    EXPECT_EQ(0x22222222u, LoadLE32(RecordTail(pRaw) + 4));
    EXPECT_EQ(0x22222222, pRaw->GetId());
    // The parent id has to come back as 4294967295 and not as -1, so the 32-bit value is widened
    // without its sign.
    EXPECT_EQ(0xFFFFFFFF, pRaw->GetParentId());
}

// Identifiers as the tree builder compares them.
TEST(FileNode, IdsCompareAsTheirStoreDefines)
{
    KFatFileNode fat;
    tagFatFileNode* pFat = fat.AddRecord(0);
    pFat->SetIds(0xFFFFFFFF, 0x80000000);
    EXPECT_EQ(0xFFFFFFFF, pFat->GetId());  // unsigned: above every smaller id
    // Taken as a signed 32-bit number, 0x80000000 would be negative and sort below 5, which would
    // change the order in which ids are compared.
    EXPECT_GT(pFat->GetParentId(), 5);

    KHfsPlusFileNode hfs;
    tagHfsPlusFileNode* pHfs = hfs.AddRecord(0);
    // Here -2 keeps its sign across the 64-bit field, while 0xFFFFFFFF fits as a positive number
    // and must not turn into -1.
    pHfs->SetIds(-2, 0xFFFFFFFF);
    EXPECT_EQ(0xFFFFFFFFFFFFFFFEULL, V(pHfs->u64Id));
    EXPECT_LT(pHfs->GetId(), 0);  // signed 64-bit
    EXPECT_EQ(0x00000000FFFFFFFF, pHfs->GetParentId());
}

TEST(FileNode, CdRecordsStartWithoutTrack)
{
    KCDRomFileNode store;
    EXPECT_EQ(-1, V(store.AddRecord(3)->nTrackIndex));
    KFileNode& base = store;  // also when added through the untyped store
    EXPECT_EQ(-1, V(static_cast<tagCDRomFileNode*>(base.AddRecord(0))->nTrackIndex));

    // Record 1 keeps its starting value. After loading, the stored 2 has to win over the -1 that a
    // new record gets, and the stored -1 must survive as well.
    store.GetRecord(0)->nTrackIndex = 2;
    KMemoryStorage storage;
    ASSERT_EQ(1, store.SaveState(&storage));
    KCDRomFileNode loaded;
    KMemoryStorage source(storage.Data());
    ASSERT_EQ(1, loaded.LoadState(&source));
    EXPECT_EQ(2, V(loaded.GetRecord(0)->nTrackIndex));
    EXPECT_EQ(-1, V(loaded.GetRecord(1)->nTrackIndex));
}

TEST(FileNode, AddRecordWithNameCopiesTheName)
{
    KNtfsFileNode store;
    tagNtfsFileNode* p = store.AddRecordWithName("$MFT");
    ASSERT_TRUE(p);
    EXPECT_STREQ("$MFT", p->pszName);
    EXPECT_EQ(4, V(p->byNameLength));
    // A null name still adds a record, with an empty name, so the returned pointer can be used
    // directly.
    EXPECT_STREQ("", store.AddRecordWithName(nullptr)->pszName);
}
