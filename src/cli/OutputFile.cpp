#include "OutputFile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

COutputFile::~COutputFile()
{
    Discard();
}

bool COutputFile::Create(const std::string& strPath, std::string& strError)
{
    std::vector<char> name(strPath.begin(), strPath.end());
    const char kSuffix[] = ".XXXXXX";
    name.insert(name.end(), kSuffix, kSuffix + sizeof kSuffix);
    m_fd = mkstemp(name.data());
    if (m_fd < 0)
    {
        strError = "Cannot write " + strPath + ": " + std::strerror(errno) + ".";
        return false;
    }
    m_strPath = strPath;
    m_strTemp = name.data();
    // mkstemp makes the file private; give it the permissions a new file gets.
    const mode_t nMask = umask(0);
    umask(nMask);
    fchmod(m_fd, 0666 & ~nMask);
    return true;
}

bool COutputFile::Commit(const void* pData, std::size_t nSize, std::string& strError)
{
    const char* p = static_cast<const char*>(pData);
    while (nSize > 0)
    {
        const ssize_t nWritten = write(m_fd, p, nSize);
        if (nWritten < 0 && errno == EINTR)
            continue;
        if (nWritten <= 0)
        {
            strError = "Writing " + m_strPath + " failed: " + std::strerror(errno) + ".";
            Discard();
            return false;
        }
        p += nWritten;
        nSize -= static_cast<std::size_t>(nWritten);
    }
    const int fd = m_fd;
    m_fd = -1;
    if (close(fd) != 0 || std::rename(m_strTemp.c_str(), m_strPath.c_str()) != 0)
    {
        strError = "Writing " + m_strPath + " failed: " + std::strerror(errno) + ".";
        Discard();
        return false;
    }
    m_strTemp.clear();
    return true;
}

void COutputFile::Discard()
{
    if (m_fd >= 0)
        close(m_fd);
    m_fd = -1;
    if (!m_strTemp.empty())
        unlink(m_strTemp.c_str());
    m_strTemp.clear();
}
