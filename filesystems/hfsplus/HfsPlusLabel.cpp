// The HFS+ volume name for the volume list and the quick scan: the reader
// opens the volume at a sector of another volume reader until the catalog
// gives the root folder's name.
#include "filesystems/hfsplus/HfsPlusLabel.h"

#include "device/VolumeIO.h"
#include "filesystems/hfsplus/HfsPlusFileSystem.h"

namespace
{
// The sectors of a reader from u64Start on, as a volume of its own.
class KOffsetVolume : public IVolumeIO
{
public:
    KOffsetVolume(IVolumeIO* pVolume, u64 u64Start) : m_pVolume(pVolume), m_u64Start(u64Start) {}

    int ReadSectors(u64 u64Lba, void* pBuffer, u32 nSectors) override
    {
        if (u64Lba > ~0ULL - m_u64Start)
            return ERROR_INVALID_PARAMETER;
        return m_pVolume->ReadSectors(m_u64Start + u64Lba, pBuffer, nSectors);
    }
    int GetDeviceType(int* pnType) override { return m_pVolume->GetDeviceType(pnType); }
    int GetVolumeType(int* pnType) override { return m_pVolume->GetVolumeType(pnType); }
    int GetGeometry(DiskGeometry* pGeometry) override
    {
        const int nStatus = m_pVolume->GetGeometry(pGeometry);
        if (nStatus == 0)
            pGeometry->u64TotalSectors =
                pGeometry->u64TotalSectors > m_u64Start ? pGeometry->u64TotalSectors - m_u64Start : 0;
        return nStatus;
    }
    int GetDescription(std::string* pstrText) override { return m_pVolume->GetDescription(pstrText); }
    bool IsRemovable() override { return m_pVolume->IsRemovable(); }
    int GetIndex() override { return m_pVolume->GetIndex(); }
    int GetName(std::string* pstrName) override { return m_pVolume->GetName(pstrName); }
    int Open(const tagVolumeInfo*, int) override { return ERROR_INVALID_PARAMETER; }

private:
    IVolumeIO* m_pVolume;
    u64 m_u64Start;
};
}  // namespace

int ReadHfsPlusLabelAt(IVolumeIO* pVolume, u64 u64Start, std::string& strLabel)
{
    strLabel.clear();
    if (!pVolume || static_cast<i64>(u64Start) < 0)
        return 0;
    KOffsetVolume volume(pVolume, u64Start);
    return KHFSPlusFileSystem::GetHfsPlusVolumeLabel(&volume, strLabel);
}
