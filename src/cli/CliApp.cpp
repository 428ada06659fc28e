#include "CliApp.h"
#include "HexText.h"

#include "Burner.h"
#include "ChipReader.h"
#include "ChipReport.h"
#include "CliPanel.h"
#include "CliPort.h"
#include "FirmwareFile.h"
#include "Names.h"
#include "OutputFile.h"
#include "PartSettings.h"
#include "Profile.h"
#include "Session.h"
#include "TraceFile.h"
#include "WireRecording.h"
#include "CableFinder.h"
#include "SimulatedChip.h"
#include "SimFault.h"
#include "Parts.h"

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
constexpr int kNoPort = 0;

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
    choices.cable = options.cable;
    return choices;
}

class CCliRun
{
public:
    CCliRun(const CCliOptions& options, std::FILE* pOut, std::FILE* pErr)
        : m_options(options), m_pOut(pOut), m_pErr(pErr), m_session(ChoicesOf(options)),
          m_profile(m_session.Profile())
    {
    }

    int Run();

private:
    int StoredPort() const
    {
        return m_options.nPort ? *m_options.nPort
                               : m_profile.GetProfileInt(CProfile::kSection, CProfile::kLptPort, kNoPort);
    }
    std::string NoPortHint() const
    {
        return "No parallel port is chosen: give --port 1, 2 or 3, or set LPT PORT to 1, 2 or 3 in the [" +
               std::string(CProfile::kSection) + "] section of " + m_profile.Path() + ".";
    }
    bool Failed() const { return m_pPanel->HasReportedFailure() || m_pBurner->m_bFailed; }

    bool ApplyFaults(bool bSimulated);
    void ApplyTiming();
    // The profile's PART and CABLE: a value that names nothing, with no option
    // standing in for it, ends the run before anything reaches the port.
    bool CheckPartSettings();
    // The marks --trace puts behind an instruction during which the simulated
    // chip saw its timing violated.
    std::string TimingMark();
    void ReportTiming();
    int RunCommand();
    bool LoadHexFile();
    int ReadFlash();
    int WriteFileFuses();
    int ReadInfo();
    int Finish(int nStatus);

    const CCliOptions& m_options;
    std::FILE* m_pOut;
    std::FILE* m_pErr;
    CSession m_session;
    const CProfile& m_profile;
    std::unique_ptr<CCliPanel> m_pPanel;
    std::unique_ptr<CTraceFile> m_pTrace;
    // Before the burner, which plays on its port until it goes.
    CCliPort m_port;
    std::unique_ptr<CBurner> m_pBurner;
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
    CSessionNote note;
    if (!m_session.ResolveAccess(note))
    {
        PrintError(m_pErr, note.strText);
        return kExitFailure;
    }
    const bool bSimulated = m_session.IsSimulated();
    if (m_options.strSimChip && !bSimulated)
    {
        PrintError(m_pErr, std::string("korvexburner-cli: --sim-chip needs the simulated port access, not ") +
                               PortAccessName(m_session.Access()));
        std::fputs(ShortUsageText(), m_pErr);
        return kExitUsage;
    }

    if (!m_session.OpenPort(note))
    {
        PrintError(m_pErr, note.strText);
        return kExitFailure;
    }
    if (!ApplyFaults(bSimulated))
        return kExitFailure;

    std::vector<CSessionNote> notes;
    m_session.ChooseClock(notes);
    for (const CSessionNote& clockNote : notes)
        PrintError(m_pErr, clockNote.strText);

    m_pPanel = std::make_unique<CCliPanel>(m_pOut, m_pErr, isatty(fileno(m_pErr)) != 0,
                                           [this] { return StoredPort(); }, NoPortHint());
    m_pPanel->SetForce(m_options.bForce);
    m_pBurner = std::make_unique<CBurner>(m_session.Port(), m_session.Sleep(), *m_pPanel);
    m_pBurner->SetLptChoice(m_pPanel.get());
    m_session.ApplyDelays(*m_pBurner);
    ApplyTiming();
    m_session.ApplyPart(*m_pBurner);
    if (std::string strError; !m_port.SetUp(m_options, m_profile, *m_pBurner, strError))
    {
        PrintError(m_pErr, "korvexburner-cli: " + strError);
        return kExitUsage;
    }
    if (bSimulated && !m_session.ApplySimTiming(m_session.Sleep().Time(), note))
    {
        PrintError(m_pErr, note.strText);
        return kExitFailure;
    }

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
        const std::string strPort = m_port.PortName();
        const CCableFinding finding = FindCable(
            *m_pBurner, m_port.Lines(),
            strPort.empty() ? "the parallel port LPT" + std::to_string(StoredPort()) : strPort);
        if (finding.bPortFailed)
            return Finish(kExitFailure);
        if (!finding.Usable())
        {
            PrintError(m_pErr, finding.strText);
            return Finish(kExitFailure);
        }
        std::fprintf(m_pOut, "%s\n", finding.strText.c_str());
        m_session.ChooseCable(*m_pBurner, *finding.wiring.pLike);
    }

    // On the cable the command runs on, the one found among them.
    if (m_options.strTraceVcd)
    {
        m_pWire = std::make_unique<CWireRecording>();
        std::string strError;
        if (!m_pWire->Start(m_pBurner->Link(), *m_options.strTraceVcd, nWireOriginNs, strError))
        {
            PrintError(m_pErr, strError);
            return kExitFailure;
        }
    }

    return Finish(RunCommand());
}

