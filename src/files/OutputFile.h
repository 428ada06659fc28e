#pragma once

#include "AtomicFile.h"

#include <cstddef>
#include <string>

// A file written whole or not at all (see CAtomicFile). Created before the slow
// work that produces the data, so that a place that cannot be written is found
// at once; an existing file stays as it was until the commit.
class COutputFile
{
public:
    // False with the system's reason in strError.
    bool Create(const std::string& strPath, std::string& strError);
    bool Commit(const void* pData, std::size_t nSize, std::string& strError);

private:
    std::string m_strPath;
    CAtomicFile m_file;
};
