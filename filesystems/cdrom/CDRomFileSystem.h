// A whole optical disc as one file system: the disc root, "Audio Tracks" with
// one file per audio track (saved as WAV), and one folder per data track that
// holds the trees of the file systems (UDF, ISO 9660, Joliet) that mount on
// it. A full scan runs whole-disc scanners (UDF, Joliet, RAW) instead and
// shows their results under the disc root.
#pragma once

#include "fsframe/FileNodes.h"
#include "fsframe/FileSystem.h"
#include "fsframe/FileSystemMgr.h"
#include "fsframe/NodeTree.h"

#include <memory>
#include <string>
#include <vector>

class ICDRomVolumeIO;

// One file system of the disc.
struct CDSubFsEntry
{
    IFileSystem* pFileSystem;  // owned by the disc's manager
    int nTrack;                // 0-based; -1 the whole disc
    int nType;                 // FileSystemType
    int nKind;                 // UDF 0x100, ISO 9660 0x40, Joliet 0x80, RAW 0x4
};

class KCDRomFileSystem : public IFileSystem
{
public:
    static constexpr u32 AUDIO_FOLDER_ID = 10;
    static constexpr u32 TRACK_ID_BASE = 20;
    static constexpr int KIND_UDF = 0x100;
    static constexpr int KIND_ISO9660 = 0x40;
    static constexpr int KIND_JOLIET = 0x80;
    static constexpr int KIND_RAW = 0x4;
    // Raw sectors read at a time while exporting an audio track.
    static constexpr u32 AUDIO_CHUNK_SECTORS = 8;
    static constexpr u32 WAV_HEADER_BYTES = 46;

    KCDRomFileSystem();
    ~KCDRomFileSystem() override;
    static IFileSystem* Create();

    int LoadState(IStorageManager* pStorage) override;
    int SaveState(IStorageManager* pStorage) override;
    void SetVolumeIO(IVolumeIO* pVolume) override { m_pVolume = pVolume; }
    IVolumeIO* GetVolumeIO() override { return m_pVolume; }
    void SetOption(int, int) override {}
    int GetOption(int*) override { return 0; }
    int ResetScan() override;
    int ScanSectors(ScannedInfo* pInfo, u64 u64FirstSector, const void* pSectors, int nSectorCount) override;
    int FinishScan() override;
    int GetFoundVolumeCount(int* pnCount) override;
    int GetFoundVolumeInfo(int, FoundVolumeInfo*) override { return 0; }
    int LoadRecords(int nIndex) override;
    int BuildTree(KNodeTree* pTree) override;
    int SaveFile(const tagFileNodeHeader* pRecord, const std::string& strPath) override;
    IOutStream* OpenStream(const tagFileNodeHeader* pRecord) override;
    KFileNode* GetFileNode() override { return &m_store; }
    void SetProgressClient(IProgress_Client* pClient) override;

    const std::vector<CDSubFsEntry>& GetSubFileSystems() const { return m_vecEntries; }

    // The 46-byte header of a WAV file of u32Size bytes of CD audio.
    static void MakeWavHeader(u32 nSize, u8* pHeader);

private:
    void Reset();
    void AddFolder(const char* pszName, u32 nId, u8 bySource, u16 wAttributes);
    // A new sub-file-system on the disc volume, listed on success.
    IFileSystem* AddSubFileSystem(int nType, int nKind, int nTrack);
    IFileSystem* OwnerOf(const tagFileNodeHeader* pRecord) const;
    int SaveAudioTrack(const tagCDRomFileNode* pRecord, const std::string& strPath);
    HTreeNode FindTrackFolder(const KNodeTree& tree, int nTrack) const;

    IVolumeIO* m_pVolume = nullptr;
    KCDRomFileNode m_store;
    std::vector<std::unique_ptr<KNodeTree>> m_vecTrees;
    int m_bScan = 0;
    KFileSystemMgr m_manager;
    std::vector<CDSubFsEntry> m_vecEntries;
};
