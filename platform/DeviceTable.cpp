/*
 * Builds one read-only snapshot of disks, CD drives, floppies and drive letters and shares it
 * until a refresh drops it. PlatTable calls BuildTable under the mutex when no snapshot is held;
 * BuildTable adds the images named in the environment first, then, unless they are switched off,
 * the block devices of /sys/block, the floppy drives and the letters of mounted devices. Devices
 * are numbered by their position in these vectors, so the order of adding and the sort by
 * DeviceNameLess decide the numbers. The parsers for path lists, image entries and mountinfo work
 * on text alone and can be called without a table.
 */
#include "platform/DeviceTable.h"

#include "platform/BlockSysfs.h"
#include "platform/CdImage.h"
#include "platform/PosixFile.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <mutex>
#include <set>
#include <sys/stat.h>

namespace
{
// Held for the whole of BuildTable, so threads that arrive during a build wait for it and then
// share its result.
std::mutex g_mutex;
// Null before the first PlatTable call and after a refresh. The table is const: a change of
// devices shows up by replacing it, not by editing it.
std::shared_ptr<const PlatDeviceTable> g_pTable;

// Only the exact value 1 switches the system's devices off; an unset or empty variable leaves them
// on.
bool NoSystemDevices()
{
    const char* p = getenv("QDR_NO_SYSTEM_DEVICES");
    return p && strcmp(p, "1") == 0;
}

// The non-empty ':'-separated paths of an environment variable.
std::vector<std::string> EnvPaths(const char* pszName)
{
    const char* p = getenv(pszName);
    return p ? SplitPathList(p) : std::vector<std::string>();
}

// stat follows symbolic links, so a link to a block device counts as that device. pnDevice is
// written only on success and gets st_rdev, the number of the device itself; st_dev would be the
// file system that holds the node.
bool IsBlockDevice(const std::string& strPath, dev_t* pnDevice = nullptr)
{
    struct stat st;
    if (stat(strPath.c_str(), &st) != 0 || !S_ISBLK(st.st_mode))
        return false;
    if (pnDevice)
        *pnDevice = st.st_rdev;
    return true;
}

// Names in /sys/block that pass the filter, in kernel order.
std::vector<std::string> SysBlockNames(bool (*pfnKeep)(const std::string&))
{
    std::vector<std::string> names;
    DIR* dir = opendir("/sys/block");
    // Without a readable /sys/block the list is empty and no error is raised, so a table of images
    // alone can still be built.
    if (!dir)
        return names;
    while (const dirent* e = readdir(dir))
    {
        const std::string name = e->d_name;
        if (pfnKeep(name))
            names.push_back(name);
    }
    closedir(dir);
    // readdir promises no order. Sorting here gives the same set of devices the same numbers in
    // each build.
    std::sort(names.begin(), names.end(), DeviceNameLess);
    return names;
}

// rfind with position 0 can match only at the start, so it serves as a prefix test.
bool KeepDisk(const std::string& strName)
{
    if (!IsListedDiskName(strName))
        return false;
    // A loop device counts only while a file is attached to it.
    return strName.rfind("loop", 0) != 0 || !ReadSmallFile("/sys/block/" + strName + "/loop/backing_file").empty();
}

bool KeepOptical(const std::string& strName) { return IsOpticalDriveName(strName); }

void AddBlockDevices(bool (*pfnKeep)(const std::string&), bool bOptical, std::vector<PlatTableEntry>* pEntries)
{
    for (const std::string& name : SysBlockNames(pfnKeep))
    {
        PlatTableEntry entry;
        entry.strPath = "/dev/" + name;
        // sysfs can list a device that has no node in /dev, for instance in a container. It gets
        // no entry, and the devices after it move up by one.
        if (!IsBlockDevice(entry.strPath))
            continue;
        entry.strSysName = name;
        const u32 nSize = BlockSysfsLogicalBlockSize("/sys/block/" + name);
        // A size of 0 from sysfs is taken as unknown and becomes 512. Optical drives get 2,048
        // whatever sysfs reports.
        entry.nBytesPerSector = bOptical ? 2048 : (nSize ? nSize : 512);
        pEntries->push_back(std::move(entry));
    }
}

// The images of QDR_DISK_IMAGES or QDR_FLOPPY_IMAGES that can be read.
void AddImages(const char* pszVariable, std::vector<PlatTableEntry>* pEntries)
{
    for (const std::string& spec : EnvPaths(pszVariable))
    {
        PlatTableEntry entry;
        u64 u64Size = 0;
        // The order matters: ParseDiskImageSpec fills strPath, which ReadableFileSize then looks
        // at. An entry that fails either test is dropped without a message, so of the images a, b
        // and c with b unreadable, c becomes the second.
        if (!ParseDiskImageSpec(spec, &entry.strPath, &entry.nBytesPerSector) ||
            ReadableFileSize(entry.strPath, &u64Size) != 0)
            continue;
        entry.bImage = true;
        pEntries->push_back(std::move(entry));
    }
}

// The machine's floppy drives, /dev/fd0 and /dev/fd1, where present.
void AddFloppyDrives(std::vector<PlatTableEntry>* pEntries)
{
    for (const char* pszName : {"fd0", "fd1"})
    {
        PlatTableEntry entry;
        entry.strPath = std::string("/dev/") + pszName;
        // Drives are packed, not tied to their names: with no floppy images and only fd1 present,
        // fd1 is the first entry and so has the letter A:.
        if (!IsBlockDevice(entry.strPath))
            continue;
        entry.strSysName = pszName;
        const u32 nSize = BlockSysfsLogicalBlockSize(std::string("/sys/block/") + pszName);
        entry.nBytesPerSector = nSize ? nSize : 512;
        pEntries->push_back(std::move(entry));
    }
}

void AddCdImages(std::vector<PlatTableEntry>* pEntries)
{
    for (const std::string& path : EnvPaths("QDR_CD_IMAGES"))
    {
        // The layout is worked out once here and kept with the entry, so changes to the image's
        // layout are seen only after a refresh. An image that does not load is left out.
        auto pDisc = std::make_shared<CdDisc>();
        if (LoadCdImage(path, pDisc.get()) != 0)
            continue;
        PlatTableEntry entry;
        entry.strPath = path;
        entry.bImage = true;
        entry.nBytesPerSector = 2048;
        entry.pDisc = std::move(pDisc);
        pEntries->push_back(std::move(entry));
    }
}

std::string ReadMountInfo()
{
    // Reads to the end of the stream, because files in /proc report a size of 0. If the file
    // cannot be opened the text is empty and no letters result.
    std::ifstream in("/proc/self/mountinfo", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return text;
}

void AddDriveLetters(std::vector<PlatMount>* pLetters)
{
    *pLetters = AssignMountLetters(ParseMountInfo(ReadMountInfo()),
                                   [](const std::string& strPath, dev_t* pnDevice) {
                                       return IsBlockDevice(strPath, pnDevice);
                                   });
}

std::shared_ptr<const PlatDeviceTable> BuildTable()
{
    // Images go in before system devices: with two usable disk images, these are disks 0 and 1 and
    // the first system disk is 2.
    auto pTable = std::make_shared<PlatDeviceTable>();
    AddImages("QDR_DISK_IMAGES", &pTable->disks);
    AddCdImages(&pTable->cdroms);
    AddImages("QDR_FLOPPY_IMAGES", &pTable->floppies);
    if (!NoSystemDevices())
    {
        AddBlockDevices(KeepDisk, false, &pTable->disks);
        AddBlockDevices(KeepOptical, true, &pTable->cdroms);
        AddFloppyDrives(&pTable->floppies);
        AddDriveLetters(&pTable->letters);
    }
    // A third floppy would have index 2, which FindFloppy in PlatformDevice.cpp would take for the
    // letter C:. The cut falls on the end of the list, so images win over the machine's drives.
    if (pTable->floppies.size() > PLAT_MAX_FLOPPIES)
        pTable->floppies.resize(PLAT_MAX_FLOPPIES);
    return pTable;
}

// mountinfo writes space, tab, line feed and backslash in a field as \ooo.
std::string Unescape(std::string_view field)
{
    std::string out;
    for (size_t i = 0; i < field.size(); ++i)
    {
        // All three digits must lie within the field. A backslash without three fitting digits
        // after it is copied as it is.
        if (field[i] == '\\' && i + 3 < field.size())
        {
            const char a = field[i + 1], b = field[i + 2], c = field[i + 3];
            if (a >= '0' && a <= '3' && b >= '0' && b <= '7' && c >= '0' && c <= '7')
            {
                // \040 gives 0 + (4 << 3) + 0 = 32, a space. A first digit of at most 3 keeps the
                // value within a byte, since \377 is 255.
                out.push_back(static_cast<char>(((a - '0') << 6) | ((b - '0') << 3) | (c - '0')));
                // Skips the three digits; the loop's own ++i then steps past the backslash.
                i += 3;
                continue;
            }
        }
        out.push_back(field[i]);
    }
    return out;
}
}  // namespace

std::shared_ptr<const PlatDeviceTable> PlatTable()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_pTable)
        g_pTable = BuildTable();
    // The shared pointer is copied while the lock is still held, so a refresh in another thread
    // cannot reset it halfway through.
    return g_pTable;
}

