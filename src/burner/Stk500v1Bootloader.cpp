#include "Stk500v1Bootloader.h"

#include "Stk500v1Protocol.h"

namespace
{
// optiboot gives its own major version (4 on the Uno's, up to 8) as the
// software major; ATmegaBOOT gives 1 (its version 1.16).
constexpr std::uint8_t kFirstOptibootMajor = 2;
// A bootloader waits about a second after its last byte, then starts the
// application: a sync older than this is done again.
constexpr auto kStillListening = std::chrono::milliseconds(500);
}  // namespace

CStk500v1Bootloader::CStk500v1Bootloader(std::string strDevice, unsigned nBaud, const CPart* const& rpPart,
                                         CStk500v1Link::Wait wait)
    : CBootloaderProgrammer(rpPart, kStillListening), m_strDevice(std::move(strDevice)), m_nBaud(nBaud),
      m_link(m_device, CStk500v1Link::Peer::Bootloader, std::move(wait))
{
}

bool CStk500v1Bootloader::Connect(std::string& strName, bool& bEeprom)
{
    m_strOpenFault.clear();
    if (!m_device.Open(m_strDevice, m_nBaud))
    {
        m_strOpenFault = m_device.Fault();
        return false;
    }
    std::uint8_t byMajor = 0;
    if (!m_link.Sync() || !m_link.GetParameter(Stk500v1::kParmSoftwareMajor, byMajor))
        return false;
    const bool bOptiboot = byMajor >= kFirstOptibootMajor;
    strName = bOptiboot ? "optiboot" : "ATmegaBOOT";
    bEeprom = !bOptiboot;
    return true;
}
