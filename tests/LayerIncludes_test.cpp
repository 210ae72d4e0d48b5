// The layers include only downwards: platform, device, fsframe, filesystems,
// kernel, browser, ui (the file-type library sits beside device). The device
// layer may use the three header-only interfaces of fsframe that it reports
// progress and keeps its state through.
#include "tests/common/Fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>

namespace
{
namespace fs = std::filesystem;

// Device and filetypes share a number because they are siblings, and the test keeps them apart
// too. A directory missing here is not scanned, and includes of it are not judged.
const std::map<std::string, int> s_layers = {
    {"platform", 0}, {"device", 1}, {"filetypes", 1}, {"fsframe", 2}, {"filesystems", 3},
    {"kernel", 4},   {"browser", 5}, {"ui", 6},
};

// Matched against the whole include text and granted to both directories of layer 1, so filetypes
// may use these headers as well.
const std::set<std::string> s_allowedUpward = {
    "fsframe/Progress.h",
    "fsframe/DataStorage.h",
    "fsframe/ResultStream.h",
};

int LayerOf(const std::string& strPath)
{
    // Without a slash, find gives npos and the whole string is looked up. "tests/common/Fixture.h"
    // gives "tests", which is not in the table, so -1: below every layer and therefore not a
    // violation.
    const auto it = s_layers.find(strPath.substr(0, strPath.find('/')));
    return it == s_layers.end() ? -1 : it->second;
}

TEST(LayerIncludes, NoLayerIncludesALayerAboveIt)
{
    const fs::path root = SourceDir();
    const std::regex include(R"re(^\s*#\s*include\s*"([^"]+)")re");
    int nFiles = 0;
    std::string strViolations;
    for (const auto& [strLayer, nLayer] : s_layers)
    {
        // The directory iterator would throw on a missing directory.
        if (!fs::is_directory(root / strLayer))
            continue;
        for (const auto& entry : fs::recursive_directory_iterator(root / strLayer))
        {
            const std::string strExt = entry.path().extension().string();
            if (!entry.is_regular_file() || (strExt != ".h" && strExt != ".cpp"))
                continue;
            ++nFiles;
            const std::string strFile = fs::relative(entry.path(), root).string();
            std::ifstream in(entry.path());
            std::string strLine;
            std::smatch m;
            while (std::getline(in, strLine))
            {
                if (!std::regex_search(strLine, m, include))
                    continue;
                const std::string strTarget = m[1];
                const int nTarget = LayerOf(strTarget);
                // "filetypes/x.h" included from device has the same number, 1, but another first
                // component, so it counts as sideways.
                const bool bSideways = nTarget == nLayer && strTarget.substr(0, strTarget.find('/')) != strLayer;
                if ((nTarget > nLayer || bSideways) && !(nLayer == 1 && s_allowedUpward.count(strTarget)))
                    strViolations += strFile + " includes " + strTarget + "\n";
            }
        }
    }
    // An empty violation list proves nothing if the root was wrong and no file was read.
    EXPECT_GT(nFiles, 50);
    EXPECT_EQ(strViolations, "");
}
}  // namespace
