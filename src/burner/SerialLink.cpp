#include "SerialLink.h"

#include "Cable.h"
#include "Panel.h"
#include "Sleep.h"
#include "Texts.h"

#include <cstdio>

CSerialLink::CSerialLink(CPinPort& pins, CSleep& sleep, CPanel& panel)
    : m_sleep(sleep), m_panel(panel), m_pPins(&pins)
{
}

void CSerialLink::Play()
{
    // Any other instruction ends a walk of page reads: what was read ahead
    // may no longer be what the chip holds.
    m_stream.ForgetReadAhead();
    PlayAfterDeferred();
}

void CSerialLink::PlayStep(PinMask high, PinMask low)
{
    m_exchange.Step(high, low);
    Play();
}

void CSerialLink::SetSckLow()
{
    PlayStep(0, Sck());
}

void CSerialLink::SetSckHigh()
{
    m_exchange.SckHigh();
    Play();
}

void CSerialLink::SetResetHigh()
{
    PlayStep(Reset(), 0);
}

void CSerialLink::SetSckResetLow()
{
    PlayStep(0, Sck() | Reset());
}

void CSerialLink::SetMosiHigh()
{
    PlayStep(Mosi(), 0);
}

void CSerialLink::SupplyCable(bool bOn)
{
    if (!m_pCable->HasSupplyPins())
        return;
    m_exchange.Supply(bOn);
    Play();
}

bool CSerialLink::Claim(std::string& strWhy)
{
    if (!m_pPins->Choose(strWhy))
        return false;
    if (m_nClaims == 0)
        m_pPins->UseLines(Sck() | Mosi() | Reset() | Cable::Lines(m_pCable->power) | Cable::Lines(m_pCable->enable),
                          Miso());
    strWhy = m_pPins->Claim();
    if (!strWhy.empty())
        return false;
    if (++m_nClaims == 1)
        SupplyCable(true);
    return true;
}

std::string CSerialLink::Release()
{
    std::string strFault;
    if (m_nClaims == 1)
    {
        PlayDeferred();
        m_stream.ForgetReadAhead();
        SupplyCable(false);
        // A port that failed on the way (an adapter unplugged) fails the
        // operation, whatever its steps made of the answers.
        strFault = m_pPins->Fault();
    }
    --m_nClaims;
    m_pPins->Release();
    return strFault;
}

void CSerialLink::PulseReset()
{
    SetMosiHigh();
    SetResetHigh();
    Wait(Isp::kFuseMs);
    SetSckResetLow();
}

void CSerialLink::BitDelay()
{
    m_clock.CountDown(m_nDelayBit);
}

void CSerialLink::ClockPulse()
{
    m_exchange.ClockPulse();
    Play();
}

int CSerialLink::ExchangeInstruction(const BYTE* pSend, BYTE* pReceive)
{
    m_exchange.Instruction(pSend);
    Play();
    m_exchange.Received(0, pReceive);
    if (m_pObserver)
        m_pObserver->OnExchange(pSend, pReceive);
    return 1;
}

void CSerialLink::BeginBatch()
{
    m_exchange.BeginBatch();
}

void CSerialLink::QueueInstruction(const BYTE* pSend, const Isp::CWaitTime* pWait)
{
    m_exchange.Queue(pSend, pWait);
}

void CSerialLink::PlayBatch(BYTE* pReceive)
{
    Play();
    std::vector<BYTE>& sent = m_exchange.Sent();
    for (std::size_t i = 0; i < sent.size() / 4; ++i)
    {
        BYTE abyReceive[4] = {};
        BYTE* pInto = pReceive ? pReceive + i * 4 : abyReceive;
        m_exchange.Received(i, pInto);
        if (m_pObserver)
            m_pObserver->OnExchange(sent.data() + i * 4, pInto);
    }
    sent.clear();
}

void CSerialLink::ResetTarget()
{
    m_nFlashHalf = kNoFlashHalf;
    m_exchange.Reset(m_nDelayByte);
    Play();
}

void CSerialLink::Wait(unsigned nUnits)
{
    // A wait of the host's comes after the steps before it.
    PlayDeferred();
    m_sleep.Sleep(m_nDelayByte * nUnits);
}

int CSerialLink::ProgrammingEnable()
{
    BYTE abyReceive[4] = {};
    ExchangeInstruction(Isp::ProgrammingEnable.data(), abyReceive);
    return ProgrammingEnableAnswered(abyReceive);
}

int CSerialLink::ProgrammingEnableAnswered(const BYTE* pReceive)
{
    if (pReceive[Isp::kEchoIndex] == Isp::kEcho)
        return 1;
    ReleaseTarget();
    // A port that failed is the cause, and is told as the operation gives it back.
    if (PinPort().Fault().empty())
        m_panel.MessageBox(NoAnswerText());
    return 0;
}

std::string CSerialLink::NoAnswerText(const std::string& strWhat) const
{
    const CCable& cable = *m_pCable;
    const char* pszSource = m_cableSource == ChoiceSource::User      ? "as you chose"
                            : m_cableSource == ChoiceSource::Profile ? "as the profile says"
                                                                     : "the default";
    char szCable[256];
    std::snprintf(szCable, sizeof szCable,
                  "The cable is %s (%s: SCK pin %d, MOSI pin %d, MISO pin %d, RESET pin %d), %s; a chip wired for "
                  "another cable is just as silent, so check that this is the cable on the port.",
                  cable.pszName, cable.pszTitle, cable.sck.nPin, cable.mosi.nPin, cable.miso.nPin, cable.reset.nPin,
                  pszSource);
    // The cable fits the port in use: its kind is the port's.
    const char* pszOpening = cable.kind == PortKind::Ftdi   ? Texts::kNoAnswerFtdi
                             : cable.kind == PortKind::Gpio ? Texts::kNoAnswerGpio
                                                            : Isp::kNoAnswer;
    std::string strText = std::string(pszOpening) + " " + (strWhat.empty() ? "" : strWhat + " ") + szCable;
    if (m_bDatasheetTiming)
    {
        char szClock[160];
        std::snprintf(szClock, sizeof szClock,
                      " Under the datasheet timing for a target clock of %u kHz, a chip clocked below %u kHz "
                      "misses the bits: check the chip's clock.",
                      TargetClockKhz(), SlowestClockServedKhz());
        strText += szClock;
    }
    return strText;
}

void CSerialLink::ReleaseTarget()
{
    m_exchange.Release();
    Play();
}

void CSerialLink::Wait(const Isp::CWaitTime& wait)
{
    PlayDeferred();
    Sleep(m_sleep, wait);
}
