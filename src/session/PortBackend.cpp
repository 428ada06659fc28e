#include "PortBackend.h"

#include "CustomCable.h"
#include "PortCatalog.h"

#include "SimulatedPortIo.h"
#include "SimulatedChip.h"
#include "PartSettings.h"
#include "Names.h"
#if KORVEX_HAVE_PPDEV
#include "PpdevPortIo.h"
#endif
#if KORVEX_HAVE_DIRECT_IO
#include "DirectPortIo.h"
#endif

#include "TimeSource.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

bool ParsePortAccess(const std::string& strText, PortAccess& access)
{
    if (Names::Same(strText, "simulated"))
        access = PortAccess::Simulated;
    else if (Names::Same(strText, "ppdev"))
        access = PortAccess::Ppdev;
    else if (Names::Same(strText, "direct"))
        access = PortAccess::Direct;
    else
        return false;
    return true;
}

const char* PortAccessName(PortAccess access)
{
    switch (access)
    {
    case PortAccess::Simulated:
        return "simulated";
    case PortAccess::Ppdev:
        return "ppdev";
    case PortAccess::Direct:
        return "direct";
    }
    return "";
}

bool ResolvePortAccess(const std::string& strStored, PortAccess& access, std::string& strError)
{
    std::string strName = strStored;
    const char* pszOrigin = "the profile's PORT ACCESS";
    if (const char* psz = std::getenv("KORVEXBURNER_PORT_ACCESS"); psz && *psz)
    {
        strName = psz;
        pszOrigin = "KORVEXBURNER_PORT_ACCESS";
    }
    if (strName.empty())
    {
        access = PortAccess::Ppdev;
        return true;
    }
    if (ParsePortAccess(strName, access))
        return true;
    strError = "Unknown port access \"" + strName + "\" in " + pszOrigin +
               ": use simulated, ppdev or direct.";
    return false;
}

std::string DefaultSimChipPath()
{
    if (const char* psz = std::getenv("KORVEXBURNER_SIM_CHIP"); psz && *psz)
        return psz;
    // Each part its own file: another part's memories would not fit.
    std::string strFile = Names::ToLower(kDefaultPart->pszName) + ".bin";
    if (const char* psz = std::getenv("KORVEXBURNER_SIM_PART"); psz && *psz)
        if (const CPart* pPart = FindPart(psz))
            strFile = Names::ToLower(pPart->pszName) + ".bin";
    if (const char* psz = std::getenv("XDG_DATA_HOME"); psz && *psz)
        return std::string(psz) + "/korvexburner/" + strFile;
    const char* pszHome = std::getenv("HOME");
    return std::string(pszHome && *pszHome ? pszHome : ".") + "/.local/share/korvexburner/" + strFile;
}

// The simulated chip wired as a home-made cable is: each wiring the
// environment names is read once and kept for the program's life, as the
// known cables are.
bool SimulatedCustomCable(const char* pszText, const CCable*& pCable, std::string& strError)
{
    static std::vector<std::unique_ptr<CCustomCable>> s_cables;
    for (const auto& pKnown : s_cables)
    {
        if (Names::Same(pKnown->Text(), pszText))
        {
            pCable = &pKnown->Cable();
            return true;
        }
    }
    std::unique_ptr<CCustomCable> pCustom;
    if (!CCustomCable::Parse(pszText, kParallelPortLines, pCustom, strError))
    {
        strError += " (in KORVEXBURNER_SIM_CABLE)";
        return false;
    }
    pCable = &pCustom->Cable();
    s_cables.push_back(std::move(pCustom));
    return true;
}

bool SimulatedWiring(const CPart*& pPart, const CCable*& pCable, std::string& strError)
{
    pPart = kDefaultPart;
    pCable = kDefaultCable;
    if (const char* psz = std::getenv("KORVEXBURNER_SIM_PART"); psz && *psz)
    {
        pPart = FindPart(psz);
        if (!pPart)
        {
            strError = std::string("Unknown part \"") + psz + "\" in KORVEXBURNER_SIM_PART: use one of " +
                       JoinPartNames(" ") + ".";
            return false;
        }
    }
    if (const char* psz = std::getenv("KORVEXBURNER_SIM_CABLE"); psz && CCustomCable::IsCustom(psz))
        return SimulatedCustomCable(psz, pCable, strError);
    if (const char* psz = std::getenv("KORVEXBURNER_SIM_CABLE"); psz && *psz)
    {
        pCable = Cable::Find(psz);
        if (!pCable)
        {
            strError = std::string("Unknown cable \"") + psz + "\" in KORVEXBURNER_SIM_CABLE: use one of " +
                       JoinCableNames(" ") + ".";
            return false;
        }
    }
    return true;
}

bool SimulatedPinWiring(const CPortLines& lines, const CCable*& pCable, std::unique_ptr<CCustomCable>& pCustom,
                        std::string& strError)
{
    pCable = nullptr;
    const char* psz = std::getenv("KORVEXBURNER_SIM_CABLE");
    if (!psz || !*psz)
        return true;
    if (CCustomCable::IsCustom(psz))
    {
        if (!CCustomCable::Parse(psz, lines, pCustom, strError))
        {
            strError += " (in KORVEXBURNER_SIM_CABLE)";
            return false;
        }
        pCable = &pCustom->Cable();
        return true;
    }
    pCable = Cable::Find(psz);
    if (!pCable)
    {
        strError = std::string("Unknown cable \"") + psz + "\" in KORVEXBURNER_SIM_CABLE: use one of " +
                   JoinCableNames(" ") + ".";
        return false;
    }
    if (strError = Cable::FitsPort(*pCable, lines.kind); !strError.empty())
    {
        strError += " (in KORVEXBURNER_SIM_CABLE)";
        return false;
    }
    return true;
}

