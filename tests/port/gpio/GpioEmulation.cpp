// A test finds korvex_gpio_emul_state (KorvexGpioEmulState, below) with
// dlsym(RTLD_DEFAULT): whether the chip is open, its requested lines, the calls.
//
// A user-space stand-in for libgpiod 1.6, loaded with LD_PRELOAD: one GPIO
// chip, gpiochip0 with 54 lines, and the simulated chip on four of them, so
// that a program that bit-bangs through libgpiod programs the simulated chip.
// Environment, read on each open of the chip:
//   KORVEX_GPIO_EMUL_CABLE   the wiring the chip hangs on (raspberrypi)
//   KORVEX_GPIO_EMUL_FAULT   absent: no GPIO chip; denied: opening it is not
//                            permitted; busy: another program holds line 9
//                            (MISO on the Raspberry Pi header); busy:N: it
//                            holds line N
//   KORVEX_GPIO_EMUL_CALL_NS each bulk call takes this long (0), spent on the
//                            steady clock
//   KORVEXBURNER_SIM_CHIP, KORVEXBURNER_SIM_PART, KORVEXBURNER_SIM_CLOCK_KHZ,
//   KORVEXBURNER_SIM_XTAL_KHZ
//                            the simulated chip, as for the ppdev emulation;
//                            with a clock it checks the timing on the steady clock
//   KORVEX_GPIO_EMUL_REPORT  1: at exit, on stderr, the bulk calls and what a
//                            timed chip saw:
//     korvex gpio emulation: N calls; the chip at N kHz saw N timing violations; shortest SCK phase N ns

#include "Cable.h"
#include "FtdiPort.h"
#include "GpioPort.h"
#include "ChipTimingReport.h"
#include "PartSettings.h"
#include "Parts.h"
#include "EmulatedWiring.h"
#include "PortBackend.h"
#include "SimulatedChip.h"
#include "TimeSource.h"
#include "TimingCheck.h"

#include <gpiod.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#define KORVEX_EXPORT extern "C" __attribute__((visibility("default")))

#include "GpioEmulation.h"

// The library's header only declares this type and the two below, so callers hold bare pointers
// and the layout is free to choose here.
struct gpiod_line
{
    unsigned nOffset;
    int nDirection;  // 0: free, 1: input, 2: output
    int nValue;
};

struct gpiod_chip
{
    // The size must stay equal to kLines, which bounds both the offsets given out and the loops
    // over this array.
    gpiod_line lines[54];
};

struct gpiod_chip_iter
{
    gpiod_chip* pChip;
    bool bDone;
};

namespace
{
constexpr unsigned kLines = 54;

// A variable that is set but empty counts as unset and gives the default.
std::string EnvironmentText(const char* pszName, const char* pszDefault)
{
    const char* psz = std::getenv(pszName);
    return psz && *psz ? psz : pszDefault;
}

class CEmulation
{
public:
    CEmulation() : m_chip(*EmulatedWiring().pPart)
    {
        m_chip.SetTraceEnabled(false);
        std::string strError;
        if (!EmulatedWiring().strError.empty())
            std::fprintf(stderr, "korvex gpio emulation: %s\n", EmulatedWiring().strError.c_str());
        else if (!m_chip.AttachFile(DefaultSimChipPath(), strError))
            std::fprintf(stderr, "korvex gpio emulation: %s\n", strError.c_str());
        // A crystal on the board: the chip keeps running on a crystal fuse.
        m_chip.SetBoardClockKhz(
            static_cast<unsigned>(std::atoll(EnvironmentText("KORVEXBURNER_SIM_XTAL_KHZ", "0").c_str())));
        const auto nKhz = static_cast<unsigned>(std::atoll(EnvironmentText("KORVEXBURNER_SIM_CLOCK_KHZ", "0").c_str()));
        m_chip.KeepTime(nKhz ? &CSteadyTime::Instance() : nullptr, nKhz);
    }

    std::recursive_mutex m_mutex;
    unsigned long m_nCalls = 0;

    const gpiod_chip* Open() const { return m_pOpen; }

