// The factory table of the file-system manager: one line per reader. The
// kernel and the CD file system hand it to their KFileSystemMgr.
#pragma once

#include "fsframe/FileSystemMgr.h"

#include <span>

// The ten entries in the stored search order 0, 1, 2, 3, 4, 5, 7, 8, 9, 6.
std::span<const tagFileSystemFactory> GetFileSystemFactories();
