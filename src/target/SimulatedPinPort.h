#pragma once

#include "Cable.h"
#include "PinPort.h"

#include <string>

class CIspTarget;

// A port of pins with the simulated chip on it, for every kind of port that
// is not the parallel port (whose simulated registers are CSimulatedPortIo):
// an FTDI adapter's or a GPIO chip's lines, with no adapter and no library
// under them. The chip hangs on the lines of its cable; each step's lines
// reach its pins at once, and a sample reads its MISO where the cable takes
// it (the other lines read back as driven). The waits run on the caller's
// clock, so the virtual clock of a dry run keeps them too.
class CSimulatedPinPort : public CPinPort
{
public:
    // pChip nullptr: no simulated chip could be made; every claim says strWhy.
    CSimulatedPinPort(CIspTarget* pChip, std::string strWhy) : m_pChip(pChip), m_strWhy(std::move(strWhy)) {}

    // The cable the chip hangs on (its lines in this port's numbers).
    void Wire(const CCable& cable);
    const CCable* Wiring() const { return m_pCable; }

    std::string Claim() override { return m_pChip ? std::string() : m_strWhy; }
    void Release() override {}
    void Play(CPinSequence& sequence, CPinClock& clock) override;

private:
    void DrivePins();

    CIspTarget* m_pChip;
    std::string m_strWhy;
    const CCable* m_pCable = nullptr;
    PinMask m_levels = 0;
    long long m_nLastEdgeNs = 0;
};
