// A user-space stand-in for libftdi1, loaded with LD_PRELOAD: one FT232R in
// synchronous bit-bang mode with a simulated chip on its pins, so that any
// program that bit-bangs through libftdi1 programs the simulated chip. See
// FtdiEmulation.h for its knobs.

#include "FtdiEmulation.h"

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

#include <ftdi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include <time.h>

#define KORVEX_EXPORT extern "C" __attribute__((visibility("default")))

namespace
{
long long EnvironmentNumber(const char* pszName, long long nDefault = 0)
{
    const char* psz = std::getenv(pszName);
    return psz && *psz ? std::atoll(psz) : nDefault;
}

std::string EnvironmentText(const char* pszName, const char* pszDefault)
{
    const char* psz = std::getenv(pszName);
    return psz && *psz ? psz : pszDefault;
}

// The adapter's time: each byte a bit-bang step, each transfer a round trip,
// never behind the steady clock. The chip reads it while a transfer plays.
class CAdapterTime : public CTimeSource
{
public:
    long long NowNs() override { return m_nNowNs; }
    void Spend(long long nNanoseconds) override { m_nNowNs += nNanoseconds > 0 ? nNanoseconds : 0; }
    void CatchUp()
    {
        const long long nSteady = CSteadyTime::MonotonicNs();
        if (nSteady > m_nNowNs)
            m_nNowNs = nSteady;
    }
    // The host waits for the answer until the adapter is done and the round trip over.
    void WaitFor(long long nRoundTripNs)
    {
        m_nNowNs += nRoundTripNs;
        const long long nLeft = m_nNowNs - CSteadyTime::MonotonicNs();
        if (nLeft > 0)
        {
            timespec wait{static_cast<time_t>(nLeft / 1'000'000'000), static_cast<long>(nLeft % 1'000'000'000)};
            nanosleep(&wait, nullptr);
        }
    }

private:
    long long m_nNowNs = 0;
};

enum class Fault { None, Absent, Denied, Busy, Vanish, Short };

// The FT232R's latency timer after power-up or an open, until it is set.
constexpr int kDefaultLatencyMs = 16;
// The data bytes of a 64-byte USB packet from the adapter (two carry its modem status).
constexpr int kPacketData = 62;
// The adapter's receive buffer: the answers it holds before the host reads them.
constexpr int kReceiveBuffer = 256;
// libftdi reads in chunks of its read buffer (readbuffer_chunksize, 4096 bytes).
constexpr int kReadChunk = 4096;

class CEmulation
{
public:
    CEmulation() : m_chip(*EmulatedWiring().pPart)
    {
        m_chip.SetTraceEnabled(false);
        std::string strError;
        if (!EmulatedWiring().strError.empty())
            std::fprintf(stderr, "korvex ftdi emulation: %s\n", EmulatedWiring().strError.c_str());
        else if (!m_chip.AttachFile(DefaultSimChipPath(), strError))
            std::fprintf(stderr, "korvex ftdi emulation: %s\n", strError.c_str());
        Reset();
    }

    std::recursive_mutex m_mutex;

    void Reset()
    {
        m_state = {};
        m_answers.clear();
        m_strSerial = EnvironmentText("KORVEX_FTDI_EMUL_SERIAL", "KX0001");
        const std::string strCable = EnvironmentText("KORVEX_FTDI_EMUL_CABLE", "ft232r");
        m_pCustomCable.reset();
        m_pCable = Cable::Find(strCable);
        // A wiring of its own, as a home-made cable has it.
        if (std::string strError; CCustomCable::IsCustom(strCable) &&
                                  CCustomCable::Parse(strCable, kFtdiPortLines, m_pCustomCable, strError))
            m_pCable = &m_pCustomCable->Cable();
        if (!m_pCable || (m_pCable->kind != PortKind::Ftdi && !m_pCustomCable))
        {
            std::fprintf(stderr, "korvex ftdi emulation: no FTDI cable \"%s\"\n", strCable.c_str());
            m_pCable = Cable::FirstOf(PortKind::Ftdi);
        }
        const std::string strFault = EnvironmentText("KORVEX_FTDI_EMUL_FAULT", "");
        m_fault = Fault::None;
        m_nFaultAfter = 0;
        if (strFault == "absent")
            m_fault = Fault::Absent;
        else if (strFault == "denied")
            m_fault = Fault::Denied;
        else if (strFault == "busy")
            m_fault = Fault::Busy;
        else if (strFault.rfind("vanish:", 0) == 0 || strFault.rfind("short:", 0) == 0)
        {
            m_fault = strFault[0] == 'v' ? Fault::Vanish : Fault::Short;
            m_nFaultAfter = std::atol(strFault.c_str() + strFault.find(':') + 1);
        }
        else if (!strFault.empty())
            std::fprintf(stderr, "korvex ftdi emulation: unknown KORVEX_FTDI_EMUL_FAULT \"%s\"\n", strFault.c_str());
        m_bGone = false;
        m_nRoundTripNs = EnvironmentNumber("KORVEX_FTDI_EMUL_TRANSFER_US") * 1000;
        const auto nKhz = static_cast<unsigned>(EnvironmentNumber("KORVEXBURNER_SIM_CLOCK_KHZ"));
        m_chip.KeepTime(nKhz ? &m_time : nullptr, nKhz);
        m_state.byPins = 0xFF;
        m_state.nLatencyMs = kDefaultLatencyMs;
        m_state.bSerialDriver = 1;
        ApplyPins();
    }

