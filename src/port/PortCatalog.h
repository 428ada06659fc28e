#pragma once

#include "PortKind.h"

#include <string>
#include <string_view>

// The catalog of port kinds, in the order every list shows them: the
// parallel port (the default), the FTDI adapter, the GPIO chip, the USBasp, the USBtinyISP. A new kind is
// a row in its own file and a line here; no front end changes.
namespace PortCatalog
{
inline const CPortKind* const kKinds[] = {&kParallelPortKind, &kFtdiPortKind, &kGpioPortKind, &kUsbaspPortKind,
                                             &kUsbtinyPortKind, &kArduinoPortKind, &kArduinoIspPortKind,
                                             &kWiringPortKind, &kAvr109PortKind,
                                             &kUpdiPortKind};

// The kind whose forms take strPort, or nullptr.
const CPortKind* KindOf(std::string_view strPort);
// The row of a kind.
const CPortKind& Row(PortKind kind);

// Every form, for a usage error: "1, 2, 3, ftdi, ftdi:SERIAL, gpiochipN".
std::string Forms();
// The forms of the kinds named by a port name (PIN PORT): "ftdi, ftdi:SERIAL or gpiochipN".
std::string PinPortForms();
// --port in --help, its lines without their indent: the default kind's words
// on the option's own line, the others after, each line at most nWidth long.
std::string HelpText(std::size_t nWidth);
// --port help: each kind's ports present, or what it says when there are none.
std::string List();
// "the FTDI adapter ftdi:A50285BI"; "" for a name of the parallel port.
std::string PortWords(const std::string& strPort);
}  // namespace PortCatalog
