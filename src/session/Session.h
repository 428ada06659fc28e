#pragma once

#include "Cable.h"
#include "Programmer.h"
#include "PortBackend.h"
#include "Profile.h"
#include "Sleep.h"
#include "TimingSettings.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class CBurner;
class CSimulatedPinPort;
class CChosenParallelPort;
class CCustomCable;
class CLptChoice;
class CPanel;
class CParallelPort;
class CPinPort;
class CProgrammer;
class CTimeSource;
struct CCable;
struct CPart;
struct CPortLines;
struct CUpdiPart;

// The settings a session settles, each from the profile or the environment
// unless the front end stands in for it.
enum class SessionSetting
{
    PortAccess,
    PortBackend,
    VirtualClock,
    SimTiming,
    Timing,
    TargetClock,
    Part,
    Cable,
    PinPort,
    LptPort
};

// What the session has to say about one setting: a value that names nothing,
// a request it does not honour, a backend it could not make. The front end
// decides whether it ends the run, and how it is shown.
struct CSessionNote
{
    SessionSetting setting;
    std::string strText;
};

// The configuration of a run: what a front end asks for in place of the
// profile. The command line fills it from its options; the window asks for
// nothing at start (every setting from the profile) and its menus choose later.
struct CSessionChoices
{
    std::optional<PortAccess> access;
    std::optional<std::string> strSimChip;
    std::optional<unsigned> nDelayBit;
    std::optional<unsigned> nDelayByte;
    std::optional<TimingProfile> timing;
    std::optional<unsigned> nTargetClockKhz;
    std::optional<const CPart*> part;  // nullptr: AUTO
    // A UPDI part, for a programmer of memory maps (a SerialUPDI adapter),
    // which otherwise takes the part the chip's signature names.
    std::optional<const CUpdiPart*> updiPart;
    std::optional<const CCable*> cable;
    // LPT1..LPT3, in place of the profile's LPT PORT.
    std::optional<int> nLptPort;
    // A port of pins, "ftdi", "ftdi:SERIAL" or "gpiochipN", in place of the
    // profile's PIN PORT; "" the parallel port.
    std::optional<std::string> strPinPort;
    // A cable named by text: an adapter's cable or a wiring of one's own
    // (custom:...), read in the lines of the port chosen.
    std::optional<std::string> strCableText;
    // The cable finder chooses the cable: the profile's CABLE is not read for the port.
    bool bCableFound = false;
};

// Stands in for a port backend that could not be made: every claim answers why,
// so each operation tells the user again instead of quietly using another port.
class CUnreachablePortIo : public PortIo
{
public:
    void SetReason(std::string strReason) { m_strReason = std::move(strReason); }

    std::uint8_t In(std::uint16_t) override { return 0xFF; }
    void Out(std::uint16_t, std::uint8_t) override {}
    std::string Claim(std::uint16_t) override { return m_strReason; }
    void Release() override {}

private:
    std::string m_strReason;
};

// One run of the programmer, shared by the window and the command line: the
// profile, the port access and its backend (the simulated chip on its cable
// among them), the clock of the waits, the burner, and the delays, timing,
// part, cable and port the burner uses. Start settles them all, each from the
// configuration, else the profile and the environment, and says what it
// cannot use as notes. Nothing here shows anything or ends anything: the
// front ends do, each in its way.
class CSession
{
public:
    explicit CSession(CSessionChoices choices = {});
    ~CSession();
    CSession(const CSession&) = delete;
    CSession& operator=(const CSession&) = delete;

    // Starts the run, once: the port access and its backend, the clock, the
    // burner (on pSleep when the front end wraps the waits, else on Sleep()),
    // its delays, timing, part and cable, the port of pins, the simulated
    // chip's timing. The notes in that order; a front end that must not go on
    // after one stops at it (the burner is there all the same, on a port that
    // says why at every claim).
    std::vector<CSessionNote> Start(CPanel& panel, CSleep* pSleep = nullptr);
    // The burner Start made.
    CBurner& Burner() { return *m_pBurner; }
    // Who keeps the LPT number and hears which one each operation selected:
    // the parallel port reads it again before every claim.
    void SetLptChoice(CLptChoice* pChoice);

    CProfile& Profile() { return m_profile; }
    const CProfile& Profile() const { return m_profile; }
    const CSessionChoices& Choices() const { return m_choices; }

    // The profile's PART and CABLE that name nothing, unless a choice stands in.
    std::vector<CSessionNote> UnusablePartSettings() const;

    // The access chosen, else $KORVEXBURNER_PORT_ACCESS, else the profile's
    // PORT ACCESS, else ppdev. False with a note for a name that is not one.
    bool ResolveAccess(CSessionNote& note);
    PortAccess Access() const { return m_access; }
    bool IsSimulated() const { return m_access == PortAccess::Simulated; }
    // Builds the backend of the access resolved; the simulated chip keeps its
    // memory in the file chosen, else DefaultSimChipPath(). False with a note
    // (also kept as PortError) when it cannot be made.
    bool OpenPort(CSessionNote& note);
    // The backend's port, or one whose every claim says why there is none.
    PortIo& Port();
    const std::string& PortError() const { return m_strPortError; }
    // The simulated chip on the cable; nullptr on a real port or without a backend.
    CSimulatedChip* Chip() { return m_backend.pChip.get(); }

    // $KORVEXBURNER_VIRTUAL_CLOCK=1 makes the waits take no time, and is
    // honoured with the simulated access only, where every port of every kind
    // is the simulated chip's; never on a real port (a note then). The clock
    // is the real one otherwise.
    void ChooseClock(std::vector<CSessionNote>& notes);
    bool UsesVirtualClock() const { return m_bVirtualClock; }
    CVirtualClock& VirtualClock() { return m_virtualClock; }
    CSleep& Sleep();

