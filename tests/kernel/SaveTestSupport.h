// A file system for saving tests: raw records over an in-memory volume, saved
// by the framework's raw-file saver, with a tree the test describes.
#pragma once

#include "fsframe/FileSystem.h"
#include "fsframe/NodeTree.h"
#include "tests/fsframe/MemoryVolume.h"
#include "tests/fsframe/NullFileSystem.h"

#include <atomic>
#include <chrono>
#include <deque>
#include <string>
#include <thread>
#include <vector>

// 2020-01-02 03:04:05 UTC as a FILETIME.
constexpr u64 TEST_FILE_TIME = 132224726450000000ULL;

struct KTestEntry
{
    int nParent;        // index of the parent entry, -1 for the root's children
    std::string strName;
    bool bFolder;
    u64 u64FirstSector;
    u64 u64Size;
};

class KRawTestFileSystem : public KNullFileSystem
{
public:
    explicit KRawTestFileSystem(u64 u64Sectors = 4096) : volume(512, u64Sectors) {}

    // Adds an entry; its index.
    int Add(int nParent, const std::string& strName, bool bFolder, u64 u64FirstSector = 0, u64 u64Size = 0)
    {
        entries.push_back({nParent, strName, bFolder, u64FirstSector, u64Size});
        return static_cast<int>(entries.size()) - 1;
    }

    IVolumeIO* GetVolumeIO() override { return &volume; }
    // The root, then the entries in the order given under their parents.
    int BuildTree(KNodeTree* pTree) override
    {
        records.clear();
        names.clear();
        nodes.assign(entries.size(), NULL_TREE_NODE);
        hRoot = pTree->CreateRoot(MakeRecord("", true, 0, 0));
        // AddChild puts a child first, so the entries go in backwards.
        std::vector<tagFileNodeHeader*> vecRecords(entries.size());
        for (size_t i = 0; i < entries.size(); ++i)
            vecRecords[i] = MakeRecord(entries[i].strName, entries[i].bFolder, entries[i].u64FirstSector,
                                       entries[i].u64Size);
        AddChildren(pTree, -1, hRoot, vecRecords);
        return 0;
    }
    int SaveFile(const tagFileNodeHeader* pRecord, const std::string& strPath) override
    {
        ++nActive;
        vecPaths.push_back(strPath);
        if (nDelayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(nDelayMs));
        const int nStatus = SaveRawFile(&volume, pRecord, strPath);
        --nActive;
        return nStatus;
    }

    KMemoryVolume volume;
    std::vector<KTestEntry> entries;
    std::vector<HTreeNode> nodes;  // tree node of each entry after BuildTree
    HTreeNode hRoot = NULL_TREE_NODE;
    int nDelayMs = 0;
    std::atomic<int> nActive{0};
    std::vector<std::string> vecPaths;  // every path SaveFile was given (the saving thread only)

private:
    tagFileNodeHeader* MakeRecord(const std::string& strName, bool bFolder, u64 u64FirstSector, u64 u64Size)
    {
        names.push_back(strName);
        tagFileNodeHeader header{};
        header.wFlags = RF_ALWAYS | RF_SIZE_VALID | RF_ATTRIBUTES_VALID | RF_MODIFICATION_VALID;
        header.pszName = names.back().data();
        header.u64Size = bFolder ? 0 : u64Size;
        header.ftModification = U64ToFileTime(TEST_FILE_TIME);
        header.u64FirstSector = bFolder ? NO_FIRST_SECTOR : u64FirstSector;
        header.wAttributes = bFolder ? FA_FOLDER : 0;
        header.bySource = RS_NORMAL | (bFolder ? 0 : RS_RAW);
        header.byNameLength = static_cast<u8>(strName.size() > 254 ? 255 : strName.size());
        records.push_back(header);
        return &records.back();
    }
    void AddChildren(KNodeTree* pTree, int nParent, HTreeNode hParent, const std::vector<tagFileNodeHeader*>& vecRecords)
    {
        // Iterative: a queue of (entry index, node) whose children are added next.
        std::vector<std::pair<int, HTreeNode>> vecPending{{nParent, hParent}};
        while (!vecPending.empty())
        {
            const auto [nIndex, hNode] = vecPending.back();
            vecPending.pop_back();
            for (size_t i = entries.size(); i-- > 0;)
                if (entries[i].nParent == nIndex)
                {
                    nodes[i] = pTree->AddChild(hNode, vecRecords[i]);
                    if (entries[i].bFolder)
                        vecPending.push_back({static_cast<int>(i), nodes[i]});
                }
        }
    }

    std::deque<tagFileNodeHeader> records;
    std::deque<std::string> names;
};
