#include "EepromOperations.h"

#include "MemoryPath.h"
#include "OperationFrame.h"

#include "MemoryImage.h"
#include "Panel.h"
#include "Texts.h"

#include <cstdio>
#include <vector>

namespace
{
using namespace Texts;

int Percent(std::size_t nDone, std::size_t nAll)
{
    return nAll == 0 ? 100 : static_cast<int>(nDone * 100 / nAll);
}
}  // namespace

bool CEepromOperations::CheckImage(const CMemoryImage& image)
{
    if (image.Empty())
    {
        m_frame.ReportFailure("Error! The file holds no EEPROM data.");
        return false;
    }
    const CPart* pPart = m_frame.KnownPart();
    const unsigned nEepromBytes = pPart ? pPart->nEepromBytes : kMaxEepromBytes;
    if (image.DefinedEnd() <= nEepromBytes)
        return true;
    char szText[200];
    std::snprintf(szText, sizeof szText,
                  "Error! The file does not fit the %u-byte EEPROM%s%s: its data reach address 0x%X, the EEPROM "
                  "ends at 0x%X. Nothing was written.",
                  nEepromBytes, pPart ? " of the " : "", pPart ? pPart->pszName : "", image.DefinedEnd() - 1,
                  nEepromBytes - 1);
    m_frame.ReportFailure(szText);
    return false;
}

// Both lock bits programmed: every EEPROM read gives 0xFF. LB1 alone: writes
// do nothing. Said before anything is read or written; the target is then
// released.
bool CEepromOperations::Locked(bool bWrite)
{
    const BYTE byLock = m_path.ReadByte(ByteMemoryOf(ByteMemory::Lock, m_frame.Part()), 0);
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
    m_frame.ReleaseTarget();
    m_frame.ReportFailure(szText);
    return true;
}

bool CEepromOperations::Compare(const CMemoryImage& image, const std::vector<std::uint32_t>& nAddresses,
                                const char* pszStatus, const char* pszError)
{
    m_frame.Panel().SetWindowText(pszStatus);
    const int nTotal = static_cast<int>(nAddresses.size());
    m_frame.ShowProgress(pszStatus, 0, nTotal);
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
        m_path.Read(EepromMemory(m_frame.Part(), false), read, [&](std::uint32_t nAddress, BYTE byRead) {
            if (byRead != image.Byte(nAddress) && nDiffering++ == 0)
            {
                nFirst = nAddress;
                byFile = image.Byte(nAddress);
                byChip = byRead;
            }
            m_frame.ShowProgress(pszStatus, static_cast<int>(i + 1), nTotal, Percent(i, nAddresses.size()));
            ++i;
            return true;
        });
    if (end != CMemoryPath::ReadEnd::Done)
        return false;
    if (nDiffering == 0)
        return true;
    char szText[200];
    std::snprintf(szText, sizeof szText,
                  "%s\n\nFirst difference at 0x%04X: the file says %02X, the chip has %02X. %u %s.", pszError, nFirst,
                  byFile, byChip, nDiffering, nDiffering == 1 ? "byte differs" : "bytes differ");
    // The box comes while the target is still in programming mode, as the flash's.
    m_frame.ReportFailure(szText);
    m_frame.ReleaseTarget();
    m_frame.ShowFailure(pszError);
    return false;
}

int CEepromOperations::Read(std::vector<BYTE>& abyEeprom)
{
    COperationFrame::COperation operation(m_frame);
    if (m_frame.Lacks(m_frame.Programmer().Caps().bEeprom, "reach the EEPROM") || !m_frame.BeginFrame(operation) ||
        Locked(false))
        return 0;
    const CMemoryDesc eeprom = EepromMemory(m_frame.Part(), false);
    const unsigned nBytes = eeprom.nBytes;
    abyEeprom.assign(nBytes, 0xFF);
    m_frame.Panel().SetWindowText(kReadEeprom);
    m_frame.ShowProgress(kReadEeprom, 0, static_cast<int>(nBytes));
    CMemoryPath::CRead read;
    read.nEnd = nBytes;
    const CMemoryPath::ReadEnd end = m_path.Read(eeprom, read, [&](std::uint32_t nAddress, BYTE byRead) {
        abyEeprom[nAddress] = byRead;
        m_frame.ShowProgress(kReadEeprom, static_cast<int>(nAddress + 1), static_cast<int>(nBytes),
                             Percent(nAddress, nBytes));
        return true;
    });
    if (end != CMemoryPath::ReadEnd::Done)
        return 0;
    if (!m_frame.EndFrame())
        return 0;
    m_frame.Panel().SetWindowText(kReadEepromOk);
    return 1;
}

