// The file-type library's interface: what the signature search hands a type
// (one scan block) and gets back (the hits), the type objects and their
// factory. The program reaches the library only through this header.
#pragma once

#include "platform/PlatformTypes.h"

// One buffer of consecutive sectors offered to a type.
struct tagRawScanBlock
{
    u64 u64FirstSector;    // volume sector of the first buffer byte
    const u8* pSectors;    // the sectors; valid only during Scan
    i32 nSectors;          // sectors in the buffer
    u32 nBytesPerSector;   // bytes of one sector
};

// One file a type found: it starts at the first byte of a sector.
struct tagRawFileHit
{
    u64 u64FirstSector;    // same numbering as the block
    u64 u64Size;           // bytes; 0 when the type cannot tell
};

// The hit list a type fills. Not deleted through this interface.
class IRawFileArray
{
public:
    virtual void Clear() = 0;
    // Appends a copy.
    virtual void Add(const tagRawFileHit* pHit) = 0;
    virtual int GetCount() = 0;
    // 1 and a copy of hit nIndex; 0 for an index out of range.
    virtual int GetAt(int nIndex, tagRawFileHit* pHit) = 0;

protected:
    ~IRawFileArray() = default;
};

// Size of the text buffers of GetDescription and GetExtension.
constexpr int RAW_TYPE_TEXT_SIZE = 256;

// What Query(RAW_QUERY_SIZE_LIMITS) writes: plausible file sizes in bytes.
struct tagRawSizeLimits
{
    u64 u64Smallest;
    u64 u64Largest;
};
constexpr int RAW_QUERY_SIZE_LIMITS = 0;

// Categories of GetCategory.
enum RawTypeCategory
{
    RTC_DOCUMENT = 0,
    RTC_ARCHIVE = 1,
    RTC_PICTURE = 2,
    RTC_CAMERA_RAW = 3,
    RTC_AUDIO_VIDEO = 4,
    RTC_MAIL_DATABASE = 5,
    RTC_OTHER = 6,
};

// One file type. The operations keep this slot order; the program never
// calls ReportsSize, GetCategory and GetTypeCode. Released, not deleted.
class IRawFileType
{
public:
    // 0 when the type cannot be used; the caller then releases it at once.
    virtual int IsUsable() = 0;
    // A zero-terminated text of at most nSize bytes; 0 when it did not fit
    // (the buffer then holds an empty text).
    virtual int GetDescription(char* pszBuffer, int nSize = RAW_TYPE_TEXT_SIZE) = 0;
    virtual int GetExtension(char* pszBuffer, int nSize = RAW_TYPE_TEXT_SIZE) = 0;
    // Around one scan of a volume.
    virtual int BeginScan() = 0;
    virtual int EndScan() = 0;
    // Adds one hit per file of this type that starts at a sector start in the
    // block, in sector order. 0, or 87 for a bad block.
    virtual int Scan(const tagRawScanBlock* pBlock, IRawFileArray* pHits) = 0;
    // 1 when the type reads a file's size from its contents (some hits may
    // still carry 0 when the size lies outside the block).
    virtual int ReportsSize() = 0;
    // A RawTypeCategory.
    virtual int GetCategory() = 0;
    // Frees the type object; nothing is called on it afterwards.
    virtual void Release() = 0;
    // The library's own number of the type; stable across runs.
    virtual int GetTypeCode() = 0;
    // RAW_QUERY_SIZE_LIMITS with nSize >= 16: 0 and a tagRawSizeLimits at
    // pOut. Anything else: 87, nothing written.
    virtual int Query(int nWhat, void* pOut, int nSize = static_cast<int>(sizeof(tagRawSizeLimits))) = 0;

protected:
    ~IRawFileType() = default;
};

// Hands out the type objects; lives as long as the process.
class IRawFileTypeFactory
{
public:
    // The number of type indexes.
    virtual int GetCount() = 0;
    // A new type object for the index, or null (no such index, no memory).
    virtual IRawFileType* GetType(int nIndex) = 0;

protected:
    ~IRawFileTypeFactory() = default;
};

// The library's factory; never null, never released.
IRawFileTypeFactory* GetRawFileTypeFactory();
