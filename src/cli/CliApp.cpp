#include "CliApp.h"

#include "Burner.h"
#include "ChipReader.h"
#include "ChipReport.h"
#include "CliPanel.h"
#include "Names.h"
#include "PartSettings.h"
#include "Profile.h"
#include "Session.h"
#include "TraceFile.h"
#include "WireRecording.h"
#include "CableFinder.h"
#include "BoardChoice.h"
#include "SimulatedChip.h"
#include "SimFault.h"
#include "Parts.h"
#include "PortCatalog.h"
#include "UpdiCommands.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <unistd.h>

namespace
{

void PrintError(std::FILE* pErr, const std::string& strText)
{
    std::fprintf(pErr, "%s\n", strText.c_str());
    std::fflush(pErr);
}

// What the options choose in place of the profile.
CSessionChoices ChoicesOf(const CCliOptions& options)
{
    CSessionChoices choices;
    choices.access = options.access;
    choices.strSimChip = options.strSimChip;
    choices.nDelayBit = options.nDelayBit;
    choices.nDelayByte = options.nDelayByte;
    choices.timing = options.timing;
    choices.nTargetClockKhz = options.nTargetClockKhz;
    choices.part = options.part;
    choices.updiPart = options.updiPart;
    choices.cable = options.cable;
    choices.nLptPort = options.nPort;
    choices.strPinPort = options.strPinPort;
    choices.strCableText = options.strCableText;
    choices.bCableFound = options.bCableAuto;
    return choices;
}

class CCliRun
{
public:
    CCliRun(const CCliOptions& options, const CBootloaderBurn& burn, std::FILE* pOut, std::FILE* pErr)
        : m_options(options), m_burn(burn), m_pOut(pOut), m_pErr(pErr), m_session(ChoicesOf(options)),
          m_profile(m_session.Profile())
    {
    }

    int Run();

private:
    int StoredPort() const { return m_session.LptPort(); }
    std::string NoPortHint() const
    {
        return "No parallel port is chosen: give --port 1, 2 or 3, or set LPT PORT to 1, 2 or 3 in the [" +
               std::string(CProfile::kSection) + "] section of " + m_profile.Path() + ".";
    }
    bool Failed() const { return m_pPanel->HasReportedFailure() || m_pBurner->m_bFailed; }

    bool ApplyFaults(bool bSimulated);
    // What the session's start has to say: false with the run's exit status
    // for a note that ends the run.
    bool ReportStart(const std::vector<CSessionNote>& notes, int& nStatus);
    // The fixed timing runs from the delays alone: a clock asked for would go unused unseen.
    void WarnUnusedClock();
    // The profile's PART and CABLE: a value that names nothing, with no option
    // standing in for it, ends the run before anything reaches the port.
    bool CheckPartSettings();
    // The marks --trace puts behind an instruction during which the simulated
    // chip saw its timing violated.
    std::string TimingMark();
    void ReportTiming();
    // The --trace-vcd recording from now on, on the burner's cable; false after saying why not.
    bool StartWire(long long nOriginNs);
    int RunCommand();
    bool LoadHexFile();
    int ReadInfo();
    // burn-bootloader on the board's part.
    void BurnBootloader()
    {
        CBootloaderBurn burn = m_burn;
        burn.bKeepEeprom = m_options.bKeepEeprom;
        burn.bFusesOnly = m_options.bFusesOnly;
        CBootloaderBurner(*m_pBurner, *m_pPanel).Burn(burn, m_options.bForce);
    }
    int Finish(int nStatus);