void CEepromOperations::Write(const CMemoryImage& image)
{
    COperationFrame::COperation operation(m_frame);
    m_nBytesWritten = 0;
    if (m_frame.Lacks(m_frame.Programmer().Caps().bEeprom, "reach the EEPROM") || !CheckImage(image))
        return;
    if (!m_frame.BeginFrame(operation))
        return;
    // With AUTO the part, and so the EEPROM the file must fit, is known only now.
    if (m_frame.m_bAutoPart && !CheckImage(image))
    {
        m_frame.ReleaseTarget();
        return;
    }
    if (Locked(true))
        return;
    // What the chip holds now, at the file's bytes: those it already holds are
    // not written.
    std::vector<int> nChip(m_frame.Part().nEepromBytes, -1);
    std::size_t nReadCount = 0;
    for (unsigned nAddress = 0; nAddress < image.DefinedEnd(); ++nAddress)
        nReadCount += image.IsDefined(nAddress) ? 1 : 0;
    m_frame.Panel().SetWindowText(kReadEeprom);
    m_frame.ShowProgress(kReadEeprom, 0, static_cast<int>(nReadCount));
    CMemoryPath::CRead read;
    read.nEnd = image.DefinedEnd();
    read.fnWanted = [&image](std::uint32_t nAddress, std::uint32_t) { return image.IsDefined(nAddress); };
    read.bAnswerAtEnd = true;
    std::size_t i = 0;
    if (m_path.Read(EepromMemory(m_frame.Part(), false), read, [&](std::uint32_t nAddress, BYTE byRead) {
            nChip[nAddress] = byRead;
            m_frame.ShowProgress(kReadEeprom, static_cast<int>(i + 1), static_cast<int>(nReadCount),
                                 Percent(i, nReadCount));
            ++i;
            return true;
        }) != CMemoryPath::ReadEnd::Done)
        return;

    std::vector<std::uint32_t> nWrite;
    for (unsigned nAddress = 0; nAddress < image.DefinedEnd(); ++nAddress)
        if (image.IsDefined(nAddress) && nChip[nAddress] != image.Byte(nAddress))
            nWrite.push_back(nAddress);
    m_frame.Panel().SetWindowText(kWriteEeprom);
    m_frame.ShowProgress(kWriteEeprom, 0, static_cast<int>(nWrite.size()));
    // The datasheet timing writes a page at a time where that saves a write.
    m_path.Write(
        EepromMemory(m_frame.Part(), m_frame.Link().m_bDatasheetTiming), nWrite,
        [&image](std::uint32_t nAddress) { return image.Byte(nAddress); },
        [&](std::size_t nFirst, std::size_t nCount) {
            for (std::size_t n = nFirst; n < nFirst + nCount; ++n)
                m_frame.ShowProgress(kWriteEeprom, static_cast<int>(n + 1), static_cast<int>(nWrite.size()),
                                     Percent(n, nWrite.size()));
        });
    m_nBytesWritten = static_cast<unsigned>(nWrite.size());
    if (!nWrite.empty() && !Compare(image, nWrite, kVerifyEeprom, kWriteEepromError))
        return;
    if (!m_frame.EndFrame())
        return;
    char szText[80];
    std::snprintf(szText, sizeof szText, "Write EEPROM Ok: %u %s written", m_nBytesWritten,
                  m_nBytesWritten == 1 ? "byte" : "bytes");
    m_frame.Panel().SetWindowText(szText);
}

int CEepromOperations::Verify(const CMemoryImage& image)
{
    COperationFrame::COperation operation(m_frame);
    if (m_frame.Lacks(m_frame.Programmer().Caps().bEeprom, "reach the EEPROM") || !CheckImage(image))
        return 0;
    if (!m_frame.BeginFrame(operation))
        return 1;
    if (m_frame.m_bAutoPart && !CheckImage(image))
    {
        m_frame.ReleaseTarget();
        return 0;
    }
    if (Locked(false))
        return 0;
    std::vector<std::uint32_t> nAddresses;
    for (unsigned nAddress = 0; nAddress < image.DefinedEnd(); ++nAddress)
        if (image.IsDefined(nAddress))
            nAddresses.push_back(nAddress);
    if (!Compare(image, nAddresses, kVerifyEeprom, kVerifyEepromError))
        return 0;
    if (!m_frame.EndFrame())
        return 0;
    m_frame.Panel().SetWindowText(kVerifyEepromOk);
    return 1;
}
