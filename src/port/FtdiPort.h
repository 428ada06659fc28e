#pragma once

#include "CustomCable.h"
#include "PinPort.h"

#include <string>
#include <string_view>
#include <vector>

struct ftdi_context;

// Where an FTDI adapter is found: its USB vendor and product id, its serial
// number when several hang on the bus (empty: the first), its channel on a
// chip with more than one (0: any, 1-4: A-D), and the steps per second its
// synchronous bit-bang clock plays until a sequence names the chip's SCK phase.
struct CFtdiAddress
{
    static constexpr int kVendor = 0x0403;
    static constexpr int kProduct = 0x6001;  // the FT232R
    static constexpr unsigned kDefaultStepRate = 230400;
    // The fastest bit-bang clock of the FT232R: its 3 MBd baud clock, which
    // libftdi divides by four in bit-bang mode.
    static constexpr unsigned kMaxStepRate = 750000;

    int nVendor = kVendor;
    int nProduct = kProduct;
    std::string strSerial;
    int nChannel = 0;
    unsigned nStepRate = kDefaultStepRate;

    // "ftdi" or "ftdi:SERIAL" (any case for "ftdi"); false for other text.
    static bool Parse(std::string_view strText, CFtdiAddress& address);
    // "ftdi" or "ftdi:SERIAL", as Parse reads it.
    std::string Name() const;
};

// An FTDI adapter's bit-bang pins as the programmer's port: line n is the
// adapter's bit n (on the FT232R TXD = 0, RXD = 1, RTS = 2, CTS = 3, DTR = 4,
// DSR = 5, DCD = 6, RI = 7), in synchronous bit-bang mode, where every byte
// written is one step of the pins and the chip answers each with the pins it
// read just before it set that byte. A sequence goes out as one run of steps
// (split only where it sleeps; a hold is idle steps of the adapter's clock,
// so a chip's write time costs no round trip) with one USB round trip: its
// transfers of at most kTransferBytes one after another, one read of all their
// answers pending meanwhile; its samples are read from the bytes that come back: the sample after a step is in the answer to the byte
// after it.
//
// Claim opens the adapter through libftdi and sets its latency timer to
// kLatencyMs; the kernel's serial driver is detached from it then and, as
// libftdi is told to, attached again when Release closes it. A failure in the middle of a sequence (the adapter
// unplugged, a short answer) leaves the port's Fault set until the next claim;
// its samples then read all lines low.
class CFtdiPort : public CPinPort
{
public:
    // Every line can go either way; the port drives the lines a sequence sets.
    static constexpr PinMask kLines = 0xFF;
    // The most bytes one transfer (one write) carries. libftdi reads the
    // answers in chunks of its 4096-byte read buffer; while one chunk is
    // handed over and the next asked for, an adapter in synchronous bit-bang
    // mode goes on stepping and its 256-byte receive buffer overruns, so a
    // longer write loses answers. A transfer of one chunk is answered whole.
    // A run of steps longer than this is written in transfers one after
    // another while one read of all its answers is pending: one round trip.
    static constexpr std::size_t kTransferBytes = 4096;
    // The adapter's latency timer: the longest an answer that does not fill
    // its USB packet waits in the adapter.
    static constexpr unsigned char kLatencyMs = 1;

    explicit CFtdiPort(CFtdiAddress address);
    ~CFtdiPort() override;

    CFtdiPort(const CFtdiPort&) = delete;
    CFtdiPort& operator=(const CFtdiPort&) = delete;

    std::string Claim() override;
    void Release() override;
    void Play(CPinSequence& sequence, CPinClock& clock) override;
    std::string Fault() const override { return m_strFault; }

    const CFtdiAddress& Address() const { return m_address; }
    // The steps per second for a chip whose SCK phase is at least nChipPhaseNs
    // (0: not known, the address's rate): one step a phase, as fast as the
    // adapter goes.
    unsigned StepRateFor(long long nChipPhaseNs) const;
    // The transfers since the port was made: one for each write the
    // adapter answers.
    long long Transfers() const { return m_nTransfers; }
    // The runs of steps the port waited for since it was made: one read of
    // their answers, one USB round trip each, however many transfers.
    long long RoundTrips() const { return m_nRoundTrips; }

    // The adapters on the bus with the default ids, one line each ("ftdi:SERIAL
    // (description)"); a message in strError when the bus cannot be searched.
    static std::vector<std::string> List(std::string& strError);

private:
    std::string Open();
    void Close();
    // Sends the bytes not yet sent (with one more, so that the last step's
    // sample comes back) and keeps the answers beside them.
    void Flush();
    void Fail(const std::string& strWhat);
    void Repeat(long long nBytes);

    CFtdiAddress m_address;
    ftdi_context* m_pContext = nullptr;
    int m_nClaims = 0;
    std::string m_strFault;
    PinMask m_outputs = 0;
    unsigned char m_byLevels = 0;
    unsigned m_nStepRate = 0;  // the rate the adapter was told last
    long long m_nTransfers = 0;
    long long m_nRoundTrips = 0;

    std::vector<unsigned char> m_out;
    std::vector<unsigned char> m_in;
    std::size_t m_nSent = 0;
};

// The lines of an FTDI adapter: all eight bits go either way.
inline constexpr CPortLines kFtdiPortLines{"the FTDI adapter", 0xFF, 0xFF, PortKind::Ftdi};
