// Helpers of the FAT reader tests: opening a volume of a disk image through
// the volume list, the listing of a built tree with full paths, sleuthkit's
// fls listing and icat output, and a hash of an image.
#pragma once

#include "device/VolumeManager.h"
#include "filesystems/FileSystemFactories.h"
#include "fsframe/FileSystem.h"
#include "fsframe/FileSystemMgr.h"
#include "fsframe/NodeTree.h"
#include "tests/common/Fixture.h"
#include "tests/common/ImageVolume.h"

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A field of a packed record as a value: the test macros take references,
// which a packed field must not be bound to.
template <typename T>
constexpr T Val(T value)
{
    return value;
}

// A tool of the PATH is there.
inline bool HaveTool(const std::string& strTool)
{
    return std::system(("command -v " + strTool + " >/dev/null 2>&1").c_str()) == 0;
}

// The standard output of a shell command; empty when it cannot run.
inline std::vector<u8> CommandOutput(const std::string& strCommand)
{
    std::vector<u8> vecOut;
    FILE* pPipe = popen(strCommand.c_str(), "r");
    if (!pPipe)
        return vecOut;
    u8 buffer[65536];
    for (size_t n; (n = fread(buffer, 1, sizeof(buffer), pPipe)) > 0;)
        vecOut.insert(vecOut.end(), buffer, buffer + n);
    pclose(pPipe);
    return vecOut;
}

inline std::string ShellQuote(const std::string& str)
{
    std::string strOut = "'";
    for (char c : str)
        strOut += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return strOut + "'";
}

// A hash of the whole file.
inline size_t FileHash(const std::string& strPath)
{
    const std::vector<u8> vec = ReadFileBytes(strPath);
    return std::hash<std::string_view>()(std::string_view(reinterpret_cast<const char*>(vec.data()), vec.size())) ^
           vec.size();
}

// One entry of a listing.
struct tagListedEntry
{
    std::string strPath;  // from the root, '/'-separated
    bool bDeleted = false;
    bool bFolder = false;
    u64 u64Size = 0;
    u64 u64Inode = 0;                        // fls only
    const tagFileNodeHeader* pRecord = nullptr;  // ours only
};

// fls -r -p -l lines: normal and deleted files and folders, without the
// volume label entry and the virtual entries ($MBR, $FAT1, $FAT2,
// $OrphanFiles and what lies below it).
inline std::vector<tagListedEntry> ParseFls(const std::string& strText)
{
    std::vector<tagListedEntry> vecOut;
    size_t nPos = 0;
    while (nPos < strText.size())
    {
        size_t nEnd = strText.find('\n', nPos);
        if (nEnd == std::string::npos)
            nEnd = strText.size();
        const std::string strLine = strText.substr(nPos, nEnd - nPos);
        nPos = nEnd + 1;
        std::vector<std::string> vecFields;
        for (size_t a = 0, b; a <= strLine.size(); a = b + 1)
        {
            b = strLine.find('\t', a);
            if (b == std::string::npos)
                b = strLine.size();
            vecFields.push_back(strLine.substr(a, b - a));
        }
        if (vecFields.size() < 7 || strLine.size() < 4)
            continue;
        const std::string& strHead = vecFields[0];
        if (strHead[0] == 'v' || strHead[0] == 'V' || vecFields[1].find("(Volume Label Entry)") != std::string::npos ||
            vecFields[1].rfind("$OrphanFiles", 0) == 0)
            continue;
        tagListedEntry entry;
        entry.strPath = vecFields[1];
        entry.bFolder = strHead[2] == 'd';
        entry.bDeleted = strHead.find('*') != std::string::npos;
        const size_t nColon = strHead.rfind(':');
        const size_t nNumber = strHead.find_last_of(" *", nColon) + 1;
        entry.u64Inode = std::strtoull(strHead.substr(nNumber, nColon - nNumber).c_str(), nullptr, 10);
        entry.u64Size = std::strtoull(vecFields[6].c_str(), nullptr, 10);
        vecOut.push_back(entry);
    }
    return vecOut;
}

