#include "FtdiPort.h"
#include "PortKind.h"

#include "Names.h"

#include <ftdi.h>

#include <cstdio>
#include <utility>

// "ftdi" alone leaves the serial number empty, which takes the first adapter found, and "ftdi:A1"
// gives A1 in the case it was typed; "ftdi:" and "ftdix" are refused. address changes only on
// success.
bool CFtdiAddress::Parse(std::string_view strText, CFtdiAddress& address)
{
    constexpr std::string_view kKind = "ftdi";
    if (strText.size() < kKind.size() || !Names::Same(strText.substr(0, kKind.size()), kKind))
        return false;
    std::string_view strRest = strText.substr(kKind.size());
    CFtdiAddress parsed;
    if (!strRest.empty())
    {
        if (strRest.front() != ':' || strRest.size() == 1)
            return false;
        parsed.strSerial = std::string(strRest.substr(1));
    }
    address = std::move(parsed);
    return true;
}

std::string CFtdiAddress::Name() const
{
    return strSerial.empty() ? std::string("ftdi") : "ftdi:" + strSerial;
}

CFtdiPort::CFtdiPort(CFtdiAddress address) : m_address(std::move(address)) {}

CFtdiPort::~CFtdiPort()
{
    Close();
}

std::string CFtdiPort::Open()
{
    m_pContext = ftdi_new();
    if (!m_pContext)
        return "The FTDI library could not start (out of memory).";
    // libusb attaches the kernel's serial driver again when we close.
    m_pContext->module_detach_mode = AUTO_DETACH_REATACH_SIO_MODULE;
    if (m_address.nChannel >= 1 && m_address.nChannel <= 4)
        ftdi_set_interface(m_pContext, static_cast<ftdi_interface>(m_address.nChannel));
    const char* pszSerial = m_address.strSerial.empty() ? nullptr : m_address.strSerial.c_str();
    const int nOpen = ftdi_usb_open_desc_index(m_pContext, m_address.nVendor, m_address.nProduct, nullptr, pszSerial, 0);
    if (nOpen < 0)
    {
        char szWhat[400];
        const char* pszHint = nOpen == -4
                                  ? " Is your user allowed to use it? Install the udev rule that gives the group "
                                    "plugdev the FTDI adapters and join that group, or run as root."
                              : nOpen == -5 ? " Another program holds it: close the serial terminal or programmer using it."
                              : nOpen == -3 ? " Is it plugged in? With a serial number, is it this adapter's?"
                                            : "";
        std::snprintf(szWhat, sizeof szWhat, "The FTDI adapter %04x:%04x%s%s cannot be opened: %s.%s",
                      m_address.nVendor, m_address.nProduct, pszSerial ? " with serial number " : "",
                      pszSerial ? pszSerial : "", ftdi_get_error_string(m_pContext), pszHint);
        ftdi_free(m_pContext);
        m_pContext = nullptr;
        return szWhat;
    }
    m_outputs = 0;
    m_nStepRate = m_address.nStepRate;
    // The adapter holds back answers that do not fill a USB packet until its
    // latency timer runs out (16 ms from power-up): every sequence ends in one.
    if (ftdi_set_bitmode(m_pContext, 0, BITMODE_SYNCBB) < 0 ||
        ftdi_set_baudrate(m_pContext, static_cast<int>(m_nStepRate)) < 0 ||
        ftdi_set_latency_timer(m_pContext, kLatencyMs) < 0 || ftdi_tcioflush(m_pContext) < 0)
    {
        std::string strError = std::string("The FTDI adapter refuses synchronous bit-bang mode: ") +
                               ftdi_get_error_string(m_pContext) + ".";
        Close();
        return strError;
    }
    return {};
}

void CFtdiPort::Close()
{
    if (!m_pContext)
        return;
    ftdi_set_bitmode(m_pContext, 0, BITMODE_RESET);
    ftdi_usb_close(m_pContext);
    ftdi_free(m_pContext);
    m_pContext = nullptr;
}

std::string CFtdiPort::Claim()
{
    if (m_nClaims > 0)
    {
        ++m_nClaims;
        return {};
    }
    m_strFault.clear();
    // The count rises only after a successful open, so a failed claim needs no Release and the
    // next one tries again.
    std::string strError = Open();
    if (strError.empty())
        m_nClaims = 1;
    return strError;
}

void CFtdiPort::Release()
{
    if (m_nClaims > 0 && --m_nClaims == 0)
        Close();
}

void CFtdiPort::Fail(const std::string& strWhat)
{
    if (m_strFault.empty())
        m_strFault = "The FTDI adapter " + m_address.Name() + " failed: " + strWhat +
                     ". Check its USB cable; nothing after this was done.";
}

