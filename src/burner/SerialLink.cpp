#include "SerialLink.h"

#include "Cable.h"
#include "Panel.h"
#include "Sleep.h"

CSerialLink::CSerialLink(PortIo& io, CSleep& sleep, CPanel& panel) : m_port(io), m_sleep(sleep), m_panel(panel) {}

// Every line change is a read-modify-write of its whole register, so the bits
// the link does not own go back as they were read.
void CSerialLink::SetSckLow()
{
    m_port.WriteData(m_port.ReadData() & ~Cable::Sck.mask);
}

void CSerialLink::SetSckHigh()
{
    m_port.WriteData(m_port.ReadData() | Cable::Sck.mask);
}

void CSerialLink::SetResetHigh()
{
    m_port.WriteData(m_port.ReadData() | Cable::Reset.mask);
}

void CSerialLink::SetSckResetLow()
{
    m_port.WriteData(m_port.ReadData() & ~(Cable::Sck.mask | Cable::Reset.mask));
}

void CSerialLink::SetMosiHigh()
{
    m_port.WriteControl(m_port.ReadControl() | Cable::Mosi.mask);
}

void CSerialLink::BitDelay()
{
    for (unsigned nPass = 0; nPass < m_nDelayBit; ++nPass)
    {
        // volatile: every one of the steps is a real load and store, which no
        // optimiser may fold away or shorten.
        volatile int nCount = Isp::kBitDelaySteps;
        while (nCount > 0)
            nCount = nCount - 1;
    }
}

void CSerialLink::ClockPulse()
{
    SetSckHigh();
    BitDelay();
    SetSckLow();
    BitDelay();
}

int CSerialLink::ExchangeInstruction(const BYTE* pSend, BYTE* pReceive)
{
    for (int k = 0; k < 4; ++k)
    {
        int nAccumulator = 0;
        for (int nBit = 7; nBit >= 0; --nBit)
        {
            const int nMosi = (pSend[k] >> nBit) & 1;
            m_port.WriteControl((m_port.ReadControl() & ~Cable::Mosi.mask) | (nMosi ? Cable::Mosi.mask : 0));
            // MISO is sampled while SCK is still low, before the rising edge that
            // shifts the MOSI bit into the chip.
            nAccumulator = (nAccumulator << 1) | ((m_port.ReadStatus() & Cable::Miso.mask) ? 1 : 0);
            ClockPulse();
        }
        pReceive[k] = static_cast<BYTE>(nAccumulator);
    }
    if (m_pObserver)
        m_pObserver->OnExchange(pSend, pReceive);
    return 1;
}

void CSerialLink::ResetTarget()
{
    SetSckLow();
    Wait(Isp::kResetStepMs);
    SetSckResetLow();
    Wait(Isp::kResetStepMs);
    SetResetHigh();
    Wait(Isp::kResetStepMs);
    SetSckResetLow();
    Wait(Isp::kResetStepMs);
}

int CSerialLink::ProgrammingEnable()
{
    BYTE abyReceive[4] = {};
    ExchangeInstruction(Isp::ProgrammingEnable.data(), abyReceive);
    if (abyReceive[Isp::kEchoIndex] == Isp::kEcho)
        return 1;
    ReleaseTarget();
    m_panel.MessageBox(Isp::kNoAnswer);
    return 0;
}

void CSerialLink::ReleaseTarget()
{
    SetSckHigh();
    SetMosiHigh();
    SetResetHigh();
}

void CSerialLink::Wait(unsigned nUnits)
{
    m_sleep.Sleep(m_nDelayByte * nUnits);
}
