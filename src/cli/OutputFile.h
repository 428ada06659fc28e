#pragma once

#include <cstddef>
#include <string>

// A file written whole or not at all: the data go to a new file beside the
// target, which is renamed over the target once complete. Created before the
// slow work that produces the data, so that a place that cannot be written is
// found at once; an existing file stays as it was until the commit.
class COutputFile
{
public:
    COutputFile() = default;
    ~COutputFile();

    COutputFile(const COutputFile&) = delete;
    COutputFile& operator=(const COutputFile&) = delete;

    // False with the system's reason in strError.
    bool Create(const std::string& strPath, std::string& strError);
    bool Commit(const void* pData, std::size_t nSize, std::string& strError);

private:
    void Discard();

    std::string m_strPath;
    std::string m_strTemp;
    int m_fd = -1;
};
