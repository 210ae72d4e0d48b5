// The free-cluster maps of the Digital Media scan, on FAT16, FAT32 and NTFS
// images made by mkfs.fat/mtools and mkntfs/ntfscp: every data unit's bit
// agrees with sleuthkit's allocation listing; volumes the loaders must not
// map (one FAT, a damaged backup boot sector, 4096-byte sectors) get none.
#include "device/VolumeIO.h"
#include "kernel/GuiKernel.h"
#include "tests/kernel/GuiFixture.h"
#include "device/FreeClusterMaps.h"

#include <QFile>
#include <QTextStream>
#include <QtTest>

namespace
{
// Finds a disk image among the kernel's volumes by its description and sector size. Both are
// needed because fat16.img is loaded twice under one name, once with 512-byte and once with
// 4096-byte sectors. Returns null when nothing matches, so callers check the pointer before use.
IVolumeIO* DiskReader(const QString& strName, u32 nBytesPerSector = 512)
{
    KVolumeManager* pVolumes = GetGuiKernel()->GetVolumeManager();
    for (int i = 0; i < pVolumes->GetVolumeCount(); ++i)
    {
        const tagVolumeInfo* pInfo = pVolumes->GetVolumeInfo(i);
        std::string strText;
        if (pInfo && pInfo->nVolumeType == VT_PHYSICAL_DISK && pInfo->pVolumeIo &&
            pInfo->pVolumeIo->GetDescription(&strText) == 0 && QString::fromStdString(strText) == strName)
        {
            DiskGeometry geometry{};
            // A name match with another sector size doesn't end the search; the loop goes on to
            // the next volume.
            if (pInfo->pVolumeIo->GetGeometry(&geometry) == 0 && geometry.nBytesPerSector == nBytesPerSector)
                return pInfo->pVolumeIo;
        }
    }
    return nullptr;
}
}  // namespace

// initTestCase runs before the other slots and fills the fixture directory and the device list
// that they rely on.
class FreeClusterMapsTest : public QObject
{
    Q_OBJECT

    QString m_strDir;

private slots:
    void initTestCase()
    {
        m_strDir = GuiFixtureDir(QStringLiteral("free_maps"));
        // A skip here skips the whole class, since no slot can work without the images.
        if (m_strDir.isEmpty())
            QSKIP("tests/fixtures/free_maps.sh failed (mkfs.fat, mtools, mkntfs, ntfscp and sleuthkit are needed)");
        QStringList images;
        for (const char* pszName : {"fat16", "fat32", "ntfs", "onefat", "badbackup"})
            images << m_strDir + "/" + pszName + ".img";
        images << m_strDir + "/fat16.img@4096";
        // The variable has to be set before RefreshDevices, so that the refresh finds these
        // images.
        qputenv("QDR_DISK_IMAGES", QFile::encodeName(images.join(':')));
        GetGuiKernel()->RefreshDevices(nullptr, 0);
    }

    void MapsFollowTheAllocation_data()
    {
        QTest::addColumn<QString>("image");
        QTest::addColumn<bool>("sectorUnits");  // the listing counts sectors (FAT) or clusters (NTFS)
        QTest::newRow("FAT16") << "fat16" << true;
        QTest::newRow("FAT32") << "fat32" << true;
        QTest::newRow("NTFS") << "ntfs" << false;
    }