void CFtdiPort::Repeat(long long nBytes)
{
    for (long long n = 0; n < nBytes; ++n)
        m_out.push_back(m_byLevels);
}

void CFtdiPort::Flush()
{
    m_out.push_back(m_byLevels);
    m_in.resize(m_out.size());
    const std::size_t nFrom = m_nSent;
    const std::size_t nCount = m_out.size() - nFrom;
    m_nSent = m_out.size();
    if (!m_strFault.empty() || !m_pContext)
        return;
    ++m_nRoundTrips;
    // One read takes every answer of the run, and the run's pieces follow
    // one another while it is pending: the round trip and the latency timer
    // are paid once a run, not once a piece. libftdi re-arms the read's USB
    // transfer from its completion, in the event loop each piece's write
    // waits in, so the adapter's answers leave its 256-byte FIFO as they
    // come; a piece's write is done when the adapter has taken all but its
    // 128-byte FIFO of it (it refuses USB packets while that is full), so
    // before the next piece goes out no more than those two FIFOs hold is on
    // its way. A piece is at most kTransferBytes: the answers of one write
    // never outrun the read (see there).
    ftdi_transfer_control* pRead = ftdi_read_data_submit(m_pContext, m_in.data() + nFrom, static_cast<int>(nCount));
    std::size_t nWritten = 0;
    bool bError = !pRead;
    while (!bError && nWritten < nCount)
    {
        const std::size_t nPiece = std::min(kTransferBytes, nCount - nWritten);
        ++m_nTransfers;
        ftdi_transfer_control* pWrite =
            ftdi_write_data_submit(m_pContext, m_out.data() + nFrom + nWritten, static_cast<int>(nPiece));
        const int nDone = pWrite ? ftdi_transfer_data_done(pWrite) : -1;
        bError = nDone < 0;
        if (bError || static_cast<std::size_t>(nDone) != nPiece)
        {
            nWritten += bError ? 0 : static_cast<std::size_t>(nDone);
            break;
        }
        nWritten += nPiece;
    }
    const int nRead = pRead ? ftdi_transfer_data_done(pRead) : -1;
    char szWhat[200];
    if (bError || nRead < 0)
        std::snprintf(szWhat, sizeof szWhat, "%s", ftdi_get_error_string(m_pContext));
    else if (nWritten != nCount || static_cast<std::size_t>(nRead) != nCount)
        std::snprintf(szWhat, sizeof szWhat, "it took %zu and answered %d of %zu steps", nWritten, nRead, nCount);
    else
        return;
    Fail(szWhat);
}

unsigned CFtdiPort::StepRateFor(long long nChipPhaseNs) const
{
    if (nChipPhaseNs <= 0)
        return m_address.nStepRate;
    // Dividing down makes the step no shorter than the phase: 3000 ns gives 333333 steps a second.
    // A phase above one second would give 0 and is raised to 1.
    const long long nRate = 1'000'000'000LL / nChipPhaseNs;
    return nRate >= CFtdiAddress::kMaxStepRate ? CFtdiAddress::kMaxStepRate
                                               : static_cast<unsigned>(nRate > 0 ? nRate : 1);
}

