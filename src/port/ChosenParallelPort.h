#pragma once

#include "LptChoice.h"
#include "ParallelPort.h"

#include <string>
#include <string_view>

// The parallel port the user chose by its LPT number: the number is read
// again before every claim (Choose), as the original read its stored port
// before every operation, and the one who chose is told what was selected.
// Everything else is the parallel port's.
class CChosenParallelPort : public CPinPort
{
public:
    explicit CChosenParallelPort(PortIo& io, CLptChoice* pChoice = nullptr) : m_port(io), m_pChoice(pChoice) {}

    // Where the LPT number comes from (nullptr: nowhere, so no port is chosen).
    void SetChoice(CLptChoice* pChoice) { m_pChoice = pChoice; }

    CParallelPort& Port() { return m_port; }
    const CParallelPort& Port() const { return m_port; }

    // Reads the stored number and selects it (1..3), then tells the choice
    // which number it read. False when no port is stored (strWhy empty: the
    // front end has said so), or when the stored number is not 1, 2 or 3
    // and no port was selected before (strWhy says so).
    bool Choose(std::string& strWhy) override;
    std::string Claim() override { return m_port.Claim(); }
    void Release() override { m_port.Release(); }
    void Play(CPinSequence& sequence, CPinClock& clock) override { m_port.Play(sequence, clock); }

    // 1..3 for the --port forms of LPT1..LPT3 ("2", "LPT2" in any case); 0 for anything else.
    static int LptNumber(std::string_view strPort);

    // "the parallel port LPT2" once a port is selected; "" before.
    std::string Words() const;

private:
    CParallelPort m_port;
    CLptChoice* m_pChoice;
};