CPortBackend::CPortBackend() = default;
CPortBackend::~CPortBackend() = default;
CPortBackend::CPortBackend(CPortBackend&&) noexcept = default;
CPortBackend& CPortBackend::operator=(CPortBackend&&) noexcept = default;

bool CreatePortBackend(PortAccess access, const std::string& strSimChipPath, CPortBackend& backend,
                       std::string& strError)
{
    switch (access)
    {
    case PortAccess::Simulated: {
        const CPart* pPart = nullptr;
        const CCable* pCable = nullptr;
        // A wiring of one's own that the parallel port cannot take may be
        // another port's: that port reads it in its own lines.
        std::string strWiringError;
        const char* pszCable = std::getenv("KORVEXBURNER_SIM_CABLE");
        if (!SimulatedWiring(pPart, pCable, strWiringError))
        {
            if (!pPart || !pszCable || !CCustomCable::IsCustom(pszCable))
            {
                strError = strWiringError;
                return false;
            }
            backend.strNotOnParallel = strWiringError;
        }
        auto pChip = std::make_unique<CSimulatedChip>(*pPart);
        pChip->NamePartInMessages(pPart != kDefaultPart);
        if (!strSimChipPath.empty() && !pChip->AttachFile(strSimChipPath, strError))
            return false;
        auto pIo = std::make_unique<CSimulatedPortIo>();
        // The simulated cable hangs on whichever of the three ports the user picks.
        if (pCable && pCable->kind != PortKind::Parallel)
            backend.strNotOnParallel = std::string("KORVEXBURNER_SIM_CABLE names ") + pCable->pszName +
                                       ", a cable for " + PortCatalog::Row(pCable->kind).pszKindWords +
                                       ": the simulated chip hangs on that kind of port, not on the parallel port.";
        if (backend.strNotOnParallel.empty())
            for (int i = 0; i < CSimulatedPortIo::kPorts; ++i)
                pIo->Connect(i, pChip.get(), *pCable);
        backend.pIo = std::move(pIo);
        backend.pChip = std::move(pChip);
        return true;
    }
    case PortAccess::Ppdev:
#if KORVEX_HAVE_PPDEV
        // The port is opened by each operation's claim, which reports what is wrong.
        backend.pIo = std::make_unique<CPpdevPortIo>();
        backend.pChip.reset();
        return true;
#else
        strError = "Port access \"ppdev\" needs the Linux ppdev driver, which this build does not have: "
                   "use direct or simulated access.";
        return false;
#endif
    case PortAccess::Direct:
#if KORVEX_HAVE_DIRECT_IO
        backend.pIo = std::make_unique<CDirectPortIo>();
        backend.pChip.reset();
        return true;
#else
        strError = "Port access \"direct\" needs an x86 processor with port I/O, which this build does not "
                   "run on: use ppdev access.";
        return false;
#endif
    }
    strError = "Unknown port access.";
    return false;
}

namespace
{
// An environment number in nMin..nMax: false when it is set to anything else.
bool EnvironmentNumber(const char* pszName, long long nMin, long long nMax, long long& nValue, bool& bSet,
                       std::string& strError)
{
    const char* psz = std::getenv(pszName);
    bSet = psz && *psz;
    if (!bSet)
        return true;
    const std::string strText = psz;
    const auto isDigit = [](unsigned char c) { return std::isdigit(c) != 0; };
    if (strText.size() <= 9 && std::all_of(strText.begin(), strText.end(), isDigit))
    {
        nValue = std::stoll(strText);
        if (nValue >= nMin && nValue <= nMax)
            return true;
    }
    strError = std::string(pszName) + "=" + strText + " is not a number from " + std::to_string(nMin) + " to " +
               std::to_string(nMax) + ".";
    return false;
}
}  // namespace

bool ApplySimTiming(CPortBackend& backend, CTimeSource& time, std::string& strError)
{
    long long nClockKhz = 0;
    long long nAccessNs = 0;
    long long nXtalKhz = 0;
    bool bClock = false;
    bool bAccess = false;
    bool bXtal = false;
    if (!EnvironmentNumber("KORVEXBURNER_SIM_CLOCK_KHZ", 1, 20000, nClockKhz, bClock, strError) ||
        !EnvironmentNumber("KORVEXBURNER_SIM_ACCESS_NS", 0, 100000, nAccessNs, bAccess, strError) ||
        !EnvironmentNumber("KORVEXBURNER_SIM_XTAL_KHZ", 1, 20000, nXtalKhz, bXtal, strError))
        return false;
    if (!backend.pChip)
        return true;
    if (bXtal)
        backend.pChip->SetBoardClockKhz(static_cast<unsigned>(nXtalKhz));
    if (bClock)
        backend.pChip->KeepTime(&time, static_cast<unsigned>(nClockKhz));
    if (bAccess)
        static_cast<CSimulatedPortIo&>(*backend.pIo).SetAccessCost(nAccessNs, &time);
    return true;
}