// Every node of the tree below the root, with its path; the entries below
// "Lost Files" go to pvecLost when given, with paths from there.
inline std::vector<tagListedEntry> ListTree(const KNodeTree& tree, std::vector<tagListedEntry>* pvecLost = nullptr)
{
    struct Pending
    {
        HTreeNode h;
        std::string strParent;
        bool bLost;
    };
    std::vector<tagListedEntry> vecOut;
    std::vector<Pending> vecStack;
    for (HTreeNode h = tree.GetFirstChild(tree.GetRoot()); h; h = tree.GetNextSibling(h))
    {
        const tagFileNodeHeader* pRecord = tree.GetRecord(h);
        const bool bLostFolder = pRecord && (pRecord->bySource & RS_LOST);
        if (!bLostFolder)
        {
            vecStack.push_back({h, "", false});
            continue;
        }
        for (HTreeNode c = tree.GetFirstChild(h); c; c = tree.GetNextSibling(c))
            vecStack.push_back({c, "", true});
    }
    size_t nSteps = 0;
    while (!vecStack.empty() && ++nSteps < 1000000)
    {
        const Pending pending = vecStack.back();
        vecStack.pop_back();
        const tagFileNodeHeader* pRecord = tree.GetRecord(pending.h);
        const std::string strName = tree.GetRecordName(pending.h) ? tree.GetRecordName(pending.h) : "";
        tagListedEntry entry;
        entry.strPath = pending.strParent.empty() ? strName : pending.strParent + "/" + strName;
        entry.bDeleted = (pRecord->bySource & RS_DELETED) != 0;
        entry.bFolder = (pRecord->wAttributes & FA_FOLDER) != 0;
        entry.u64Size = pRecord->u64Size;
        entry.pRecord = pRecord;
        if (!pending.bLost)
            vecOut.push_back(entry);
        else if (pvecLost)
            pvecLost->push_back(entry);
        for (HTreeNode c = tree.GetFirstChild(pending.h); c; c = tree.GetNextSibling(c))
            vecStack.push_back({c, entry.strPath, pending.bLost});
    }
    return vecOut;
}

// A FAT volume of a disk image, opened through the volume list and the
// readers' factory table, its records loaded and its tree built.
class KOpenedVolume
{
public:
    KOpenedVolume() : m_manager(GetFileSystemFactories()) {}
    ~KOpenedVolume()
    {
        m_manager.ReleaseAll();
        m_volumes.ClearVolumes();
    }

    // The volume of the image whose single extent starts at u64Start; the
    // LoadRecords status, or -1 when there is no such FAT volume.
    int Open(const std::string& strImage, u64 u64Start)
    {
        UseDiskImages(strImage);
        if (m_volumes.ScanVolumes(0) != 0)
            return -1;
        for (int i = 0; i < m_volumes.GetVolumeCount(); ++i)
        {
            const tagVolumeInfo* pInfo = m_volumes.GetVolumeInfo(i);
            if (pInfo->nVolumeType == VT_PHYSICAL_DISK || pInfo->vecExtents.size() != 1 ||
                pInfo->vecExtents[0].u64StartSector != u64Start)
                continue;
            if (pInfo->nPartitionType != PT_FAT12 && pInfo->nPartitionType != PT_FAT16 &&
                pInfo->nPartitionType != PT_FAT32)
                continue;
            pFileSystem = m_manager.CreateForVolume(pInfo->pVolumeIo);
            if (!pFileSystem)
                return -1;
            pFileSystem->SetVolumeIO(pInfo->pVolumeIo);
            const int nStatus = pFileSystem->LoadRecords(-1);
            if (nStatus == 0 && pFileSystem->BuildTree(&tree) != 0)
                return -1;
            return nStatus;
        }
        return -1;
    }

    IFileSystem* pFileSystem = nullptr;
    KNodeTree tree;

private:
    KVolumeManager m_volumes;
    KFileSystemMgr m_manager;
};
