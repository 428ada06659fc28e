#include "SimulatedUpdiChip.h"

#include "AtomicFile.h"
#include "RegularFile.h"
#include "SimulatedFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

// The simulated UPDI chip's memory file: flash, EEPROM, user row, the fuse
// span and the lock, byte for byte, in the part's sizes.

namespace
{
using SimulatedFile::Errno;

// A folder, FIFO or device where the chip file should be.
std::string NotRegular(const std::string& strPath, const CFileFault& fault)
{
    return "The simulated chip file " + strPath + " is " + fault.pszKind + ", not a regular file. It was left as it is.";
}
}  // namespace

bool CSimulatedUpdiChip::AttachFile(const std::string& strPath, std::string& strError)
{
    if (!Flush(strError))
        return false;
    struct stat st{};
    if (::stat(strPath.c_str(), &st) != 0)
    {
        if (errno != ENOENT)
        {
            strError = Errno("Cannot read the simulated chip file", strPath);
            return false;
        }
        // No file yet: a new chip, written out at the first Flush.
        m_strFile = strPath;
        MakeNew();
        PowerCycle();
        return true;
    }
    if (!Load(strPath, strError))
        return false;
    m_strFile = strPath;
    m_bDirty = false;
    PowerCycle();
    return true;
}

bool CSimulatedUpdiChip::Flush(std::string& strError)
{
    return SimulatedFile::Flush(m_strFile, m_bDirty, strError, [this](const std::string& strPath, std::string& strWhy)
                                { return Save(strPath, strWhy); });
}

bool CSimulatedUpdiChip::Load(const std::string& strPath, std::string& strError)
{
    CRegularFile file;
    if (!SimulatedFile::Open(file, strPath, NotRegular, strError))
        return false;
    const std::size_t nFileBytes = FileBytes(m_part);
    std::uint64_t nSize = 0;
    if (!file.Size(nSize) || nSize != nFileBytes)
    {
        strError = "The simulated chip file " + strPath + " has " + std::to_string(nSize) + " bytes; it must have " +
                   std::to_string(nFileBytes) + " (flash, EEPROM, user row, fuses, lock) for the " + m_part.pszName +
                   ". It was left as it is: move it away or delete it to start with a new chip.";
        return false;
    }
    std::vector<std::uint8_t> abyFile(nFileBytes);
    if (file.Read(abyFile.data(), nFileBytes) != static_cast<std::ptrdiff_t>(nFileBytes))
    {
        strError = Errno("Cannot read the simulated chip file", strPath);
        return false;
    }
    auto it = abyFile.begin();
    for (std::vector<std::uint8_t>* pMemory : {&m_flash, &m_eeprom, &m_userRow, &m_fuses, &m_lock})
    {
        std::copy_n(it, pMemory->size(), pMemory->begin());
        it += static_cast<std::ptrdiff_t>(pMemory->size());
    }
    return true;
}

bool CSimulatedUpdiChip::Save(const std::string& strPath, std::string& strError) const
{
    std::vector<std::uint8_t> abyFile;
    abyFile.reserve(FileBytes(m_part));
    for (const std::vector<std::uint8_t>* pMemory : {&m_flash, &m_eeprom, &m_userRow, &m_fuses, &m_lock})
        abyFile.insert(abyFile.end(), pMemory->begin(), pMemory->end());
    CAtomicFile file;
    if (file.WriteWhole(strPath, abyFile.data(), abyFile.size(), true))
        return true;
    strError = "Cannot write the simulated chip file " + strPath + ": " + file.Fault().Reason() + ".";
    return false;
}
