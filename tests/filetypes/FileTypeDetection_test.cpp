// Every sample file made by real tools is found as exactly one type, the
// right one, at its first sector; a type whose contents tell the size gives
// the file's exact size.
#include "filetypes/RawFileType.h"
#include "tests/common/Fixture.h"
#include "tests/filetypes/HitList.h"
#include "tests/filetypes/Samples.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

// Debug and sanitizer builds run several times slower.
#if !defined(NDEBUG) || defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QDR_SLOW_BUILD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QDR_SLOW_BUILD 1
#endif
#endif
#ifdef QDR_SLOW_BUILD
constexpr double HOSTILE_BLOCK_SECONDS = 40.0;
#else
constexpr double HOSTILE_BLOCK_SECONDS = 3.0;
#endif

namespace
{
struct tagTypeObject
{
    IRawFileType* pType;
    std::string strExtension;
};

std::vector<tagTypeObject> AllTypes()
{
    std::vector<tagTypeObject> vecTypes;
    IRawFileTypeFactory* pFactory = GetRawFileTypeFactory();
    for (int i = 0; i < pFactory->GetCount(); ++i)
    {
        IRawFileType* pType = pFactory->GetType(i);
        if (!pType)
            continue;
        char szText[RAW_TYPE_TEXT_SIZE] = {};
        pType->GetExtension(szText, RAW_TYPE_TEXT_SIZE);
        vecTypes.push_back({pType, szText});
    }
    return vecTypes;
}

// The file at the start of a block of whole sectors, then zeros to the end
// of its last sector and a few sectors of noise.
std::vector<u8> BlockOf(const std::vector<u8>& vecFile, u32 nBps)
{
    std::vector<u8> vecBlock(vecFile);
    vecBlock.resize((vecFile.size() + nBps - 1) / nBps * nBps, 0);
    std::mt19937 random(12345);
    for (u32 i = 0; i < 8 * nBps; ++i)
        vecBlock.push_back(static_cast<u8>(random()));
    return vecBlock;
}
}  // namespace

TEST(FileTypeDetection, EverySampleIsOneTypeTheRightOne)
{
    const std::string strDir = FixtureDir("raw_samples") + "/samples";
    ASSERT_FALSE(strDir.empty());
    std::vector<tagTypeObject> vecTypes = AllTypes();
    ASSERT_GT(vecTypes.size(), 80u);
    int nChecked = 0;
    for (const tagSample& sample : s_samples)
    {
        const std::string strPath = strDir + "/" + sample.pszFile;
        if (!fs::exists(strPath))
        {
            ADD_FAILURE() << sample.pszFile << " was not made; is its tool installed (scripts/setup.sh)?";
            continue;
        }
        const std::vector<u8> vecFile = ReadFileBytes(strPath);
        for (u32 nBps : {512u, 2048u})
        {
            SCOPED_TRACE(std::string(sample.pszFile) + " at " + std::to_string(nBps) + "-byte sectors");
            const std::vector<u8> vecBlock = BlockOf(vecFile, nBps);
            for (tagTypeObject& type : vecTypes)
                type.pType->BeginScan();
            const tagRawScanBlock block{1000, vecBlock.data(), static_cast<i32>(vecBlock.size() / nBps), nBps};
            std::string strFound;
            tagRawFileHit found{};
            for (tagTypeObject& type : vecTypes)
            {
                KHits hits;
                type.pType->Scan(&block, &hits);
                for (const tagRawFileHit& hit : hits.vecHits)
                {
                    strFound += type.strExtension + "@" + std::to_string(hit.u64FirstSector) + " ";
                    found = hit;
                }
            }
            EXPECT_EQ(strFound, std::string(sample.pszExtension) + "@1000 ");
            // A size, when given, is the file's.
            if (sample.nSize != SIZE_UNKNOWN || found.u64Size != 0)
            {
                EXPECT_EQ(found.u64Size, vecFile.size());
            }
        }
        ++nChecked;
    }
    EXPECT_GE(nChecked, 30);
    for (tagTypeObject& type : vecTypes)
        type.pType->Release();
}

