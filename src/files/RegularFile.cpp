#include "RegularFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::string CFileFault::Reason() const
{
    if (pszKind)
        return std::string("it is ") + pszKind + ", not a regular file";
    return std::strerror(nErrno);
}

const char* SpecialFileKind(mode_t nMode)
{
    if (S_ISREG(nMode))
        return nullptr;
    if (S_ISDIR(nMode))
        return "a directory";
    if (S_ISFIFO(nMode))
        return "a FIFO (named pipe)";
    if (S_ISCHR(nMode))
        return "a character device";
    if (S_ISBLK(nMode))
        return "a block device";
    if (S_ISSOCK(nMode))
        return "a socket";
    return "a special file";
}

CRegularFile::~CRegularFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool CRegularFile::Open(const std::string& strPath, CFileFault& fault)
{
    fault = {};
    // A look before the open, so that no device is opened at all.
    struct stat st{};
    if (::stat(strPath.c_str(), &st) != 0)
    {
        fault.nErrno = errno;
        return false;
    }
    if ((fault.pszKind = SpecialFileKind(st.st_mode)))
    {
        fault.nMode = st.st_mode;
        return false;
    }
    const int fd = ::open(strPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
    {
        fault.nErrno = errno;
        return false;
    }
    // It may have been swapped for something else since the look.
    if (::fstat(fd, &st) != 0 || (fault.pszKind = SpecialFileKind(st.st_mode)))
    {
        fault.nErrno = fault.pszKind ? 0 : errno;
        fault.nMode = fault.pszKind ? st.st_mode : 0;
        ::close(fd);
        return false;
    }
    m_fd = fd;
    return true;
}

bool CRegularFile::Size(std::uint64_t& nBytes) const
{
    struct stat st{};
    if (::fstat(m_fd, &st) != 0)
        return false;
    nBytes = static_cast<std::uint64_t>(st.st_size);
    return true;
}

std::ptrdiff_t CRegularFile::Read(void* pData, std::size_t nBytes)
{
    std::size_t nRead = 0;
    while (nRead < nBytes)
    {
        const ssize_t n = ::read(m_fd, static_cast<char*>(pData) + nRead, nBytes - nRead);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        nRead += static_cast<std::size_t>(n);
    }
    return static_cast<std::ptrdiff_t>(nRead);
}

bool ReadRegularFile(const std::string& strPath, std::string& strText, CFileFault& fault)
{
    strText.clear();
    CRegularFile file;
    if (!file.Open(strPath, fault))
        return false;
    char achBuffer[4096];
    for (;;)
    {
        const std::ptrdiff_t nRead = file.Read(achBuffer, sizeof achBuffer);
        if (nRead < 0)
        {
            fault.nErrno = errno;
            return false;
        }
        strText.append(achBuffer, static_cast<std::size_t>(nRead));
        if (static_cast<std::size_t>(nRead) < sizeof achBuffer)
            return true;
    }
}