void CFtdiPort::Play(CPinSequence& sequence, CPinClock& clock)
{
    sequence.samples.clear();
    m_out.clear();
    m_in.clear();
    m_nSent = 0;
    if (!m_pContext && m_strFault.empty())
        m_strFault = "The FTDI adapter is not open.";

    PinMask driven = 0;
    for (const CPinStep& step : sequence.steps)
        driven |= step.high | step.low;
    driven &= kLines;
    if (m_strFault.empty() && (driven & ~m_outputs) != 0)
    {
        m_outputs |= driven;
        if (ftdi_set_bitmode(m_pContext, static_cast<unsigned char>(m_outputs), BITMODE_SYNCBB) < 0)
            Fail(ftdi_get_error_string(m_pContext));
    }

    if (const unsigned nRate = StepRateFor(sequence.nChipPhaseNs); m_strFault.empty() && nRate != m_nStepRate)
    {
        if (ftdi_set_baudrate(m_pContext, static_cast<int>(nRate)) < 0)
            Fail(ftdi_get_error_string(m_pContext));
        else
            m_nStepRate = nRate;
    }
    // A step lasts at least its nominal time: the adapter rounds its clock to
    // the nearest it has, within 5 %, and the chip's phase carries a margin.
    const long long nByteNs = 1'000'000'000LL / (m_nStepRate ? m_nStepRate : 1);
    // Each sequence starts a USB round trip after the last one's edges.
    long long nSinceEdgeNs = 1'000'000;
    std::vector<std::pair<std::size_t, PinMask>> sampleAt;
    // A step with no time and no sample of its own (MOSI set for the next
    // bit) shares the byte of the timed edge before it when that one holds
    // nothing (SCK falling, in the datasheet timing): one byte less a bit.
    // The fixed timing's steps carry no edge and keep a byte each.
    bool bCanShare = false;
    for (const CPinStep& step : sequence.steps)
    {
        const bool bShares = bCanShare && step.edge == PinEdge::None && step.nAfterEdgeNs < 0 && !step.sample;
        if (step.nAfterEdgeNs > nSinceEdgeNs)
        {
            const long long nPad = (step.nAfterEdgeNs - nSinceEdgeNs + nByteNs - 1) / nByteNs;
            Repeat(nPad);
            nSinceEdgeNs += nPad * nByteNs;
        }
        m_byLevels = static_cast<unsigned char>((m_byLevels | step.high) & ~step.low);
        if (bShares)
            m_out.back() = m_byLevels;
        else
        {
            m_out.push_back(m_byLevels);
            if (step.edge != PinEdge::None)
                nSinceEdgeNs = 0;
            nSinceEdgeNs += nByteNs;
        }
        bCanShare = step.edge != PinEdge::None && step.nHoldNs == 0 && step.nSleepMs < 0 && step.nSleepNs < 0;
        // The chip reads the pins before it sets the next byte.
        if (step.sample)
            sampleAt.emplace_back(m_out.size(), step.sample);
        if (step.nHoldNs > nByteNs)
        {
            const long long nPad = (step.nHoldNs - nByteNs + nByteNs - 1) / nByteNs;
            Repeat(nPad);
            nSinceEdgeNs += nPad * nByteNs;
        }
        if (step.nSleepMs >= 0 || step.nSleepNs >= 0)
        {
            bCanShare = false;
            Flush();
            if (step.nSleepMs >= 0)
                clock.SleepMs(static_cast<unsigned>(step.nSleepMs));
            if (step.nSleepNs >= 0)
                clock.SleepNs(step.nSleepNs);
            nSinceEdgeNs = 1'000'000;
        }
    }
    if (m_nSent < m_out.size() || !sampleAt.empty())
        Flush();
    for (const auto& [nIndex, mask] : sampleAt)
        sequence.samples.push_back(m_strFault.empty() ? (m_in[nIndex] & mask) : 0);
}

std::vector<std::string> CFtdiPort::List(std::string& strError)
{
    std::vector<std::string> adapters;
    ftdi_context* pContext = ftdi_new();
    if (!pContext)
    {
        strError = "The FTDI library could not start (out of memory).";
        return adapters;
    }
    ftdi_device_list* pList = nullptr;
    const int nFound = ftdi_usb_find_all(pContext, &pList, CFtdiAddress::kVendor, CFtdiAddress::kProduct);
    if (nFound < 0)
        strError = std::string("The USB bus cannot be searched for FTDI adapters: ") +
                   ftdi_get_error_string(pContext) + ".";
    for (ftdi_device_list* pEntry = pList; pEntry; pEntry = pEntry->next)
    {
        char szDescription[128] = {};
        char szSerial[64] = {};
        if (ftdi_usb_get_strings(pContext, pEntry->dev, nullptr, 0, szDescription, sizeof szDescription, szSerial,
                                 sizeof szSerial) < 0)
        {
            // An adapter that cannot be read is still listed, so that missing rights do not look
            // like a missing adapter.
            adapters.push_back("ftdi (an adapter whose serial number cannot be read: is your user allowed to use it?)");
            continue;
        }
        adapters.push_back(std::string("ftdi:") + szSerial + " (" + szDescription + ")");
    }
    ftdi_list_free(&pList);
    ftdi_free(pContext);
    return adapters;
}

const CPortKind kFtdiPortKind{
    PortKind::Ftdi,
    {"ftdi", "ftdi:SERIAL", nullptr},
    "ftdi or ftdi:SERIAL: an FTDI adapter in bit-bang mode",
    "an FTDI adapter",
    "the FTDI adapter ",
    nullptr,
    kFtdiPortLines,
    "bit",
    "An FTDI adapter (--port ftdi), by bit (TXD 0, RXD 1, RTS 2, CTS 3, DTR 4, DSR 5, DCD 6, RI 7)",
    [](std::string_view strPort) {
        CFtdiAddress address;
        return CFtdiAddress::Parse(strPort, address);
    },
    [](std::string& strNone) {
        std::vector<std::string> adapters = CFtdiPort::List(strNone);
        if (adapters.empty() && strNone.empty())
            strNone = "(no FTDI adapter found)";
        return adapters;
    },
    [](const std::string& strPort) -> std::unique_ptr<CPinPort> {
        CFtdiAddress address;
        CFtdiAddress::Parse(strPort, address);
        return std::make_unique<CFtdiPort>(address);
    },
    false,
};