// Extensions and descriptions are plain texts within the buffer; every
// extension is unique, and the lists of the device list find their types.
TEST(FileTypeDetection, TypeTexts)
{
    std::vector<tagTypeObject> vecTypes = AllTypes();
    std::map<std::string, int> mapExtensions;
    for (tagTypeObject& type : vecTypes)
    {
        char szDescription[RAW_TYPE_TEXT_SIZE] = {};
        EXPECT_EQ(type.pType->GetDescription(szDescription, RAW_TYPE_TEXT_SIZE), 1);
        EXPECT_GT(strlen(szDescription), 3u);
        EXPECT_FALSE(type.strExtension.empty());
        ++mapExtensions[type.strExtension];
        tagRawSizeLimits limits{};
        EXPECT_EQ(type.pType->Query(RAW_QUERY_SIZE_LIMITS, &limits, sizeof limits), 0);
        EXPECT_LT(limits.u64Smallest, limits.u64Largest);
        EXPECT_NE(type.pType->Query(1, &limits, sizeof limits), 0);
        EXPECT_NE(type.pType->Query(RAW_QUERY_SIZE_LIMITS, &limits, 8), 0);
        char szSmall[3] = {'x', 'x', 'x'};
        type.pType->GetExtension(szSmall, 2);
        EXPECT_LT(strnlen(szSmall, 3), 2u);
    }
    for (const auto& [strExtension, nCount] : mapExtensions)
        EXPECT_EQ(nCount, 1) << strExtension;
    const char* pszLists[] = {
        "odt,ods,odp,odg,odb,doc,xls,ppt,docx,xlsx,pptx,one,pdf,pub,vsd,mpp,zip,rar,cab,jpg,gif,png,bmp,psd,dwg,cdr,tif,"
        "mp3,pst,dbx,mdb,mdf,swf",
        "jpg,png,psd,dwg,cdr,crw,cr2,nef,dng,raf,kdc,dcr,mrw,orf,ptx,pef,arw,srf,x3f,tif,cam,xcf,rdc,3gp,mp4,m4a,mp3,avi,"
        "mpg,asf,wmv,wma,rm,rmvb,m4b,m4a,mp4,ram,aif,mov,mid",
        "odt,ods,odp,odg,odb,docx,xlsx,pptx,doc,xls,ppt,one,pdf,pub,vsd,mpp,zip,rar,cab,jpg,gif,png,bmp,psd,dwg,cdr,wmf,"
        "psp,pcx,emf,ico,cur,crw,cr2,nef,dng,raf,kdc,dcr,mrw,orf,ptx,pef,arw,srf,x3f,tif,cam,xcf,rdc,3gp,mp4,m4a,mp3,avi,"
        "wav,mpg,asf,wmv,wma,rm,rmvb,m4b,m4a,mp4,ram,aif,mov,mid,pst,dbx,mdb,mdf,swf",
    };
    for (const char* pszList : pszLists)
    {
        std::string strList = pszList;
        for (size_t nStart = 0; nStart < strList.size();)
        {
            size_t nEnd = strList.find(',', nStart);
            if (nEnd == std::string::npos)
                nEnd = strList.size();
            EXPECT_EQ(mapExtensions.count(strList.substr(nStart, nEnd - nStart)), 1u) << strList.substr(nStart, nEnd - nStart);
            nStart = nEnd + 1;
        }
    }
    // The further common types are in none of the lists: the substring test
    // of the device list enables them in none of its modules.
    for (const char* pszOther : {"7z", "gz", "bz2", "xz", "flac", "ogg", "mkv", "webm", "flv", "webp", "rtf", "sqlite", "exe"})
    {
        EXPECT_EQ(mapExtensions.count(pszOther), 1u) << pszOther;
        for (const char* pszList : pszLists)
            EXPECT_EQ(std::string(pszList).find(pszOther), std::string::npos) << pszOther;
    }
    for (tagTypeObject& type : vecTypes)
        type.pType->Release();
}

// A block in which every sector starts a file that never ends (hostile or
// damaged data) costs a few passes over the block, not one per sector.
TEST(FileTypeDetection, OpenEndedStartsInEverySectorStayFast)
{
    const u32 nBps = 512;
    const size_t nSectors = 8192;
    const std::vector<std::vector<u8>> vecHeads = {
        {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x04, 0x00, 0x00, 0xFF, 0xDA, 0x00, 0x02},
        {'{', '\\', 'r', 't', 'f', '1'},
        {'%', 'P', 'D', 'F', '-', '1', '.', '4'},
    };
    std::vector<tagTypeObject> vecTypes = AllTypes();
    for (const std::vector<u8>& vecHead : vecHeads)
    {
        std::vector<u8> vecBlock(nSectors * nBps, 0x11);
        for (size_t s = 0; s < nSectors; ++s)
            std::copy(vecHead.begin(), vecHead.end(), vecBlock.begin() + static_cast<long>(s * nBps));
        const auto start = std::chrono::steady_clock::now();
        for (tagTypeObject& type : vecTypes)
            type.pType->BeginScan();
        const tagRawScanBlock block{0, vecBlock.data(), static_cast<i32>(nSectors), nBps};
        size_t nHits = 0;
        for (tagTypeObject& type : vecTypes)
        {
            KHits hits;
            type.pType->Scan(&block, &hits);
            nHits += hits.vecHits.size();
        }
        const double dSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(nHits, nSectors);
        EXPECT_LT(dSeconds, HOSTILE_BLOCK_SECONDS);
    }
    for (tagTypeObject& type : vecTypes)
        type.pType->Release();
}