void PlatTableRefresh()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    // Drops only the reference held here; callers that still hold the old snapshot can go on using
    // it. An index taken from the old table may name another device in the next one.
    g_pTable.reset();
}

std::vector<std::string> SplitPathList(std::string_view text)
{
    std::vector<std::string> paths;
    size_t pos = 0;
    while (pos <= text.size())
    {
        size_t end = text.find(':', pos);
        if (end == std::string_view::npos)
            end = text.size();
        // For "a::b" the pieces are a, an empty one and b, and the empty one is dropped. There is
        // no escape for a colon, so a path that contains one is split.
        if (end > pos)
            paths.emplace_back(text.substr(pos, end - pos));
        pos = end + 1;
    }
    return paths;
}

bool ParseDiskImageSpec(std::string_view spec, std::string* pstrPath, u32* pnBytesPerSector)
{
    *pnBytesPerSector = 512;
    const size_t at = spec.rfind('@');
    const size_t slash = spec.rfind('/');
    // The suffix counts only in the last path component and only if nothing but digits follow the
    // @. /img/a@4096 is split, while /d@512/a and /img/a@home are whole paths with 512-byte
    // sectors.
    const bool bSuffix = at != std::string_view::npos && (slash == std::string_view::npos || at > slash) &&
                         at + 1 < spec.size() &&
                         std::all_of(spec.begin() + at + 1, spec.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (bSuffix)
    {
        const std::string_view number = spec.substr(at + 1);
        // Four digits are enough for 4096, and the limit keeps stoul from throwing on a number too
        // large for it.
        if (number.size() > 4)
            return false;
        const u32 n = static_cast<u32>(std::stoul(std::string(number)));
        // n & (n - 1) is 0 only for a power of two: 1024 & 1023 is 0, but 1000 & 999 is 992.
        if (n < 512 || n > 4096 || (n & (n - 1)) != 0)
            return false;
        *pnBytesPerSector = n;
        spec = spec.substr(0, at);
    }
    // A bare "@512" leaves no path once the suffix is cut off.
    if (spec.empty())
        return false;
    *pstrPath = std::string(spec);
    return true;
}

std::vector<MountInfoLine> ParseMountInfo(std::string_view text)
{
    std::vector<MountInfoLine> lines;
    size_t pos = 0;
    while (pos < text.size())
    {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;

        std::vector<std::string_view> fields;
        size_t i = 0;
        while (i < line.size())
        {
            // For the last field find returns npos, which min turns into the end of the line.
            const size_t j = std::min(line.find(' ', i), line.size());
            if (j > i)
                fields.push_back(line.substr(i, j - i));
            i = j + 1;
        }
        // id parent major:minor root mount-point options [optional...] - type source super-options
        size_t sep = 6;
        // The number of optional fields varies and can be zero, so type and source can only be
        // found from the lone "-". In "36 35 98:0 / /mnt rw master:1 - ext4 /dev/sda1 rw" the
        // separator is field 7, the type 8 and the source 9.
        while (sep < fields.size() && fields[sep] != "-")
            ++sep;
        // Skips lines without a separator as well as lines that end too soon. Passing this test
        // also means that fields[4] exists.
        if (sep + 2 >= fields.size())
            continue;
        MountInfoLine m;
        m.strMountPoint = Unescape(fields[4]);
        m.strFsType = Unescape(fields[sep + 1]);
        m.strSource = Unescape(fields[sep + 2]);
        lines.push_back(std::move(m));
    }
    return lines;
}

std::vector<PlatMount> AssignMountLetters(const std::vector<MountInfoLine>& lines,
                                          const std::function<bool(const std::string&, dev_t*)>& fnBlockDevice)
{
    std::vector<PlatMount> letters;
    std::set<dev_t> seen;
    for (const MountInfoLine& line : lines)
    {
        // C to Z are 24 letters; mounts beyond these get none.
        if (letters.size() == 'Z' - 'C' + 1)
            break;
        dev_t nDevice = 0;
        // insert must come last: a number enters the set only when its mount gets a letter. A
        // second mount of the same device fails the insertion and is skipped.
        if (line.strSource.rfind("/dev/", 0) != 0 || !fnBlockDevice(line.strSource, &nDevice) ||
            !seen.insert(nDevice).second)
            continue;
        PlatMount mount;
        // Counts the letters given so far, so skipped lines leave no gaps.
        mount.cLetter = static_cast<char>('C' + letters.size());
        mount.strSource = line.strSource;
        mount.strMountPoint = line.strMountPoint;
        mount.strFsType = line.strFsType;
        mount.nDevice = nDevice;
        letters.push_back(std::move(mount));
    }
    return letters;
}

namespace
{
// The family part of a kernel name: the prefixes the table lists.
size_t FamilyLength(const std::string& strName)
{
    // None of these is the start of another, so their order does not affect the match. A name
    // outside the list has length 0, an empty family that sorts before the others.
    static const char* const kFamilies[] = {"xvd", "sd", "vd", "hd", "nvme", "mmcblk", "loop", "sr"};
    for (const char* f : kFamilies)
        if (strName.rfind(f, 0) == 0)
            return strlen(f);
    return 0;
}

// Runs of digits by value, runs of letters shorter first, then by text.
bool NaturalLess(std::string_view a, std::string_view b)
{
    auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size())
    {
        const bool bDigits = isDigit(a[i]);
        if (bDigits != isDigit(b[j]))
            return bDigits;  // a number before letters
        size_t ei = i, ej = j;
        while (ei < a.size() && isDigit(a[ei]) == bDigits)
            ++ei;
        while (ej < b.size() && isDigit(b[ej]) == bDigits)
            ++ej;
        std::string_view ra = a.substr(i, ei - i), rb = b.substr(j, ej - j);
        if (bDigits)
        {
            // Without leading zeros the longer number is the larger one, so numbers of any length
            // compare without conversion or overflow. One digit is kept so that 0 does not become
            // empty.
            while (ra.size() > 1 && ra[0] == '0')
                ra.remove_prefix(1);
            while (rb.size() > 1 && rb[0] == '0')
                rb.remove_prefix(1);
        }
        // Puts z before aa and 2 before 10; only runs of equal length are compared as text.
        if (ra.size() != rb.size())
            return ra.size() < rb.size();
        if (ra != rb)
            return ra < rb;
        i = ei;
        j = ej;
    }
    // One name has run out: the one with less left goes first, so nvme0 precedes nvme0n1. Equal
    // names give 0 < 0, which is false, as std::sort needs.
    return a.size() - i < b.size() - j;
}
}  // namespace

bool DeviceNameLess(const std::string& a, const std::string& b)
{
    // The family is compared apart from the rest because NaturalLess puts shorter letter runs
    // first, which would place sda before nvme0. Both views point into a and b, so nothing is
    // copied.
    const std::string_view fa(a.data(), FamilyLength(a)), fb(b.data(), FamilyLength(b));
    if (fa != fb)
        return fa < fb;
    return NaturalLess(std::string_view(a).substr(fa.size()), std::string_view(b).substr(fb.size()));
}