// The options, else the profile; what the profile holds and is not understood
// is said once, unless an option stands in for it.
void CCliRun::ApplyTiming()
{
    for (const CSessionNote& note : m_session.ApplyTiming(*m_pBurner))
        PrintError(m_pErr, note.strText);
    // The fixed timing runs from the delays alone: a clock asked for would go unused unseen.
    if (m_options.nTargetClockKhz && !m_pBurner->Link().m_bDatasheetTiming)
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
        burner.WriteLock(m_options.strArgument == "1" ? CBurner::LockMode::Lock1 : CBurner::LockMode::Lock2);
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
        return ReadFlash();
    case CliCommand::Info:
        return ReadInfo();
    case CliCommand::Fuses:
        return WriteFileFuses();
    case CliCommand::ReadEeprom:
    case CliCommand::WriteEeprom:
    case CliCommand::VerifyEeprom:
        if (m_options.command == CliCommand::ReadEeprom)
            burner.ReadEepromFile(m_options.strArgument);
        else if (m_options.command == CliCommand::WriteEeprom)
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
    m_pBurner->LoadFlashFile(m_options.strArgument);
    return !Failed();
}

int CCliRun::ReadFlash()
{
    const std::string& strPath = m_options.strArgument;
    std::string strError;
    COutputFile file;
    if (!file.Create(strPath, strError))
    {
        PrintError(m_pErr, strError);
        return kExitFailure;
    }
    CChipReader reader(*m_pBurner, *m_pPanel);
    auto pFlash = std::make_unique<CChipReader::FlashImage>();
    if (!reader.ReadFlash(*pFlash))
        return kExitFailure;
    const std::size_t nFlashBytes = m_pBurner->Link().m_pPart->nFlashBytes;
    // Intel HEX, S-record or raw binary by the file's extension.
    const std::string strContent = FormatMemoryFile(strPath, pFlash->data(), nFlashBytes, ErasedTail::LeaveOut);
    if (!file.Commit(strContent.data(), strContent.size(), strError))
    {
        PrintError(m_pErr, strError);
        return kExitFailure;
    }
    return kExitSuccess;
}