    KorvexFtdiEmulState m_state{};
    std::string m_strSerial;

    bool Present() const { return m_fault != Fault::Absent && !m_bGone; }

    // 0, or libftdi's code for ftdi_usb_open_desc_index.
    int Open(ftdi_context* pContext, int nVendor, int nProduct, const char* pszSerial)
    {
        if (pContext->module_detach_mode == DONT_DETACH_SIO_MODULE && m_state.bSerialDriver)
            return Error(pContext, -5, "unable to claim usb device. Make sure the default FTDI driver is not in use");
        if (!Present() || nVendor != 0x0403 || nProduct != 0x6001 || (pszSerial && m_strSerial != pszSerial))
            return Error(pContext, -3, "device not found");
        if (m_fault == Fault::Denied)
            return Error(pContext, -4, "unable to open device");
        if (m_fault == Fault::Busy || m_state.bOpen)
            return Error(pContext, -5, "unable to claim device");
        m_state.bOpen = 1;
        m_state.bSerialDriver = 0;
        m_state.nLatencyMs = kDefaultLatencyMs;
        m_detachMode = pContext->module_detach_mode;
        ++m_state.nOpens;
        m_answers.clear();
        return 0;
    }

    int Close()
    {
        // libusb gives the interface back to the serial driver only when told to.
        if (m_state.bOpen && m_detachMode == AUTO_DETACH_REATACH_SIO_MODULE)
            m_state.bSerialDriver = 1;
        m_state.bOpen = 0;
        m_state.byDirections = 0;
        m_state.nMode = 0;
        ApplyPins();
        FlushChip();
        return 0;
    }

    bool Usable(ftdi_context* pContext)
    {
        if (m_bGone)
            return Error(pContext, -666, "USB device unavailable"), false;
        if (!m_state.bOpen)
            return Error(pContext, -666, "USB device unavailable"), false;
        return true;
    }

    int SetBitmode(ftdi_context* pContext, unsigned char byMask, unsigned char byMode)
    {
        if (!Usable(pContext))
            return -2;
        m_state.nMode = byMode;
        m_state.byDirections = byMode == BITMODE_RESET ? 0 : byMask;
        ApplyPins();
        return 0;
    }

    int SetBaudRate(ftdi_context* pContext, int nRate)
    {
        if (!Usable(pContext))
            return -2;
        if (nRate <= 0)
            return Error(pContext, -1, "Silly baudrate <= 0.");
        // libftdi clocks bit-bang at four times the rate asked, and the
        // FT232R's baud clock goes to 3 MBd, 5 % more refused.
        if (m_state.nMode != BITMODE_RESET && static_cast<long long>(nRate) * 4 * 20 > 3'000'000LL * 21)
            return Error(pContext, -1, "Unsupported baudrate. Note: bitbang baudrates are automatically multiplied by 4");
        m_state.nBaudRate = nRate;
        return 0;
    }

    int SetLatency(ftdi_context* pContext, unsigned char byMs)
    {
        if (byMs < 1)
            return Error(pContext, -1, "latency out of range. Only valid for 1-255");
        if (!Usable(pContext))
            return -3;
        m_state.nLatencyMs = byMs;
        return 0;
    }

    int Purge(ftdi_context* pContext)
    {
        if (!Usable(pContext))
            return -1;
        m_answers.clear();
        return 0;
    }

