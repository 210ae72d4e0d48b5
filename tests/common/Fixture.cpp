/*
 * Supplies tests with generated fixtures, simulated devices, temporary directories and file
 * contents. A fixture is built by its shell script on first use and then reused until the script's
 * text changes; a lock file keeps parallel test processes from building the same one twice.
 * Failures are reported to GoogleTest and returned as an empty string, so callers must check the
 * result before using it as a path.
 */
#include "tests/common/Fixture.h"

#include "platform/PlatformDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/file.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{
// A variable that is set but empty counts as unset.
std::string EnvOr(const char* pszName, const char* pszDefault)
{
    const char* p = getenv(pszName);
    return p && *p ? p : pszDefault;
}

std::string ReadWhole(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Holds an exclusive lock on a file for the scope.
class ScopedLock
{
public:
    // Close-on-exec keeps the script's shell from inheriting the descriptor, which could hold the
    // lock beyond this scope. If the open fails, the scope runs unlocked.
    explicit ScopedLock(const fs::path& path) : m_fd(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644))
    {
        if (m_fd >= 0)
            flock(m_fd, LOCK_EX);
    }
    ~ScopedLock()
    {
        // Closing releases the lock; the lock file itself stays for the next user.
        if (m_fd >= 0)
            close(m_fd);
    }

private:
    int m_fd;
};
}  // namespace

std::string SourceDir()
{
    return EnvOr("QDR_SOURCE_DIR", QDR_DEFAULT_SOURCE_DIR);
}

std::string FixtureDir(const std::string& strName)
{
    const fs::path source = SourceDir();
    const fs::path root = EnvOr("QDR_FIXTURE_DIR", QDR_DEFAULT_FIXTURE_DIR);
    const fs::path script = source / "tests" / "fixtures" / (strName + ".sh");
    std::error_code ec;
    fs::create_directories(root, ec);

    ScopedLock lock(root / (strName + ".lock"));
    const fs::path dir = root / strName;
    const fs::path stamp = dir / ".script";
    const std::string text = ReadWhole(script);
    if (text.empty())
    {
        ADD_FAILURE() << "no fixture script " << script;
        return "";
    }
    // Checked under the lock, so a process that waited finds the finished result. Only the
    // script's own text is compared, not files it reads.
    if (fs::exists(stamp) && ReadWhole(stamp) == text)
        return dir.string();

    // Building aside means that a failed script never leaves a partial fixture under the final
    // name.
    const fs::path work = root / (strName + ".tmp");
    fs::remove_all(work, ec);
    fs::create_directories(work, ec);
    const std::string cmd = "bash '" + script.string() + "' '" + work.string() + "' > '" + work.string() +
                            ".log' 2>&1";
    if (system(cmd.c_str()) != 0)
    {
        ADD_FAILURE() << "fixture script " << script << " failed; see " << work.string() << ".log";
        return "";
    }
    // Written only after success, and closed by the end of the statement, before the move.
    std::ofstream(work / ".script", std::ios::binary) << text;
    // A rename cannot replace a directory that has contents.
    fs::remove_all(dir, ec);
    fs::rename(work, dir, ec);
    if (ec)
    {
        ADD_FAILURE() << "cannot move fixture into " << dir << ": " << ec.message();
        return "";
    }
    return dir.string();
}

std::string FixtureFile(const std::string& strName, const std::string& strFile)
{
    const std::string dir = FixtureDir(strName);
    return dir.empty() ? "" : dir + "/" + strFile;
}

void UseDiskImages(const std::string& strPaths)
{
    // The setting lasts for the rest of the process, and CD images set earlier stay in force.
    setenv("QDR_DISK_IMAGES", strPaths.c_str(), 1);
    setenv("QDR_NO_SYSTEM_DEVICES", "1", 1);
    PlatRefreshDevices();
}

void UseCdImages(const std::string& strPaths)
{
    setenv("QDR_CD_IMAGES", strPaths.c_str(), 1);
    setenv("QDR_NO_SYSTEM_DEVICES", "1", 1);
    PlatRefreshDevices();
}

std::string TempDir(const std::string& strTag)
{
    const fs::path root = fs::path(EnvOr("QDR_FIXTURE_DIR", QDR_DEFAULT_FIXTURE_DIR)) / "tmp";
    std::error_code ec;
    fs::create_directories(root, ec);
    std::string pattern = (root / (strTag + ".XXXXXX")).string();
    // Replaces the X characters in place, so pattern then holds the real path. Removing the
    // directory is left to the caller.
    if (!mkdtemp(pattern.data()))
    {
        ADD_FAILURE() << "mkdtemp failed for " << pattern;
        return "";
    }
    return pattern;
}

// Returns fewer bytes when the file ends early and none when it cannot be opened. A request for
// 100000 bytes is read as 65536 and then 34464.
std::vector<u8> ReadFileBytes(const std::string& strPath, u64 u64Offset, size_t nLength)
{
    std::vector<u8> bytes;
    std::ifstream in(strPath, std::ios::binary);
    if (!in || !in.seekg(static_cast<std::streamoff>(u64Offset)))
        return bytes;
    char chunk[65536];
    while (bytes.size() < nLength && in)
    {
        const size_t nWant = std::min(sizeof chunk, nLength - bytes.size());
        in.read(chunk, static_cast<std::streamsize>(nWant));
        bytes.insert(bytes.end(), chunk, chunk + in.gcount());
    }
    return bytes;
}
