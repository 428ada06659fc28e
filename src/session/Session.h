#pragma once

#include "PortBackend.h"
#include "Profile.h"
#include "Sleep.h"
#include "TimingSettings.h"

#include <optional>
#include <string>
#include <vector>

class CBurner;
class CTimeSource;
struct CCable;
struct CPart;

// The settings a session settles, each from the profile or the environment
// unless the front end stands in for it.
enum class SessionSetting { PortAccess, PortBackend, VirtualClock, SimTiming, Timing, TargetClock, Part, Cable };

// What the session has to say about one setting: a value that names nothing,
// a request it does not honour, a backend it could not make. The front end
// decides whether it ends the run, and how it is shown.
struct CSessionNote
{
    SessionSetting setting;
    std::string strText;
};

// What a front end asks for in place of the profile: the command line's
// options. The window asks for nothing at start; its menus choose later.
struct CSessionChoices
{
    std::optional<PortAccess> access;
    std::optional<std::string> strSimChip;
    std::optional<unsigned> nDelayBit;
    std::optional<unsigned> nDelayByte;
    std::optional<TimingProfile> timing;
    std::optional<unsigned> nTargetClockKhz;
    std::optional<const CPart*> part;  // nullptr: AUTO
    std::optional<const CCable*> cable;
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
// among them), the clock of the waits, and the timing, part and cable the
// burner uses. Each step reads what the front end did not choose from the
// profile and the environment, and says what it cannot use as notes. Nothing
// here shows anything or ends anything: the front ends do, each in its way.
class CSession
{
public:
    explicit CSession(CSessionChoices choices = {});
    CSession(const CSession&) = delete;
    CSession& operator=(const CSession&) = delete;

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
    // honoured with the simulated chip only, never on a real port (a note
    // then). The clock is the real one otherwise.
    void ChooseClock(std::vector<CSessionNote>& notes);
    bool UsesVirtualClock() const { return m_bVirtualClock; }
    CVirtualClock& VirtualClock() { return m_virtualClock; }
    CSleep& Sleep();

    // The simulated chip's own timing from the environment (ApplySimTiming),
    // kept on time; false with a note for a value out of range.
    bool ApplySimTiming(CTimeSource& time, CSessionNote& note);

    // The delays chosen, else the profile's (not stored: 1); with the virtual
    // clock the bit clock runs without its count-down.
    void ApplyDelays(CBurner& burner) const;
    // The timing and target clock chosen, else the profile's; a stored value
    // not understood, with no choice standing in, is a note and its default used.
    std::vector<CSessionNote> ApplyTiming(CBurner& burner) const;
    // The part and cable chosen, else the profile's. A stored value that names
    // nothing leaves the burner without that choice (it refuses every
    // operation until one is made) and is a note.
    std::vector<CSessionNote> ApplyPart(CBurner& burner) const;

    // A choice made while the programmer runs (the window's menus): into the
    // burner at once and into the profile.
    void ChooseDatasheetTiming(CBurner& burner, bool bDatasheet);
    void ChooseTargetClock(CBurner& burner, unsigned nKhz);
    void ChoosePart(CBurner& burner, const CPart* pPart);
    void ChooseCable(CBurner& burner, const CCable& cable);

private:
    // A clock in kHz, or CTimingSettings::kAutoClock: the burner's clock from the fuses.
    static void SetTargetClock(CBurner& burner, unsigned nKhz);

    CSessionChoices m_choices;
    CProfile m_profile;
    PortAccess m_access = PortAccess::Ppdev;
    CPortBackend m_backend;
    CUnreachablePortIo m_unreachableIo;
    std::string m_strPortError;
    CRealSleep m_realSleep;
    CVirtualClock m_virtualClock;
    bool m_bVirtualClock = false;
};