    // Plays the bytes on the pins; the answers queue up to be read.
    // bWait: the host waits for the answers now (ftdi_write_data); a
    // submitted write leaves that to the submitted read (WaitForAnswers).
    int Write(ftdi_context* pContext, const unsigned char* pData, int nSize, bool bWait)
    {
        if (m_fault == Fault::Vanish && m_state.nTransfers >= static_cast<unsigned long>(m_nFaultAfter))
        {
            m_bGone = true;
            m_state.bOpen = 0;
            FlushChip();
        }
        if (!Usable(pContext))
            return -666;
        const bool bSync = m_state.nMode == BITMODE_SYNCBB;
        const long long nStepNs = m_state.nBaudRate > 0 ? 1'000'000'000LL / m_state.nBaudRate : 0;
        m_time.CatchUp();
        for (int i = 0; i < nSize; ++i)
        {
            if (bSync)
                m_answers.push_back(Pins());
            m_state.byPins = pData[i];
            ApplyPins();
            m_time.Spend(nStepNs);
        }
        // The host reads the answers a chunk at a time; while one chunk is
        // handed over and the next asked for, the adapter goes on stepping
        // and its receive buffer overruns: what does not fit is lost.
        if (bSync && nSize > kReadChunk + kReceiveBuffer)
        {
            ++m_state.nOverruns;
            m_answers.resize(m_answers.size() - static_cast<std::size_t>(nSize - kReadChunk - kReceiveBuffer));
        }
        if (m_fault == Fault::Short && m_state.nTransfers == static_cast<unsigned long>(m_nFaultAfter) && nSize > 1)
            m_answers.resize(m_answers.size() - static_cast<std::size_t>(nSize / 2));
        ++m_state.nTransfers;
        m_state.nBytes += static_cast<unsigned long>(nSize);
        if (bWait)
            WaitForAnswers(bSync ? nSize : 0);
        return nSize;
    }

    // The host waits a round trip for nAnswers answers; their last packet,
    // if they do not fill it, waits for the latency timer too.
    void WaitForAnswers(int nAnswers)
    {
        ++m_state.nRoundTrips;
        long long nLatencyNs = 0;
        if (nAnswers % kPacketData != 0)
            nLatencyNs = m_state.nLatencyMs * 1'000'000LL;
        m_state.nLatencyNs += static_cast<unsigned long long>(nLatencyNs);
        // Without a timed chip or a round trip, nothing waits for the modelled time.
        if (m_chip.KeepsTime() || m_nRoundTripNs > 0)
            m_time.WaitFor(m_nRoundTripNs + nLatencyNs);
    }

    // A submitted read, waited for: the host waits once for all it takes.
    int ReadSubmitted(ftdi_context* pContext, unsigned char* pData, int nSize)
    {
        if (!Usable(pContext))
            return -666;
        const int nRead = Read(pContext, pData, nSize);
        WaitForAnswers(m_state.nMode == BITMODE_SYNCBB ? nRead : 0);
        return nRead;
    }

    int Read(ftdi_context* pContext, unsigned char* pData, int nSize)
    {
        if (!Usable(pContext))
            return -666;
        int nRead = 0;
        while (nRead < nSize && !m_answers.empty())
        {
            pData[nRead++] = m_answers.front();
            m_answers.pop_front();
        }
        return nRead;
    }

    int ReadPins(ftdi_context* pContext, unsigned char* pPins)
    {
        if (!Usable(pContext))
            return -1;
        *pPins = Pins();
        return 0;
    }

    unsigned long long Violations() const { return m_chip.ViolationCount(); }

    void FlushChip()
    {
        std::string strError;
        if (!m_chip.Flush(strError))
            std::fprintf(stderr, "korvex ftdi emulation: %s\n", strError.c_str());
    }

    void Report()
    {
        std::fprintf(stderr, "korvex ftdi emulation: %lu transfers, %lu bytes, %lu round trips", m_state.nTransfers,
                     m_state.nBytes, m_state.nRoundTrips);
        ReportChipTiming(m_chip, "korvex ftdi emulation");
        std::fprintf(stderr, "\n");
    }

private:
    static int Error(ftdi_context* pContext, int nCode, const char* pszText)
    {
        if (pContext)
            pContext->error_str = pszText;
        return nCode;
    }

    bool Line(const Cable::Line& line) const
    {
        // An input pin floats high through the adapter's pull-up.
        if (!(m_state.byDirections & line.Bit()))
            return true;
        return (m_state.byPins & line.Bit()) != 0;
    }

    void ApplyPins() { m_chip.SetPins(Line(m_pCable->sck), Line(m_pCable->mosi), Line(m_pCable->reset)); }

    unsigned char Pins() const
    {
        unsigned char byPins = static_cast<unsigned char>((m_state.byPins & m_state.byDirections) |
                                                          ~m_state.byDirections);
        const unsigned char byMiso = static_cast<unsigned char>(m_pCable->miso.Bit());
        if (!(m_state.byDirections & byMiso))
            byPins = static_cast<unsigned char>(m_chip.GetMiso() ? (byPins | byMiso) : (byPins & ~byMiso));
        return byPins;
    }

