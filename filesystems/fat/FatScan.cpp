#include "filesystems/fat/FatFileSystem.h"

int KFatFileSystem::ResetScan() { return 0; }
int KFatFileSystem::ScanSectors(ScannedInfo*, u64, const void*, int) { return 0; }
int KFatFileSystem::FinishScan() { return 0; }
int KFatFileSystem::GetFoundVolumeCount(int* pnCount) { *pnCount = 0; return 1; }
int KFatFileSystem::GetFoundVolumeInfo(int, FoundVolumeInfo*) { return 0; }
int KFatFileSystem::LoadFoundVolume(int) { return ERROR_INVALID_PARAMETER; }
void KFatFileSystem::RebuildFoundIndex() {}
