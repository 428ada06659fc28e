#pragma once

#include "CustomCable.h"
#include "PinPort.h"

#include <string>
#include <string_view>
#include <vector>

struct gpiod_chip;
struct gpiod_line_bulk;

// A Linux GPIO chip's lines (/dev/gpiochipN, through libgpiod) as the
// programmer's port: line n is the chip's line n. The lines the cable drives
// are requested as outputs in one request, the lines it samples as inputs in
// another; each step sets all outputs with one bulk call and samples the
// inputs with one. The lines are requested by Claim and released, with the
// chip, by Release, the destructor included.
class CGpioPort : public CPinPort
{
public:
    // "gpiochipN" (any N); false for other text.
    static bool ParseName(std::string_view strText);

    explicit CGpioPort(std::string strChip);
    ~CGpioPort() override;

    CGpioPort(const CGpioPort&) = delete;
    CGpioPort& operator=(const CGpioPort&) = delete;

    // The lines to drive and to sample, before the claim.
    void SetLines(PinMask outputs, PinMask inputs);
    void UseLines(PinMask outputs, PinMask inputs) override { SetLines(outputs, inputs); }

    std::string Claim() override;
    void Release() override;
    void Play(CPinSequence& sequence, CPinClock& clock) override;
    std::string Fault() const override { return m_strFault; }

    const std::string& ChipName() const { return m_strChip; }

    // The GPIO chips present, one line each ("gpiochip0 (label, 54 lines)").
    static std::vector<std::string> List();

private:
    void Close();
    std::string RequestError(const char* pszWhat, PinMask lines, int nErrno) const;

    std::string m_strChip;
    PinMask m_outputs = 0;
    PinMask m_inputs = 0;
    gpiod_chip* m_pChip = nullptr;
    gpiod_line_bulk* m_pOutputs = nullptr;
    gpiod_line_bulk* m_pInputs = nullptr;
    bool m_bOutputsRequested = false;
    bool m_bInputsRequested = false;
    int m_nClaims = 0;
    PinMask m_levels = 0;
    long long m_nLastEdgeNs = 0;
    std::string m_strFault;
};

// The lines of a GPIO chip: any line a chip can have, either way; whether this
// chip has it is its own business when the line is requested.
inline constexpr CPortLines kGpioPortLines{"the GPIO chip", ~PinMask{0}, ~PinMask{0}, PortKind::Gpio};
