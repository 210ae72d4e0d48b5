// Helpers of the NTFS reader tests: a volume over an image file (or bytes in
// memory), the fixtures filled by the libntfs-3g tool, sleuthkit's listing
// parsed, and a record's path through its parents.
#pragma once

#include "device/VolumeIO.h"
#include "filesystems/ntfs/NtfsFileSystem.h"
#include "tests/common/Fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

// A volume over bytes in memory, 512-byte sectors; a window of sectors may be cut out.
class KBytesVolume : public IVolumeIO
{
public:
    explicit KBytesVolume(std::vector<u8> data, u64 u64Base = 0, u64 u64Sectors = ~0ull)
        : m_data(std::move(data)), m_u64Base(u64Base)
    {
        const u64 u64All = m_data.size() / 512;
        m_u64Sectors = u64Base >= u64All ? 0 : std::min(u64Sectors, u64All - u64Base);
    }
    int ReadSectors(u64 u64Lba, void* pBuffer, u32 nSectors) override
    {
        ++nReads;
        if (u64Lba > m_u64Sectors || nSectors > m_u64Sectors - u64Lba)
            return ERROR_END_OF_MEDIA;
        for (u64 s = u64Lba; s < u64Lba + nSectors; ++s)
            if (setBad.count(s))
                return ERROR_READ_FAULT;
        memcpy(pBuffer, m_data.data() + (m_u64Base + u64Lba) * 512, static_cast<size_t>(nSectors) * 512);
        return 0;
    }
    int GetDeviceType(int* pnType) override { *pnType = DT_HARDDISK; return 0; }
    int GetVolumeType(int* pnType) override { *pnType = VT_BASIC; return 0; }
    int GetGeometry(DiskGeometry* pGeometry) override
    {
        *pGeometry = DiskGeometry{static_cast<u32>(m_u64Sectors / 16065), 255, 63, 512, m_u64Sectors, m_u64Sectors};
        return 0;
    }
    int GetDescription(std::string* pstrText) override { *pstrText = "bytes"; return 0; }
    bool IsRemovable() override { return false; }
    int GetIndex() override { return -1; }
    int GetName(std::string* pstrName) override { pstrName->clear(); return 0; }
    int Open(const tagVolumeInfo*, int) override { return 0; }

    std::vector<u8>& Data() { return m_data; }
    std::set<u64> setBad;
    int nReads = 0;

private:
    std::vector<u8> m_data;
    u64 m_u64Base;
    u64 m_u64Sectors;
};

// The fixture directory of an NTFS script that uses the libntfs-3g tool;
// empty (and the test skipped by the caller) when the tool was not built.
inline std::string NtfsFixtureDir(const std::string& strName)
{
#ifdef QDR_NTFS_FILL_TOOL
    setenv("QDR_NTFS_FILL", QDR_NTFS_FILL_TOOL, 0);
    return FixtureDir(strName);
#else
    (void)strName;
    return std::string();
#endif
}

#define SKIP_WITHOUT_NTFS_TOOLS(dir)                                                                   \
    do                                                                                                 \
    {                                                                                                  \
        if ((dir).empty())                                                                             \
            GTEST_SKIP() << "ntfs_fill (libntfs-3g, Debian ntfs-3g-dev) or mkntfs/sleuthkit missing"; \
    } while (0)

// One line of `fls -r -p -l`.
struct FlsEntry
{
    bool bDeleted = false;
    bool bFolder = false;
    u64 u64Record = 0;
    std::string strPath;
    u64 u64Size = 0;
};

inline std::vector<FlsEntry> ParseFls(const std::string& strPath)
{
    std::vector<FlsEntry> vec;
    const std::vector<u8> bytes = ReadFileBytes(strPath);
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    std::string strLine;
    while (std::getline(in, strLine))
    {
        std::vector<std::string> fields;
        std::stringstream ss(strLine);
        std::string f;
        while (std::getline(ss, f, '\t'))
            fields.push_back(f);
        if (fields.size() < 7)
            continue;
        FlsEntry e;
        const std::string& head = fields[0];  // "r/r * 98-128-2:"
        e.bFolder = head.size() > 2 && head[2] == 'd';
        e.bDeleted = head.find(" * ") != std::string::npos;
        const size_t nNumber = head.find_last_of(' ');
        e.u64Record = strtoull(head.c_str() + nNumber + 1, nullptr, 10);
        e.strPath = fields[1];
        e.u64Size = strtoull(fields[6].c_str(), nullptr, 10);
        vec.push_back(e);
    }
    return vec;
}

// Entries of user files: no metadata files, no $OrphanFiles, no named streams.
inline bool IsUserEntry(const FlsEntry& e)
{
    if (e.strPath.empty() || e.strPath[0] == '$')
        return false;
    const size_t nSlash = e.strPath.rfind('/');
    return e.strPath.find(':', nSlash == std::string::npos ? 0 : nSlash) == std::string::npos;
}

// The path of every record of the store, by following parent numbers (at most 64 levels).
inline std::map<std::string, const tagNtfsFileNode*> StorePaths(KNtfsFileSystem& fs)
{
    KNtfsFileNode* pStore = static_cast<KNtfsFileNode*>(fs.GetFileNode());
    std::map<u32, const tagNtfsFileNode*> byNumber;
    for (int i = 2; i < pStore->GetCount(); ++i)
        byNumber[u32(pStore->GetRecord(i)->nRecordNumber)] = pStore->GetRecord(i);
    std::map<std::string, const tagNtfsFileNode*> paths;
    for (int i = 2; i < pStore->GetCount(); ++i)
    {
        const tagNtfsFileNode* p = pStore->GetRecord(i);
        std::string strPath = p->pszName;
        u32 nParent = p->nParentRecordNumber;
        for (int nDepth = 0; nParent != 0 && nDepth < 64; ++nDepth)
        {
            auto it = byNumber.find(nParent);
            if (it == byNumber.end())
            {
                strPath = "?/" + strPath;
                break;
            }
            strPath = std::string(it->second->pszName) + "/" + strPath;
            nParent = it->second->nParentRecordNumber;
        }
        paths[strPath] = p;
    }
    return paths;
}

// Runs a command and returns its standard output.
inline std::string RunCommand(const std::string& strCommand)
{
    std::string strOut;
    FILE* p = popen(strCommand.c_str(), "r");
    if (!p)
        return strOut;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        strOut.append(buf, n);
    pclose(p);
    return strOut;
}
