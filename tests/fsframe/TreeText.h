// Test helpers: a node tree printed as indented lines (two spaces per level,
// then the record's name, optionally its check mark), and hand-made trees
// described the same way.
#pragma once

#include "fsframe/FileNodes.h"
#include "fsframe/NodeTree.h"

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

// Pre-order in list order; stops after nMaxLines so a damaged tree cannot loop.
inline std::string TreeText(const KNodeTree& tree, HTreeNode hTop = NULL_TREE_NODE, bool bMarks = false,
                            size_t nMaxLines = 10000)
{
    if (!hTop)
        hTop = tree.GetRoot();
    std::string strText;
    std::vector<std::pair<HTreeNode, int>> vecStack;
    if (hTop)
        vecStack.emplace_back(hTop, 0);
    size_t nLines = 0;
    while (!vecStack.empty() && nLines++ < nMaxLines)
    {
        const auto [hNode, nDepth] = vecStack.back();
        vecStack.pop_back();
        const char* pszName = tree.GetRecordName(hNode);
        strText += std::string(static_cast<size_t>(nDepth) * 2, ' ') + (pszName ? pszName : "(null)");
        if (bMarks)
            strText += " [" + std::to_string(tree.GetCheck(hNode)) + "]";
        strText += "\n";
        std::vector<HTreeNode> vecChildren;
        for (HTreeNode h = tree.GetFirstChild(hNode); h && vecChildren.size() < nMaxLines; h = tree.GetNextSibling(h))
            vecChildren.push_back(h);
        for (auto it = vecChildren.rbegin(); it != vecChildren.rend(); ++it)
            vecStack.emplace_back(*it, nDepth + 1);
    }
    return strText;
}

// The first node named pszName in pre-order, or null.
inline HTreeNode FindNode(const KNodeTree& tree, const std::string& strName)
{
    std::vector<HTreeNode> vecStack;
    if (tree.GetRoot())
        vecStack.push_back(tree.GetRoot());
    size_t nSteps = 0;
    while (!vecStack.empty() && nSteps++ < 100000)
    {
        const HTreeNode h = vecStack.back();
        vecStack.pop_back();
        const char* pszName = tree.GetRecordName(h);
        if (pszName && strName == pszName)
            return h;
        for (HTreeNode c = tree.GetFirstChild(h); c; c = tree.GetNextSibling(c))
            vecStack.push_back(c);
    }
    return NULL_TREE_NODE;
}

// Fills tree (cleared first) from lines "  name" in the layout TreeText prints.
// A name ending in '/' is a folder record; "name =N" gives a file of N bytes
// (default 1); a trailing '!' leaves out RF_SIZE_VALID, a trailing '?' leaves
// out RF_ATTRIBUTES_VALID. Children keep the order of the lines. Records go
// into store.
inline void MakeTree(KNodeTree& tree, KNtfsFileNode& store, const std::string& strText)
{
    tree.Clear();
    std::vector<HTreeNode> vecLast;  // last node per depth
    size_t nPos = 0;
    while (nPos < strText.size())
    {
        size_t nEnd = strText.find('\n', nPos);
        if (nEnd == std::string::npos)
            nEnd = strText.size();
        std::string strLine = strText.substr(nPos, nEnd - nPos);
        nPos = nEnd + 1;
        const size_t nIndent = strLine.find_first_not_of(' ');
        if (nIndent == std::string::npos)
            continue;
        const size_t nDepth = nIndent / 2;
        strLine = strLine.substr(nIndent);
        u16 wFlags = 0x9F;
        for (;;)
        {
            if (!strLine.empty() && strLine.back() == '!')
                wFlags &= ~RF_SIZE_VALID;
            else if (!strLine.empty() && strLine.back() == '?')
                wFlags &= ~RF_ATTRIBUTES_VALID;
            else
                break;
            strLine.pop_back();
        }
        u64 u64Size = 1;
        const size_t nEquals = strLine.find(" =");
        if (nEquals != std::string::npos)
        {
            u64Size = strtoull(strLine.c_str() + nEquals + 2, nullptr, 10);
            strLine = strLine.substr(0, nEquals);
        }
        u16 wAttributes = 0x20;
        if (!strLine.empty() && strLine.back() == '/')
        {
            strLine.pop_back();
            wAttributes = FA_FOLDER;
            u64Size = 0;
        }
        tagNtfsFileNode* pRecord = store.AddRecordWithName(strLine.c_str());
        pRecord->wFlags = wFlags;
        pRecord->wAttributes = wAttributes;
        pRecord->u64Size = u64Size;
        HTreeNode hNode;
        if (nDepth == 0)
        {
            hNode = tree.CreateRoot(pRecord);
        }
        else
        {
            const HTreeNode hParent = vecLast[nDepth - 1];
            hNode = tree.NewNode();
            tagTreeNode* pNode = tree.GetNode(hNode);
            pNode->pRecord = pRecord;
            pNode->hParent = hParent;
            // Append after the previous child of the same parent.
            if (vecLast.size() > nDepth && vecLast[nDepth] && tree.GetParent(vecLast[nDepth]) == hParent)
                tree.GetNode(vecLast[nDepth])->hNextSibling = hNode;
            else
                tree.GetNode(hParent)->hFirstChild = hNode;
        }
        vecLast.resize(nDepth + 1);
        vecLast[nDepth] = hNode;
    }
}
