#include "fsframe/FileListTools.h"

#include "device/Wildcard.h"

#include <QCoreApplication>

#include <algorithm>
#include <unordered_set>

QString FindPattern(const QString& strText, bool bMatchWord)
{
    if (!bMatchWord && !strText.contains(QLatin1Char('*')))
        return QStringLiteral("*%1*").arg(strText);
    return strText;
}

HTreeNode FindNextMatchingNode(const KNodeTree& tree, HTreeNode hFolder, const QString& strPattern,
                               bool bCaseSensitive, const std::vector<HTreeNode>& vecFound)
{
    const HTreeNode hStart = hFolder ? hFolder : tree.GetRoot();
    if (!hStart)
        return 0;
    const std::unordered_set<HTreeNode> found(vecFound.begin(), vecFound.end());
    std::vector<HTreeNode> vecStack{hStart};
    std::vector<HTreeNode> vecFolders;
    while (!vecStack.empty())
    {
        const HTreeNode h = vecStack.back();
        vecStack.pop_back();
        vecFolders.clear();
        for (HTreeNode c = tree.GetFirstChild(h); c; c = tree.GetNextSibling(c))
        {
            const char* pszName = tree.GetRecordName(c);
            if (pszName && !found.count(c) &&
                MatchWildcard(QString::fromLocal8Bit(pszName), strPattern, bCaseSensitive))
                return c;
            const tagFileNodeHeader* pRecord = tree.GetRecord(c);
            if (tree.GetFirstChild(c) || HasFolderBit(pRecord))
                vecFolders.push_back(c);
        }
        // Subfolders in sibling order: the first is searched next.
        vecStack.insert(vecStack.end(), vecFolders.rbegin(), vecFolders.rend());
    }
    return 0;
}

HTreeNode FindNextInTree(const KNodeTree& tree, HTreeNode hStart, const QString& strPattern, bool bCaseSensitive,
                         std::vector<HTreeNode>& vecFound)
{
    HTreeNode hFound = FindNextMatchingNode(tree, hStart, strPattern, bCaseSensitive, vecFound);
    if (!hFound && hStart)
        hFound = FindNextMatchingNode(tree, 0, strPattern, bCaseSensitive, vecFound);
    if (hFound)
        vecFound.push_back(hFound);
    else
        vecFound.clear();
    return hFound;
}

int PreviewRefusalOf(const tagFileNodeHeader& record)
{
    const u16 wAttributes = record.wAttributes;
    if (wAttributes & FA_FOLDER)
        return PREVIEW_DIRECTORY;
    if (wAttributes & FA_COMPRESSED)
        return PREVIEW_COMPRESSED;
    if (wAttributes & FA_ENCRYPTED)
        return PREVIEW_ENCRYPTED;
    return PREVIEW_ALLOWED;
}

QString PreviewRefusalText(int nRefusal, const QString& strProgram)
{
    switch (nRefusal)
    {
    case PREVIEW_DIRECTORY:
        return QCoreApplication::translate("KFileListPage", "%1 cannot preview a directory.").arg(strProgram);
    case PREVIEW_COMPRESSED:
        return QCoreApplication::translate("KFileListPage", "%1 cannot preview a NTFS compressed file.").arg(strProgram);
    case PREVIEW_ENCRYPTED:
        return QCoreApplication::translate("KFileListPage", "%1 cannot preview a NTFS encrypted file.").arg(strProgram);
    default:
        return QString();
    }
}

bool PreviewSizeAllowed(i64 s64Size)
{
    return s64Size > 0 && s64Size <= PREVIEW_MAX_BYTES;
}

int PreviewSteps(i64 s64Size)
{
    return static_cast<int>(std::max<i64>(s64Size, 0) / PREVIEW_CHUNK_BYTES + 1);
}

u64 ReadPreviewData(IOutStream* pStream, u8* pBuffer, i64 s64Size, const std::function<void(int)>& fnStep)
{
    if (!pStream || !pBuffer || !PreviewSizeAllowed(s64Size))
        return 0;
    const u64 u64Size = static_cast<u64>(s64Size);
    u64 u64Read = 0;
    const int nSteps = PreviewSteps(s64Size);
    for (int i = 0; i < nSteps; ++i)
    {
        const u64 u64Offset = static_cast<u64>(i) * PREVIEW_CHUNK_BYTES;
        const u64 u64Chunk = std::min<u64>(PREVIEW_CHUNK_BYTES, u64Size - std::min(u64Offset, u64Size));
        u64 u64Done = 0;
        const int nResult = pStream->Read(pBuffer + u64Offset, u64Chunk, &u64Done);
        u64Read += std::min(u64Done, u64Chunk);
        if (nResult != STREAM_DONE || u64Done < PREVIEW_CHUNK_BYTES)
            break;
        if (fnStep)
            fnStep(i);
    }
    return u64Read;
}
