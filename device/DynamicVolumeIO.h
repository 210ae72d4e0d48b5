// Readers of dynamic-disk volumes, whose data lies in several pieces or on
// several disks: simple, spanned, striped, mirrored and RAID-5 volumes. Each
// maps a volume sector to member sectors; members are disks with 512-byte
// sectors, one device per extent, in the entry's extent order.
#pragma once

#include "device/VolumeIO.h"
#include "platform/PlatformDevice.h"

#include <vector>

// Concatenation of the extents in volume-offset order; the base of the others.
class KSpannedVolumeIO : public IVolumeIO
{
public:
    KSpannedVolumeIO() = default;
    ~KSpannedVolumeIO() override;
    KSpannedVolumeIO(const KSpannedVolumeIO&) = delete;
    KSpannedVolumeIO& operator=(const KSpannedVolumeIO&) = delete;

    int ReadSectors(u64 u64Lba, void* pBuffer, u32 nSectors) override;
    int GetDeviceType(int* pnType) override;
    int GetVolumeType(int* pnType) override;
    int GetGeometry(DiskGeometry* pGeometry) override;
    int GetDescription(std::string* pstrText) override;
    bool IsRemovable() override;
    int GetIndex() override;
    int GetName(std::string* pstrName) override;
    // Copies the entry and makes one device per extent, opened on the
    // extent's device (a member whose device does not open fails its reads;
    // a member without a device, index -1, is not opened). 0 when a device
    // object cannot be made.
    int Open(const tagVolumeInfo* pInfo, int nIndex) override;

protected:
    // Reads nSectors at sector u64Sector of member nMember, which must lie
    // inside the member's extent: 1627 for a member without a device object
    // or a range outside its extent, else the device's status.
    int ReadMember(size_t nMember, u64 u64Sector, void* pBuffer, u32 nSectors);
    // The request lies inside the volume (reads never reach past its end).
    bool InVolume(u64 u64Lba, u32 nSectors) const;
    // Members whose geometry can be read.
    size_t AnsweringMembers();

    std::vector<IDeviceIO*> m_vecDevices;
    tagVolumeInfo m_info;
    int m_nIndex = 0;

private:
    void ReleaseDevices();
};

class KSimpleVolumeIO : public KSpannedVolumeIO
{
};

// RAID-0: stripe units of nStripeSize sectors over the members in column order.
class KStripeVolumeIO : public KSpannedVolumeIO
{
public:
    int ReadSectors(u64 u64Lba, void* pBuffer, u32 nSectors) override;

private:
    // A request of several rows: each member's units are consecutive on the
    // member, so each member is read once, scattered into the units' places.
    // False (nothing read) when a member's device cannot scatter.
    bool ReadScattered(u64 u64Lba, u8* pOut, u64 u64Count, int* pnStatus);

    std::vector<std::vector<PlatReadSlice>> m_vecSlices;   // per member, kept between reads
};

// RAID-1: the first member that reads.
class KMirrorVolumeIO : public KSpannedVolumeIO
{
public:
    int ReadSectors(u64 u64Lba, void* pBuffer, u32 nSectors) override;
    // As the spanned Open, then 1 only when at least one member answers.
    int Open(const tagVolumeInfo* pInfo, int nIndex) override;
};

// RAID-5, left-symmetric: the data of a member that is missing or fails is
// rebuilt from the parity and the other members.
class KRaid5VolumeIO : public KSpannedVolumeIO
{
public:
    int ReadSectors(u64 u64Lba, void* pBuffer, u32 nSectors) override;
    // As the spanned Open, then 1 only when at least two members, and all
    // but one, answer.
    int Open(const tagVolumeInfo* pInfo, int nIndex) override;
};
