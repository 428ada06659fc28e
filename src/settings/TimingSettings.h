#pragma once

#include <string>

class CProfile;

// Which timing the programmer uses, and the target's clock that the datasheet
// timing is cut to: the profile's TIMING and TARGET CLOCK KHZ.
enum class TimingProfile { Fixed, Datasheet };

struct CTimingSettings
{
    static constexpr unsigned kMinClockKhz = 1;
    static constexpr unsigned kMaxClockKhz = 20000;
    static constexpr unsigned kDefaultClockKhz = 1000;
    // AUTO: the clock the chip's fuses select, read at a rate safe for any.
    static constexpr unsigned kAutoClock = 0;

    TimingProfile profile = TimingProfile::Fixed;
    unsigned nTargetClockKhz = kDefaultClockKhz;
    // A stored value that is not understood, and the default used instead:
    // what is wrong and where (empty when the value was fine or missing).
    std::string strTimingWarning;
    std::string strClockWarning;
};

// "fixed" or "datasheet", in any case.
bool ParseTimingProfile(const std::string& strText, TimingProfile& profile);
// As the profile stores it: "FIXED" or "DATASHEET".
const char* TimingProfileName(TimingProfile profile);
// A clock of kMinClockKhz..kMaxClockKhz kHz in plain decimal digits, or
// "auto" in any case (kAutoClock).
bool ParseTargetClock(const std::string& strText, unsigned& nKhz);

// The stored settings. A missing key gives the default (FIXED, 1000 kHz); a
// value that is not understood gives the default too, and the settings'
// warning of its key says so.
CTimingSettings ReadTimingSettings(const CProfile& profile);
// The same, with both warnings in strWarning, one a line (empty when all was understood).
CTimingSettings ReadTimingSettings(const CProfile& profile, std::string& strWarning);
bool WriteTimingProfile(CProfile& profile, TimingProfile timing);
bool WriteTargetClock(CProfile& profile, unsigned nKhz);
