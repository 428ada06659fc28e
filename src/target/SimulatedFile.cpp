#include "SimulatedFile.h"

#include <cerrno>
#include <cstring>

std::string SimulatedFile::Errno(const std::string& strWhat, const std::string& strPath)
{
    return strWhat + " " + strPath + ": " + std::strerror(errno) + ".";
}

bool SimulatedFile::Open(CRegularFile& file, const std::string& strPath,
                         std::string (*pfnNotRegular)(const std::string& strPath, const CFileFault& fault),
                         std::string& strError)
{
    CFileFault fault;
    if (file.Open(strPath, fault))
        return true;
    errno = fault.nErrno;
    strError = fault.pszKind ? pfnNotRegular(strPath, fault) : Errno("Cannot open the simulated chip file", strPath);
    return false;
}