    gpiod_chip* Open(const std::string& strName)
    {
        const std::string strFault = EnvironmentText("KORVEX_GPIO_EMUL_FAULT", "");
        m_nCallNs = std::atoll(EnvironmentText("KORVEX_GPIO_EMUL_CALL_NS", "0").c_str());
        const std::string strCable = EnvironmentText("KORVEX_GPIO_EMUL_CABLE", "raspberrypi");
        m_pCable = Cable::Find(strCable);
        // A wiring of its own, as a home-made cable has it.
        m_pCustomCable.reset();
        if (std::string strError; CCustomCable::IsCustom(strCable) &&
                                  CCustomCable::Parse(strCable, kGpioPortLines, m_pCustomCable, strError))
            m_pCable = &m_pCustomCable->Cable();
        if (!m_pCable)
            m_pCable = Cable::FirstOf(PortKind::Gpio);
        m_nBusyLine = -1;
        if (strFault == "busy")
            m_nBusyLine = 9;
        else if (strFault.rfind("busy:", 0) == 0)
            m_nBusyLine = std::atoi(strFault.c_str() + 5);
        if (strFault == "absent" || strName != "gpiochip0")
            return errno = ENOENT, nullptr;
        if (strFault == "denied")
            return errno = EACCES, nullptr;
        auto* pChip = new gpiod_chip{};
        for (unsigned n = 0; n < kLines; ++n)
            pChip->lines[n].nOffset = n;
        m_pOpen = pChip;
        Apply();
        return pChip;
    }

    void Close(gpiod_chip* pChip)
    {
        CheckReleased(pChip, "closed");
        // Cleared before the delete, because Apply reads the lines through this pointer; with no
        // open chip it sets all three pins high.
        if (m_pOpen == pChip)
            m_pOpen = nullptr;
        delete pChip;
        Apply();
        FlushChip();
    }

    int Request(gpiod_line_bulk* pBulk, int nDirection, const int* pValues)
    {
        for (unsigned i = 0; i < pBulk->num_lines; ++i)
        {
            if (pBulk->lines[i]->nDirection != 0 || static_cast<int>(pBulk->lines[i]->nOffset) == m_nBusyLine)
                return errno = EBUSY, -1;
        }
        for (unsigned i = 0; i < pBulk->num_lines; ++i)
        {
            pBulk->lines[i]->nDirection = nDirection;
            pBulk->lines[i]->nValue = pValues ? (pValues[i] != 0) : 0;
        }
        Apply();
        return 0;
    }

    void ReleaseLines(gpiod_line_bulk* pBulk)
    {
        // The stored value stays but no longer counts: a free line reads as high to the chip.
        for (unsigned i = 0; i < pBulk->num_lines; ++i)
            pBulk->lines[i]->nDirection = 0;
        Apply();
    }

    int Set(gpiod_line_bulk* pBulk, const int* pValues)
    {
        Call();
        for (unsigned i = 0; i < pBulk->num_lines; ++i)
        {
            if (pBulk->lines[i]->nDirection != 2)
                return errno = EPERM, -1;
            pBulk->lines[i]->nValue = pValues ? (pValues[i] != 0) : 0;
        }
        // Applied once after the loop, so the chip sees lines written in one bulk call change
        // together, not one after another.
        Apply();
        return 0;
    }

    int Get(gpiod_line_bulk* pBulk, int* pValues)
    {
        Call();
        for (unsigned i = 0; i < pBulk->num_lines; ++i)
        {
            const gpiod_line* pLine = pBulk->lines[i];
            if (pLine->nDirection == 0)
                return errno = EPERM, -1;
            // An output reads back the value last stored for it; only an input looks at the chip.
            pValues[i] = pLine->nDirection == 2 ? pLine->nValue : Level(pLine->nOffset);
        }
        return 0;
    }

    void FlushChip()
    {
        std::string strError;
        if (!m_chip.Flush(strError))
            std::fprintf(stderr, "korvex gpio emulation: %s\n", strError.c_str());
    }

