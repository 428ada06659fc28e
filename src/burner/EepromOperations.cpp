#include "Burner.h"
#include "MemoryPath.h"
#include "Memories.h"

#include "FirmwareFile.h"
#include "MemoryImage.h"
#include "Panel.h"
#include "Sleep.h"
#include "Texts.h"

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace
{
using namespace Texts;

int Percent(std::size_t nDone, std::size_t nAll)
{
    return nAll == 0 ? 100 : static_cast<int>(nDone * 100 / nAll);
}
}  // namespace

bool CBurner::CheckEepromImage(const CMemoryImage& image)
{
    if (image.Empty())
    {
        ReportFailure("Error! The file holds no EEPROM data.");
        return false;
    }
    const CPart* pPart = KnownPart();
    const unsigned nEepromBytes = pPart ? pPart->nEepromBytes : kMaxEepromBytes;
    if (image.DefinedEnd() <= nEepromBytes)
        return true;
    char szText[200];
    std::snprintf(szText, sizeof szText,
                  "Error! The file does not fit the %u-byte EEPROM%s%s: its data reach address 0x%X, the EEPROM "
                  "ends at 0x%X. Nothing was written.",
                  nEepromBytes, pPart ? " of the " : "", pPart ? pPart->pszName : "", image.DefinedEnd() - 1,
                  nEepromBytes - 1);
    ReportFailure(szText);
    return false;
}

// Both lock bits programmed: every EEPROM read gives 0xFF. LB1 alone: writes
// do nothing. Said before anything is read or written; the target is then
// released.
bool CBurner::EepromLocked(bool bWrite)
{
    const BYTE byLock = Programmer().ReadMemoryByte(ByteMemoryRow(ByteMemory::Lock), 0);
    const BYTE byLockBits = byLock & Isp::kLockBits;
    const bool bReadLocked = byLockBits == Isp::kReadLocked;
    const bool bWriteLocked = byLockBits != Isp::kLockBits;
    if (!bReadLocked && !(bWrite && bWriteLocked))
        return false;
    char szText[200];
    std::snprintf(szText, sizeof szText,
                  bReadLocked ? "The lock bits forbid reading the EEPROM (lock byte %02X): it would read as FF. "
                                "Only a chip erase clears them."
                              : "The lock bits forbid writing the EEPROM (lock byte %02X). Only a chip erase "
                                "clears them.",
                  byLock);
    ReleaseTarget();
    ReportFailure(szText);
    return true;
}

bool CBurner::CompareEeprom(const CMemoryImage& image, const std::vector<std::uint32_t>& nAddresses,
                            const char* pszStatus, const char* pszError)
{
    Panel().SetWindowText(pszStatus);
    const int nTotal = static_cast<int>(nAddresses.size());
    ShowProgress(pszStatus, 0, nTotal);
    unsigned nDiffering = 0;
    unsigned nFirst = 0;
    BYTE byFile = 0;
    BYTE byChip = 0;
    std::vector<bool> bCompared(image.DefinedEnd(), false);
    for (const unsigned nAddress : nAddresses)
        bCompared[nAddress] = true;
    CMemoryPath::CRead read;
    read.nEnd = image.DefinedEnd();
    read.fnWanted = [&bCompared](std::uint32_t nAddress, std::uint32_t) { return bCompared[nAddress]; };
    read.bAnswerAtEnd = true;
    std::size_t i = 0;
    const CMemoryPath::ReadEnd end =
        m_path.Read(EepromMemory(Part(), false), read, [&](std::uint32_t nAddress, BYTE byRead) {
            if (byRead != image.Byte(nAddress) && nDiffering++ == 0)
            {
                nFirst = nAddress;
                byFile = image.Byte(nAddress);
                byChip = byRead;
            }
            ShowProgress(pszStatus, static_cast<int>(i + 1), nTotal, Percent(i, nAddresses.size()));
            ++i;
            return true;
        });
    if (end != CMemoryPath::ReadEnd::Done)
        return false;
    if (nDiffering == 0)
        return true;
    char szText[200];
    std::snprintf(szText, sizeof szText, "%s\n\nFirst difference at 0x%04X: the file says %02X, the chip has %02X. %u %s.",
                  pszError, nFirst, byFile, byChip, nDiffering, nDiffering == 1 ? "byte differs" : "bytes differ");
    // The box comes while the target is still in programming mode, as the flash's.
    ReportFailure(szText);
    ReleaseTarget();
    ShowFailure(pszError);
    return false;
}

int CBurner::ReadEeprom(std::vector<BYTE>& abyEeprom)
{
    COperation operation(*this);
    if (Lacks(Programmer().Caps().bEeprom, "reach the EEPROM") || !BeginFrame(operation) || EepromLocked(false))
        return 0;
    const unsigned nBytes = Part().nEepromBytes;
    abyEeprom.assign(nBytes, 0xFF);
    Panel().SetWindowText(kReadEeprom);
    ShowProgress(kReadEeprom, 0, static_cast<int>(nBytes));
    CMemoryPath::CRead read;
    read.nEnd = nBytes;
    const CMemoryPath::ReadEnd end =
        m_path.Read(EepromMemory(Part(), false), read, [&](std::uint32_t nAddress, BYTE byRead) {
            abyEeprom[nAddress] = byRead;
            ShowProgress(kReadEeprom, static_cast<int>(nAddress + 1), static_cast<int>(nBytes),
                         Percent(nAddress, nBytes));
            return true;
        });
    if (end != CMemoryPath::ReadEnd::Done)
        return 0;
    if (!EndFrame())
        return 0;
    Panel().SetWindowText(kReadEepromOk);
    return 1;
}

