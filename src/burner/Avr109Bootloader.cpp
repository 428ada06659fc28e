#include "Avr109Bootloader.h"

#include "Panel.h"

#include <algorithm>

namespace
{
// Caterina runs eight seconds from its start, renewed by every block: well
// inside that, a connection is used again.
constexpr auto kStillListening = std::chrono::milliseconds(4000);

// The ports the bootloader may come back as: the ttyACM devices beside the
// one given, and the system's.
std::vector<std::string> BootPortPatterns(const std::string& strPort)
{
    const std::size_t nSlash = strPort.find_last_of('/');
    const std::string strDir = nSlash == std::string::npos ? "" : strPort.substr(0, nSlash + 1);
    std::vector<std::string> astr{strDir + "ttyACM*"};
    if (strDir != "/dev/")
        astr.push_back("/dev/ttyACM*");
    return astr;
}
}  // namespace

CAvr109Bootloader::CAvr109Bootloader(std::string strDevice, unsigned nBaud, const CPart* const& rpPart,
                                     CPanel& panel, CStk500v1Link::Wait wait)
    : CBootloaderProgrammer(rpPart, kStillListening), m_strDevice(std::move(strDevice)), m_nBaud(nBaud),
      m_panel(panel), m_wait(std::move(wait)), m_link(m_device)
{
}

bool CAvr109Bootloader::Connect(std::string& strName, bool& bEeprom)
{
    m_strOpenFault.clear();
    CAvr109Link::CTouchResult touch;
    if (!CAvr109Link::Touch(m_strDevice, BootPortPatterns(m_strDevice), m_timing, touch, m_wait))
    {
        m_strOpenFault = touch.strError;
        return false;
    }
    m_strBootPort = touch.strBootPort;
    if (!touch.strNote.empty())
        m_panel.Notice(touch.strNote);
    if (!m_device.Open(m_strBootPort, m_nBaud))
    {
        m_strOpenFault = m_device.Fault();
        return false;
    }
    if (!m_link.Connect())
    {
        // The touch was made: what answers is what the board came back as.
        if (!m_link.Unasked().empty())
            m_strOpenFault = "The port " + m_strBootPort + " sent \"" + m_link.Unasked().substr(0, 60) +
                             "\" after the 1200-baud touch, before any command: that is the sketch running on the "
                             "chip, not its bootloader (which says nothing unasked). Either the chip has no "
                             "bootloader (burn one through an ISP programmer: burn-bootloader --board leonardo), or "
                             "the sketch does not start it on the touch: press the board's reset button twice "
                             "quickly (Caterina starts on a double reset) and run again at once.";
        return false;
    }
    strName = m_link.ProgramId() == "CATERIN" ? "Caterina" : m_link.ProgramId();
    bEeprom = true;
    return true;
}

void CAvr109Bootloader::Leave()
{
    // Out of programming mode, then out of the bootloader: the sketch starts.
    if (m_link.LeaveProgmode())
        m_link.Exit();
}

unsigned CAvr109Bootloader::EepromBlockBytes() const
{
    return std::min(128u, m_link.BlockBytes());
}