    // A chip still open at exit, or closed with lines still requested, is a
    // port that did not give its lines back.
    void CheckReleased(const gpiod_chip* pChip, const char* pszWhen)
    {
        if (!pChip)
            return;
        std::string strLines;
        for (const gpiod_line& line : pChip->lines)
            if (line.nDirection != 0)
                strLines += " " + std::to_string(line.nOffset);
        // At exit a chip still open is reported even if its lines are all free, as "none"; on a
        // close only lines still requested are worth a message.
        if (!strLines.empty() || std::strcmp(pszWhen, "at exit") == 0)
            std::fprintf(stderr, "korvex gpio emulation: gpiochip0 %s with lines still requested:%s\n", pszWhen,
                         strLines.empty() ? " none" : strLines.c_str());
    }

    void State(KorvexGpioEmulState* pState) const
    {
        *pState = {};
        pState->bOpen = m_pOpen != nullptr;
        pState->nCalls = m_nCalls;
        if (m_pOpen)
            for (const gpiod_line& line : m_pOpen->lines)
                pState->nRequested += line.nDirection != 0 ? 1 : 0;
    }

    void Report()
    {
        std::fprintf(stderr, "korvex gpio emulation: %lu calls", m_nCalls);
        ReportChipTiming(m_chip, "korvex gpio emulation");
        std::fprintf(stderr, "\n");
    }

private:
    // Shared by Set and Get alone, so requests and releases are neither counted nor delayed. The
    // time passes before the pins change: at 2000 ns a call, SCK raised by one call and lowered by
    // the next stays high for at least 2000 ns.
    void Call()
    {
        ++m_nCalls;
        if (m_nCallNs > 0)
            CSteadyTime::Instance().Spend(m_nCallNs);
    }

    // An output line's level; a free line or an input floats high.
    bool Driven(const Cable::Line& line) const
    {
        // A cable signal without a pin on this chip, negative or from 54 up, counts as high.
        if (!m_pOpen || line.nPin < 0 || line.nPin >= static_cast<int>(kLines))
            return true;
        const gpiod_line& l = m_pOpen->lines[line.nPin];
        return l.nDirection == 2 ? l.nValue != 0 : true;
    }

    int Level(unsigned nOffset) const
    {
        if (static_cast<int>(nOffset) == m_pCable->miso.nPin)
            return m_chip.GetMiso() ? 1 : 0;
        return 1;
    }

    // Must follow every change to a line's direction or value, or to the open chip, else the
    // simulated chip keeps the old levels.
    void Apply() { m_chip.SetPins(Driven(m_pCable->sck), Driven(m_pCable->mosi), Driven(m_pCable->reset)); }

    CSimulatedChip m_chip;
    const CCable* m_pCable = Cable::FirstOf(PortKind::Gpio);
    std::unique_ptr<CCustomCable> m_pCustomCable;
    gpiod_chip* m_pOpen = nullptr;
    int m_nBusyLine = -1;
    long long m_nCallNs = 0;
};

// Never deleted, so it is still valid when AtExit runs.
CEmulation* g_pEmulation = nullptr;
std::mutex g_initMutex;

void AtExit()
{
    std::lock_guard<std::recursive_mutex> lock(g_pEmulation->m_mutex);
    g_pEmulation->FlushChip();
    g_pEmulation->CheckReleased(g_pEmulation->Open(), "at exit");
    if (EnvironmentText("KORVEX_GPIO_EMUL_REPORT", "0") != "0")
        g_pEmulation->Report();
}

// The mutex keeps two threads' first calls from making two emulations, and the exit handler is
// registered once, along with the object.
CEmulation& Emulation()
{
    std::lock_guard<std::mutex> lock(g_initMutex);
    if (!g_pEmulation)
    {
        g_pEmulation = new CEmulation;
        std::atexit(AtExit);
    }
    return *g_pEmulation;
}

// Two statements, so it belongs directly in a function's body; the lock then holds until that
// function returns.
#define LOCKED(e)                \
    CEmulation& e = Emulation(); \
    std::lock_guard<std::recursive_mutex> lock(e.m_mutex)
}  // namespace

KORVEX_EXPORT gpiod_chip* gpiod_chip_open_by_name(const char* pszName)
{
    LOCKED(e);
    return e.Open(pszName);
}