    // The simulated chip's own timing from the environment (ApplySimTiming),
    // kept on time; false with a note for a value out of range.
    bool ApplySimTiming(CTimeSource& time, CSessionNote& note);

    // The steps of Start, each on its own for the tests.
    // The delays chosen, else the profile's: not stored (0) is 1, a value
    // beyond 1..10 the nearest end. On the virtual clock the bit clock's
    // count-down takes no time (the clock skips it), whatever the delay.
    void ApplyDelays(CBurner& burner) const;
    // The timing and target clock chosen, else the profile's; a stored value
    // not understood, with no choice standing in, is a note and its default used.
    std::vector<CSessionNote> ApplyTiming(CBurner& burner) const;
    // The part and cable chosen, else the profile's. A stored value that names
    // nothing leaves the burner without that choice (it refuses every
    // operation until one is made) and is a note.
    std::vector<CSessionNote> ApplyPart(CBurner& burner) const;

    // The port of pins chosen, else the profile's PIN PORT ("" or none: the
    // parallel port), with the cable chosen by text read in its lines; a port
    // of pins with no cable chosen takes its kind's first cable, and a cable
    // for another kind of port is refused. A note (PinPort) for what names
    // nothing or does not fit.
    std::vector<CSessionNote> ApplyPort(CBurner& burner);

    // The parallel port: the one chosen, else one chosen this run that the
    // profile could not store, else the profile's LPT PORT, read at each call
    // so that a change made meanwhile is picked up. 0: none chosen yet.
    int LptPort() const;
    // The profile's file and key, for a front end that tells the user where.
    std::string NoLptPortHint() const;
    // The port of pins in use ("ftdi:A50285BI", "gpiochip0"; "" the parallel
    // port), in words ("the FTDI adapter ftdi:A50285BI"; "" the parallel
    // port), and its lines.
    const std::string& PinPort() const { return m_strPinPort; }
    std::string PinPortWords() const;
    // The port in use in words, for a message about it: the port of pins's
    // words, or "the parallel port LPT1" once an LPT port is selected; ""
    // before.
    std::string PortWords() const;
    // The parallel port, chosen by its LPT number at every claim.
    const CParallelPort& LptPortInUse() const;
    const CPortLines& PortLines() const { return *m_pLines; }

    // A choice made while the programmer runs (the window's menus): into the
    // burner at once and into the profile.
    // The LPT number; false when the profile could not store it (it is kept
    // for this run all the same).
    bool ChooseLptPort(int nPort);
    // A port of pins by name, or "" for the parallel port; the cable becomes
    // the new kind's own from the profile (else its first), unless the user
    // chose one for that kind. A custom: cable of the profile is read again in
    // the new port's lines: one that does not fit leaves no cable chosen, and
    // the text says why. With the simulated access the new port is the
    // simulated chip's too.
    std::string ChoosePinPort(CBurner& burner, const std::string& strPort);
    void ChooseDatasheetTiming(CBurner& burner, bool bDatasheet);
    void ChooseTargetClock(CBurner& burner, unsigned nKhz);
    void ChoosePart(CBurner& burner, const CPart* pPart);
    void ChooseCable(CBurner& burner, const CCable& cable);

private:
    // The port of pins the run is to use before it is in use: the one chosen,
    // else the profile's PIN PORT ("" the parallel port, also for a PIN PORT
    // that names nothing, which strError then tells when given).
    std::string ChosenPinPort(std::string* pError = nullptr) const;
    PortKind ChosenPortKind() const;

    // A clock in kHz, or CTimingSettings::kAutoClock: the burner's clock from the fuses.
    static void SetTargetClock(CBurner& burner, unsigned nKhz);

    // The port of pins by name: "" the parallel port. Its lines for the cable.
    void UsePinPort(CBurner& burner, const std::string& strPort);
    // With the simulated access, the chip on a port of pins hangs on the cable
    // KORVEXBURNER_SIM_CABLE names, else on the cable in use; "" when it does,
    // else why not.
    std::string WireSimulatedChip(CBurner& burner);
    // "" when the part chosen is one the programmer in use reaches (a UPDI
    // part through a SerialUPDI adapter, an ISP part otherwise), else why not.
    std::string PartFitsProgrammer(CBurner& burner) const;
    // The lines of the cable in use, told to a port that asks for them when claimed.
    void TellLines(CBurner& burner);
    // A custom: CABLE of the profile, read in the lines of the port in use,
    // unless the user chose a cable; "" when it fits or there is none.
    std::string TakeStoredCustomCable(CBurner& burner);

    CSessionChoices m_choices;
    CProfile m_profile;
    PortAccess m_access = PortAccess::Ppdev;
    CPortBackend m_backend;
    CUnreachablePortIo m_unreachableIo;
    std::string m_strPortError;
    CRealSleep m_realSleep;
    CVirtualClock m_virtualClock;
    bool m_bVirtualClock = false;
    int m_nUnsavedLptPort = 0;
    // Before the burner, which plays on them until it goes.
    std::string m_strPinPort;
    const CPortLines* m_pLines;
    std::unique_ptr<CChosenParallelPort> m_pLptPort;
    std::unique_ptr<CPinPort> m_pPinPort;
    CSimulatedPinPort* m_pSimulatedPins = nullptr;  // m_pPinPort with the simulated access
    std::unique_ptr<CCustomCable> m_pSimulatedCable;
    std::unique_ptr<CCustomCable> m_pCustomCable;
    std::unique_ptr<CProgrammer> m_pProgrammer;  // a programmer of fixed wiring (a USBasp), or none
    std::unique_ptr<CBurner> m_pBurner;
};
