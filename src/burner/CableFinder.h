#pragma once

#include "Cable.h"
#include "CustomCable.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CBurner;

// A wiring the cable finder tries: a known cable as it is, or as a home-made
// copy of it goes wrong in ways the programmer can see.
struct CWiring
{
    enum class Fault : std::uint8_t
    {
        None,
        SckMosiSwapped,   // the two output wires swapped
        ResetMoved,       // RESET on another output pin
        MosiMisoSwapped,  // on a port whose lines go both ways
    };

    CCable cable;               // the lines tried, named as the cable it is like
    const CCable* pLike = nullptr;
    Fault fault = Fault::None;
    int nPinA = 0;              // the wires to swap; ResetMoved: the pin RESET is on
    int nPinB = 0;              // ResetMoved: the cable's RESET pin

    // "custom:sck=2,mosi=1,miso=10,reset=3": the lines as they are, with the
    // cable's power and enable lines ("custom:...,power=3") if it has any.
    std::string CustomText() const;
};

// Every wiring to try on a port with `lines`, the known cables first, in
// their order, then their faults; each set of lines once.
std::vector<CWiring> CableWirings(const CPortLines& lines);

// What the finder found.
struct CCableFinding
{
    bool bAnswered = false;
    bool bPortFailed = false;  // the port could not be claimed: the burner has said why
    CWiring wiring;  // the wiring that answered
    std::array<std::uint8_t, 3> abySignature{};
    std::string strText;  // for the user: what answers, a fault and its cure, or what to check
    // A known cable answered as it is: the one to use.
    bool Usable() const { return bAnswered && wiring.fault == CWiring::Fault::None; }
};

// Tries the wirings in order on the burner's port until a chip answers
// Programming Enable, and reads its signature there, and stops answering
// once the wiring's RESET is high: nothing that writes is sent. The burner's cable is as it was afterwards. The port is claimed per
// try, as an operation claims it.
// fnPortWords names the port in use after the tries ("the parallel port
// LPT1"; "" or none: "the port chosen").
CCableFinding FindCable(CBurner& burner, const CPortLines& lines, const std::function<std::string()>& fnPortWords);
