#pragma once

#include "CustomCable.h"
#include "PinPort.h"

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// One kind of port the programmer plugs into, as a row of the catalog
// (PortCatalog.h): how a --port or PIN PORT value names one, which are
// present, how one is built, its lines for the cables, and its words in
// every text. Each kind's row is in its own file, beside the port it builds;
// a front end reads the rows and knows no kind by name.
struct CPortKind
{
    PortKind kind;
    // The forms a port of this kind is named by: "1, 2, 3"; "ftdi", "ftdi:SERIAL".
    std::array<const char*, 3> apszForms;
    // The kind in --help: "ftdi or ftdi:SERIAL: an FTDI adapter in bit-bang mode".
    const char* pszHelp;
    // The kind in words: "the parallel port", "an FTDI adapter".
    const char* pszKindWords;
    // Before a port's name in a message: "the FTDI adapter " (ftdi:A50285BI).
    const char* pszPortWords;
    // The window's Port menu entry for a kind chosen as a whole (the parallel
    // port, whose radios pick the LPT number); nullptr: each port present is
    // an entry.
    const char* pszMenuEntry;
    // The lines its cables are written in, what a line is called in a
    // cable's row ("pin", "bit"), and the heading of its cables in
    // --cable help.
    const CPortLines& lines;
    const char* pszLineWord;
    const char* pszCableHeading;
    // Whether strPort names a port of this kind.
    bool (*pfnTakes)(std::string_view strPort);
    // The ports present, a line each, the port's name first ("ftdi:A50285BI
    // FT232R USB UART"); with none, strNone says so, or why it cannot tell.
    std::vector<std::string> (*pfnList)(std::string& strNone);
    // A port of this kind by name; nullptr for the parallel port, which is
    // chosen by its LPT number on the session's backend.
    std::unique_ptr<CPinPort> (*pfnBuild)(const std::string& strPort);
    // A programmer that clocks the ISP instructions itself (a USBasp): no port
    // of pins and no cable to choose, its wiring is fixed. The session has
    // the burner's programmer build it (burner/Programmers.h).
    bool bFixedWiring;
    // A board's bootloader: the upload.protocol of boards.txt it speaks
    // ("arduino", "wiring", "avr109"), so that a board named takes its baud;
    // nullptr for every other kind.
    const char* pszUploadProtocol = nullptr;

    // The forms joined: "ftdi, ftdi:SERIAL".
    std::string Forms() const;
    // Whether it names a port of its own: a port of pins or a programmer.
    bool Named() const { return pfnBuild || bFixedWiring; }
};

extern const CPortKind kParallelPortKind;
extern const CPortKind kFtdiPortKind;
extern const CPortKind kGpioPortKind;
extern const CPortKind kUsbaspPortKind;
extern const CPortKind kUsbtinyPortKind;
extern const CPortKind kArduinoPortKind;
extern const CPortKind kArduinoIspPortKind;
extern const CPortKind kWiringPortKind;
extern const CPortKind kAvr109PortKind;
extern const CPortKind kUpdiPortKind;
