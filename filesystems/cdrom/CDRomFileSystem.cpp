#include "filesystems/cdrom/CDRomFileSystem.h"

#include "device/CdToc.h"
#include "device/VolumeIO.h"
#include "filesystems/DiscSupport.h"
#include "filesystems/FileSystemFactories.h"
#include "fsframe/BuildFileTree.h"
#include "fsframe/OutputFile.h"
#include "platform/ByteReader.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

namespace
{
constexpr int MAX_STATE_ENTRIES = 1024;

// The readers a disc holds: a stored disc reader inside a disc reader would
// make loading recurse as deep as the result file is long.
bool IsSubFileSystemType(u32 nType)
{
    return nType == FS_UDF || nType == FS_ISO9660 || nType == FS_JOLIET || nType == FS_RAW;
}

std::string Translated(const char* pszText)
{
    return QCoreApplication::translate("KCDRomFileSystem", pszText).toUtf8().toStdString();
}
}  // namespace

KCDRomFileSystem::KCDRomFileSystem() : m_manager(GetFileSystemFactories()) {}

KCDRomFileSystem::~KCDRomFileSystem()
{
    // Trees point into the sub-file-systems' stores: they go first.
    m_vecTrees.clear();
    m_vecEntries.clear();
    m_manager.ReleaseAll();
}

IFileSystem* KCDRomFileSystem::Create()
{
    return new (std::nothrow) KCDRomFileSystem();
}

void KCDRomFileSystem::Reset()
{
    m_vecTrees.clear();
    m_vecEntries.clear();
    m_manager.ReleaseAll();
    m_store.Clear();
    m_bScan = 0;
}

void KCDRomFileSystem::SetProgressClient(IProgress_Client* pClient)
{
    for (int i = 0; i < m_manager.GetCount(); ++i)
        if (IFileSystem* pFs = m_manager.GetFileSystem(i))
            pFs->SetProgressClient(pClient);
    IProgress_Server::SetProgressClient(pClient);
}

IFileSystem* KCDRomFileSystem::AddSubFileSystem(int nType, int nKind, int nTrack)
{
    IFileSystem* pFs = m_manager.Create(nType);
    if (!pFs)
        return nullptr;
    try
    {
        m_vecEntries.push_back({pFs, nTrack, nType, nKind});
    }
    catch (...)
    {
        m_manager.Release(pFs);
        return nullptr;
    }
    pFs->SetVolumeIO(m_pVolume);
    // The disc's progress client, so a long track reports and can be cancelled.
    pFs->SetProgressClient(GetProgressClient());
    return pFs;
}

void KCDRomFileSystem::AddFolder(const char* pszName, u32 nId, u8 bySource, u16 wAttributes)
{
    tagCDRomFileNode* pRecord =
        nId == 0 ? m_store.AddRecord(DISC_ROOT_NAME_BYTES - 1) : m_store.AddRecordWithName(pszName);
    if (!pRecord)
        return;
    if (nId == 0)
        SetRootRecordName(pRecord, pszName);
    pRecord->wFlags = 0x85;
    pRecord->bySource = bySource;
    pRecord->wAttributes = wAttributes;
    pRecord->u64FirstSector = NO_FIRST_SECTOR;
    pRecord->nId = nId;
    pRecord->nParentId = 0;
    pRecord->nTrackIndex = -1;
}

int KCDRomFileSystem::ResetScan()
{
    Reset();
    const int types[3][2] = {{FS_UDF, KIND_UDF}, {FS_JOLIET, KIND_JOLIET}, {FS_RAW, KIND_RAW}};
    for (const auto& t : types)
        if (IFileSystem* pFs = AddSubFileSystem(t[0], t[1], -1))
            pFs->ResetScan();
    m_bScan = 1;
    return 0;
}

int KCDRomFileSystem::ScanSectors(ScannedInfo* pInfo, u64 u64FirstSector, const void* pSectors, int nSectorCount)
{
    for (const CDSubFsEntry& e : m_vecEntries)
        e.pFileSystem->ScanSectors(pInfo, u64FirstSector, pSectors, nSectorCount);
    return 0;
}

int KCDRomFileSystem::FinishScan()
{
    for (const CDSubFsEntry& e : m_vecEntries)
        e.pFileSystem->FinishScan();
    return 0;
}

