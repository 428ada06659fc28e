#pragma once

#include "CliOptions.h"
#include "CustomCable.h"
#include "FtdiPort.h"
#include "GpioPort.h"

#include <memory>
#include <string>

class CBurner;
class CProfile;

// The port of another kind than the parallel port that --port names, and the
// cable --cable gives for it or of the user's own wiring.
class CCliPort
{
public:
    // Puts the burner on the port (none for a parallel port) and the cable. A
    // port of another kind with no cable chosen takes that kind's first cable;
    // a cable for another kind of port is refused. False with a message.
    // Without --port, the profile's PIN PORT names the port (LPT PORT, read
    // elsewhere, the parallel port while it is empty).
    bool SetUp(const CCliOptions& options, const CProfile& profile, CBurner& burner, std::string& strError);

    // The lines of the port SetUp chose, and the port in words ("" for a
    // parallel port, which its LPT number names).
    const CPortLines& Lines() const { return *m_pLines; }
    std::string PortName() const;

private:
    const CPortLines* m_pLines = &kParallelPortLines;
    std::string m_strPortName;
    std::unique_ptr<CFtdiPort> m_pFtdi;
    std::unique_ptr<CGpioPort> m_pGpio;
    std::unique_ptr<CCustomCable> m_pCustomCable;
};

// --port help: the parallel ports, the FTDI adapters and the GPIO chips present.
std::string PortList();