// The fuse bytes of an ELF file's .fuse section, then the lock mode of its
// .lock section, each through the window's own operation, shown first. Nothing
// is written when the file or a value cannot be used.
int CCliRun::WriteFileFuses()
{
    const std::string& strPath = m_options.strArgument;
    CFirmwareFile file;
    std::string strError;
    if (!ReadFirmwareFile(strPath, Memory::Flash, file, strError))
    {
        PrintError(m_pErr, strError);
        return kExitFailure;
    }
    if (file.format != FileFormat::Elf)
    {
        PrintError(m_pErr, "\"" + strPath + "\" is " + (file.format == FileFormat::Binary ? "a " : "an ") +
                               FileFormatName(file.format) +
                               " file: fuse and lock values come in an ELF file's .fuse and .lock sections "
                               "(FUSES and LOCKBITS in avr-libc).");
        return kExitFailure;
    }
    if (!file.fuseLow && !file.fuseHigh && !file.fuseExt && !file.lock)
    {
        PrintError(m_pErr, "\"" + strPath +
                               "\" has no .fuse or .lock section: nothing to write. Give the program a FUSES "
                               "block (avr/fuse.h) to set its fuses with this command.");
        return kExitFailure;
    }
    CBurner& burner = *m_pBurner;
    const CPart* pPart = burner.m_bAutoPart ? nullptr : burner.Link().m_pPart;
    if (!pPart)
    {
        // AUTO: the chip names its part before any byte is judged or written.
        CChipReader reader(burner, *m_pPanel);
        CChipInfo info;
        if (!reader.ReadInfo(info))
            return kExitFailure;
        pPart = FindPartBySignature(info.abySignature);
    }
    if (pPart)
    {
        // A file built for another part would set bits this one gives other meanings.
        strError = CheckFileFits(strPath, file, Memory::Flash, pPart->nFlashBytes,
                                 "the " + std::to_string(pPart->nFlashBytes / 1024) + " KB flash of the " +
                                     pPart->pszName);
        if (strError.empty())
            strError = CheckFileFits(strPath, file, Memory::Eeprom, pPart->nEepromBytes,
                                     "the " + std::to_string(pPart->nEepromBytes) + "-byte EEPROM of the " +
                                         pPart->pszName);
        if (strError.empty() && file.fuseExt && !pPart->bExtendedFuse)
            strError = "\"" + strPath + "\" gives an extended fuse byte, but the " + pPart->pszName +
                       " has no extended fuse: the file was built for another part. Nothing was written.";
        if (!strError.empty())
        {
            PrintError(m_pErr, strError);
            return kExitFailure;
        }
    }
    // The lock byte as the lock operation writes it: mode 1 (FE) or 2 (FC); FF locks nothing.
    int nLockMode = 0;
    if (file.lock)
    {
        const std::uint8_t byLock = *file.lock | 0xC0;
        nLockMode = byLock == 0xFE ? 1 : byLock == 0xFC ? 2 : 0;
        if (byLock != 0xFF && nLockMode == 0)
        {
            char szText[320];
            std::snprintf(szText, sizeof szText,
                          "\"%s\" gives the lock byte %02X, which sets boot lock bits; this programmer writes "
                          "lock mode 1 (FE) or 2 (FC) only. Nothing was written.",
                          strPath.c_str(), *file.lock);
            PrintError(m_pErr, szText);
            return kExitFailure;
        }
    }

    // Every value that would take the chip off the cable is refused before the
    // first byte is written, unless --force says to write it anyway.
    if (pPart && !m_options.bForce)
    {
        std::string strHazards;
        for (const auto& [which, value] : {std::pair{ConfigByte::Ext, file.fuseExt}, std::pair{ConfigByte::Low, file.fuseLow},
                                           std::pair{ConfigByte::High, file.fuseHigh}})
            if (value)
                if (const std::string strText = CBurner::FuseHazardText(*pPart, which, *value); !strText.empty())
                    strHazards += strText + "\n";
        if (!strHazards.empty())
        {
            PrintError(m_pErr, strHazards + "Nothing was written: give --force to write it anyway.");
            return kExitFailure;
        }
    }

    std::string strShown = "Writing from " + strPath + ":\n";
    if (file.fuseLow)
        strShown += "  fuse low       " + HexByte(*file.fuseLow) + "\n";
    if (file.fuseHigh)
        strShown += "  fuse high      " + HexByte(*file.fuseHigh) + "\n";
    if (file.fuseExt)
        strShown += "  fuse extended  " + HexByte(*file.fuseExt) + "\n";
    if (file.lock)
        strShown += "  lock           " + HexByte(*file.lock) +
                    (nLockMode == 1   ? " (lock mode 1: no further programming)\n"
                     : nLockMode == 2 ? " (lock mode 2: no reading back either)\n"
                                      : " (no lock bit programmed: nothing to write)\n");
    std::fputs(strShown.c_str(), m_pOut);
    std::fflush(m_pOut);

    // Fuses first: lock mode 2 would lock them too. The extended fuse before
    // the others: with --part auto a chip without one is found before anything
    // is written. A value that takes the chip off the cable (written only with
    // --force) goes after the others, which could not be written once it has.
    struct CFileFuse
    {
        std::optional<std::uint8_t> value;
        ConfigByte which;
    };
    const CFileFuse fuses[] = {
        {file.fuseExt, ConfigByte::Ext},
        {file.fuseLow, ConfigByte::Low},
        {file.fuseHigh, ConfigByte::High},
    };
    const CFileFuse* pTakesChipOff = nullptr;
    for (const bool bHazardous : {false, true})
        for (const CFileFuse& fuse : fuses)
        {
            if (!fuse.value || Failed())
                continue;
            const bool bTakesChipOff = pPart && !CBurner::FuseHazardText(*pPart, fuse.which, *fuse.value).empty();
            if (bTakesChipOff != bHazardous)
                continue;
            burner.WriteFuse(fuse.which, *fuse.value);
            if (bTakesChipOff)
                pTakesChipOff = &fuse;
        }
    if (nLockMode == 0 || Failed())
        return Failed() ? kExitFailure : kExitSuccess;
    if (pTakesChipOff)
    {
        // The lock cannot go first either: programmed lock bits lock the fuses.
        PrintError(m_pErr, "The lock byte " + HexByte(*file.lock) + " was not written: the " +
                               ConfigByteName(pTakesChipOff->which) + " " + HexByte(*pTakesChipOff->value) +
                               ", written last as --force asked, takes the chip off this cable at its next reset, "
                               "and lock bits written before it would have locked the fuses. The fuses were "
                               "written and read back; the chip is not locked.");
        return kExitFailure;
    }
    burner.WriteLock(nLockMode == 1 ? CBurner::LockMode::Lock1 : CBurner::LockMode::Lock2);
    return Failed() ? kExitFailure : kExitSuccess;
}

int CCliRun::ReadInfo()
{
    CChipReader reader(*m_pBurner, *m_pPanel);
    CChipInfo info;
    if (!reader.ReadInfo(info))
        return kExitFailure;
    // The frame has matched the signature with the part already.
    std::fputs(ChipReport::FormatPart(info).c_str(), m_pOut);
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
    CCliRun run(options, pOut, pErr);
    return run.Run();
}