int KCDRomFileSystem::GetFoundVolumeCount(int* pnCount)
{
    if (pnCount)
        *pnCount = m_bScan;
    return 1;
}

int KCDRomFileSystem::LoadRecords(int nIndex)
{
    if (!m_pVolume)
        return ERROR_NOT_SAME_DEVICE;
    m_vecTrees.clear();
    m_store.Clear();
    AddFolder(DiscVolumeText(m_pVolume).c_str(), 0, RS_NORMAL, FA_FOLDER);
    AddFolder(LostFilesName("KCDRomFileSystem").c_str(), 1, RS_LOST, FA_FOLDER);
    AddFolder(Translated("Audio Tracks").c_str(), AUDIO_FOLDER_ID, RS_NORMAL, FA_FOLDER | FA_CD_AUDIO_TRACK);
    SetStage(PS_LOAD_FILES);
    SetMaxValue(1);
    Start();
    if (nIndex == -1)
    {
        m_vecEntries.clear();
        m_manager.ReleaseAll();
        m_bScan = 0;
        auto* pCd = dynamic_cast<ICDRomVolumeIO*>(m_pVolume);
        const int nTracks = pCd ? pCd->GetTrackCount() : 0;
        for (int i = 0; i < nTracks && !IsCanceled(); ++i)
        {
            u64 u64Start = 0, u64Length = 0;
            int bAudio = 0;
            if (!pCd->GetTrackInfo(i, &u64Start, &u64Length, &bAudio))
                continue;
            char szName[32];
            snprintf(szName, sizeof(szName), bAudio ? "AudioTrack%.2d.cda" : "Track%.2d", i + 1);
            tagCDRomFileNode* pTrack = m_store.AddRecordWithName(szName);
            if (!pTrack)
                break;
            pTrack->nId = TRACK_ID_BASE + static_cast<u32>(i);
            pTrack->nTrackIndex = i;
            pTrack->bySource = RS_NORMAL;
            pTrack->u64FirstSector = NO_FIRST_SECTOR;
            if (bAudio)
            {
                pTrack->wFlags = 0x87;
                pTrack->nParentId = AUDIO_FOLDER_ID;
                pTrack->wAttributes = FA_CD_AUDIO_TRACK;
                pTrack->u64Size = u64Length * CDROM_RAW_SECTOR_BYTES;
                continue;
            }
            pTrack->wFlags = 0x85;
            pTrack->nParentId = 0;
            pTrack->wAttributes = FA_FOLDER | FA_CD_DATA_TRACK;
            const int kinds[3][2] = {{FS_UDF, KIND_UDF}, {FS_ISO9660, KIND_ISO9660}, {FS_JOLIET, KIND_JOLIET}};
            for (const auto& k : kinds)
            {
                IFileSystem* pFs = AddSubFileSystem(k[0], k[1], i);
                if (pFs && pFs->LoadRecords(i + 1) != 0)
                {
                    m_vecEntries.pop_back();
                    m_manager.Release(pFs);
                }
            }
        }
    }
    else
        for (const CDSubFsEntry& e : m_vecEntries)
            e.pFileSystem->LoadRecords(0);
    End();
    return 0;
}

HTreeNode KCDRomFileSystem::FindTrackFolder(const KNodeTree& tree, int nTrack) const
{
    std::vector<HTreeNode> stack{tree.GetRoot()};
    for (size_t nSteps = 0; !stack.empty() && nSteps < 100000; ++nSteps)
    {
        const HTreeNode h = stack.back();
        stack.pop_back();
        const tagFileNodeHeader* pRecord = tree.GetRecord(h);
        if (!pRecord || !m_store.OwnsRecord(pRecord))
            continue;
        if (static_cast<const tagCDRomFileNode*>(pRecord)->nTrackIndex == nTrack)
            return h;
        for (HTreeNode c = tree.GetFirstChild(h); c; c = tree.GetNextSibling(c))
            stack.push_back(c);
    }
    return NULL_TREE_NODE;
}