void CBurner::WriteEeprom(const CMemoryImage& image)
{
    COperation operation(*this);
    m_nEepromBytesWritten = 0;
    if (Lacks(Programmer().Caps().bEeprom, "reach the EEPROM") || !CheckEepromImage(image))
        return;
    if (!BeginFrame(operation))
        return;
    // With AUTO the part, and so the EEPROM the file must fit, is known only now.
    if (m_bAutoPart && !CheckEepromImage(image))
    {
        ReleaseTarget();
        return;
    }
    if (EepromLocked(true))
        return;
    // What the chip holds now, at the file's bytes: those it already holds are
    // not written.
    std::vector<int> nChip(Part().nEepromBytes, -1);
    std::size_t nReadCount = 0;
    for (unsigned nAddress = 0; nAddress < image.DefinedEnd(); ++nAddress)
        nReadCount += image.IsDefined(nAddress) ? 1 : 0;
    Panel().SetWindowText(kReadEeprom);
    ShowProgress(kReadEeprom, 0, static_cast<int>(nReadCount));
    CMemoryPath::CRead read;
    read.nEnd = image.DefinedEnd();
    read.fnWanted = [&image](std::uint32_t nAddress, std::uint32_t) { return image.IsDefined(nAddress); };
    read.bAnswerAtEnd = true;
    std::size_t i = 0;
    if (m_path.Read(EepromMemory(Part(), false), read, [&](std::uint32_t nAddress, BYTE byRead) {
            nChip[nAddress] = byRead;
            ShowProgress(kReadEeprom, static_cast<int>(i + 1), static_cast<int>(nReadCount), Percent(i, nReadCount));
            ++i;
            return true;
        }) != CMemoryPath::ReadEnd::Done)
        return;

    std::vector<std::uint32_t> nWrite;
    for (unsigned nAddress = 0; nAddress < image.DefinedEnd(); ++nAddress)
        if (image.IsDefined(nAddress) && nChip[nAddress] != image.Byte(nAddress))
            nWrite.push_back(nAddress);
    Panel().SetWindowText(kWriteEeprom);
    ShowProgress(kWriteEeprom, 0, static_cast<int>(nWrite.size()));
    // The datasheet timing writes a page at a time where that saves a write.
    m_path.Write(
        EepromMemory(Part(), Link().m_bDatasheetTiming), nWrite,
        [&image](std::uint32_t nAddress) { return image.Byte(nAddress); },
        [&](std::size_t nFirst, std::size_t nCount) {
            for (std::size_t n = nFirst; n < nFirst + nCount; ++n)
                ShowProgress(kWriteEeprom, static_cast<int>(n + 1), static_cast<int>(nWrite.size()),
                             Percent(n, nWrite.size()));
        });
    m_nEepromBytesWritten = static_cast<unsigned>(nWrite.size());
    if (!nWrite.empty() && !CompareEeprom(image, nWrite, kVerifyEeprom, kWriteEepromError))
        return;
    if (!EndFrame())
        return;
    char szText[80];
    std::snprintf(szText, sizeof szText, "Write EEPROM Ok: %u %s written", m_nEepromBytesWritten,
                  m_nEepromBytesWritten == 1 ? "byte" : "bytes");
    Panel().SetWindowText(szText);
}

int CBurner::VerifyEeprom(const CMemoryImage& image)
{
    COperation operation(*this);
    if (Lacks(Programmer().Caps().bEeprom, "reach the EEPROM") || !CheckEepromImage(image))
        return 0;
    if (!BeginFrame(operation))
        return 1;
    if (m_bAutoPart && !CheckEepromImage(image))
    {
        ReleaseTarget();
        return 0;
    }
    if (EepromLocked(false))
        return 0;
    std::vector<std::uint32_t> nAddresses;
    for (unsigned nAddress = 0; nAddress < image.DefinedEnd(); ++nAddress)
        if (image.IsDefined(nAddress))
            nAddresses.push_back(nAddress);
    if (!CompareEeprom(image, nAddresses, kVerifyEeprom, kVerifyEepromError))
        return 0;
    if (!EndFrame())
        return 0;
    Panel().SetWindowText(kVerifyEepromOk);
    return 1;
}

void CBurner::ReadEepromFile(const std::string& strPath)
{
    COperation operation(*this);
    ReadMemoryToFile(Memory::Eeprom, strPath);
}

namespace
{
// The EEPROM bytes of strPath, or false after one message box.
bool LoadEepromFile(CPanel& panel, const std::string& strPath, CFirmwareFile& file)
{
    std::string strError;
    if (ReadFirmwareFile(strPath, Memory::Eeprom, file, strError))
        return true;
    panel.MessageBox(strError);
    return false;
}
}  // namespace

void CBurner::WriteEepromFile(const std::string& strPath)
{
    RunWithEepromFile(strPath, [this](const CMemoryImage& image) { WriteEeprom(image); });
}

void CBurner::VerifyEepromFile(const std::string& strPath)
{
    RunWithEepromFile(strPath, [this](const CMemoryImage& image) { VerifyEeprom(image); });
}

void CBurner::RunWithEepromFile(const std::string& strPath,
                                const std::function<void(const CMemoryImage&)>& fnOperation)
{
    COperation operation(*this);
    CFirmwareFile file;
    if (!LoadEepromFile(Panel(), strPath, file))
    {
        m_bFailed = true;
        return;
    }
    fnOperation(file.eeprom);
}