// A size from a damaged header covers at most the rest of its block: a file
// at the start of the next block is still found.
TEST(FileTypeDetection, AHugeHeaderSizeHidesNothingOfTheNextBlock)
{
    const u32 nBps = 512;
    std::vector<u8> vecFirst(16 * nBps, 0), vecSecond(16 * nBps, 0);
    const u8 bmp[] = {'B', 'M', 0, 0, 0, 0x20, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 24, 0};
    std::copy(std::begin(bmp), std::end(bmp), vecFirst.begin());
    const std::vector<u8> vecPng = ReadFileBytes(FixtureFile("raw_samples", "samples/picture.png"));
    ASSERT_FALSE(vecPng.empty());
    vecSecond.insert(vecSecond.begin(), vecPng.begin(), vecPng.end());
    vecSecond.resize((vecSecond.size() + nBps - 1) / nBps * nBps);
    std::vector<tagTypeObject> vecTypes = AllTypes();
    for (tagTypeObject& type : vecTypes)
        type.pType->BeginScan();
    std::string strFound;
    const tagRawScanBlock blocks[] = {
        {0, vecFirst.data(), 16, nBps},
        {16, vecSecond.data(), static_cast<i32>(vecSecond.size() / nBps), nBps},
    };
    for (const tagRawScanBlock& block : blocks)
        for (tagTypeObject& type : vecTypes)
        {
            KHits hits;
            type.pType->Scan(&block, &hits);
            for (const tagRawFileHit& hit : hits.vecHits)
                strFound += type.strExtension + "@" + std::to_string(hit.u64FirstSector) + " ";
        }
    EXPECT_EQ(strFound, "bmp@0 png@16 ");
    for (tagTypeObject& type : vecTypes)
        type.pType->Release();
}

// Other data in the same buffer under the same sector numbers (two tracks of
// a disc, each counted from 0) is examined afresh.
TEST(FileTypeDetection, NewDataInTheSameBufferIsExaminedAgain)
{
    const u32 nBps = 512;
    std::vector<u8> vecBuffer(8 * nBps, 0);
    const u8 gif[] = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, 0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 1, 0, 0, 0x3B};
    const u8 bmp[] = {'B', 'M', 0, 2, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 24, 0};
    std::vector<tagTypeObject> vecTypes = AllTypes();
    for (tagTypeObject& type : vecTypes)
        type.pType->BeginScan();
    std::string strFound;
    for (int nPass = 0; nPass < 2; ++nPass)
    {
        std::fill(vecBuffer.begin(), vecBuffer.end(), 0);
        if (nPass == 0)
            std::copy(std::begin(gif), std::end(gif), vecBuffer.begin());
        else
            std::copy(std::begin(bmp), std::end(bmp), vecBuffer.begin());
        const tagRawScanBlock block{0, vecBuffer.data(), 8, nBps};
        for (tagTypeObject& type : vecTypes)
        {
            KHits hits;
            type.pType->Scan(&block, &hits);
            for (const tagRawFileHit& hit : hits.vecHits)
                strFound += type.strExtension + "@" + std::to_string(hit.u64FirstSector) + " ";
        }
    }
    EXPECT_EQ(strFound, "gif@0 bmp@0 ");
    for (tagTypeObject& type : vecTypes)
        type.pType->Release();
}

// An object inside the ASF header whose size wraps the offset round to an
// earlier one is damaged: the walk stops there, so the stream it names does
// not make the file a video.
TEST(FileTypeDetection, AsfObjectSizeThatWrapsEndsTheHeaderWalk)
{
    const u32 nBps = 512;
    std::vector<u8> vecBlock(8 * nBps, 0);
    const u8 header[16] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                           0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
    const u8 stream[16] = {0x91, 0x07, 0xDC, 0xB7, 0xB7, 0xA9, 0xCF, 0x11,
                           0x8E, 0xE6, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
    const u8 video[16] = {0xC0, 0xEF, 0x19, 0xBC, 0x4D, 0x5B, 0xCF, 0x11,
                          0xA8, 0xFD, 0x00, 0x80, 0x5F, 0x5C, 0x44, 0x2B};
    const auto put64 = [&](size_t nAt, u64 v) {
        for (int i = 0; i < 8; ++i)
            vecBlock[nAt + i] = static_cast<u8>(v >> (8 * i));
    };
    std::copy(std::begin(header), std::end(header), vecBlock.begin());
    put64(16, 200);           // header object size
    vecBlock[24] = 2;         // two objects
    vecBlock[29] = 2;
    // A video stream-properties object at 30 whose size takes the offset
    // round to 0, where the header object seems to follow.
    std::copy(std::begin(stream), std::end(stream), vecBlock.begin() + 30);
    put64(46, 0 - u64{30});
    std::copy(std::begin(video), std::end(video), vecBlock.begin() + 54);
    std::vector<tagTypeObject> vecTypes = AllTypes();
    for (tagTypeObject& type : vecTypes)
        type.pType->BeginScan();
    const tagRawScanBlock block{0, vecBlock.data(), 8, nBps};
    std::string strFound;
    for (tagTypeObject& type : vecTypes)
    {
        KHits hits;
        type.pType->Scan(&block, &hits);
        for (const tagRawFileHit& hit : hits.vecHits)
            strFound += type.strExtension + "@" + std::to_string(hit.u64FirstSector) + " ";
    }
    EXPECT_EQ(strFound, "asf@0 ");
    for (tagTypeObject& type : vecTypes)
        type.pType->Release();
}
