// Test fixtures made by real tools at test time and cached in the build tree.
#pragma once

#include "platform/PlatformTypes.h"

#include <cstddef>
#include <string>
#include <vector>

// The project's source tree.
std::string SourceDir();

// Runs tests/fixtures/<strName>.sh once into its own directory under the build
// tree's fixture folder (again when the script changed) and returns that
// directory. Concurrent test processes wait for each other. An empty string
// and a test failure when the script fails.
std::string FixtureDir(const std::string& strName);

// FixtureDir(strName) + "/" + strFile.
std::string FixtureFile(const std::string& strName, const std::string& strFile);

// Sets an environment variable for the test process and rebuilds the device
// table, so the next device lookup sees the new images.
void UseDiskImages(const std::string& strPaths);
void UseCdImages(const std::string& strPaths);

// A fresh empty directory under the build tree for one test.
std::string TempDir(const std::string& strTag);

// Up to nLength bytes of a file from byte u64Offset (the whole rest by
// default); fewer at the end of the file, none when it cannot be read.
std::vector<u8> ReadFileBytes(const std::string& strPath, u64 u64Offset = 0, size_t nLength = ~size_t(0));
