// Feeds arbitrary text to the profile as its file: the INI reader and the
// parser of every key (the timing, the target clock, the part, the cable, the
// port access, the delays and the port), then one write through the writer the
// program uses for that key.
//
// Every value read is one the program can use, or the default with a warning
// or an error naming the value; reading twice gives the same. A write keeps
// what the reader sees: the key written reads back as written and every other
// key reads as before, whatever the text around it.
//
// The profile is read and written in memory, where it takes the same reading
// and editing path as a file's text; one input in kFileShare also goes through
// a real file, which must read as its text and be written as the text is edited.
#include "PartSettings.h"
#include "PortBackend.h"
#include "Profile.h"
#include "TimingSettings.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <unistd.h>

namespace
{
[[noreturn]] void Fail(const char* szWhat)
{
    std::fprintf(stderr, "ProfileFuzz: %s\n", szWhat);
    std::abort();
}

constexpr std::array kKeys = {CProfile::kLptPort, CProfile::kDelayBit,       CProfile::kDelayByte,
                              CProfile::kPortAccess, CProfile::kTiming,     CProfile::kTargetClockKhz,
                              CProfile::kPart,     CProfile::kCable};

// One input in this many also takes the round trip through a file.
constexpr std::size_t kFileShare = 32;

std::string g_strDir;

void RemoveFolder()
{
    std::remove((g_strDir + "/korvexburner.ini").c_str());
    rmdir(g_strDir.c_str());
}

// One profile file for the whole run, on a memory file system when there is
// one; removed with its folder when the run ends.
const std::string& ProfilePath()
{
    static const std::string strPath = [] {
        g_strDir = (access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + std::string("/korvex-fuzz-XXXXXX");
        if (!mkdtemp(g_strDir.data()))
            Fail("no folder for the profile");
        std::atexit(RemoveFolder);
        return g_strDir + "/korvexburner.ini";
    }();
    return strPath;
}

std::array<std::string, kKeys.size()> ReadAll(const CProfile& profile)
{
    std::array<std::string, kKeys.size()> values;
    for (std::size_t i = 0; i < kKeys.size(); ++i)
        values[i] = profile.GetProfileString(CProfile::kSection, kKeys[i], "\x01missing");
    return values;
}

void CheckSettings(const CProfile& profile)
{
    std::string strWarning;
    const CTimingSettings timing = ReadTimingSettings(profile, strWarning);
    const std::string strTiming = profile.GetProfileString(CProfile::kSection, CProfile::kTiming, "");
    const std::string strClock = profile.GetProfileString(CProfile::kSection, CProfile::kTargetClockKhz, "");
    TimingProfile parsed{};
    if (timing.strTimingWarning.empty() != (strTiming.empty() || ParseTimingProfile(strTiming, parsed)))
        Fail("a TIMING warning for a good value, or none for a bad one");
    if (!timing.strTimingWarning.empty() && timing.profile != TimingProfile::Fixed)
        Fail("an unknown TIMING does not give FIXED");
    unsigned nKhz = 0;
    if (timing.strClockWarning.empty() != (strClock.empty() || ParseTargetClock(strClock, nKhz)))
        Fail("a TARGET CLOCK KHZ warning for a good value, or none for a bad one");
    if (timing.nTargetClockKhz != CTimingSettings::kAutoClock &&
        (timing.nTargetClockKhz < CTimingSettings::kMinClockKhz || timing.nTargetClockKhz > CTimingSettings::kMaxClockKhz))
        Fail("a target clock out of range");
    if (!timing.strClockWarning.empty() && timing.nTargetClockKhz != CTimingSettings::kDefaultClockKhz)
        Fail("an unusable clock does not give the default");

    const CPartSettings parts = ReadPartSettings(profile);
    const std::string strPart = profile.GetProfileString(CProfile::kSection, CProfile::kPart, "");
    const std::string strCable = profile.GetProfileString(CProfile::kSection, CProfile::kCable, "");
    if (parts.bPartStored == strPart.empty() && parts.strPartError.empty())
        Fail("a PART neither read nor refused");
    if (!parts.strPartError.empty() && (parts.bPartStored || parts.pPart != kDefaultPart))
        Fail("a refused PART does not leave the default");
    if (!parts.pCable || (parts.bCableStored == strCable.empty() && parts.strCableError.empty()))
        Fail("a CABLE neither read nor refused");
    if (!parts.strCableError.empty() && (parts.bCableStored || parts.pCable != kDefaultCable))
        Fail("a refused CABLE does not leave the default");

    for (const char* pszKey : {CProfile::kDelayBit, CProfile::kDelayByte})
    {
        const int nDelay = profile.GetDelay(pszKey);
        if (nDelay < 0 || nDelay > 10)
            Fail("a delay outside 0 to 10");
    }
    PortAccess access{};
    std::string strError;
    const std::string strAccess = profile.GetProfileString(CProfile::kSection, CProfile::kPortAccess, "");
    if (ResolvePortAccess(strAccess, access, strError) == !strError.empty())
        Fail("a PORT ACCESS refused without a message, or read with one");
}

// Writes key nKey as the program does, with a value it would write.
bool WriteKey(CProfile& profile, std::size_t nKey, std::string& strValue)
{
    switch (nKey)
    {
    case 0:
        strValue = "2";
        return profile.WriteProfileInt(CProfile::kSection, CProfile::kLptPort, 2);
    case 1:
    case 2:
        strValue = "7";
        return profile.WriteProfileInt(CProfile::kSection, kKeys[nKey], 7);
    case 3:
        strValue = PortAccessName(PortAccess::Simulated);
        return profile.WriteProfileString(CProfile::kSection, CProfile::kPortAccess, strValue);
    case 4:
        strValue = TimingProfileName(TimingProfile::Datasheet);
        return WriteTimingProfile(profile, TimingProfile::Datasheet);
    case 5:
        strValue = "AUTO";
        return WriteTargetClock(profile, CTimingSettings::kAutoClock);
    case 6:
        strValue = kParts[1].pszName;
        return WritePart(profile, &kParts[1]);
    default:
        strValue = kCables[2].pszName;
        return WriteCable(profile, kCables[2]);
    }
}

// The same text as a file: it reads as the profile in memory did, and the same
// write leaves the file holding the edited text.
void CheckFile(const std::string& strText, std::size_t nKey, const std::array<std::string, kKeys.size()>& before,
               const CProfile& edited)
{
    const std::string& strPath = ProfilePath();
    std::FILE* pFile = std::fopen(strPath.c_str(), "wb");
    if (!pFile || std::fwrite(strText.data(), 1, strText.size(), pFile) != strText.size() || std::fclose(pFile) != 0)
        Fail("cannot write the profile");

    CProfile profile(strPath);
    if (ReadAll(profile) != before)
        Fail("the file reads otherwise than its text");
    std::string strValue;
    if (!WriteKey(profile, nKey, strValue))
        Fail("the write to the file failed");
    std::string strWritten;
    pFile = std::fopen(strPath.c_str(), "rb");
    if (!pFile)
        Fail("cannot read the profile back");
    char buffer[4096];
    for (std::size_t nRead; (nRead = std::fread(buffer, 1, sizeof buffer, pFile)) > 0;)
        strWritten.append(buffer, nRead);
    std::fclose(pFile);
    if (strWritten != edited.Text())
        Fail("the file is written otherwise than its text is edited");
    if (ReadAll(profile) != ReadAll(edited))
        Fail("the written file reads otherwise than the edited text");
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    const std::string strText(reinterpret_cast<const char*>(pData), nSize);
    CProfile profile = CProfile::InMemory(strText);
    const auto before = ReadAll(profile);
    CheckSettings(profile);
    if (ReadAll(CProfile::InMemory(strText)) != before)
        Fail("two reads of the same text differ");

    const std::size_t nKey = nSize % kKeys.size();
    std::string strValue;
    if (!WriteKey(profile, nKey, strValue))
        Fail("the write failed");
    auto after = ReadAll(profile);
    if (after[nKey] != strValue)
        Fail("the key written does not read back as written");
    after[nKey] = before[nKey];
    if (after != before)
        Fail("a write changed what another key reads");
    CheckSettings(profile);

    if (std::hash<std::string>{}(strText) % kFileShare == 0)
        CheckFile(strText, nKey, before, profile);
    return 0;
}
