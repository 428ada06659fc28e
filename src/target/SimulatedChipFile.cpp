#include "SimulatedChip.h"

#include "AtomicFile.h"
#include "SimulatedFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

// The simulated chip's memory file: flash, EEPROM, lock byte, fuse low, fuse
// high and, for a part that has one, the extended fuse, byte for byte.

namespace
{
using SimulatedFile::Errno;

// A folder, FIFO or device where the chip file should be.
std::string NotRegular(const std::string& strPath, const CFileFault& fault)
{
    return "The simulated chip file " + strPath + " is " + fault.pszKind +
           ", not a regular file. It was left as it is: give the path of a file, or move it away to start "
           "with a new chip.";
}
}  // namespace

bool CSimulatedChip::AttachFile(const std::string& strPath, std::string& strError)
{
    // Whatever the file attached so far has not seen yet goes there first.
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
        // No file yet: a new chip, written out once something changes.
        m_strFile = strPath;
        MakeNew();
        m_bDirty = false;
        return true;
    }
    if (!LoadFile(strPath, strError))
        return false;
    m_strFile = strPath;
    m_bDirty = false;
    return true;
}

bool CSimulatedChip::Flush(std::string& strError)
{
    return SimulatedFile::Flush(m_strFile, m_bDirty, strError, [this](const std::string& strPath, std::string& strWhy)
                                { return SaveFile(strPath, strWhy); });
}

bool CSimulatedChip::LoadFile(const std::string& strPath, std::string& strError)
{
    CRegularFile file;
    if (!SimulatedFile::Open(file, strPath, NotRegular, strError))
        return false;
    std::uint64_t nSize = 0;
    if (!file.Size(nSize))
    {
        strError = Errno("Cannot read the simulated chip file", strPath);
        return false;
    }
    const std::size_t nFileBytes = FileBytes(m_part);
    if (nSize != nFileBytes)
    {
        strError = "The simulated chip file " + strPath + " has " + std::to_string(nSize) +
                   " bytes; it must have " + std::to_string(nFileBytes) +
                   (m_part.bExtendedFuse ? " (flash, EEPROM, lock, fuse low, fuse high, fuse extended)"
                                         : " (flash, EEPROM, lock, fuse low, fuse high)") +
                   (m_bNamePart ? std::string(" for the ") + m_part.pszName : std::string()) +
                   ". It was left as it is: move it away or delete it to start with a new chip.";
        return false;
    }
    std::vector<std::uint8_t> abyFile(nFileBytes);
    if (const std::ptrdiff_t nRead = file.Read(abyFile.data(), nFileBytes);
        nRead != static_cast<std::ptrdiff_t>(nFileBytes))
    {
        strError = nRead < 0 ? Errno("Cannot read the simulated chip file", strPath)
                             : "The simulated chip file " + strPath + " ended early while being read.";
        return false;
    }

    auto it = abyFile.begin();
    std::copy_n(it, m_flash.size(), m_flash.begin());
    it += static_cast<std::ptrdiff_t>(m_flash.size());
    std::copy_n(it, m_eeprom.size(), m_eeprom.begin());
    it += static_cast<std::ptrdiff_t>(m_eeprom.size());
    m_byLock = *it++;
    m_byFuseLow = *it++;
    m_byFuseHigh = *it++;
    if (m_part.bExtendedFuse)
        m_byFuseExt = *it;
    m_bDirty = !m_strFile.empty() && strPath != m_strFile;
    return true;
}

bool CSimulatedChip::SaveFile(const std::string& strPath, std::string& strError) const
{
    std::vector<std::uint8_t> abyFile(FileBytes(m_part));
    auto it = std::copy(m_flash.begin(), m_flash.end(), abyFile.begin());
    it = std::copy(m_eeprom.begin(), m_eeprom.end(), it);
    *it++ = m_byLock;
    *it++ = m_byFuseLow;
    *it++ = m_byFuseHigh;
    if (m_part.bExtendedFuse)
        *it = m_byFuseExt;

    CAtomicFile file;
    if (file.WriteWhole(strPath, abyFile.data(), abyFile.size(), true))
        return true;
    errno = file.Fault().nErrno;
    switch (file.FailedStep())
    {
    case CAtomicFile::Step::NotRegular:
        strError = NotRegular(strPath, file.Fault());
        break;
    case CAtomicFile::Step::Folder:
        strError = "Cannot create the folder " + file.Folder() + " for the simulated chip file: " +
                   file.Fault().Reason() + ".";
        break;
    case CAtomicFile::Step::Create:
        strError = Errno("Cannot create a new simulated chip file in", file.Folder());
        break;
    case CAtomicFile::Step::Permissions:
        strError = Errno("Cannot set the permissions of", file.Temp());
        break;
    case CAtomicFile::Step::Flush:
        strError = Errno("Cannot flush", file.Temp());
        break;
    case CAtomicFile::Step::FlushFolder:
        strError = Errno("Cannot flush the folder", file.Folder());
        break;
    case CAtomicFile::Step::Write:
        strError = Errno("Cannot write", file.Temp());
        break;
    default:
        strError = Errno("Cannot replace the simulated chip file", strPath);
        break;
    }
    return false;
}
