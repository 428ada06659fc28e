#include "TimingSettings.h"

#include "Names.h"
#include "Profile.h"

#include <algorithm>
#include <cctype>

bool ParseTimingProfile(const std::string& strText, TimingProfile& profile)
{
    if (Names::Same(strText, TimingProfileName(TimingProfile::Fixed)))
        profile = TimingProfile::Fixed;
    else if (Names::Same(strText, TimingProfileName(TimingProfile::Datasheet)))
        profile = TimingProfile::Datasheet;
    else
        return false;
    return true;
}

const char* TimingProfileName(TimingProfile profile)
{
    return profile == TimingProfile::Datasheet ? "DATASHEET" : "FIXED";
}

bool ParseTargetClock(const std::string& strText, unsigned& nKhz)
{
    if (Names::Same(strText, "AUTO"))
    {
        nKhz = CTimingSettings::kAutoClock;
        return true;
    }
    if (strText.empty() || strText.size() > 5 ||
        !std::all_of(strText.begin(), strText.end(), [](unsigned char c) { return std::isdigit(c); }))
        return false;
    const unsigned long nValue = std::stoul(strText);
    if (nValue < CTimingSettings::kMinClockKhz || nValue > CTimingSettings::kMaxClockKhz)
        return false;
    nKhz = static_cast<unsigned>(nValue);
    return true;
}

CTimingSettings ReadTimingSettings(const CProfile& profile)
{
    CTimingSettings settings;
    const std::string strWhere = " in the [" + std::string(CProfile::kSection) + "] section of " + profile.Path();
    const std::string strTiming = profile.GetProfileString(CProfile::kSection, CProfile::kTiming, "");
    if (!strTiming.empty() && !ParseTimingProfile(strTiming, settings.profile))
        settings.strTimingWarning = "Unknown TIMING \"" + strTiming + "\"" + strWhere +
                                    ": using FIXED (the values are FIXED and DATASHEET).";
    const std::string strClock = profile.GetProfileString(CProfile::kSection, CProfile::kTargetClockKhz, "");
    if (!strClock.empty() && !ParseTargetClock(strClock, settings.nTargetClockKhz))
        settings.strClockWarning = "Unusable TARGET CLOCK KHZ \"" + strClock + "\"" + strWhere + ": using " +
                                   std::to_string(CTimingSettings::kDefaultClockKhz) + " (a number from " +
                                   std::to_string(CTimingSettings::kMinClockKhz) + " to " +
                                   std::to_string(CTimingSettings::kMaxClockKhz) + ", or AUTO).";
    return settings;
}

CTimingSettings ReadTimingSettings(const CProfile& profile, std::string& strWarning)
{
    const CTimingSettings settings = ReadTimingSettings(profile);
    strWarning = settings.strTimingWarning;
    if (!strWarning.empty() && !settings.strClockWarning.empty())
        strWarning += "\n";
    strWarning += settings.strClockWarning;
    return settings;
}

bool WriteTimingProfile(CProfile& profile, TimingProfile timing)
{
    return profile.WriteProfileString(CProfile::kSection, CProfile::kTiming, TimingProfileName(timing));
}

bool WriteTargetClock(CProfile& profile, unsigned nKhz)
{
    if (nKhz == CTimingSettings::kAutoClock)
        return profile.WriteProfileString(CProfile::kSection, CProfile::kTargetClockKhz, "AUTO");
    return profile.WriteProfileInt(CProfile::kSection, CProfile::kTargetClockKhz, static_cast<int>(nKhz));
}
