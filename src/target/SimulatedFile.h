#pragma once

#include "RegularFile.h"

#include <string>

// What the simulated chips' memory files share: the file is written out
// only when something changed since it was last read or written, and it is
// opened as a regular file before it is read.
namespace SimulatedFile
{
// "strWhat strPath: the system's reason." from errno.
std::string Errno(const std::string& strWhat, const std::string& strPath);

// Saves the chip through save(strFile, strError) when strFile is set and
// bDirty; bDirty false once saved.
template <class FnSave>
bool Flush(const std::string& strFile, bool& bDirty, std::string& strError, FnSave save)
{
    if (strFile.empty() || !bDirty)
        return true;
    if (!save(strFile, strError))
        return false;
    bDirty = false;
    return true;
}

// Opens strPath into file; on failure the reason in strError, from
// pfnNotRegular where strPath is a folder, a FIFO or a device.
bool Open(CRegularFile& file, const std::string& strPath,
          std::string (*pfnNotRegular)(const std::string& strPath, const CFileFault& fault), std::string& strError);
}  // namespace SimulatedFile
