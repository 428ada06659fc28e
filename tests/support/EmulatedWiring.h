#pragma once

#include "Cable.h"
#include "Parts.h"
#include "PortBackend.h"

#include <string>

// The part and cable of the simulated chip behind a preloaded emulation, from
// the environment (SimulatedWiring), read once per process. A name that is
// not in the tables leaves the ATmega163 on our own cable, and says why.
struct CEmulatedWiring
{
    const CPart* pPart = &kAtmega163Part;
    const CCable* pCable = &kOurCable;
    std::string strError;
};

inline const CEmulatedWiring& EmulatedWiring()
{
    static const CEmulatedWiring wiring = [] {
        CEmulatedWiring w;
        if (!SimulatedWiring(w.pPart, w.pCable, w.strError))
        {
            w.pPart = &kAtmega163Part;
            w.pCable = &kOurCable;
        }
        return w;
    }();
    return wiring;
}