KORVEX_EXPORT gpiod_chip* gpiod_chip_open(const char* pszPath)
{
    const std::string strPath = pszPath;
    const std::string strPrefix = "/dev/";
    // "/dev/gpiochip0" is passed on from its sixth character, as "gpiochip0"; a path without the
    // prefix goes on whole.
    return gpiod_chip_open_by_name(strPath.rfind(strPrefix, 0) == 0 ? pszPath + strPrefix.size() : pszPath);
}

KORVEX_EXPORT void gpiod_chip_close(gpiod_chip* pChip)
{
    LOCKED(e);
    e.Close(pChip);
}

KORVEX_EXPORT const char* gpiod_chip_name(gpiod_chip*)
{
    return "gpiochip0";
}

KORVEX_EXPORT const char* gpiod_chip_label(gpiod_chip*)
{
    return "pinctrl-emulated";
}

KORVEX_EXPORT unsigned int gpiod_chip_num_lines(gpiod_chip*)
{
    return kLines;
}

KORVEX_EXPORT gpiod_line* gpiod_chip_get_line(gpiod_chip* pChip, unsigned int nOffset)
{
    if (nOffset >= kLines)
        return errno = EINVAL, nullptr;
    // Points into the chip itself, so it is valid only until the chip is closed.
    return &pChip->lines[nOffset];
}

KORVEX_EXPORT int gpiod_chip_get_lines(gpiod_chip* pChip, unsigned int* pOffsets, unsigned int nOffsets,
                                       gpiod_line_bulk* pBulk)
{
    gpiod_line_bulk_init(pBulk);
    for (unsigned i = 0; i < nOffsets; ++i)
    {
        gpiod_line* pLine = gpiod_chip_get_line(pChip, pOffsets[i]);
        if (!pLine)
            return -1;
        gpiod_line_bulk_add(pBulk, pLine);
    }
    return 0;
}

KORVEX_EXPORT unsigned int gpiod_line_offset(gpiod_line* pLine)
{
    return pLine->nOffset;
}

KORVEX_EXPORT int gpiod_line_request_bulk_output(gpiod_line_bulk* pBulk, const char*, const int* pValues)
{
    LOCKED(e);
    return e.Request(pBulk, 2, pValues);
}

KORVEX_EXPORT int gpiod_line_request_bulk_input(gpiod_line_bulk* pBulk, const char*)
{
    LOCKED(e);
    return e.Request(pBulk, 1, nullptr);
}

KORVEX_EXPORT void gpiod_line_release_bulk(gpiod_line_bulk* pBulk)
{
    LOCKED(e);
    e.ReleaseLines(pBulk);
}

KORVEX_EXPORT int gpiod_line_set_value_bulk(gpiod_line_bulk* pBulk, const int* pValues)
{
    LOCKED(e);
    return e.Set(pBulk, pValues);
}

KORVEX_EXPORT int gpiod_line_get_value_bulk(gpiod_line_bulk* pBulk, int* pValues)
{
    LOCKED(e);
    return e.Get(pBulk, pValues);
}

KORVEX_EXPORT gpiod_chip_iter* gpiod_chip_iter_new(void)
{
    return new gpiod_chip_iter{nullptr, false};
}

// Yields at most one chip. Each call first closes the chip given out before, so that pointer must
// not be used afterwards. A failed open also ends the iteration.
KORVEX_EXPORT gpiod_chip* gpiod_chip_iter_next(gpiod_chip_iter* pIter)
{
    if (pIter->pChip)
        gpiod_chip_close(pIter->pChip);
    pIter->pChip = nullptr;
    if (pIter->bDone)
        return nullptr;
    pIter->bDone = true;
    pIter->pChip = gpiod_chip_open_by_name("gpiochip0");
    return pIter->pChip;
}

// Closes the chip last given out, so a caller that stops early must not close it as well.
KORVEX_EXPORT void gpiod_chip_iter_free(gpiod_chip_iter* pIter)
{
    if (pIter->pChip)
        gpiod_chip_close(pIter->pChip);
    delete pIter;
}

KORVEX_EXPORT void korvex_gpio_emul_state(KorvexGpioEmulState* pState)
{
    LOCKED(e);
    e.State(pState);
}
