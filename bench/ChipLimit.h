#pragma once

#include "Burner.h"
#include "SilentPanel.h"

#include <algorithm>
#include <string>

// The chip's own limit for the work a run sends, counted as the instructions
// go by: every instruction's 32 bits, each bit as long as the longer of the
// shortest legal SCK period and the port accesses it needs (two SCK writes,
// the MISO read, a MOSI write when the bit changes), plus the write times the
// part's timing gives for page writes, erases and EEPROM writes. Polls of
// RDY/BSY are the programmer's way to wait, not work the chip needs: they do
// not count.
class CChipLimit : public CExchangeObserver
{
public:
    CChipLimit(unsigned nClockKhz, long long nAccessNs, const CChipTiming& timing = kAtmega163Timing)
        : m_timing(timing), m_nPeriodNs(2 * timing.SckPhaseLimitNs(nClockKhz)), m_nAccessNs(nAccessNs)
    {
    }

    void OnExchange(const BYTE* pSent, const BYTE* /*pReceived*/) override
    {
        if (pSent[0] == Isp::PollReady[0])
            return;
        ++m_nInstructions;
        for (int k = 0; k < 4; ++k)
            for (int nBit = 7; nBit >= 0; --nBit)
            {
                const bool bMosi = ((pSent[k] >> nBit) & 1) != 0;
                const long long nAccesses = 3 + (bMosi != m_bMosi ? 1 : 0);
                m_bMosi = bMosi;
                m_nBitsNs += std::max(m_nPeriodNs, nAccesses * m_nAccessNs);
            }
        if (pSent[0] == Isp::kWritePage)
            m_nWritesNs += m_timing.nWritePageUs * 1000LL;
        if (pSent[0] == Isp::ChipErase[0] && pSent[1] == Isp::ChipErase[1])
            m_nWritesNs += m_timing.nChipEraseUs * 1000LL;
        if (pSent[0] == Isp::kWriteEeprom || pSent[0] == Isp::kWriteEepromPage)
            m_nWritesNs += m_timing.nWriteEepromUs * 1000LL;
    }

    double Seconds() const { return static_cast<double>(m_nBitsNs + m_nWritesNs) / 1e9; }
    unsigned long long m_nInstructions = 0;

private:
    CChipTiming m_timing;
    long long m_nPeriodNs;
    long long m_nAccessNs;
    bool m_bMosi = true;
    long long m_nBitsNs = 0;
    long long m_nWritesNs = 0;
};

// Remembers what went wrong.
class CAutoPanel : public CSilentPanel
{
public:
    void MessageBox(const std::string& strText) override { m_strLastBox = strText; }
    void SetWindowText(const std::string& strText) override { m_strText = strText; }

    std::string m_strLastBox;
    std::string m_strText;
};
