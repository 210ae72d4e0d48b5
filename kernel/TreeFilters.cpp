#include "kernel/TreeFilters.h"

#include "device/Wildcard.h"

#include <cstddef>
#include <cstring>

namespace
{
bool IsDeleted(const tagFileNodeHeader* pRecord)
{
    return pRecord && (pRecord->bySource & RS_DELETED);
}

// Signature-found files count as lost.
bool IsLost(const tagFileNodeHeader* pRecord)
{
    return pRecord && (pRecord->bySource & (RS_LOST | RS_RAW));
}

// The kind rules of both filters. A normal file below a deleted or lost
// folder counts as deleted or lost.
int KindTest(const KNodeTree& tree, HTreeNode hLeaf, u8 bShowNormal, u8 bShowDeleted, u8 bShowLost)
{
    const tagFileNodeHeader* pLeaf = tree.GetRecord(hLeaf);
    if (!bShowDeleted && IsDeleted(pLeaf))
        return 0;
    if (!bShowLost && IsLost(pLeaf))
        return 0;
    // The parent links come from a tree whose cycles were broken; the bound
    // only guards against a damaged one.
    const u32 nMaxSteps = tree.GetNodeCount() + 1;
    if (bShowNormal == 0)
    {
        const auto wanted = [&](const tagFileNodeHeader* pRecord) {
            return (bShowDeleted && IsDeleted(pRecord)) || (bShowLost && IsLost(pRecord));
        };
        if (wanted(pLeaf))
            return 1;
        u32 nSteps = 0;
        for (HTreeNode h = tree.GetParent(hLeaf); h && nSteps < nMaxSteps; h = tree.GetParent(h), ++nSteps)
            if (wanted(tree.GetRecord(h)))
                return 1;
        return 0;
    }
    if (bShowNormal == 1)
    {
        u32 nSteps = 0;
        for (HTreeNode h = tree.GetParent(hLeaf); h && nSteps < nMaxSteps; h = tree.GetParent(h), ++nSteps)
        {
            const tagFileNodeHeader* pRecord = tree.GetRecord(h);
            if ((!bShowDeleted && IsDeleted(pRecord)) || (!bShowLost && IsLost(pRecord)))
                return 0;
        }
        return 1;
    }
    return 1;
}
}  // namespace

int QuickFilterTest(HTreeNode hLeaf, void* pContext)
{
    const auto* pParam = static_cast<const KQuickFilterParam*>(pContext);
    if (!pParam || !pParam->pSourceTree)
        return 1;
    return KindTest(*pParam->pSourceTree, hLeaf, pParam->bShowNormal, pParam->bShowDeleted, pParam->bShowLost);
}

int AdvancedFilterTest(HTreeNode hLeaf, void* pContext)
{
    const auto* pParam = static_cast<const KFilterParam*>(pContext);
    if (!pParam || !pParam->pSourceTree)
        return 1;
    const KNodeTree& tree = *pParam->pSourceTree;
    const tagFileNodeHeader* pRecord = tree.GetRecord(hLeaf);

    if (pParam->bUsePattern)
    {
        const QString strName = QString::fromLocal8Bit(pRecord && pRecord->pszName ? pRecord->pszName : "");
        bool bMatch = false;
        for (const QString& strPattern : pParam->vecPatterns)
        {
            if (MatchWildcard(strName, strPattern, false))
            {
                bMatch = true;
                break;
            }
        }
        if (!bMatch)
            return 0;
    }
    if (pRecord && pParam->bUseSize && (pRecord->wFlags & RF_SIZE_VALID))
    {
        const i64 s64Size = static_cast<i64>(pRecord->u64Size);
        if (s64Size < pParam->s64MinSize || s64Size > pParam->s64MaxSize)
            return 0;
    }
    if (pRecord && pParam->bUseDate)
    {
        // The header is packed: the time is copied out, never referenced.
        size_t nOffset = 0;
        if (pParam->nDateType == 0 && (pRecord->wFlags & RF_CREATION_VALID))
            nOffset = offsetof(tagFileNodeHeader, ftCreation);
        else if (pParam->nDateType == 1 && (pRecord->wFlags & RF_MODIFICATION_VALID))
            nOffset = offsetof(tagFileNodeHeader, ftModification);
        if (nOffset)
        {
            FILETIME ft;
            std::memcpy(&ft, reinterpret_cast<const u8*>(pRecord) + nOffset, sizeof(ft));
            const u64 u64Time = FileTimeToU64(ft);
            if (u64Time < FileTimeToU64(pParam->ftFrom) || u64Time > FileTimeToU64(pParam->ftTo))
                return 0;
        }
    }
    return KindTest(tree, hLeaf, pParam->bShowNormal, pParam->bShowDeleted, pParam->bShowLost);
}
