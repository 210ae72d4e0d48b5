// The Windows 9x disk services, provided here by a small read-only emulation
// of the BIOS disk services (INT 13h) over the device table:
//   "\\.\KDevIO.VXD"  the disk driver: BIOS drive 0x80 + n is the disk
//                     "\\.\PHYSICALDRIVEn"
//   "\\.\VWIN32"      the system device: INT 13h on floppy drives 0 and 1,
//                     the floppy drives A: and B:
// INT 13h functions 0x02 (read sectors by CHS), 0x08 (drive parameters), 0x41
// (extensions check) and 0x48 (extended parameters) are answered, and the
// driver's identify and read requests; nothing writes. Every BIOS drive has
// 512-byte sectors, whatever the sector size of the device behind it.
//
// Buffer addresses travel in 64-bit fields, since addresses are 64 bits wide
// on this system.
#pragma once

#include "platform/PlatformTypes.h"

typedef struct PlatService* HPLATSERVICE;

// Creation values and flags of PlatCreateService (those of CreateFileA).
constexpr u32 PLAT_CREATE_NEW = 1;
constexpr u32 PLAT_FILE_FLAG_DELETE_ON_CLOSE = 0x04000000;

// Requests of the disk driver.
constexpr u32 KDEVIO_READ = 1;            // read sectors by LBA
constexpr u32 KDEVIO_INT = 4;             // an interrupt call (PlatIntCall)
constexpr u32 KDEVIO_INT_BUFFER = 5;      // an interrupt call with a data buffer (PlatIntBufferCall)
constexpr u32 KDEVIO_IDENTIFY = 6;        // the drive's identity (74-byte block)
constexpr u32 KDEVIO_READ_COMMAND = 0x40000000;
// Request of the system device: INT 13h through a register block.
constexpr u32 VWIN32_DIOC_DOS_INT13 = 4;

// Flags register bit: the carry flag, set by a failed BIOS call.
constexpr u32 PLAT_CARRY_FLAG = 0x0001;

// The registers of one INT 13h call, given and returned.
struct PlatRegisters
{
    u64 reg_EBX;    // BX; the buffer address of function 0x02
    u32 reg_EDX;
    u32 reg_ECX;
    u32 reg_EAX;
    u32 reg_EDI;
    u32 reg_ESI;
    u32 reg_Flags;
};

// Driver request 4: an interrupt call.
struct PlatIntCall
{
    u32 nInterrupt;  // 0x13
    u32 nReserved;
    PlatRegisters regs;
};

// Driver request 5: an interrupt call whose data buffer (DS:SI of 0x48) is
// given by address and size.
struct PlatIntBufferCall
{
    u32 nInterrupt;  // 0x13
    u32 nBufferBytes;
    PlatRegisters regs;
    u64 u64Buffer;
};

// Driver request 1: input and output blocks. The output's first two words are
// 0 after a good read; nBytes bytes go to u64Buffer.
struct PlatDriverReadIn
{
    u32 nCommand;  // KDEVIO_READ_COMMAND
    u32 nDrive;    // BIOS drive
    u32 nLba;
    u32 nSectors;
};
struct PlatDriverReadOut
{
    u32 nStatus;
    u32 nError;
    u32 nBytes;
    u32 nReserved;
    u64 u64Buffer;
};

// Driver request 6: a 74-byte block, in: byte 0 the BIOS drive; out: the
// vendor (8 bytes at 2) and product (16 bytes at 10), blank-padded, and a
// u32 error at 69 (0 when the drive answered).
constexpr u32 IDENTIFY_BLOCK_BYTES = 74;
constexpr u32 IDENTIFY_DRIVE = 0;
constexpr u32 IDENTIFY_VENDOR = 2;
constexpr u32 IDENTIFY_VENDOR_BYTES = 8;
constexpr u32 IDENTIFY_PRODUCT = 10;
constexpr u32 IDENTIFY_PRODUCT_BYTES = 16;
constexpr u32 IDENTIFY_ERROR = 69;

// The 26-byte result buffer of INT 13h 0x48.
#pragma pack(push, 1)
struct tagDriveParameters
{
    u16 wSize;
    u16 wFlags;           // bit 2: removable media
    u32 dwCylinders;
    u32 dwHeads;
    u32 dwSectorsPerTrack;
    u64 u64Sectors;
    u16 wBytesPerSector;
};
#pragma pack(pop)
static_assert(sizeof(tagDriveParameters) == 26);
constexpr u16 DRIVE_PARAMS_REMOVABLE = 0x0004;

// The BIOS geometry of disks: the heads and sectors per track the machine's
// firmware reports for large disks, cylinders capped at 1,024.
constexpr u32 BIOS_DISK_HEADS = 255;
constexpr u32 BIOS_DISK_SECTORS_PER_TRACK = 63;
constexpr u32 BIOS_MAX_CYLINDERS = 1024;

// Opens "\\.\KDevIO.VXD" or "\\.\VWIN32" (any other name: 2). The access,
// share and creation values are those of CreateFileA; the services only
// read, whatever they ask.
int PlatCreateService(const char* pszName, u32 nAccess, u32 nShare, u32 nCreation, u32 nFlags,
                      HPLATSERVICE* phService);
int PlatCloseService(HPLATSERVICE hService);

// One request (DeviceIoControl): 0 when the service carried it out, whatever
// the BIOS answered (that is in the registers or the output block); 87 for a
// request unknown to the service or blocks of the wrong size. The register
// and interrupt blocks are both input and output (pOut the same as pIn).
int PlatServiceControl(HPLATSERVICE hService, u32 nRequest, void* pIn, u32 nInBytes, void* pOut, u32 nOutBytes,
                       u32* pnReturned);

// The Windows version record (OSVERSIONINFOW, 276 bytes). The platform is
// the Windows NT family unless QDR_WINDOWS_9X=1 names the Windows 9x family.
struct PlatOsVersionInfo
{
    u32 dwOSVersionInfoSize;
    u32 dwMajorVersion;
    u32 dwMinorVersion;
    u32 dwBuildNumber;
    u32 dwPlatformId;
    u16 szCSDVersion[128];
};
static_assert(sizeof(PlatOsVersionInfo) == 276);
constexpr u32 PLAT_VER_PLATFORM_WIN32_WINDOWS = 1;
constexpr u32 PLAT_VER_PLATFORM_WIN32_NT = 2;

// Fills the record; 87 unless its size field is 276.
int PlatGetVersionEx(PlatOsVersionInfo* pInfo);
