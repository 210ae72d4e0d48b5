// A file system that does nothing: test doubles derive from it and override
// only what their test looks at.
#pragma once

#include "fsframe/FileSystem.h"

// Each method here ignores its arguments and returns 0 or a null pointer, or nothing at all.
// Out-parameters are not written, so a caller of GetOption or GetFoundVolumeCount reads back
// whatever its variable held before. Initialise such variables first, and override OpenStream,
// GetVolumeIO or GetFileNode in the derived double before code under test dereferences their
// result.
class KNullFileSystem : public IFileSystem
{
public:
    int LoadState(IStorageManager*) override { return 0; }
    int SaveState(IStorageManager*) override { return 0; }
    void SetVolumeIO(IVolumeIO*) override {}
    IVolumeIO* GetVolumeIO() override { return nullptr; }
    void SetOption(int, int) override {}
    int GetOption(int*) override { return 0; }
    int ResetScan() override { return 0; }
    int ScanSectors(ScannedInfo*, u64, const void*, int) override { return 0; }
    int FinishScan() override { return 0; }
    int GetFoundVolumeCount(int*) override { return 0; }
    int GetFoundVolumeInfo(int, FoundVolumeInfo*) override { return 0; }
    int LoadRecords(int) override { return 0; }
    int BuildTree(KNodeTree*) override { return 0; }
    int SaveFile(const tagFileNodeHeader*, const std::string&) override { return 0; }
    IOutStream* OpenStream(const tagFileNodeHeader*) override { return nullptr; }
    KFileNode* GetFileNode() override { return nullptr; }
};
