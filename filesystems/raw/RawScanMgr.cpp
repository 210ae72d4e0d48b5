/*
 * Fills and serves one list of file types that every KRawScanMgr instance shares; the instances
 * hold no data of their own. Entries are reached by their position in that list, which can differ
 * from the factory's index because null and unusable types are left out. Loading, reloading and
 * unloading must not overlap any other use of the list.
 */
#include "filesystems/raw/RawScanMgr.h"

#include <atomic>
#include <cstring>
#include <new>
#include <vector>

namespace
{
// Built before the static front end below and destroyed after it.
std::vector<tagRawFileType> s_vecTypes;
// Constant-initialized, so it is zero before any constructor that counts on it runs.
std::atomic<int> s_nInstances{0};

}  // namespace

// Keeps the registry loaded from before the entry function until exit.
static KRawScanMgr s_rawScanMgr;

KRawScanMgr::KRawScanMgr()
{
    // fetch_add returns the value before the addition, so only the instance that found 0 loads.
    if (s_nInstances.fetch_add(1) == 0)
        LoadTypes(GetRawFileTypeFactory());
}

KRawScanMgr::~KRawScanMgr()
{
    if (s_nInstances.fetch_sub(1) == 1)
        UnloadTypes();
}

void KRawScanMgr::LoadTypes(IRawFileTypeFactory* pFactory)
{
    if (!pFactory)
        return;
    const int nCount = pFactory->GetCount();
    for (int i = 0; i < nCount; ++i)
    {
        IRawFileType* pType = pFactory->GetType(i);
        if (!pType)
            continue;
        if (!pType->IsUsable())
        {
            // The skipped type's reference is given back here, since no list entry will own it.
            pType->Release();
            continue;
        }
        // Description, then extension, each in a freshly zeroed buffer: a
        // type that writes no extension gets an empty one, not its
        // description.
        char szText[RAW_TYPE_TEXT_SIZE];
        memset(szText, 0, sizeof szText);
        pType->GetDescription(szText, RAW_TYPE_TEXT_SIZE);
        // Ends the text even if the type filled the whole buffer.
        szText[RAW_TYPE_TEXT_SIZE - 1] = 0;
        std::string strDescription = szText;
        memset(szText, 0, sizeof szText);
        pType->GetExtension(szText, RAW_TYPE_TEXT_SIZE);
        szText[RAW_TYPE_TEXT_SIZE - 1] = 0;
        try
        {
            // The id comes from the factory's index, not the list position: if index 1 is
            // unusable, index 2 gets id 4098 but stands at position 1.
            s_vecTypes.push_back(tagRawFileType{szText, std::move(strDescription), 1, RAW_TYPE_ID_BASE + i, 0, pType});
        }
        catch (const std::bad_alloc&)
        {
            // A failed insertion leaves the list as it was; the loop goes on with the next type.
            pType->Release();
        }
    }
}

void KRawScanMgr::UnloadTypes()
{
    // The entries hold plain pointers, so clearing the list alone would not release the types.
    for (tagRawFileType& type : s_vecTypes)
        type.pType->Release();
    s_vecTypes.clear();
}

void KRawScanMgr::ReloadTypes(IRawFileTypeFactory* pFactory)
{
    // The instance count stays untouched, so the last destructor still releases whatever was
    // loaded here.
    UnloadTypes();
    LoadTypes(pFactory ? pFactory : GetRawFileTypeFactory());
}

int KRawScanMgr::GetTypeCount() const
{
    return static_cast<int>(s_vecTypes.size());
}

int KRawScanMgr::GetType(int nIndex, tagRawFileType& entry) const
{
    if (nIndex < 0 || nIndex >= GetTypeCount())
        return 0;
    // The copy shares pType without a reference of its own, so that pointer must not be used after
    // an unload.
    entry = s_vecTypes[static_cast<size_t>(nIndex)];
    return 1;
}

const tagRawFileType* KRawScanMgr::GetTypeEntry(int nIndex) const
{
    if (nIndex < 0 || nIndex >= GetTypeCount())
        return nullptr;
    return &s_vecTypes[static_cast<size_t>(nIndex)];
}

void KRawScanMgr::SetTypeEnabled(int nIndex, int bEnabled)
{
    if (nIndex >= 0 && nIndex < GetTypeCount())
        s_vecTypes[static_cast<size_t>(nIndex)].bEnabled = bEnabled;
}

void KRawScanMgr::SetFoundCount(int nIndex, int nCount)
{
    if (nIndex >= 0 && nIndex < GetTypeCount())
        s_vecTypes[static_cast<size_t>(nIndex)].nFoundCount = nCount;
}

int KRawScanMgr::IsTypeEnabled(int nIndex) const
{
    if (nIndex < 0 || nIndex >= GetTypeCount())
        return 0;
    return s_vecTypes[static_cast<size_t>(nIndex)].bEnabled;
}

int KRawScanMgr::ResetFoundCounts()
{
    for (tagRawFileType& type : s_vecTypes)
        type.nFoundCount = 0;
    return GetTypeCount();
}