int KCDRomFileSystem::BuildTree(KNodeTree* pTree)
{
    KBuildFileTree<tagCDRomFileNode, KCDRomFileNode> builder;
    const int nStatus = builder.Build(&m_store, pTree, this, 0, 0);
    m_vecTrees.clear();
    if (nStatus != 0)
        return nStatus;
    for (const CDSubFsEntry& e : m_vecEntries)
    {
        if (!pTree->GetRoot())
            break;
        std::unique_ptr<KNodeTree> pSub(new (std::nothrow) KNodeTree());
        if (!pSub)
            break;
        e.pFileSystem->BuildTree(pSub.get());
        const HTreeNode hSubRoot = pSub->GetRoot();
        if (!hSubRoot || !pSub->GetFirstChild(hSubRoot))
            continue;
        int nFound = 0;
        e.pFileSystem->GetFoundVolumeCount(&nFound);
        if (tagFileNodeHeader* pRoot = pSub->GetRecord(hSubRoot))
        {
            pRoot->bySource = static_cast<u8>(pRoot->bySource | (e.nKind & 0xFF));
            pRoot->wAttributes = static_cast<u16>(pRoot->wAttributes | FA_CD_DATA_TRACK);
        }
        const HTreeNode hTarget = nFound > 0 ? pTree->GetRoot() : FindTrackFolder(*pTree, e.nTrack);
        if (hTarget)
            pTree->GraftTree(hTarget, pSub.get());
        try
        {
            m_vecTrees.push_back(std::move(pSub));
        }
        catch (...)
        {
        }
    }
    // The builder (without pruning) and the graft both leave every list
    // reversed: one pass puts each list in its own file system's order and
    // drops the folders nothing mounted on ("Lost Files", an empty "Audio
    // Tracks", data tracks without a file system).
    pTree->PruneEmptyFoldersAndReverse(pTree->GetRoot());
    return nStatus;
}

IFileSystem* KCDRomFileSystem::OwnerOf(const tagFileNodeHeader* pRecord) const
{
    for (const CDSubFsEntry& e : m_vecEntries)
        if (e.pFileSystem->GetFileNode() && e.pFileSystem->GetFileNode()->OwnsRecord(pRecord))
            return e.pFileSystem;
    return nullptr;
}

IOutStream* KCDRomFileSystem::OpenStream(const tagFileNodeHeader* pRecord)
{
    IFileSystem* pOwner = pRecord ? OwnerOf(pRecord) : nullptr;
    return pOwner ? pOwner->OpenStream(pRecord) : nullptr;
}

int KCDRomFileSystem::SaveFile(const tagFileNodeHeader* pRecord, const std::string& strPath)
{
    if (!pRecord)
        return ERROR_INVALID_PARAMETER;
    if (IFileSystem* pOwner = OwnerOf(pRecord))
        return pOwner->SaveFile(pRecord, strPath);
    if (!m_store.OwnsRecord(pRecord))
        return ERROR_INVALID_PARAMETER;
    return SaveAudioTrack(static_cast<const tagCDRomFileNode*>(pRecord), strPath);
}

void KCDRomFileSystem::MakeWavHeader(u32 nSize, u8* p)
{
    memcpy(p, "RIFF", 4);
    StoreLE32(p + 4, nSize + 38);
    memcpy(p + 8, "WAVEfmt ", 8);
    StoreLE32(p + 16, 18);
    StoreLE16(p + 20, 1);        // PCM
    StoreLE16(p + 22, 2);        // channels
    StoreLE32(p + 24, 44100);    // samples per second
    StoreLE32(p + 28, 176400);   // bytes per second
    StoreLE16(p + 32, 4);        // block alignment
    StoreLE16(p + 34, 16);       // bits per sample
    StoreLE16(p + 36, 0);        // no extra format bytes
    memcpy(p + 38, "data", 4);
    StoreLE32(p + 42, nSize);
}

