#pragma once

#include "Cable.h"
#include "LptPins.h"
#include "PinPort.h"

#include <memory>
#include <string>
#include <string_view>

// The lines a port has, and which way each can go.
struct CPortLines
{
    const char* pszPort;  // the port's kind in words: "the parallel port"
    PinMask outputs;      // lines the port can drive
    PinMask inputs;       // lines the port can sample
    PortKind kind = PortKind::Parallel;
};

// The parallel port's lines: the data and control pins drive, the status pins
// are read.
inline constexpr CPortLines kParallelPortLines{"the parallel port", Lpt::kDataPins | Lpt::kControlPins,
                                              Lpt::kStatusPins};

// A cable of the user's own wiring, written "custom:sck=2,mosi=1,miso=10,reset=3"
// (in any case, in any order, each signal once; the numbers are the port's own
// lines), with the lines a buffered cable holds while the programmer owns the
// port after them if it has any: "power=2+3" high, "enable=4+5" low, up to
// four each, as the parallel cables in Cable.h have them. The text it was
// read from is its name.
class CCustomCable
{
public:
    static constexpr std::string_view kPrefix = "custom:";

    // Whether strText is meant as a custom cable (it starts with "custom:").
    static bool IsCustom(std::string_view strText);

    // Reads strText for a port with `lines`. False with a message for the
    // user in strError when a signal is missing, unknown, given twice, on a
    // line given twice, or on a line the port cannot drive (SCK, MOSI, RESET,
    // power and enable lines) or sample (MISO). A message quotes no more than
    // the start of a long text.
    static bool Parse(std::string_view strText, const CPortLines& lines, std::unique_ptr<CCustomCable>& pCable,
                      std::string& strError);

    CCustomCable(const CCustomCable&) = delete;
    CCustomCable& operator=(const CCustomCable&) = delete;

    const CCable& Cable() const { return m_cable; }
    const std::string& Text() const { return m_strText; }

private:
    CCustomCable() = default;

    std::string m_strText;  // in lower case, as the user wrote its lines
    CCable m_cable{nullptr, nullptr, {}, {}, {}, {}, Cable::kNoPins, Cable::kNoPins};
};
