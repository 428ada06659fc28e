#include "AtomicFile.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{
// As many links as the kernel itself follows in one path.
constexpr int kMaxLinks = 40;

// Follows strPath while it names a symbolic link. A path that cannot be looked
// at is left for the later steps, which say why with the file's own name.
bool ResolveLinks(std::string& strPath, struct stat& st, bool& bExists)
{
    for (int nLinks = 0;; ++nLinks)
    {
        bExists = ::lstat(strPath.c_str(), &st) == 0;
        if (!bExists || !S_ISLNK(st.st_mode))
            return true;
        if (nLinks == kMaxLinks)
        {
            errno = ELOOP;
            return false;
        }
        char szLink[PATH_MAX];
        const ssize_t nLength = ::readlink(strPath.c_str(), szLink, sizeof szLink);
        if (nLength < 0)
            return false;
        if (static_cast<std::size_t>(nLength) == sizeof szLink)
        {
            errno = ENAMETOOLONG;
            return false;
        }
        const fs::path link(std::string(szLink, static_cast<std::size_t>(nLength)));
        strPath = (link.is_absolute() ? link : fs::path(strPath).parent_path() / link).string();
    }
}

mode_t NewFileMode()
{
    const mode_t nMask = ::umask(0);
    ::umask(nMask);
    return 0666 & ~nMask;
}
}  // namespace

CAtomicFile::~CAtomicFile()
{
    Discard();
}

bool CAtomicFile::Fail(Step step, int nErrno)
{
    m_step = step;
    m_fault.nErrno = nErrno;
    Discard();
    return false;
}

bool CAtomicFile::Begin(const std::string& strPath, bool bMakeFolder)
{
    Discard();
    m_step = Step::None;
    m_fault = {};
    m_strTarget = strPath;
    m_strFolder.clear();
    m_strTemp.clear();

    struct stat st{};
    bool bExists = false;
    if (!ResolveLinks(m_strTarget, st, bExists))
        return Fail(Step::Resolve, errno);
    if (bExists && (m_fault.pszKind = SpecialFileKind(st.st_mode)))
        return Fail(Step::NotRegular, 0);
    m_nMode = bExists ? (st.st_mode & 07777) : NewFileMode();

    const fs::path target(m_strTarget);
    m_strFolder = target.has_parent_path() ? target.parent_path().string() : ".";
    m_strTemp = (fs::path(m_strFolder) / ("." + target.filename().string() + ".tmp")).string();
    if (bMakeFolder)
    {
        std::error_code ec;
        fs::create_directories(m_strFolder, ec);
        if (ec)
            return Fail(Step::Folder, ec.value());
    }

    // The temporary file is locked while it is written; a writer that got the
    // lock only after the file was renamed away or removed starts again.
    for (;;)
    {
        const int fd = ::open(m_strTemp.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
        if (fd < 0)
            return Fail(Step::Create, errno);
        int nLocked = 0;
        while ((nLocked = ::flock(fd, LOCK_EX)) != 0 && errno == EINTR)
        {
        }
        struct stat stOpen{};
        struct stat stNamed{};
        if (nLocked != 0 || ::fstat(fd, &stOpen) != 0)
        {
            const int nErrno = errno;
            ::close(fd);
            return Fail(Step::Create, nErrno);
        }
        if (::lstat(m_strTemp.c_str(), &stNamed) == 0 && stNamed.st_ino == stOpen.st_ino &&
            stNamed.st_dev == stOpen.st_dev)
        {
            m_fd = fd;
            break;
        }
        ::close(fd);
    }
    // A temporary file left by a save that was killed is reused from its start.
    if (::ftruncate(m_fd, 0) != 0)
        return Fail(Step::Create, errno);
    if (::fchmod(m_fd, m_nMode) != 0)
        return Fail(Step::Permissions, errno);
    return true;
}

bool CAtomicFile::Write(const void* pData, std::size_t nSize)
{
    const char* p = static_cast<const char*>(pData);
    while (nSize > 0)
    {
        const ssize_t nWritten = ::write(m_fd, p, nSize);
        if (nWritten < 0 && errno == EINTR)
            continue;
        if (nWritten <= 0)
            return Fail(Step::Write, nWritten < 0 ? errno : EIO);
        p += nWritten;
        nSize -= static_cast<std::size_t>(nWritten);
    }
    return true;
}

bool CAtomicFile::Commit()
{
    if (::fsync(m_fd) != 0)
        return Fail(Step::Flush, errno);
    // Renamed while still locked, so that no other writer can touch it meanwhile.
    if (::rename(m_strTemp.c_str(), m_strTarget.c_str()) != 0)
        return Fail(Step::Replace, errno);
    ::close(m_fd);  // its data are on disk already
    m_fd = -1;
    // The rename itself is durable only once the folder is on disk.
    const int fdFolder = ::open(m_strFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fdFolder < 0 || ::fsync(fdFolder) != 0)
    {
        const int nErrno = errno;
        if (fdFolder >= 0)
            ::close(fdFolder);
        return Fail(Step::FlushFolder, nErrno);
    }
    ::close(fdFolder);
    return true;
}

void CAtomicFile::Discard()
{
    if (m_fd < 0)
        return;
    // Removed while still locked: a writer waiting for the lock then sees that
    // the name is gone and makes a new file.
    ::unlink(m_strTemp.c_str());
    ::close(m_fd);
    m_fd = -1;
}

bool CAtomicFile::WriteWhole(const std::string& strPath, const void* pData, std::size_t nSize, bool bMakeFolder)
{
    return Begin(strPath, bMakeFolder) && Write(pData, nSize) && Commit();
}
