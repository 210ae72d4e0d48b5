// Builds the full tree of a synthetic NTFS volume of 1 and 10 million records
// and reports the time and the peak resident memory of the process.
//
// The volume: record 0 the root, record 1 "Lost Files", then MFT records with
// 20-byte names, about 5% folders nested up to 12 deep, 0.5% orphans, stored
// in a locally shuffled order as an MFT scan yields them.

#include "fsframe/BuildFileTree.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace
{
struct KRandom
{
    u64 u64State;
    u32 Next()
    {
        u64State = u64State * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<u32>(u64State >> 33);
    }
    u32 Below(u32 n) { return static_cast<u32>((static_cast<u64>(Next()) * n) >> 31); }
};

constexpr u32 FIRST_MFT_RECORD = 16;
constexpr u32 MAX_DEPTH = 12;

// VmHWM and VmRSS of this process in MiB.
long StatusMiB(const char* pszKey)
{
    std::ifstream status("/proc/self/status");
    std::string strLine;
    const size_t nKey = strlen(pszKey);
    while (std::getline(status, strLine))
        if (strLine.compare(0, nKey, pszKey) == 0)
            return std::stol(strLine.substr(nKey + 1)) / 1024;
    return -1;
}

// Starts a new peak from the current resident size (Linux: clear_refs 5).
void ResetPeak()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
}

void FillVolume(KNtfsFileNode& store, u32 nRecords)
{
    KRandom random{0x1234567ULL + nRecords};
    // The shape first: parent and kind per MFT record, in id order.
    std::vector<u32> vecParent(nRecords);
    std::vector<u8> vecFolder(nRecords);
    std::vector<u32> vecFolders;   // ids of folders that may take sub-folders
    std::vector<u32> vecAnyFolder;  // every folder
    std::vector<u8> vecDepth(nRecords);
    vecFolders.push_back(0);
    vecAnyFolder.push_back(0);
    for (u32 i = 2; i < nRecords; ++i)
    {
        const bool bFolder = random.Below(100) < 5;
        const u32 nRoll = random.Below(1000);
        u32 nParent;
        if (nRoll < 5)
            nParent = nRecords + FIRST_MFT_RECORD + random.Below(100000);  // a parent that is gone
        else if (bFolder)
            nParent = vecFolders[random.Below(static_cast<u32>(vecFolders.size()))];
        else
            nParent = vecAnyFolder[random.Below(static_cast<u32>(vecAnyFolder.size()))];
        vecParent[i] = nParent;
        vecFolder[i] = bFolder;
        if (bFolder)
        {
            const u32 nParentIndex = nParent == 0 ? 0 : nParent - FIRST_MFT_RECORD;
            const u8 byDepth = nParent == 0 || nParentIndex >= nRecords ? 1 : vecDepth[nParentIndex] + 1;
            vecDepth[i] = byDepth;
            const u32 nId = i + FIRST_MFT_RECORD;
            vecAnyFolder.push_back(nId);
            if (byDepth < MAX_DEPTH)
                vecFolders.push_back(nId);
        }
    }
    // Store order: ids shuffled within windows of 4,096 records.
    std::vector<u32> vecOrder(nRecords > 2 ? nRecords - 2 : 0);
    for (u32 i = 0; i < vecOrder.size(); ++i)
        vecOrder[i] = i + 2;
    for (size_t nStart = 0; nStart < vecOrder.size(); nStart += 4096)
    {
        const size_t nEnd = std::min(vecOrder.size(), nStart + 4096);
        for (size_t i = nEnd - 1; i > nStart; --i)
            std::swap(vecOrder[i], vecOrder[nStart + random.Below(static_cast<u32>(i - nStart + 1))]);
    }

    tagNtfsFileNode* pRoot = store.AddRecordWithName(".");
    pRoot->wFlags = 0x85;
    pRoot->wAttributes = FA_FOLDER;
    tagNtfsFileNode* pLost = store.AddRecordWithName("Lost Files");
    pLost->wFlags = 0x85;
    pLost->wAttributes = FA_FOLDER;
    pLost->bySource = RS_LOST;
    pLost->nRecordNumber = 1;
    char szName[32];
    for (u32 i : vecOrder)
    {
        const u32 nId = i + FIRST_MFT_RECORD;
        const int nLength = vecFolder[i] ? snprintf(szName, sizeof(szName), "Folder %08u.dir", nId)
                                         : snprintf(szName, sizeof(szName), "Document %08u.dat", nId);
        tagNtfsFileNode* pRecord = store.AddRecord(nLength);
        if (!pRecord)
            return;
        memcpy(pRecord->pszName, szName, static_cast<size_t>(nLength));
        pRecord->wFlags = 0x9F;
        pRecord->wAttributes = vecFolder[i] ? FA_FOLDER : 0x20;
        pRecord->u64Size = vecFolder[i] ? 0 : 1 + random.Below(1 << 20);
        pRecord->bySource = random.Below(10) == 0 ? RS_DELETED : RS_NORMAL;
        pRecord->nRecordNumber = nId;
        pRecord->nParentRecordNumber = vecParent[i];
        pRecord->u64RecordSector = 6291456ULL + 2ULL * nId;
    }
}

void BM_BuildNtfsTree(benchmark::State& state)
{
    const u32 nRecords = static_cast<u32>(state.range(0));
    long nBefore = -1;
    long nPeak = -1;
    {
        auto pStore = std::make_unique<KNtfsFileNode>();
        FillVolume(*pStore, nRecords);
        KNodeTree tree;
        nBefore = StatusMiB("VmRSS:");
        ResetPeak();
        for (auto _ : state)
        {
            KBuildFileTree<tagNtfsFileNode, KNtfsFileNode> builder;
            if (builder.Build(pStore.get(), &tree, nullptr, 0, 1) != 0)
                state.SkipWithError("the build failed");
        }
        nPeak = StatusMiB("VmHWM:");
        state.counters["records"] = nRecords;
        state.counters["nodes"] = tree.GetNodeCount();
        state.counters["store_MiB"] = static_cast<double>(nBefore);
        state.counters["peak_MiB"] = static_cast<double>(nPeak);
    }
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    printf("%u records: resident with the store %ld MiB, peak during the build %ld MiB (process peak %ld MiB)\n",
           nRecords, nBefore, nPeak, usage.ru_maxrss / 1024);
}

BENCHMARK(BM_BuildNtfsTree)->Arg(1000000)->Arg(10000000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
}  // namespace

BENCHMARK_MAIN();
