// Helpers of the disc reader tests: a disc image opened as CD/DVD drive 0, an
// in-memory disc with tracks, a reader's tree as "path<TAB>size" lines, and a
// stream read to its end.
#pragma once

#include "device/BasicVolumeIO.h"
#include "device/VolumeIO.h"
#include "fsframe/FileSystem.h"
#include "fsframe/NodeTree.h"
#include "fsframe/OutStream.h"
#include "tests/common/Fixture.h"

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

// The image as the first CD/DVD drive, read through a volume reader.
inline std::unique_ptr<KBasicVolumeIO> OpenCdImage(const std::string& strPath, u64 u64Sectors)
{
    UseCdImages(strPath);
    tagVolumeInfo info;
    info.nVolumeType = VT_CDROM_DRIVE;
    tagVolumeExtent extent;
    extent.nDeviceType = DT_CDROM;
    extent.nDeviceIndex = 0;
    extent.u64Sectors = u64Sectors;
    info.vecExtents.push_back(extent);
    info.u64Sectors = u64Sectors;
    auto pVolume = std::make_unique<KBasicVolumeIO>();
    if (pVolume->Open(&info, 0) != 1)
        return nullptr;
    return pVolume;
}

// A disc held in memory: 2,048-byte sectors, tracks as given (one data track
// over everything by default), audio tracks read raw as their own bytes.
class KMemoryCdVolume : public ICDRomVolumeIO
{
public:
    struct Track
    {
        u64 u64Start;
        u64 u64Length;
        bool bAudio;
    };

    explicit KMemoryCdVolume(std::vector<u8> data) : m_data(std::move(data))
    {
        m_data.resize((m_data.size() + 2047) / 2048 * 2048);
        vecTracks.push_back({0, m_data.size() / 2048, false});
    }

    std::vector<u8>& Data() { return m_data; }

    int ReadSectors(u64 u64Lba, void* pBuffer, u32 nSectors) override
    {
        const u64 u64Count = m_data.size() / 2048;
        if (u64Lba > u64Count || nSectors > u64Count - u64Lba)
            return ERROR_END_OF_MEDIA;
        for (u64 s = u64Lba; s < u64Lba + nSectors; ++s)
            if (std::find(vecBadSectors.begin(), vecBadSectors.end(), s) != vecBadSectors.end())
                return ERROR_READ_FAULT;
        if (nSectors)
            memcpy(pBuffer, m_data.data() + u64Lba * 2048, static_cast<size_t>(nSectors) * 2048);
        u64SectorsRead += nSectors;
        return 0;
    }
    int GetDeviceType(int* pnType) override
    {
        *pnType = DT_CDROM;
        return 0;
    }
    int GetVolumeType(int* pnType) override
    {
        *pnType = VT_CDROM_DRIVE;
        return 0;
    }
    int GetGeometry(DiskGeometry* pGeometry) override
    {
        *pGeometry = DiskGeometry{};
        pGeometry->nBytesPerSector = 2048;
        pGeometry->u64TotalSectors = m_data.size() / 2048;
        pGeometry->u64Total512 = m_data.size() / 512;
        return 0;
    }
    int GetDescription(std::string* pstrText) override
    {
        *pstrText = "memory disc";
        return 0;
    }
    bool IsRemovable() override { return true; }
    int GetIndex() override { return 0; }
    int GetName(std::string* pstrName) override
    {
        pstrName->clear();
        return 0;
    }
    int Open(const tagVolumeInfo*, int) override { return 0; }
    int ReadRawSectors(u64 u64Lba, void* pBuffer, u32 nSectors) override
    {
        memset(pBuffer, 0, static_cast<size_t>(nSectors) * 2352);
        (void)u64Lba;
        return 0;
    }
    int GetTrackCount() override { return static_cast<int>(vecTracks.size()); }
    bool GetTrackInfo(int nTrack, u64* pu64Start, u64* pu64Length, int* pbAudio) override
    {
        if (nTrack < 0 || nTrack >= static_cast<int>(vecTracks.size()))
            return false;
        *pu64Start = vecTracks[nTrack].u64Start;
        *pu64Length = vecTracks[nTrack].u64Length;
        *pbAudio = vecTracks[nTrack].bAudio;
        return true;
    }
    int GetTotalTrackBytes(u64* pu64Bytes) override
    {
        *pu64Bytes = m_data.size();
        return 0;
    }

    std::vector<Track> vecTracks;
    std::vector<u64> vecBadSectors;
    u64 u64SectorsRead = 0;

private:
    std::vector<u8> m_data;
};