    const CCliOptions& m_options;
    const CBootloaderBurn& m_burn;  // burn-bootloader's board
    std::FILE* m_pOut;
    std::FILE* m_pErr;
    // Before the session, whose burner tells them until it goes.
    std::unique_ptr<CCliPanel> m_pPanel;
    std::unique_ptr<CTraceFile> m_pTrace;
    CSession m_session;
    const CProfile& m_profile;
    CBurner* m_pBurner = nullptr;             // the session's
    std::unique_ptr<CWireRecording> m_pWire;  // goes before the burner it records
    std::size_t m_nViolationsTraced = 0;
};

int CCliRun::Run()
{
    if (std::string strError; !m_profile.CheckReadable(strError))
    {
        PrintError(m_pErr, strError);
        return kExitFailure;
    }
    if (!CheckPartSettings())
        return kExitUsage;
    m_pPanel = std::make_unique<CCliPanel>(m_pOut, m_pErr, isatty(fileno(m_pErr)) != 0,
                                           [this] { return StoredPort(); }, NoPortHint());
    m_pPanel->SetForce(m_options.bForce);
    const std::vector<CSessionNote> notes = m_session.Start(*m_pPanel);
    m_pBurner = &m_session.Burner();
    m_session.SetLptChoice(m_pPanel.get());
    if (int nStatus = kExitSuccess; !ReportStart(notes, nStatus))
        return nStatus;

    if (m_options.strTrace)
    {
        m_pTrace = std::make_unique<CTraceFile>();
        std::string strError;
        if (!m_pTrace->Open(*m_options.strTrace, strError))
        {
            PrintError(m_pErr, strError);
            return kExitFailure;
        }
        m_pBurner->Link().SetExchangeObserver(m_pTrace.get());
        if (m_session.Chip() && m_session.Chip()->KeepsTime())
            m_pTrace->SetMarker([this] { return TimingMark(); });
    }

    // The recording's time 0 is the simulated chip's, whose timing report names its times so.
    const long long nWireOriginNs = m_session.Sleep().Time().NowNs();
    if (m_options.bCableAuto)
    {
        // The finder's tries are recorded too, on the lines of the cable the
        // port had: kept when no cable is found, where they are all there is to see.
        if (m_options.strTraceVcd && !StartWire(nWireOriginNs))
            return kExitFailure;
        const CCableFinding finding =
            FindCable(*m_pBurner, m_session.PortLines(), [this] { return m_session.PortWords(); });
        if (finding.bPortFailed)
            return Finish(kExitFailure);
        if (!finding.Usable())
        {
            PrintError(m_pErr, finding.strText);
            if (m_pWire)
                PrintError(m_pErr, "The wire recording " + *m_options.strTraceVcd +
                                       " holds the cable finder's tries, on the lines of the cable " +
                                       m_pBurner->Link().m_pCable->pszName + ".");
            return Finish(kExitFailure);
        }
        m_pWire.reset();  // the command's recording is on the cable found
        std::fprintf(m_pOut, "%s\n", finding.strText.c_str());
        // The command line only reads the profile: it says how to keep the cable.
        const CCable& found = *finding.wiring.pLike;
        m_pBurner->SetCable(found, ChoiceSource::User);
        std::fprintf(m_pOut, "Give --cable %s to use it again, or keep it with %s=%s in the [%s] section of %s.\n",
                     found.pszName, CableKeyOf(found.kind), found.pszName, CProfile::kSection,
                     m_profile.Path().c_str());
    }

    // On the cable the command runs on, the one found among them.
    if (m_options.strTraceVcd && !StartWire(nWireOriginNs))
        return kExitFailure;

    return Finish(RunCommand());
}

bool CCliRun::StartWire(long long nOriginNs)
{
    m_pWire = std::make_unique<CWireRecording>();
    std::string strError;
    if (m_pWire->Start(m_pBurner->Link(), *m_options.strTraceVcd, nOriginNs, strError))
        return true;
    PrintError(m_pErr, strError);
    m_pWire.reset();
    return false;
}

// The port that cannot be reached ends the run before anything else is said,
// then --sim-chip on a real port, a port that cannot be made, the faults asked
// for. The rest in the session's order: what the profile holds and is not
// understood (said once, unless an option stands in for it), the port of pins
// and its cable, the simulated chip's timing. No parallel port chosen is told
// by the operation that needs one.
bool CCliRun::ReportStart(const std::vector<CSessionNote>& notes, int& nStatus)
{
    const auto ends = [&](SessionSetting setting, int nExit) {
        for (const CSessionNote& note : notes)
        {
            if (note.setting == setting)
            {
                PrintError(m_pErr, note.strText);
                nStatus = nExit;
                return true;
            }
        }
        return false;
    };
    if (ends(SessionSetting::PortAccess, kExitFailure))
        return false;
    const bool bSimulated = m_session.IsSimulated();
    if (m_options.strSimChip && !bSimulated)
    {
        PrintError(m_pErr, std::string("korvexburner-cli: --sim-chip needs the simulated port access, not ") +
                               PortAccessName(m_session.Access()));
        std::fputs(ShortUsageText(), m_pErr);
        nStatus = kExitUsage;
        return false;
    }
    if (ends(SessionSetting::PortBackend, kExitFailure))
        return false;
    if (!ApplyFaults(bSimulated))
    {
        nStatus = kExitFailure;
        return false;
    }
    bool bClockWarned = false;
    for (const CSessionNote& note : notes)
    {
        const bool bAfterTiming = note.setting != SessionSetting::VirtualClock &&
                                  note.setting != SessionSetting::Timing &&
                                  note.setting != SessionSetting::TargetClock;
        if (bAfterTiming && !bClockWarned)
        {
            WarnUnusedClock();
            bClockWarned = true;
        }
        switch (note.setting)
        {
        case SessionSetting::LptPort:
            break;
        case SessionSetting::PinPort:
            PrintError(m_pErr, "korvexburner-cli: " + note.strText);
            nStatus = kExitUsage;
            return false;
        case SessionSetting::SimTiming:
            PrintError(m_pErr, note.strText);
            nStatus = kExitFailure;
            return false;
        default:
            PrintError(m_pErr, note.strText);
            break;
        }
    }
    if (!bClockWarned)
        WarnUnusedClock();
    return true;
}

void CCliRun::WarnUnusedClock()
{
    // A programmer that clocks the instructions itself chooses its SCK from the target clock in either timing.
    if (m_options.nTargetClockKhz && !m_pBurner->Link().m_bDatasheetTiming &&
        !(PortCatalog::KindOf(m_session.PinPort()) && PortCatalog::KindOf(m_session.PinPort())->bFixedWiring))
        PrintError(m_pErr, "Warning: --target-clock has no effect with the fixed timing; it is for --timing "
                           "datasheet.");
}

bool CCliRun::CheckPartSettings()
{
    const std::vector<CSessionNote> notes = m_session.UnusablePartSettings();
    for (const CSessionNote& note : notes)
        PrintError(m_pErr, "korvexburner-cli: " + note.strText + " Mend the profile, or give " +
                               (note.setting == SessionSetting::Part ? "--part." : "--cable."));
    return notes.empty();
}

std::string CCliRun::TimingMark()
{
    const std::vector<CTimingViolation>& violations = m_session.Chip()->Violations();
    std::map<CTimingViolation::Kind, int> counts;
    for (; m_nViolationsTraced < violations.size(); ++m_nViolationsTraced)
        ++counts[violations[m_nViolationsTraced].kind];
    std::string strMark;
    for (const auto& [kind, nCount] : counts)
        strMark += std::string(strMark.empty() ? "  ! timing: " : ", ") + TimingViolationName(kind) +
                   (nCount > 1 ? " x" + std::to_string(nCount) : "");
    return strMark;
}

// What the simulated chip that keeps time made of the run.
void CCliRun::ReportTiming()
{
    const CSimulatedChip* pChip = m_session.Chip();
    if (!pChip || !pChip->KeepsTime())
        return;
    constexpr std::size_t kShown = 5;
    const unsigned long long nCount = pChip->ViolationCount();
    const long long nShortest = pChip->ShortestSckPhaseNs();
    std::string strText = "The simulated chip at " + std::to_string(pChip->ClockKhz()) + " kHz saw " +
                          (nCount == 0 ? std::string("no") : std::to_string(nCount)) + " timing violation" +
                          (nCount == 1 ? "" : "s") + "; shortest SCK phase " +
                          (nShortest < 0 ? std::string("none") : std::to_string(nShortest) + " ns") + ".";
    // In ns, as --trace-vcd's time axis counts, so that the edge can be found there.
    if (!pChip->Violations().empty())
        strText += " The first at " + std::to_string(pChip->Violations().front().nTimeNs) +
                   " ns of the chip's clock, where a --trace-vcd recording shows it.";
    for (std::size_t i = 0; i < pChip->Violations().size() && i < kShown; ++i)
        strText += "\n  " + DescribeTimingViolation(pChip->Violations()[i]);
    if (nCount > kShown)
        strText += "\n  ...";
    // The fixed timing's bit clock is the count-down, which the virtual clock
    // skips: every SCK phase is 0 ns, too short for any clock the chip checks.
    if (nCount > 0 && m_session.UsesVirtualClock() && !m_pBurner->Link().m_bDatasheetTiming)
        strText += "\nKORVEXBURNER_VIRTUAL_CLOCK=1 skips the bit clock's count-down, so the fixed timing's SCK "
                   "phases take no time and cannot meet a chip that checks its clock: give --timing datasheet, or "
                   "leave the virtual clock out.";
    PrintError(m_pErr, strText);
}

// The simulated chip keeps no trace here: a long run would only fill memory.
// Faults asked for in the environment make the failures reachable without hardware.
bool CCliRun::ApplyFaults(bool bSimulated)
{
    const char* pszFaults = std::getenv("KORVEXBURNER_SIM_FAULT");
    const bool bFaults = pszFaults && *pszFaults;
    if (!bSimulated)
    {
        if (bFaults)
            PrintError(m_pErr, "KORVEXBURNER_SIM_FAULT is ignored with a real port.");
        return true;
    }
    m_session.Chip()->SetTraceEnabled(false);
    std::string strError;
    if (bFaults && !ApplySimFaults(pszFaults, *m_session.Chip(), strError))
    {
        PrintError(m_pErr, strError);
        return false;
    }
    return true;
}

int CCliRun::RunCommand()
{
    CBurner& burner = *m_pBurner;
    // A UPDI chip's memories are at addresses, not behind ISP instructions: its own operations.
    if (burner.Programmer().Caps().bMemoryMap)
        return RunUpdiCommand(m_options, burner.Programmer(), *m_pPanel, m_pOut);
    switch (m_options.command)
    {
    case CliCommand::Erase:
        burner.OnErase();
        break;
    case CliCommand::Blank:
        burner.OnBlank();
        break;
    case CliCommand::Program:
        if (!LoadHexFile())
            return kExitFailure;
        burner.OnProgram();
        break;
    case CliCommand::Verify:
        if (!LoadHexFile())
            return kExitFailure;
        burner.OnVerify();
        break;
    case CliCommand::Auto:
        if (!LoadHexFile())
            return kExitFailure;
        burner.OnAuto();
        break;
    case CliCommand::Lock:
        if (m_options.strArgument == "1" || m_options.strArgument == "2")
            burner.WriteLock(m_options.strArgument == "1" ? CBurner::LockMode::Lock1 : CBurner::LockMode::Lock2);
        else if (const std::optional<BYTE> byLock = CBurner::FuseEntryValue(Names::ToUpper(m_options.strArgument)))
            burner.WriteLockByte(*byLock);
        break;
    case CliCommand::FuseLow:
    case CliCommand::FuseHigh:
    case CliCommand::FuseExt: {
        // Typed as into the window's fuse edits, which upper-case what is typed.
        const ConfigByte which = m_options.command == CliCommand::FuseLow    ? ConfigByte::Low
                                 : m_options.command == CliCommand::FuseHigh ? ConfigByte::High
                                                                             : ConfigByte::Ext;
        if (const std::optional<BYTE> byValue = CBurner::FuseEntryValue(Names::ToUpper(m_options.strArgument)))
            burner.WriteFuse(which, *byValue);
        else
            burner.RefuseFuseEntry(which);
        break;
    }
    case CliCommand::Read:
    case CliCommand::ReadEeprom:
        burner.ReadMemoryToFile(m_options.command == CliCommand::Read ? Memory::Flash : Memory::Eeprom,
                                m_options.strArgument);
        break;
    case CliCommand::Info:
        return ReadInfo();
    case CliCommand::Fuses:
        burner.WriteFusesFromFile(m_options.strArgument, m_options.bForce);
        break;
    case CliCommand::BurnBootloader:
        BurnBootloader();
        break;
    case CliCommand::Fuse:
    case CliCommand::ReadUserRow:
    case CliCommand::WriteUserRow:
    case CliCommand::VerifyUserRow:
        m_pPanel->MessageBox(std::string(m_options.command == CliCommand::Fuse ? "fuse NAME=HH" : "The user row") +
                             " is a UPDI part's (--port updi:DEVICE); an ISP part's fuses are fuse-low, fuse-high "
                             "and fuse-ext, and it has no user row.");
        return kExitFailure;
    case CliCommand::WriteEeprom:
    case CliCommand::VerifyEeprom:
        if (m_options.command == CliCommand::WriteEeprom)
            burner.WriteEepromFile(m_options.strArgument);
        else
            burner.VerifyEepromFile(m_options.strArgument);
        break;
    }
    return Failed() ? kExitFailure : kExitSuccess;
}

// "Open Hex File" with the file of the command line.
bool CCliRun::LoadHexFile()
{
    if (m_pBurner->m_bAutoPart)
        m_pPanel->HoldNextWindowText();
    m_pBurner->LoadFlashFile(m_options.strArgument);
    return !Failed();
}

int CCliRun::ReadInfo()
{
    CChipReader reader(*m_pBurner, *m_pPanel);
    CChipInfo info;
    if (!reader.ReadInfo(info))
        return kExitFailure;
    // The frame has matched the signature with the part already.
    const CProgrammerCaps& caps = m_pBurner->Programmer().Caps();
    std::fputs((caps.bFuses ? ChipReport::FormatPart(info) : ChipReport::FormatSignatureOnly(info, caps)).c_str(),
               m_pOut);
    std::fflush(m_pOut);
    return kExitSuccess;
}

// Takes the bar off the terminal and makes sure the trace and the simulated
// chip's memory file reached the disk: a failure there fails the run.
int CCliRun::Finish(int nStatus)
{
    m_pPanel->EndProgress();
    ReportTiming();
    std::string strError;
    if (m_pTrace && !m_pTrace->Close(strError))
    {
        PrintError(m_pErr, strError);
        nStatus = kExitFailure;
    }
    if (m_pWire && !m_pWire->Finish(strError))
    {
        PrintError(m_pErr, strError);
        nStatus = kExitFailure;
    }
    if (m_session.Chip() && !m_session.Chip()->Flush(strError))
    {
        PrintError(m_pErr, strError);
        nStatus = kExitFailure;
    }
    return nStatus;
}
}  // namespace