    CSimulatedChip m_chip;
    const CCable* m_pCable = Cable::FirstOf(PortKind::Ftdi);
    std::unique_ptr<CCustomCable> m_pCustomCable;
    CAdapterTime m_time;
    std::deque<unsigned char> m_answers;
    Fault m_fault = Fault::None;
    long m_nFaultAfter = 0;
    bool m_bGone = false;
    long long m_nRoundTripNs = 0;
    ftdi_module_detach_mode m_detachMode = AUTO_DETACH_SIO_MODULE;
};

CEmulation* g_pEmulation = nullptr;
std::mutex g_initMutex;

void AtExit()
{
    std::lock_guard<std::recursive_mutex> lock(g_pEmulation->m_mutex);
    g_pEmulation->FlushChip();
    if (EnvironmentNumber("KORVEX_FTDI_EMUL_REPORT") != 0)
        g_pEmulation->Report();
}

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

#define LOCKED(e)                                               \
    CEmulation& e = Emulation();                                \
    std::lock_guard<std::recursive_mutex> lock(e.m_mutex)
}  // namespace

KORVEX_EXPORT int ftdi_init(ftdi_context* pContext)
{
    std::memset(pContext, 0, sizeof *pContext);
    pContext->error_str = "";
    return 0;
}

KORVEX_EXPORT ftdi_context* ftdi_new(void)
{
    auto* pContext = static_cast<ftdi_context*>(std::calloc(1, sizeof(ftdi_context)));
    if (pContext)
        ftdi_init(pContext);
    return pContext;
}

KORVEX_EXPORT void ftdi_deinit(ftdi_context*) {}

KORVEX_EXPORT void ftdi_free(ftdi_context* pContext)
{
    std::free(pContext);
}

KORVEX_EXPORT int ftdi_set_interface(ftdi_context*, enum ftdi_interface)
{
    return 0;
}

KORVEX_EXPORT const char* ftdi_get_error_string(ftdi_context* pContext)
{
    return pContext && pContext->error_str ? pContext->error_str : "";
}

KORVEX_EXPORT int ftdi_usb_open_desc_index(ftdi_context* pContext, int nVendor, int nProduct, const char*,
                                           const char* pszSerial, unsigned int nIndex)
{
    LOCKED(e);
    if (nIndex > 0)
        return pContext->error_str = "device not found", -3;
    return e.Open(pContext, nVendor, nProduct, pszSerial);
}

KORVEX_EXPORT int ftdi_usb_open_desc(ftdi_context* pContext, int nVendor, int nProduct, const char* pszDescription,
                                     const char* pszSerial)
{
    return ftdi_usb_open_desc_index(pContext, nVendor, nProduct, pszDescription, pszSerial, 0);
}

KORVEX_EXPORT int ftdi_usb_open(ftdi_context* pContext, int nVendor, int nProduct)
{
    return ftdi_usb_open_desc_index(pContext, nVendor, nProduct, nullptr, nullptr, 0);
}

KORVEX_EXPORT int ftdi_usb_close(ftdi_context*)
{
    LOCKED(e);
    return e.Close();
}

KORVEX_EXPORT int ftdi_usb_reset(ftdi_context* pContext)
{
    LOCKED(e);
    return e.Usable(pContext) ? 0 : -2;
}

KORVEX_EXPORT int ftdi_set_bitmode(ftdi_context* pContext, unsigned char byMask, unsigned char byMode)
{
    LOCKED(e);
    return e.SetBitmode(pContext, byMask, byMode);
}

KORVEX_EXPORT int ftdi_disable_bitbang(ftdi_context* pContext)
{
    return ftdi_set_bitmode(pContext, 0, BITMODE_RESET);
}

KORVEX_EXPORT int ftdi_set_baudrate(ftdi_context* pContext, int nRate)
{
    LOCKED(e);
    return e.SetBaudRate(pContext, nRate);
}

KORVEX_EXPORT int ftdi_set_latency_timer(ftdi_context* pContext, unsigned char byMs)
{
    LOCKED(e);
    return e.SetLatency(pContext, byMs);
}

KORVEX_EXPORT int ftdi_get_latency_timer(ftdi_context* pContext, unsigned char* pbyMs)
{
    LOCKED(e);
    if (!e.Usable(pContext))
        return -2;
    *pbyMs = static_cast<unsigned char>(e.m_state.nLatencyMs);
    return 0;
}

KORVEX_EXPORT int ftdi_set_line_property(ftdi_context* pContext, enum ftdi_bits_type, enum ftdi_stopbits_type,
                                         enum ftdi_parity_type)
{
    LOCKED(e);
    return e.Usable(pContext) ? 0 : -1;
}

