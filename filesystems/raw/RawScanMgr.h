// The process-wide registry of the file types of the signature search, with
// the user's enable flag and the current scan's found count of each type.
// KRawScanMgr is its reference-counted front end: the first instance loads
// the registry from the file-type library, the last one releases it; a static
// instance keeps it loaded for the whole run.
#pragma once

#include "filetypes/RawFileType.h"

#include <string>

struct tagRawFileType
{
    std::string strExtension;     // without dot
    std::string strDescription;   // names the type's folder in the RAW tree
    int bEnabled;                 // the scan uses only enabled types
    int nTypeId;                  // RAW_TYPE_ID_BASE + the library's index
    int nFoundCount;              // files of this type found by the current scan
    IRawFileType* pType;          // released when the registry is unloaded
};

constexpr int RAW_TYPE_ID_BASE = 4096;

class KRawScanMgr
{
public:
    KRawScanMgr();
    virtual ~KRawScanMgr();

    KRawScanMgr(const KRawScanMgr&) = delete;
    KRawScanMgr& operator=(const KRawScanMgr&) = delete;

    int GetTypeCount() const;
    // 1 and a copy of entry nIndex; 0 out of range.
    int GetType(int nIndex, tagRawFileType& entry) const;
    // Entry nIndex itself, without a copy (the scan asks for every type in
    // every block); valid until the registry is reloaded, null out of range.
    const tagRawFileType* GetTypeEntry(int nIndex) const;
    // Ignored out of range.
    void SetTypeEnabled(int nIndex, int bEnabled);
    void SetFoundCount(int nIndex, int nCount);
    // The flag; 0 out of range.
    int IsTypeEnabled(int nIndex) const;
    // Every found count 0; the number of types.
    int ResetFoundCounts();

    // Releases the registry's types and loads it again from pFactory (the
    // library's own factory when null), every usable type enabled. For tests
    // of the registry with a factory of their own.
    static void ReloadTypes(IRawFileTypeFactory* pFactory);

private:
    static void LoadTypes(IRawFileTypeFactory* pFactory);
    static void UnloadTypes();
};
