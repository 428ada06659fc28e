#pragma once

#include "PortIo.h"

#include <memory>
#include <string>

class CSimulatedChip;
class CTimeSource;
class CCustomCable;
struct CCable;
struct CPortLines;
struct CPart;

// How the program reaches its ports: the simulated chip (on every kind of
// port), the Linux ppdev driver, or x86 port I/O as root.
enum class PortAccess { Simulated, Ppdev, Direct };

// "simulated", "ppdev", "direct" (any case); false for anything else.
bool ParsePortAccess(const std::string& strText, PortAccess& access);
const char* PortAccessName(PortAccess access);

// The access a front end uses: $KORVEXBURNER_PORT_ACCESS when set, else
// strStored (the profile's "PORT ACCESS") when not empty, else ppdev, the
// default on Linux. False with a message in strError for an unknown name.
bool ResolvePortAccess(const std::string& strStored, PortAccess& access, std::string& strError);

// The memory file of the simulated chip: $KORVEXBURNER_SIM_CHIP, else
// $XDG_DATA_HOME/korvexburner/PART.bin, else ~/.local/share/korvexburner/PART.bin,
// PART the simulated part's name in lower case (the default part's unless
// $KORVEXBURNER_SIM_PART names another).
std::string DefaultSimChipPath();

// What the simulated chip is and how it is wired: $KORVEXBURNER_SIM_PART (a
// part name, any case; default the default part) and $KORVEXBURNER_SIM_CABLE
// (a cable of any kind of port, or a wiring of its own as
// custom:sck=N,mosi=N,miso=N,reset=N in the parallel port's pins; default our
// own cable). A cable of another kind of port leaves the parallel ports
// without the chip: it hangs on that kind's port (SimulatedPinWiring). False with a message in strError for a
// name that is not in the table.
bool SimulatedWiring(const CPart*& pPart, const CCable*& pCable, std::string& strError);

// The cable $KORVEXBURNER_SIM_CABLE wires the simulated chip to a port of
// pins with `lines` as: nullptr when it is not set (the chip then hangs on the
// cable in use), a cable of that port's kind, or a wiring of its own read in
// its lines (kept in pCustom). False with a message in strError for a cable
// of another kind of port or a wiring that does not fit.
bool SimulatedPinWiring(const CPortLines& lines, const CCable*& pCable, std::unique_ptr<CCustomCable>& pCustom,
                        std::string& strError);

// A port backend ready for CParallelPort, and for the simulated access the chip
// on its cable (kept in its memory file).
struct CPortBackend
{
    std::unique_ptr<CSimulatedChip> pChip;
    std::unique_ptr<PortIo> pIo;
    // Why the simulated chip hangs on no parallel port: its wiring is for a
    // port of another kind, or does not fit the parallel port's pins.
    std::string strNotOnParallel;

    CPortBackend();
    ~CPortBackend();
    CPortBackend(CPortBackend&&) noexcept;
    CPortBackend& operator=(CPortBackend&&) noexcept;
};

// Builds the backend. Returns false with a message for the user in strError
// (for instance a simulated chip file of the wrong size).
bool CreatePortBackend(PortAccess access, const std::string& strSimChipPath, CPortBackend& backend,
                       std::string& strError);

// For a simulated backend: $KORVEXBURNER_SIM_CLOCK_KHZ (1..20000) makes its
// chip keep time on time at that clock and check the programmer's timing;
// $KORVEXBURNER_SIM_ACCESS_NS (0..100000) makes each port access take that
// long on time; $KORVEXBURNER_SIM_XTAL_KHZ (1..20000) puts a crystal or clock of
// that rate on the board, for fuses that take the clock from outside the chip
// (without it such a chip stands still). None set: nothing changes. False with a message in strError
// for a value that is not a number in range.
bool ApplySimTiming(CPortBackend& backend, CTimeSource& time, std::string& strError);
