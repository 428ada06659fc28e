#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>

// Why a file could not be used: the system's errno, or what the path names
// when it is not a regular file.
struct CFileFault
{
    int nErrno = 0;
    const char* pszKind = nullptr;  // "a directory", "a FIFO", ... for a special file
    mode_t nMode = 0;               // the special file's type, with pszKind

    // strerror's text, or "it is a FIFO, not a regular file".
    std::string Reason() const;
};

// What a mode names when it is not a regular file ("a directory", "a FIFO",
// "a character device", ...); nullptr for a regular file.
const char* SpecialFileKind(mode_t nMode);

// An existing regular file opened for reading, closed when it goes. Each step
// fails on its own, so that a caller can word each failure in its own way.
class CRegularFile
{
public:
    CRegularFile() = default;
    ~CRegularFile();
    CRegularFile(const CRegularFile&) = delete;
    CRegularFile& operator=(const CRegularFile&) = delete;

    // Anything but a regular file is refused before it is opened, and the open
    // never waits (a FIFO without a writer would keep a plain open() waiting
    // for ever). False with fault set when refused.
    bool Open(const std::string& strPath, CFileFault& fault);
    // The file's length now; false with errno set.
    bool Size(std::uint64_t& nBytes) const;
    // Reads until nBytes are in or the file ends, going on after an
    // interrupted read: the count read, or -1 with errno set.
    std::ptrdiff_t Read(void* pData, std::size_t nBytes);

private:
    int m_fd = -1;
};

// The whole of a regular file; false with fault set (ENOENT when it is missing).
bool ReadRegularFile(const std::string& strPath, std::string& strText, CFileFault& fault);
