#include "Stk500v2Bootloader.h"

#include "Parts.h"

#include <cstdio>
#include <vector>

namespace
{
// It waits about a second for a byte, then starts the application.
constexpr auto kStillListening = std::chrono::milliseconds(500);

std::string Address(unsigned long nByte)
{
    char sz[16];
    std::snprintf(sz, sizeof sz, "0x%05lX", nByte);
    return sz;
}
}  // namespace

CStk500v2Bootloader::CStk500v2Bootloader(std::string strDevice, unsigned nBaud, const CPart* const& rpPart,
                                         CStk500v1Link::Wait wait)
    : CBootloaderProgrammer(rpPart, kStillListening), m_strDevice(std::move(strDevice)), m_nBaud(nBaud),
      m_link(m_device, std::move(wait))
{
}

bool CStk500v2Bootloader::Connect(std::string& strName, bool& bEeprom)
{
    m_strOpenFault.clear();
    if (!m_device.Open(m_strDevice, m_nBaud))
    {
        m_strOpenFault = m_device.Fault();
        return false;
    }
    // The sign-on resets the board: its count of erased pages starts at 0.
    m_nNextErase = 0;
    m_nPagesRewritten = 0;
    if (!m_link.SignOn())
        return false;
    strName = "the STK500 v2 bootloader (" + m_link.SignOnName() + ")";
    bEeprom = true;
    return true;
}

void CStk500v2Bootloader::WritePage(std::uint32_t nPageByte, std::span<const std::uint8_t> aby)
{
    const unsigned nPage = Part() ? Part()->nPageBytes : static_cast<unsigned>(aby.size());
    if (nPageByte < m_nNextErase)
    {
        // Its write would erase another page, and this one not.
        SetFault("Error! The Mega's bootloader erases the pages in order from the first, one further at each "
                 "write since its reset; the page at " +
                 Address(nPageByte) + " comes after the page at " + Address(m_nNextErase - nPage) +
                 " in this connection: nothing was written to it. Write the file in one operation.");
        return;
    }
    // The pages the file leaves out before this one: each read and written
    // back, so that the bootloader's erase of it keeps its bytes.
    std::vector<std::uint8_t> kept(nPage);
    while (m_nNextErase < nPageByte)
    {
        if (!Check(ReadBlock(Memory::Flash, m_nNextErase, kept)) || !Check(WriteBlock(Memory::Flash, m_nNextErase, kept)))
            return;
        m_nNextErase += nPage;
        ++m_nPagesRewritten;
    }
    if (Check(WriteBlock(Memory::Flash, nPageByte, aby)))
        m_nNextErase = nPageByte + nPage;
}
