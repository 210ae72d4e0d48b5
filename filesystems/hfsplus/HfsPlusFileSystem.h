// The reader of HFS+ and HFSX volumes: the volume header, the extents-overflow
// and catalog B-trees, file data through a fork's extents, and the full scan
// over catalog and extents nodes (HfsPlusScan.cpp).
#pragma once

#include "device/Buffer.h"
#include "fsframe/BuildFileTree.h"
#include "fsframe/FileNodes.h"
#include "fsframe/FileSystem.h"
#include "filesystems/hfsplus/HfsPlusStructures.h"

#include <functional>
#include <string>
#include <vector>

class KOutStream;

class KHFSPlusFileSystem : public IFileSystem
{
public:
    // Most bytes one B-tree read takes: several nodes per device read.
    static constexpr u32 NODE_READ_BYTES = 128 * 512;
    // The most extents one fork may have: a longer chain is damaged.
    static constexpr size_t MAX_FORK_EXTENTS = 1 << 20;

    KHFSPlusFileSystem();
    ~KHFSPlusFileSystem() override;

    int LoadState(IStorageManager* pStorage) override;
    int SaveState(IStorageManager* pStorage) override;
    void SetVolumeIO(IVolumeIO* pVolume) override;
    IVolumeIO* GetVolumeIO() override { return m_pVolume; }
    void SetOption(int nOption, int nBytesPerSector) override;
    int GetOption(int* pnBytesPerSector) override;
    int ResetScan() override;
    int ScanSectors(ScannedInfo* pInfo, u64 u64FirstSector, const void* pSectors, int nSectorCount) override;
    int FinishScan() override;
    int GetFoundVolumeCount(int* pnCount) override;
    int GetFoundVolumeInfo(int nIndex, FoundVolumeInfo* pInfo) override;
    // -1 opens the volume itself; 0 or above loads a found volume.
    int LoadRecords(int nIndex) override;
    int BuildTree(KNodeTree* pTree) override;
    // Saves the record's fork into a new file strName inside strDirectory.
    // 0; 30 when parts could not be read (zeros in their place); 1627 without
    // a stream, 8, the create error (80 exists), a write error, 1223 cancelled.
    int SaveFile(const tagFileNodeHeader* pRecord, const std::string& strDirectory, const std::string& strName);
    int SaveFile(const tagFileNodeHeader* pRecord, const std::string& strPath) override;
    IOutStream* OpenStream(const tagFileNodeHeader* pRecord) override;
    KFileNode* GetFileNode() override { return &m_store; }

    // The volume name of the HFS+ volume the reader holds: 1 and strLabel, or 0.
    static int GetHfsPlusVolumeLabel(IVolumeIO* pVolume, std::string& strLabel);

    // Seen by tests.
    const HfsVolumeRecord& GetCurrentVolume() const { return m_volume; }
    const std::vector<HfsExtentIndexEntry>& GetExtentIndex() const { return m_vecExtentIndex; }
    const std::vector<HfsNodeHit>& GetCatalogHits() const { return m_vecCatalogHits; }
    const std::vector<HfsNodeHit>& GetExtentsHits() const { return m_vecExtentsHits; }

private:
    void Reset();
    bool ReadVolumeHeader(u64 u64Sector, u8* pSector);
    bool ReadHeaderAtByte(u64 u64Byte, u8* pSector);
    int OpenVolume(std::string* pstrLabel);
    bool ReadSectorsChecked(u64 u64Sector, void* pBuffer, u64 u64Sectors);

    // B-tree nodes. A node visitor gets the node (null when it could not be
    // read), its bytes, its sector and its node number; false stops the walk.
    typedef std::function<bool(const u8* pNode, size_t nBytes, u64 u64Sector, u32 nNode)> NodeVisitor;
    bool ForEachNode(const std::vector<HfsExtent>& vecExtents, u32 nNodeSectors, const NodeVisitor& visit);
    u64 NodeSector(const std::vector<HfsExtent>& vecExtents, u32 nNodeSectors, u32 nNode) const;
    u32 ReadHeaderNodeSize(const HfsForkData& fork);
    bool ReadNodeMap(const std::vector<HfsExtent>& vecExtents, u32 nNodeSectors, std::vector<u8>& vecMap);
    void ParseExtentsNode(const u8* pNode, size_t nBytes, u64 u64NodeSector);
    bool IndexExtentsFile();
    void SortExtentIndex();
    const HfsExtentIndexEntry* FindExtentIndexEntry(u32 nForkType, u32 nFileId, u32 nStartBlock) const;
    bool ReadOverflowRecord(const HfsExtentIndexEntry& entry, HfsExtent* pExtents);
    bool CollectForkExtents(const HfsForkData& fork, u32 nForkType, u32 nFileId, std::vector<HfsExtent>& vecOut);

    // Catalog.
    void CreateRootRecords(u64 u64Sectors);
    // 1 when the label was found (pstrLabel), 0 otherwise, -1 out of memory.
    int ParseCatalogNode(const u8* pNode, size_t nBytes, u64 u64NodeSector, bool bCheck,
                         u64 u64IdBase, u8 bySource, std::string* pstrLabel);
    int WalkCatalog(const std::vector<HfsExtent>& vecExtents, std::string* pstrLabel);

    // File data.
    // pu64RunBytes (may be null) receives the bytes the fork's extents hold
    // on the volume reader.
    KOutStream* OpenDataForkStream(const tagHfsPlusFileNode* pRecord, bool bResource, u64* pu64RunBytes);

    // Full scan.
    int LoadFoundVolume(int nIndex);
    bool VerifyVolume(HfsVolumeRecord& volume);
    bool IsNodeInFork(const HfsNodeHit& hit, const HfsForkData& fork, const std::vector<HfsExtent>* pExtra) const;
    bool IsNodeInsideVolume(const HfsNodeHit& hit) const;
    void AddFoundVolume(const HfsVolumeRecord& volume);
    void ScanVolumeHeader(u64 u64Sector, const u8* pSector, size_t nBytes);
    u32 NodeSectorsAt(u64 u64Sector, u32 nSecondOffset);

    IVolumeIO* m_pVolume = nullptr;
    u32 m_nBytesPerSector = 512;
    KHfsPlusFileNode m_store;
    int m_nOption = 0;
    u64 m_u64TotalSectors = 0;
    HfsVolumeRecord m_volume{};
    std::vector<HfsExtent> m_vecExtraCatalogExtents;
    std::vector<HfsExtentIndexEntry> m_vecExtentIndex;
    std::vector<HfsVolumeRecord> m_vecFoundVolumes;
    std::vector<HfsNodeHit> m_vecCatalogHits;
    std::vector<HfsNodeHit> m_vecExtentsHits;
    int m_nVolumeType = 0;             // of the scanned volume reader
    KBuffer m_scanNode;                // a node the scan sizes
    KBuildFileTree<tagHfsPlusFileNode, KHfsPlusFileNode> m_builder;
    // CNIDs of the live catalog's records, to drop stale copies of them.
    std::vector<u32> m_vecLiveIds;
};

// A new HFS+ reader for the factory table.
IFileSystem* CreateHfsPlusFileSystem();