    void MapsFollowTheAllocation()
    {
        QFETCH(QString, image);
        QFETCH(bool, sectorUnits);
        IVolumeIO* pVolume = DiskReader(image + ".img");
        QVERIFY(pVolume);
        KBitmap bitmap;
        // Both start at -1, which the range checks below reject, so a loader that returns true
        // without setting them fails the test.
        int nSectorsPerCluster = -1;
        i64 s64Offset = -1;
        QVERIFY(LoadVolumeUsageBitmap(pVolume, bitmap, nSectorsPerCluster, s64Offset));
        QVERIFY(nSectorsPerCluster >= 1 && nSectorsPerCluster <= 128);
        QVERIFY(s64Offset >= 0);
        QFile listing(m_strDir + "/" + image + ".alloc");
        QVERIFY(listing.open(QIODevice::ReadOnly));
        QTextStream in(&listing);
        int nCompared = 0, nUsed = 0, nFree = 0;
        while (!in.atEnd())
        {
            const QStringList fields = in.readLine().split(' ');
            // Lines that aren't a unit number and a state, such as headings, are passed over.
            if (fields.size() != 2)
                continue;
            const qint64 nUnit = fields[0].toLongLong();
            u64 u64Bit = 0;
            if (sectorUnits)
            {
                // Sectors before the data area have no bit, and one sector stands for its whole
                // cluster. With offset 100 and 4 sectors per cluster, sector 108 checks bit 2 and
                // sector 109 is skipped.
                if (nUnit < s64Offset || (nUnit - s64Offset) % nSectorsPerCluster)
                    continue;
                u64Bit = static_cast<u64>((nUnit - s64Offset) / nSectorsPerCluster);
            }
            else
            {
                // An NTFS cluster number is the bit index itself, so the offset plays no part.
                u64Bit = static_cast<u64>(nUnit);
            }
            // The last index is inclusive: a unit equal to it is still compared.
            if (u64Bit > bitmap.GetLastIndex())
                continue;
            const bool bUsed = fields[1] == "a";
            QVERIFY2((bitmap.GetBit(u64Bit) != 0) == bUsed, qPrintable(QString("unit %1").arg(nUnit)));
            ++nCompared;
            (bUsed ? nUsed : nFree) += 1;
        }
        // The loop may skip lines, so these minimums keep the test from passing on an empty
        // listing or one with hardly any used or free units.
        QVERIFY(nCompared > 1000);
        QVERIFY(nUsed > 50);
        QVERIFY(nFree > 500);
    }

    void VolumesWithoutAMap_data()
    {
        QTest::addColumn<QString>("image");
        QTest::newRow("FAT16 with one FAT") << "onefat.img";
        QTest::newRow("FAT32 with a damaged backup boot sector") << "badbackup.img";
        QTest::newRow("4096-byte sectors") << "fat16.img@4096";
    }

    void VolumesWithoutAMap()
    {
        QFETCH(QString, image);
        IVolumeIO* pVolume = image.contains('@') ? DiskReader(image.section('@', 0, 0), 4096) : DiskReader(image);
        // The reader must exist, or the refusal below would say nothing about the image itself.
        QVERIFY(pVolume);
        KBitmap bitmap;
        int nSectorsPerCluster = 0;
        i64 s64Offset = 0;
        QVERIFY(!LoadVolumeUsageBitmap(pVolume, bitmap, nSectorsPerCluster, s64Offset));
    }

    // The loaders refuse what no volume has, whatever the rest holds.
    void DamagedBootSectorsAreRefused()
    {
        IVolumeIO* pVolume = DiskReader("fat32.img");
        QVERIFY(pVolume);
        DBR dbr{};
        QCOMPARE(pVolume->ReadSectors(0, dbr.abBytes, 1), 0);
        // FAT boot sector fields: 3 and 0 sectors per cluster (not powers of two), 3 FATs, 0x10 as
        // the high byte of the sector size (4096 when the low byte is 0), and root clusters 0 and
        // 1, though clusters are numbered from 2.
        const struct
        {
            size_t nOffset;
            u8 byValue;
        } cases[] = {{13, 3}, {13, 0}, {16, 3}, {12, 0x10}, {44, 0}, {44, 1}};
        for (const auto& c : cases)
        {
            // Each case starts from the intact sector, so only one field is damaged at a time.
            DBR bad = dbr;
            bad.abBytes[c.nOffset] = c.byValue;
            // The root cluster is a four-byte little-endian number; clearing all of it first makes
            // the value exactly 0 or 1.
            if (c.nOffset == 44)
                memset(bad.abBytes + 44, 0, 4), bad.abBytes[44] = c.byValue;
            KBitmap bitmap;
            int nSectorsPerCluster = 0;
            i64 s64Offset = 0;
            QVERIFY2(!LoadFat32UsageBitmap(0, bad, pVolume, bitmap, nSectorsPerCluster, s64Offset),
                     qPrintable(QString("byte %1 = %2").arg(c.nOffset).arg(c.byValue)));
            QVERIFY(!LoadFat16UsageBitmap(0, bad, pVolume, bitmap, nSectorsPerCluster, s64Offset));
            QVERIFY(!LoadNtfsUsageBitmap(0, bad, pVolume, bitmap, nSectorsPerCluster, s64Offset));
        }
        KBitmap bitmap;
        int nSectorsPerCluster = 0;
        i64 s64Offset = 0;
        QVERIFY(!LoadVolumeUsageBitmap(nullptr, bitmap, nSectorsPerCluster, s64Offset));
    }
};

QTEST_MAIN(FreeClusterMapsTest)
#include "FreeClusterMaps_guitest.moc"