int KCDRomFileSystem::SaveAudioTrack(const tagCDRomFileNode* pRecord, const std::string& strPath)
{
    auto* pCd = dynamic_cast<ICDRomVolumeIO*>(m_pVolume);
    if (!pCd || !(pRecord->wAttributes & FA_CD_AUDIO_TRACK) || IsFolderRecord(pRecord))
        return ERROR_INVALID_PARAMETER;
    u64 u64Start = 0, u64Length = 0;
    int bAudio = 0;
    if (!pCd->GetTrackInfo(pRecord->nTrackIndex, &u64Start, &u64Length, &bAudio) || !bAudio)
        return ERROR_INVALID_PARAMETER;
    const size_t nChunk = static_cast<size_t>(AUDIO_CHUNK_SECTORS) * CDROM_RAW_SECTOR_BYTES;
    std::unique_ptr<u8[]> pBuffer(new (std::nothrow) u8[nChunk]);
    if (!pBuffer)
        return ERROR_NOT_ENOUGH_MEMORY;
    // A failed export removes its file (KOutputFile); a cancelled one keeps
    // what was written.
    KOutputFile file;
    int nStatus = file.CreateAtPath((strPath + ".wav").substr(0, 511));
    if (nStatus != 0)
        return nStatus;
    const i64 hFile = file.GetHandle();
    const u32 nSize = static_cast<u32>(pRecord->u64Size);
    u8 header[WAV_HEADER_BYTES];
    MakeWavHeader(nSize, header);
    nStatus = WriteOutputFile(hFile, header, 20, nullptr);
    if (nStatus == 0)
        nStatus = WriteOutputFile(hFile, header + 20, 18, nullptr);
    if (nStatus == 0)
        nStatus = WriteOutputFile(hFile, header + 38, 8, nullptr);
    SetStage(PS_SAVE_FILE);
    SetMaxValue(nSize);
    Start();
    for (u64 s = 0; s < u64Length && nStatus == 0; s += AUDIO_CHUNK_SECTORS)
    {
        if (IsCanceled())
        {
            file.Keep();
            End();
            return ERROR_CANCELLED;
        }
        const u32 n = static_cast<u32>(std::min<u64>(AUDIO_CHUNK_SECTORS, u64Length - s));
        // An unreadable piece becomes silence, so the samples keep their place.
        if (pCd->ReadRawSectors(u64Start + s, pBuffer.get(), n) != 0)
            memset(pBuffer.get(), 0, static_cast<size_t>(n) * CDROM_RAW_SECTOR_BYTES);
        const u64 u64Offset = s * CDROM_RAW_SECTOR_BYTES;
        const u64 u64Bytes = std::min<u64>(static_cast<u64>(n) * CDROM_RAW_SECTOR_BYTES,
                                           nSize > u64Offset ? nSize - u64Offset : 0);
        nStatus = WriteOutputFile(hFile, pBuffer.get(), static_cast<int>(u64Bytes), nullptr);
        SetValue(static_cast<i64>(u64Offset + u64Bytes));
    }
    if (nStatus == 0)
        SetValue(nSize);
    End();
    return nStatus != 0 ? nStatus : file.Commit();
}

int KCDRomFileSystem::SaveState(IStorageManager* pStorage)
{
    if (!pStorage || !m_store.SaveState(pStorage) || !WriteStateU32(pStorage, static_cast<u32>(m_vecEntries.size())) ||
        !WriteStateU32(pStorage, static_cast<u32>(m_bScan)))
        return 0;
    for (const CDSubFsEntry& e : m_vecEntries)
        if (!WriteStateU32(pStorage, static_cast<u32>(e.nType)) || !WriteStateU32(pStorage, static_cast<u32>(e.nTrack)) ||
            !WriteStateU32(pStorage, static_cast<u32>(e.nKind)) || !e.pFileSystem->SaveState(pStorage))
            return 0;
    return 1;
}

int KCDRomFileSystem::LoadState(IStorageManager* pStorage)
{
    Reset();
    u32 nEntries = 0, bScan = 0;
    if (!pStorage || !m_store.LoadState(pStorage) || !ReadStateU32(pStorage, &nEntries) ||
        !ReadStateU32(pStorage, &bScan) || nEntries > MAX_STATE_ENTRIES)
        return 0;
    m_bScan = bScan ? 1 : 0;
    for (u32 i = 0; i < nEntries; ++i)
    {
        u32 nType = 0, nTrack = 0, nKind = 0;
        if (!ReadStateU32(pStorage, &nType) || !ReadStateU32(pStorage, &nTrack) || !ReadStateU32(pStorage, &nKind) ||
            !IsSubFileSystemType(nType))
            return 0;
        IFileSystem* pFs = AddSubFileSystem(static_cast<int>(nType), static_cast<int>(nKind), static_cast<int>(nTrack));
        if (!pFs || !pFs->LoadState(pStorage))
            return 0;
        pFs->SetVolumeIO(m_pVolume);
    }
    return 1;
}
