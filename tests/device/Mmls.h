// The allocated partitions of a listing of sleuthkit's mmls, the oracle of
// the partition walk tests.
#pragma once

#include "platform/PlatformTypes.h"

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

struct tagMmlsPartition
{
    u64 u64Start;
    u64 u64Length;
    int nTableType;  // the MBR type byte, -1 for GPT rows
};

// The allocated partitions of an mmls listing, in its order.
inline std::vector<tagMmlsPartition> ReadMmls(const std::string& strPath)
{
    std::vector<tagMmlsPartition> vec;
    std::ifstream in(strPath);
    std::string strLine;
    while (std::getline(in, strLine))
    {
        std::istringstream ss(strLine);
        std::string strIndex, strSlot;
        u64 u64Start = 0, u64End = 0, u64Length = 0;
        if (!(ss >> strIndex >> strSlot >> u64Start >> u64End >> u64Length) || strIndex.back() != ':' ||
            strSlot == "Meta" || strSlot == "-------")
            continue;
        int nType = -1;
        const size_t n = strLine.rfind("(0x");
        if (n != std::string::npos)
            nType = std::stoi(strLine.substr(n + 3, 2), nullptr, 16);
        vec.push_back({u64Start, u64Length, nType});
    }
    return vec;
}
