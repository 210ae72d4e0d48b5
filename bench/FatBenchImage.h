// The images of the FAT benchmarks, made once by tests/fixtures/fat_bench.sh
// into $TMPDIR/fat_bench.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>

// Returns the path of a named image in the fat_bench directory under TMPDIR, or under /tmp when
// that is unset or empty. The script runs just when the image is missing and is located from
// __FILE__, which must contain "/bench/". An empty string means failure.
inline std::string FatBenchImage(const std::string& strName)
{
    const char* pszTmp = getenv("TMPDIR");
    const std::string strDir = std::string(pszTmp && *pszTmp ? pszTmp : "/tmp") + "/fat_bench";
    const std::string strImage = strDir + "/" + strName;
    struct stat st;
    if (stat(strImage.c_str(), &st) == 0)
        return strImage;
    std::string strScript = __FILE__;
    strScript = strScript.substr(0, strScript.rfind("/bench/")) + "/tests/fixtures/fat_bench.sh";
    const std::string strCommand = "mkdir -p '" + strDir + "' && bash '" + strScript + "' '" + strDir + "'";
    if (system(strCommand.c_str()) != 0 || stat(strImage.c_str(), &st) != 0)
    {
        fprintf(stderr, "cannot make the images with %s\n", strScript.c_str());
        return "";
    }
    return strImage;
}
