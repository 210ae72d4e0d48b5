// The small FAT12 volume the FAT fuzz targets lay their input over, so that
// fuzzing starts from a volume that opens.
#pragma once

#include "device/FatLayout.h"
#include "platform/ByteReader.h"
#include "tests/common/ImageVolume.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

// 256 sectors of FAT12: 1 reserved sector, two FATs of one sector, a root of
// 32 entries (2 sectors), one sector per cluster; the root holds a file of
// two clusters and a folder holding one file.
inline std::vector<u8> FuzzBaseFat12Image()
{
    std::vector<u8> v(256 * 512, 0);
    u8* b = v.data();
    b[0] = 0xEB;
    b[1] = 0x3C;
    b[2] = 0x90;
    memcpy(b + FAT_BPB_OEM_NAME, "mkfs.fat", 8);
    StoreLE16(b + FAT_BPB_BYTES_PER_SECTOR, 512);
    b[FAT_BPB_SECTORS_PER_CLUSTER] = 1;
    StoreLE16(b + FAT_BPB_RESERVED_SECTORS, 1);
    b[FAT_BPB_FAT_COUNT] = 2;
    StoreLE16(b + FAT_BPB_ROOT_ENTRIES, 32);
    StoreLE16(b + FAT_BPB_TOTAL_SECTORS_16, 256);
    b[FAT_BPB_MEDIA] = 0xF8;
    StoreLE16(b + FAT_BPB_SECTORS_PER_FAT_16, 1);
    b[FAT16_BS_BOOT_SIGNATURE] = 0x29;
    memcpy(b + FAT16_BS_VOLUME_LABEL, "FUZZ       ", 11);
    memcpy(b + FAT16_BS_TYPE, "FAT12   ", 8);
    StoreLE16(b + FAT_BS_SIGNATURE, 0xAA55);
    // FAT: clusters 2-3 the file, 4 the folder, 5 the file in it.
    const u8 fat[] = {0xF8, 0xFF, 0xFF, 0x03, 0xF0, 0xFF, 0xFF, 0xFF, 0xFF};
    memcpy(b + 512, fat, sizeof(fat));
    memcpy(b + 1024, fat, sizeof(fat));
    auto entry = [](u8* e, const char* psz11, u8 nAttr, u16 wCluster, u32 nSize) {
        memcpy(e, psz11, 11);
        e[FAT_DIR_ATTR] = nAttr;
        StoreLE16(e + FAT_DIR_WTIME, 0x6000);
        StoreLE16(e + FAT_DIR_WDATE, 0x5A21);
        StoreLE16(e + FAT_DIR_CLUSTER_LOW, wCluster);
        StoreLE32(e + FAT_DIR_SIZE, nSize);
    };
    u8* pRoot = b + 3 * 512;
    entry(pRoot, "FILE    BIN", FAT_ATTR_ARCHIVE, 2, 700);
    entry(pRoot + 32, "FOLDER     ", FAT_ATTR_DIRECTORY, 4, 0);
    entry(pRoot + 64, "\xe5" "ONE    TXT", FAT_ATTR_ARCHIVE, 6, 100);
    u8* pFolder = b + (5 + 2) * 512;
    entry(pFolder, ".          ", FAT_ATTR_DIRECTORY, 4, 0);
    entry(pFolder + 32, "..         ", FAT_ATTR_DIRECTORY, 0, 0);
    entry(pFolder + 64, "INNER   TXT", FAT_ATTR_ARCHIVE, 5, 300);
    for (int s = 5; s < 256; ++s)
        if (s != 7)
            memset(b + s * 512, s & 0xFF, 512);
    return v;
}

// Input [start sector][bytes]: the bytes replace the base image's from that
// sector on (the image grows when they run past it); bit 7 of the first byte
// set gives the bytes alone as the image. A partial last sector is filled
// out with zeros.
inline std::vector<u8> FuzzFatImage(const u8* pData, size_t nSize)
{
    if (nSize == 0)
        return FuzzBaseFat12Image();
    std::vector<u8> v;
    if (pData[0] & 0x80)
        v.assign(pData + 1, pData + nSize);
    else
    {
        v = FuzzBaseFat12Image();
        const size_t nAt = static_cast<size_t>(pData[0]) * 512;
        if (nAt + nSize - 1 > v.size())
            v.resize(nAt + nSize - 1);
        std::copy(pData + 1, pData + nSize, v.begin() + static_cast<std::ptrdiff_t>(nAt));
    }
    v.resize((v.size() + 511) / 512 * 512);
    return v;
}
