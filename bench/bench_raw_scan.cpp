// The signature search against PhotoRec on one corpus image of at least
// 1 GiB: real sample files (tests/fixtures/raw_samples.sh) laid at 2,048-byte
// boundaries between noise and zeros. Our job is the RAW scan followed by
// saving every found file; PhotoRec does the same in its fast mode
// (paranoid_no) and its default mode (paranoid). For each: files recovered
// byte-exact, files recovered with a longer tail, files missed, wall time.
// Then the scan alone beside a plain sequential read of the image into a
// page-aligned buffer. QDR_BENCH_DETAIL=1 lists, per sample file, the files
// each job did not recover byte-exact; QDR_BENCH_NO_PHOTOREC=1 runs ours only.
//
//   bench_raw_scan SAMPLES_DIR [WORK_DIR] [GIB]
//   (SAMPLES_DIR: build/fixtures/raw_samples/samples after the tests ran)
#include "device/Buffer.h"
#include "device/VolumeIO.h"
#include "filesystems/raw/RawFileSystem.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace
{
constexpr u32 BPS = 512;
// Four sectors of 512 bytes, so every sample starts on a sector boundary and a sector number times
// BPS can match its offset exactly.
constexpr size_t ALIGN = 2048;
constexpr u32 SCAN_SECTORS = 8192;  // 4 MiB, as the full scan reads

double Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A file that can't be opened gives an empty vector, which Classify then counts as missed for any
// sample that has content.
std::vector<u8> ReadAll(const std::string& strPath)
{
    std::ifstream in(strPath, std::ios::binary);
    return std::vector<u8>(std::istreambuf_iterator<char>(in), {});
}

// A read-only image file as a volume of 512-byte sectors.
class KFileVolume : public IVolumeIO
{
public:
    // If the open fails, the volume has zero sectors and the scan loop never runs. The division
    // drops a trailing partial sector.
    explicit KFileVolume(const std::string& strPath) : m_fd(open(strPath.c_str(), O_RDONLY | O_CLOEXEC))
    {
        m_u64Sectors = m_fd >= 0 ? static_cast<u64>(lseek(m_fd, 0, SEEK_END)) / BPS : 0;
    }
    ~KFileVolume() override
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    // pread takes its own offset, so calls don't depend on an earlier file position. A short read
    // is reported as an error, never as a partly filled buffer.
    int ReadSectors(u64 u64Lba, void* pBuffer, u32 nSectors) override
    {
        const size_t nBytes = static_cast<size_t>(nSectors) * BPS;
        return pread(m_fd, pBuffer, nBytes, static_cast<off_t>(u64Lba * BPS)) == static_cast<ssize_t>(nBytes)
                   ? 0
                   : ERROR_READ_FAULT;
    }
    int GetDeviceType(int* pnType) override
    {
        *pnType = DT_HARDDISK;
        return 0;
    }
    int GetVolumeType(int* pnType) override
    {
        *pnType = 1;
        return 0;
    }
    int GetGeometry(DiskGeometry* pGeometry) override
    {
        *pGeometry = DiskGeometry{};
        pGeometry->nBytesPerSector = BPS;
        pGeometry->u64TotalSectors = m_u64Sectors;
        return 0;
    }
    int GetDescription(std::string* pstrText) override
    {
        *pstrText = "corpus";
        return 0;
    }
    bool IsRemovable() override { return false; }
    int GetIndex() override { return 0; }
    int GetName(std::string* pstrName) override
    {
        *pstrName = "corpus";
        return 0;
    }
    int Open(const tagVolumeInfo*, int) override { return 0; }
    u64 Sectors() const { return m_u64Sectors; }

private:
    int m_fd;
    u64 m_u64Sectors = 0;
};

// Holds pointers into the sample and name vectors of main, which must outlive it and must not be
// resized meanwhile. Many entries can point to the same sample.
struct tagTruth
{
    u64 u64Offset;
    const std::vector<u8>* pData;
    const std::string* pstrName;
};

// Classify puts each ground truth entry into exactly one of the three counts, so they add up to
// the number of files in the image.
struct tagTally
{
    size_t nExact = 0, nLonger = 0, nMissed = 0;
    double dSeconds = 0;
    // Per sample file: the files not recovered byte-exact ("tail", "missed").
    std::map<std::string, std::map<std::string, int>> mapNotExact;
};

// Writes the corpus image; the ground truth by offset.
std::vector<tagTruth> MakeImage(const std::vector<std::vector<u8>>& vecSamples,
                                const std::vector<std::string>& vecNames, const std::string& strImage, u64 u64Bytes)
{
    // Stays empty when the image can't be created.
    std::vector<tagTruth> vecTruth;
    FILE* pFile = fopen(strImage.c_str(), "wb");
    if (!pFile)
        return vecTruth;
    // The fixed seed makes the same samples and size give the same image on each run. It must not
    // be zero, since the shifts and XORs below would then yield zero forever.
    u64 u64State = 0x9E3779B97F4A7C15ull;
    auto next = [&u64State] {
        u64State ^= u64State << 13;
        u64State ^= u64State >> 7;
        u64State ^= u64State << 17;
        return u64State;
    };
    // Sized for the largest runs drawn below, 64 and 8 units of ALIGN. Raising either modulus
    // means enlarging its buffer.
    std::vector<u8> vecNoise(64 * ALIGN), vecZeros(ALIGN * 8, 0);
    u64 u64Pos = 0;
    // The size is tested only between rounds, so the image ends somewhat past u64Bytes and its
    // last sample is never cut short.
    for (size_t i = 0; u64Pos < u64Bytes; ++i)
    {
        const std::vector<u8>& vecFile = vecSamples[i % vecSamples.size()];
        const std::string& strName = vecNames[i % vecSamples.size()];
        // Between 2,048 and 131,072 bytes, always whole units of ALIGN, which keeps the next
        // sample aligned and lets the 8-byte steps fill it exactly.
        const size_t nNoise = ALIGN * (1 + next() % 64);
        for (size_t k = 0; k < nNoise; k += 8)
        {
            const u64 v = next();
            memcpy(vecNoise.data() + k, &v, 8);
        }
        fwrite(vecNoise.data(), 1, nNoise, pFile);
        u64Pos += nNoise;
        if (next() % 2)
        {
            const size_t nZeros = ALIGN * (1 + next() % 8);
            fwrite(vecZeros.data(), 1, nZeros, pFile);
            u64Pos += nZeros;
        }
        vecTruth.push_back({u64Pos, &vecFile, &strName});
        fwrite(vecFile.data(), 1, vecFile.size(), pFile);
        u64Pos += vecFile.size();
        // A 5,000-byte file at 4,096 ends at 9,096, which is 904 past a boundary, so 1,144 zeros
        // bring the position to 10,240. The outer remainder gives 0 instead of 2,048 when the file
        // already ends on a boundary.
        const size_t nPad = (ALIGN - u64Pos % ALIGN) % ALIGN;
        fwrite(vecZeros.data(), 1, nPad, pFile);
        u64Pos += nPad;
    }
    // The last sample is thus followed by at least 16 KiB of zeros rather than by the end of the
    // image.
    fwrite(vecZeros.data(), 1, vecZeros.size(), pFile);
    // Written back before any timing, so no run competes with the writeback.
    fflush(pFile);
    fsync(fileno(pFile));
    fclose(pFile);
    return vecTruth;
}

// Works from the ground truth, matching by start offset alone. Files saved from other offsets are
// neither counted nor reported.
void Classify(const std::vector<tagTruth>& vecTruth, const std::map<u64, std::string>& mapSaved, tagTally* pTally)
{
    for (const tagTruth& truth : vecTruth)
    {
        const auto it = mapSaved.find(truth.u64Offset);
        if (it == mapSaved.end())
        {
            ++pTally->nMissed;
            ++pTally->mapNotExact[*truth.pstrName]["missed"];
            continue;
        }
        const std::vector<u8> vecSaved = ReadAll(it->second);
        const std::vector<u8>& vecFile = *truth.pData;
        if (vecSaved == vecFile)
            ++pTally->nExact;
        else if (vecSaved.size() > vecFile.size() && std::equal(vecFile.begin(), vecFile.end(), vecSaved.begin()))
        {
            // The whole sample must be the start of the saved file. The size test comes first
            // because the comparison reads as many bytes of the saved file as the sample has.
            ++pTally->nLonger;
            ++pTally->mapNotExact[*truth.pstrName]["tail"];
        }
        else
        {
            // A file that is too short or has any wrong byte within the sample's length counts the
            // same as one not found.
            ++pTally->nMissed;
            ++pTally->mapNotExact[*truth.pstrName]["missed"];
        }
    }
}

// The RAW scan of the whole volume in 4 MiB buffers.
void ScanVolume(KRawFileSystem& rawFs, KFileVolume& volume)
{
    KRawScanMgr mgr;
    for (int i = 0; i < mgr.GetTypeCount(); ++i)
        mgr.SetTypeEnabled(i, 1);
    // The volume is attached and the scan state reset before the first block. Blocks then go in by
    // ascending sector, and FinishScan follows the last one.
    rawFs.SetVolumeIO(&volume);
    rawFs.ResetScan();
    KBuffer buffer;
    u8* pBuffer = buffer.Alloc(static_cast<int>(SCAN_SECTORS * BPS));
    ScannedInfo info{};
    for (u64 s = 0; s < volume.Sectors(); s += SCAN_SECTORS)
    {
        // The last block may be shorter: 10,000 sectors are read as 8,192 and then 1,808.
        const u32 n = static_cast<u32>(std::min<u64>(SCAN_SECTORS, volume.Sectors() - s));
        // A block that can't be read is skipped and the scan goes on with the next.
        if (volume.ReadSectors(s, pBuffer, n) == 0)
            rawFs.ScanSectors(&info, s, pBuffer, static_cast<int>(n));
    }
    rawFs.FinishScan();
}

// The time includes opening the image and setting up the file system object, but not their
// destruction, which happens after the result is computed.
double ScanSeconds(const std::string& strImage)
{
    const double dStart = Now();
    KFileVolume volume(strImage);
    KRawFileSystem rawFs;
    ScanVolume(rawFs, volume);
    return Now() - dStart;
}

tagTally RunOurs(const std::string& strImage, const std::vector<tagTruth>& vecTruth, const std::string& strOut)
{
    tagTally tally;
    fs::remove_all(strOut);
    fs::create_directories(strOut);
    // Clearing old output stays outside the measured time, as does Classify, which reads every
    // matched file back.
    const double dStart = Now();
    // Declared before rawFs, which is given its address, so it is destroyed after it. It is also
    // still open while SaveFile runs.
    KFileVolume volume(strImage);
    KRawFileSystem rawFs;
    ScanVolume(rawFs, volume);
    std::map<u64, std::string> mapSaved;
    KFileNode* pStore = rawFs.GetFileNode();
    for (int i = 0; i < pStore->GetCount(); ++i)
    {
        const auto* pRecord = reinterpret_cast<const tagRawFileNode*>(pStore->GetRecord(i));
        // Seen as signed, a size of 2^63 or more is negative, so this drops such records along
        // with empty ones.
        if (pRecord->nTypeIndex < 0 || static_cast<i64>(pRecord->u64Size) <= 0)
            continue;
        const std::string strPath = strOut + "/" + pRecord->pszName;
        // Only files whose save succeeds enter the map. If two records share a first sector, the
        // later one replaces the earlier.
        if (rawFs.SaveFile(pRecord, strPath) == 0)
            mapSaved[pRecord->u64FirstSector * BPS] = strPath;
    }
    tally.dSeconds = Now() - dStart;
    Classify(vecTruth, mapSaved, &tally);
    return tally;
}

// PhotoRec names each file after its first sector: f<sector>.<ext> (or
// f<sector>_<name>.<ext>), in recup_dir.N folders.
tagTally RunPhotoRec(const std::string& strImage, const std::vector<tagTruth>& vecTruth, const std::string& strDir,
                     bool bParanoid)
{
    tagTally tally;
    // Needed for correct counts as well as tidiness: the results are gathered by walking this
    // folder, so files left by an earlier run would be counted.
    fs::remove_all(strDir);
    fs::create_directories(strDir);
    // Both modes differ in one option only. The command changes into strDir first, so the image
    // path must be absolute, which main ensures.
    const std::string strCommand = "cd '" + strDir + "' && photorec /log /d '" + strDir + "/recup' /cmd '" + strImage +
                                   "' options," + (bParanoid ? "paranoid" : "paranoid_no") +
                                   ",fileopt,everything,enable,search > photorec.out 2>&1";
    const double dStart = Now();
    const int nStatus = system(strCommand.c_str());
    tally.dSeconds = Now() - dStart;
    // A failure is only reported; whatever files were written are still classified.
    if (nStatus != 0)
        fprintf(stderr, "photorec exited with %d (see %s/photorec.out)\n", nStatus, strDir.c_str());
    std::map<u64, std::string> mapSaved;
    for (const auto& entry : fs::recursive_directory_iterator(strDir))
    {
        const std::string strName = entry.path().filename().string();
        // Passes over photorec.out and other files that aren't named as recovered data. The cast
        // matters because isdigit is undefined for negative char values.
        if (!entry.is_regular_file() || strName.size() < 2 || strName[0] != 'f' || !isdigit(static_cast<u8>(strName[1])))
            continue;
        // Parsing stops at the first non-digit, so f0002048_name.txt gives sector 2,048 and offset
        // 1,048,576. Base 10 is stated so that leading zeros don't mean octal.
        mapSaved[std::strtoull(strName.c_str() + 1, nullptr, 10) * BPS] = entry.path().string();
    }
    Classify(vecTruth, mapSaved, &tally);
    return tally;
}

// Serves both to warm the cache and as the baseline for the scan, so it uses the same request size
// and kind of buffer as ScanVolume.
double PlainRead(const std::string& strImage)
{
    const int fd = open(strImage.c_str(), O_RDONLY | O_CLOEXEC);
    KBuffer buffer;
    u8* pBuffer = buffer.Alloc(static_cast<int>(SCAN_SECTORS * BPS));
    const double dStart = Now();
    while (read(fd, pBuffer, SCAN_SECTORS * BPS) > 0)
    {
    }
    const double dSeconds = Now() - dStart;
    close(fd);
    return dSeconds;
}

void Print(const char* pszName, const tagTally& t)
{
    printf("%-24s exact %6zu  longer tail %6zu  missed %6zu  %8.2f s\n", pszName, t.nExact, t.nLonger, t.nMissed,
           t.dSeconds);
    if (!getenv("QDR_BENCH_DETAIL"))
        return;
    for (const auto& [strName, mapKinds] : t.mapNotExact)
        for (const auto& [strKind, nCount] : mapKinds)
            printf("    %-20s %-7s %d\n", strName.c_str(), strKind.c_str(), nCount);
}
}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        fprintf(stderr, "usage: %s SAMPLES_DIR [WORK_DIR] [GIB]\n", argv[0]);
        return 2;
    }
    const std::string strWork = fs::absolute(argc > 2 ? argv[2] : (fs::temp_directory_path() / "qdr_raw_bench")).string();
    // Fractions are accepted: 0.5 gives 536,870,912 bytes.
    const u64 u64Bytes = static_cast<u64>((argc > 3 ? atof(argv[3]) : 1.0) * (1ull << 30));
    fs::create_directories(strWork);
    std::vector<std::vector<u8>> vecSamples;
    std::vector<std::string> vecNames;
    for (const auto& entry : fs::directory_iterator(argv[1]))
        vecNames.push_back(entry.path().string());
    // Directory order is unspecified; sorting fixes which sample goes where in the image.
    std::sort(vecNames.begin(), vecNames.end());
    for (std::string& strName : vecNames)
    {
        // Read before the name is cut to its last part, as ReadAll needs the full path. Both
        // vectors keep the same order, because MakeImage uses one index for the two.
        vecSamples.push_back(ReadAll(strName));
        strName = fs::path(strName).filename().string();
    }
    // MakeImage takes a remainder by the number of samples, so it must not be called with none.
    if (vecSamples.empty())
    {
        fprintf(stderr, "no samples in %s\n", argv[1]);
        return 2;
    }
    const std::string strImage = strWork + "/corpus.img";
    const std::vector<tagTruth> vecTruth = MakeImage(vecSamples, vecNames, strImage, u64Bytes);
    printf("image %s: %.2f GiB, %zu files of %zu samples\n", strImage.c_str(),
           static_cast<double>(fs::file_size(strImage)) / (1ull << 30), vecTruth.size(), vecSamples.size());

    PlainRead(strImage);  // warm the page cache for every contender alike
    const tagTally ours = RunOurs(strImage, vecTruth, strWork + "/ours");
    Print("RAW scan + save", ours);
    // The shell's own lookup decides whether photorec can be run, and isn't tried when the
    // comparison is switched off.
    const bool bPhotoRec = !getenv("QDR_BENCH_NO_PHOTOREC") && system("command -v photorec >/dev/null 2>&1") == 0;
    if (bPhotoRec)
    {
        Print("PhotoRec fast", RunPhotoRec(strImage, vecTruth, strWork + "/photorec_fast", false));
        Print("PhotoRec default", RunPhotoRec(strImage, vecTruth, strWork + "/photorec_default", true));
    }
    else if (!getenv("QDR_BENCH_NO_PHOTOREC"))
        printf("photorec not installed (Debian package testdisk): no comparison\n");
    // Each measured three times in turn; the best of each.
    double dScan = 1e9, dRead = 1e9;
    for (int i = 0; i < 3; ++i)
    {
        // Taking turns spreads a passing load on the machine over both measurements, and the
        // minimum discards the slowed runs.
        dScan = std::min(dScan, ScanSeconds(strImage));
        dRead = std::min(dRead, PlainRead(strImage));
    }
    printf("scan alone %.2f s, plain sequential read %.2f s (ratio %.2f)\n", dScan, dRead, dScan / dRead);
    return 0;
}