KORVEX_EXPORT int ftdi_tcioflush(ftdi_context* pContext)
{
    LOCKED(e);
    return e.Purge(pContext);
}

KORVEX_EXPORT int ftdi_usb_purge_buffers(ftdi_context* pContext)
{
    return ftdi_tcioflush(pContext);
}

KORVEX_EXPORT int ftdi_usb_purge_rx_buffer(ftdi_context* pContext)
{
    return ftdi_tcioflush(pContext);
}

KORVEX_EXPORT int ftdi_usb_purge_tx_buffer(ftdi_context* pContext)
{
    LOCKED(e);
    return e.Usable(pContext) ? 0 : -1;
}

KORVEX_EXPORT int ftdi_read_pins(ftdi_context* pContext, unsigned char* pPins)
{
    LOCKED(e);
    return e.ReadPins(pContext, pPins);
}

KORVEX_EXPORT int ftdi_write_data(ftdi_context* pContext, const unsigned char* pData, int nSize)
{
    LOCKED(e);
    return e.Write(pContext, pData, nSize, true);
}

KORVEX_EXPORT int ftdi_read_data(ftdi_context* pContext, unsigned char* pData, int nSize)
{
    LOCKED(e);
    return e.Read(pContext, pData, nSize);
}

// A submitted read is served when it is waited for; a submitted write at once.
KORVEX_EXPORT ftdi_transfer_control* ftdi_read_data_submit(ftdi_context* pContext, unsigned char* pData, int nSize)
{
    auto* pControl = static_cast<ftdi_transfer_control*>(std::calloc(1, sizeof(ftdi_transfer_control)));
    pControl->ftdi = pContext;
    pControl->buf = pData;
    pControl->size = nSize;
    pControl->completed = 0;
    return pControl;
}

KORVEX_EXPORT ftdi_transfer_control* ftdi_write_data_submit(ftdi_context* pContext, unsigned char* pData, int nSize)
{
    auto* pControl = static_cast<ftdi_transfer_control*>(std::calloc(1, sizeof(ftdi_transfer_control)));
    pControl->ftdi = pContext;
    pControl->size = nSize;
    {
        LOCKED(e);
        pControl->offset = e.Write(pContext, pData, nSize, false);
    }
    pControl->completed = 1;
    return pControl;
}

KORVEX_EXPORT int ftdi_transfer_data_done(ftdi_transfer_control* pControl)
{
    int nDone = pControl->offset;
    if (!pControl->completed)
    {
        LOCKED(e);
        nDone = e.ReadSubmitted(pControl->ftdi, pControl->buf, pControl->size);
    }
    std::free(pControl);
    return nDone;
}

KORVEX_EXPORT int ftdi_usb_find_all(ftdi_context* pContext, ftdi_device_list** ppList, int nVendor, int nProduct)
{
    LOCKED(e);
    *ppList = nullptr;
    if (!e.Present() || !((nVendor == 0 && nProduct == 0) || (nVendor == 0x0403 && nProduct == 0x6001)))
        return 0;
    (void)pContext;
    *ppList = static_cast<ftdi_device_list*>(std::calloc(1, sizeof(ftdi_device_list)));
    return 1;
}

KORVEX_EXPORT void ftdi_list_free(ftdi_device_list** ppList)
{
    if (ppList && *ppList)
    {
        std::free(*ppList);
        *ppList = nullptr;
    }
}

KORVEX_EXPORT int ftdi_usb_get_strings(ftdi_context*, libusb_device*, char* pszManufacturer, int nManufacturer,
                                       char* pszDescription, int nDescription, char* pszSerial, int nSerial)
{
    LOCKED(e);
    if (pszManufacturer && nManufacturer > 0)
        std::snprintf(pszManufacturer, static_cast<std::size_t>(nManufacturer), "FTDI");
    if (pszDescription && nDescription > 0)
        std::snprintf(pszDescription, static_cast<std::size_t>(nDescription), "FT232R USB UART");
    if (pszSerial && nSerial > 0)
        std::snprintf(pszSerial, static_cast<std::size_t>(nSerial), "%s", e.m_strSerial.c_str());
    return 0;
}

KORVEX_EXPORT void korvex_ftdi_emul_state(KorvexFtdiEmulState* pState)
{
    LOCKED(e);
    *pState = e.m_state;
    pState->nViolations = e.Violations();
}

KORVEX_EXPORT void korvex_ftdi_emul_reset(void)
{
    LOCKED(e);
    e.Close();
    e.Reset();
}