int RunCli(const CCliOptions& options, std::FILE* pOut, std::FILE* pErr)
{
    // The board names the part, before the session takes the choices.
    CCliOptions chosen = options;
    CBootloaderBurn burn;
    if (options.command == CliCommand::BurnBootloader)
    {
        std::string strError;
        CBoardChoice boards;
        const CPart* pPart = nullptr;
        if (!boards.Load(options.strBoardsFile, strError) || !boards.Resolve(*options.strBoard, pPart, burn, strError))
        {
            PrintError(pErr, "korvexburner-cli: " + strError);
            return kExitUsage;
        }
        if (options.part && *options.part && *options.part != pPart)
        {
            PrintError(pErr, std::string("korvexburner-cli: --part ") + (*options.part)->pszName + " is not the part of --board " +
                                 *options.strBoard + ", the " + pPart->pszName);
            return kExitUsage;
        }
        chosen.part = pPart;
    }
    else if (options.strBoard && options.strPinPort)
    {
        // An upload through the board's bootloader: its part, and its baud
        // unless the port gives one.
        std::string strError;
        CBoardChoice boards;
        const CPart* pPart = nullptr;
        const CBoard* pBoard = nullptr;
        if (!boards.Load(options.strBoardsFile, strError) ||
            !boards.ResolveUpload(*options.strBoard, pPart, pBoard, strError))
        {
            PrintError(pErr, "korvexburner-cli: " + strError);
            return kExitUsage;
        }
        const CPortKind* pKind = PortCatalog::KindOf(*options.strPinPort);
        if (pBoard->strUploadProtocol != pKind->pszUploadProtocol)
        {
            std::string strRight;
            for (const CPortKind* pRow : PortCatalog::kKinds)
                if (pRow->pszUploadProtocol && pBoard->strUploadProtocol == pRow->pszUploadProtocol)
                    strRight = " (--port " + pRow->Forms() + ")";
            PrintError(pErr, "korvexburner-cli: --board " + *options.strBoard + "'s bootloader speaks " +
                                 (pBoard->strUploadProtocol.empty() ? std::string("no protocol it names")
                                                                    : pBoard->strUploadProtocol + strRight) +
                                 ", not that of --port " + pKind->Forms());
            return kExitUsage;
        }
        if (options.part && *options.part && *options.part != pPart)
        {
            PrintError(pErr, std::string("korvexburner-cli: --part ") + (*options.part)->pszName +
                                 " is not the part of --board " + *options.strBoard + ", the " + pPart->pszName);
            return kExitUsage;
        }
        chosen.part = pPart;
        const std::string strWithBaud = *options.strPinPort + "@" + std::to_string(pBoard->nUploadBaud);
        if (options.strPinPort->find('@') == std::string::npos && pBoard->nUploadBaud != 0)
        {
            if (!pKind->pfnTakes(strWithBaud))
            {
                PrintError(pErr, "korvexburner-cli: --board " + *options.strBoard + "'s upload.speed " +
                                     std::to_string(pBoard->nUploadBaud) + " is no baud the serial port takes");
                return kExitUsage;
            }
            chosen.strPinPort = strWithBaud;
        }
    }
    CCliRun run(chosen, burn, pOut, pErr);
    return run.Run();
}