// Every node below hTop (the root by default) as "path<TAB>size" in path
// order; folders end in '/' with size 0. Bounded, so a damaged tree cannot loop.
inline std::vector<std::string> TreeListing(const KNodeTree& tree, HTreeNode hTop = NULL_TREE_NODE)
{
    std::vector<std::string> lines;
    if (!hTop)
        hTop = tree.GetRoot();
    std::vector<std::pair<HTreeNode, std::string>> stack;
    for (HTreeNode h = tree.GetFirstChild(hTop); h; h = tree.GetNextSibling(h))
        stack.emplace_back(h, "");
    size_t nSteps = 0;
    while (!stack.empty() && nSteps++ < 2000000)
    {
        auto [h, strPrefix] = stack.back();
        stack.pop_back();
        const tagFileNodeHeader* pRecord = tree.GetRecord(h);
        const std::string strPath = strPrefix + (pRecord && pRecord->pszName ? pRecord->pszName : "(null)");
        if (IsFolderRecord(pRecord))
        {
            lines.push_back(strPath + "/\t0");
            for (HTreeNode c = tree.GetFirstChild(h); c; c = tree.GetNextSibling(c))
                stack.emplace_back(c, strPath + "/");
        }
        else
            lines.push_back(strPath + "\t" + std::to_string(pRecord ? pRecord->u64Size : 0));
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

// The child of hParent named strName, or null.
inline HTreeNode ChildNamed(const KNodeTree& tree, HTreeNode hParent, const std::string& strName)
{
    for (HTreeNode h = tree.GetFirstChild(hParent); h; h = tree.GetNextSibling(h))
        if (tree.GetRecordName(h) && strName == tree.GetRecordName(h))
            return h;
    return NULL_TREE_NODE;
}

// The node at a '/'-separated path below hTop, or null.
inline HTreeNode NodeAt(const KNodeTree& tree, const std::string& strPath, HTreeNode hTop = NULL_TREE_NODE)
{
    HTreeNode h = hTop ? hTop : tree.GetRoot();
    std::stringstream ss(strPath);
    std::string strPart;
    while (h && std::getline(ss, strPart, '/'))
        h = ChildNamed(tree, h, strPart);
    return h;
}

// The lines of a text file.
inline std::vector<std::string> ReadLines(const std::string& strPath)
{
    std::vector<std::string> lines;
    std::ifstream in(strPath);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    return lines;
}

// Everything a stream gives from its start; deletes the stream.
inline std::vector<u8> ReadWholeStream(IOutStream* pStream)
{
    std::vector<u8> data;
    if (!pStream)
        return data;
    u64 u64Size = 0;
    pStream->GetSize(&u64Size);
    data.resize(static_cast<size_t>(u64Size));
    u64 u64Done = 0;
    if (u64Size)
        pStream->Read(data.data(), u64Size, &u64Done);
    data.resize(static_cast<size_t>(u64Done));
    delete pStream;
    return data;
}

// An oracle's "path<TAB>size" lines as the tree builder shows them: files of
// size 0 are not shown and folders left without entries are pruned.
inline std::vector<std::string> AsBuilderShows(const std::vector<std::string>& lines)
{
    std::vector<std::string> files, out;
    for (const std::string& line : lines)
    {
        const size_t nTab = line.find('\t');
        const std::string strPath = line.substr(0, nTab);
        if (!strPath.empty() && strPath.back() != '/' && line.substr(nTab + 1) != "0")
            files.push_back(strPath);
    }
    for (const std::string& line : lines)
    {
        const std::string strPath = line.substr(0, line.find('\t'));
        if (strPath.empty())
            continue;
        if (strPath.back() != '/')
        {
            if (std::find(files.begin(), files.end(), strPath) != files.end())
                out.push_back(line);
            continue;
        }
        for (const std::string& strFile : files)
            if (strFile.compare(0, strPath.size(), strPath) == 0)
            {
                out.push_back(line);
                break;
            }
    }
    std::sort(out.begin(), out.end());
    return out;
}

// True when every named program is on the PATH.
inline bool HaveTools(std::initializer_list<const char*> tools)
{
    for (const char* pszTool : tools)
        if (std::system((std::string("command -v ") + pszTool + " > /dev/null 2>&1").c_str()) != 0)
            return false;
    return true;
}

// Skips the test when a fixture's tools are missing (scripts/setup.sh installs them).
#define REQUIRE_TOOLS(...)                                                                       \
    do                                                                                           \
    {                                                                                            \
        if (!HaveTools({__VA_ARGS__}))                                                           \
            GTEST_SKIP() << "needs " #__VA_ARGS__ " (installed by scripts/setup.sh)";            \
    } while (0)
