// The FTDI adapter's port on the libftdi1 emulation, which ctest preloads, and
// its cables against the peer programmer's configuration.

#include "Cable.h"
#include "FtdiPort.h"
#include "GpioPort.h"
#include "Burner.h"
#include "FtdiEmulation.h"
#include "FtdiPort.h"
#include "IspInstructions.h"
#include "Parts.h"
#include "SerialLink.h"
#include "SimulatedPortIo.h"
#include "SilentPanel.h"
#include "Sleep.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <string>

#include <dlfcn.h>
#include <glob.h>

namespace
{
template <typename Fn>
Fn Hook(const char* pszName)
{
    return reinterpret_cast<Fn>(::dlsym(RTLD_DEFAULT, pszName));
}

class FtdiPortTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ::setenv("KORVEXBURNER_SIM_CHIP", KORVEX_FTDI_UNIT_CHIP, 0);
        m_pfnState = Hook<KorvexFtdiEmulStateFn>(KORVEX_FTDI_EMUL_STATE);
        m_pfnReset = Hook<KorvexFtdiEmulResetFn>(KORVEX_FTDI_EMUL_RESET);
        ASSERT_TRUE(m_pfnState && m_pfnReset)
            << "the libftdi1 emulation is not loaded: run this test through ctest, which preloads it";
        Arrange("", "ft232r");
    }
    void TearDown() override
    {
        ::unsetenv("KORVEX_FTDI_EMUL_FAULT");
        ::unsetenv("KORVEX_FTDI_EMUL_CABLE");
        if (m_pfnReset)
            m_pfnReset();
    }

    void Arrange(const char* pszFault, const char* pszCable)
    {
        ::setenv("KORVEX_FTDI_EMUL_FAULT", pszFault, 1);
        ::setenv("KORVEX_FTDI_EMUL_CABLE", pszCable, 1);
        m_pfnReset();
    }

    KorvexFtdiEmulState State()
    {
        KorvexFtdiEmulState state{};
        m_pfnState(&state);
        return state;
    }

    KorvexFtdiEmulStateFn m_pfnState = nullptr;
    KorvexFtdiEmulResetFn m_pfnReset = nullptr;
    CVirtualClock m_sleep;
    CSilentPanel m_panel;
};

// Programming Enable and the signature through the adapter, on each of its
// wirings, in both timings: the samples come from the byte after each step.
TEST_F(FtdiPortTest, LinkReadsTheSignatureOnEachWiring)
{
    for (const CCable& cable : kCables)
    {
        if (cable.kind != PortKind::Ftdi)
            continue;
        for (const bool bDatasheet : {false, true})
        {
            SCOPED_TRACE(std::string(cable.pszName) + (bDatasheet ? ", datasheet timing" : ", fixed timing"));
            Arrange("", cable.pszName);
            CFtdiPort port(CFtdiAddress{});
            CSerialLink link(port, m_sleep, m_panel);
            link.m_pCable = &cable;
            link.SetDatasheetTiming(bDatasheet);
            ASSERT_EQ(port.Claim(), "");
            link.ResetTarget();
            ASSERT_EQ(link.ProgrammingEnable(), 1);
            const long long nBefore = port.Transfers();
            const unsigned long nBytesBefore = State().nBytes;
            for (int i = 0; i < 3; ++i)
            {
                const BYTE abySend[4] = {Isp::kReadSignature, 0, static_cast<BYTE>(i), 0};
                BYTE abyReceive[4] = {};
                link.ExchangeInstruction(abySend, abyReceive);
                EXPECT_EQ(abyReceive[3], kAtmega163Part.abySignature[i]) << "signature byte " << i;
            }
            // In the datasheet timing a bit is two steps, MOSI set with SCK
            // falling; a transfer has two more, its first MOSI and one for
            // the last sample.
            if (bDatasheet)
            {
                EXPECT_EQ(State().nBytes - nBytesBefore, 3u * (32 * 2 + 2));
            }
            link.ReleaseTarget();
            EXPECT_EQ(port.Fault(), "");
            // One transfer per instruction and one for the release: no round trip per bit.
            EXPECT_EQ(port.Transfers() - nBefore, 4);
            // Each transfer's answers end in a packet they do not fill: the
            // adapter holds it for its latency timer, the 1 ms the peer sets
            // too, not the FT232R's 16 ms default.
            EXPECT_LE(State().nLatencyNs, static_cast<unsigned long long>(State().nTransfers) * 1'000'000ull)
                << "the latency timer is left at " << State().nLatencyMs << " ms";
            EXPECT_FALSE(State().bSerialDriver) << "the serial driver is detached while the port is claimed";
            port.Release();
            const KorvexFtdiEmulState state = State();
            EXPECT_FALSE(state.bOpen) << "the release closes the adapter";
            EXPECT_EQ(state.nMode, 0) << "and leaves bit-bang mode";
            EXPECT_EQ(state.byDirections, 0);
            EXPECT_TRUE(state.bSerialDriver) << "and gives the kernel's serial driver back";
        }
    }
}

// The sample of a step is the pins once the step has set them: in the answer
// to the byte after it. Lines 3 and 5 are driven and read back, across a hold
// and a wait that splits the transfer.
TEST_F(FtdiPortTest, SamplesFollowTheirStep)
{
    CFtdiPort port(CFtdiAddress{});
    ASSERT_EQ(port.Claim(), "");
    CPinSequence sequence;
    sequence.Clear(PinWrites::ChangesOnly);
    const PinMask both = LineBit(3) | LineBit(5);
    sequence.Add(LineBit(3), LineBit(5)).sample = both;
    sequence.Add(LineBit(5), LineBit(3)).sample = both;
    sequence.Add(LineBit(3), 0).nHoldNs = 50'000;
    sequence.steps.back().sample = both;
    CPinStep& wait = sequence.Add(0, LineBit(3) | LineBit(5));
    wait.sample = both;
    wait.nSleepMs = 1;
    sequence.Add(LineBit(5), 0).sample = both;
    struct CClock : CPinClock
    {
        long long NowNs() override { return 0; }
        void Spend(long long) override {}
        void SpendUntil(long long) override {}
        void CountDown(unsigned) override {}
        void SleepMs(unsigned n) override { nSleptMs += n; }
        void SleepNs(long long) override {}
        unsigned nSleptMs = 0;
    } pins;
    port.Play(sequence, pins);
    const std::vector<PinMask> expected = {LineBit(3), LineBit(5), both, 0, LineBit(5)};
    EXPECT_EQ(sequence.samples, expected);
    EXPECT_EQ(pins.nSleptMs, 1u);
    EXPECT_EQ(port.Transfers(), 2) << "split at the wait only";
    EXPECT_EQ(port.Fault(), "");

    // A sequence longer than the adapter answers in one write (a hold of
    // 10,000 steps at the default rate) is split, and its samples still
    // follow their steps.
    sequence.Clear(PinWrites::ChangesOnly);
    sequence.Add(LineBit(3), LineBit(5)).sample = both;
    sequence.steps.back().nHoldNs = 10'000 * (1'000'000'000LL / CFtdiAddress::kDefaultStepRate + 1);
    sequence.Add(LineBit(5), LineBit(3)).sample = both;
    port.Play(sequence, pins);
    EXPECT_EQ(port.Fault(), "");
    EXPECT_EQ(sequence.samples, (std::vector<PinMask>{LineBit(3), LineBit(5)}));
    EXPECT_EQ(State().nOverruns, 0u) << "no write outruns the host's reads";
    port.Release();
}

// The outputs are the lines the sequences drive; MISO stays an input.
TEST_F(FtdiPortTest, DrivesOnlyTheLinesItSets)
{
    const CCable& cable = *Cable::FirstOf(PortKind::Ftdi);
    CFtdiPort port(CFtdiAddress{});
    CSerialLink link(port, m_sleep, m_panel);
    link.m_pCable = &cable;
    ASSERT_EQ(port.Claim(), "");
    link.ResetTarget();
    link.ProgrammingEnable();
    const KorvexFtdiEmulState state = State();
    EXPECT_EQ(state.byDirections, cable.sck.Bit() | cable.mosi.Bit() | cable.reset.Bit());
    EXPECT_EQ(state.nMode, 0x04) << "synchronous bit-bang";
    EXPECT_LE(state.nBaudRate, static_cast<int>(CFtdiAddress::kMaxStepRate));
    port.Release();
}

// The adapter's bit-bang clock comes from the chip's clock the link is told,
// in the fixed timing too, where no step carries a time of its own: the chip,
// keeping time at its clock, sees no phase too short, no phase is much longer
// than the chip's SCK rule asks, and a fast chip gets the fastest clock the
// FT232R has. The control: a chip slower than told sees the short phases.
TEST_F(FtdiPortTest, TheStepRateFollowsTheChipsClock)
{
    struct Case
    {
        unsigned nChipKhz;
        unsigned nToldKhz;
        bool bViolations;
    };
    const Case cases[] = {{1000, 1000, false}, {128, 128, false}, {8000, 8000, false}, {16000, 16000, false},
                          {250, 1000, true}};
    CRealSleep sleep;
    for (const Case& c : cases)
    {
        SCOPED_TRACE("the chip at " + std::to_string(c.nChipKhz) + " kHz, told " + std::to_string(c.nToldKhz));
        ::setenv("KORVEXBURNER_SIM_CLOCK_KHZ", std::to_string(c.nChipKhz).c_str(), 1);
        Arrange("", "ft232r");
        ::unsetenv("KORVEXBURNER_SIM_CLOCK_KHZ");
        CFtdiPort port(CFtdiAddress{});
        CSerialLink link(port, sleep, m_panel);
        link.m_pCable = Cable::FirstOf(PortKind::Ftdi);
        link.SetTargetClockKhz(c.nToldKhz);
        link.SetDelays(0, 1);  // the shortest reset the fixed timing has: 200 ms a step
        ASSERT_EQ(port.Claim(), "");
        link.ResetTarget();
        link.ProgrammingEnable();
        const BYTE abySend[4] = {Isp::kReadSignature, 0, 0, 0};
        BYTE abyReceive[4] = {};
        link.ExchangeInstruction(abySend, abyReceive);
        link.ReleaseTarget();
        EXPECT_EQ(port.Fault(), "") << "the adapter takes the rate";
        const KorvexFtdiEmulState state = State();
        port.Release();
        EXPECT_EQ(state.nViolations > 0, c.bViolations) << state.nViolations << " violations at "
                                                         << state.nBaudRate << " steps/s";
        if (!c.bViolations)
        {
            EXPECT_EQ(abyReceive[3], kAtmega163Part.abySignature[0]);
        }
        if (c.nToldKhz >= 8000)
        {
            EXPECT_EQ(state.nBaudRate, static_cast<int>(CFtdiAddress::kMaxStepRate));
        }
        else
        {
            // One step a phase: the ATmega163 below 12 MHz takes SCK high and
            // low each longer than two of its clock cycles, so the adapter
            // may step at half the chip's clock; the link's margin of a tenth
            // and the adapter's rounding leave no less than 85 % of that.
            const long long nAllowed = c.nToldKhz * 1000LL / 2;
            EXPECT_GE(state.nBaudRate, nAllowed * 85 / 100) << "steps/s for a chip at " << c.nToldKhz << " kHz";
        }
    }
}

// The instructions the link sent, in order.
class CSentInstructions : public CExchangeObserver
{
public:
    void OnExchange(const BYTE* pSent, const BYTE*) override { m_sent.push_back({pSent[0], pSent[1], pSent[2], pSent[3]}); }
    std::vector<Isp::Instruction> m_sent;
};

// A verify reads the pages ahead of its walk, several in one run of steps (a
// read of all their answers pending while their transfers go out), each
// page's reads followed by the check that the chip still answers, and only
// the words that hold a byte of the file: a page the file leaves out is not
// read. Every answer comes back, and the adapter is waited for far less
// often than once a page, its latency timer once a round trip.
TEST_F(FtdiPortTest, AVerifyReadsItsPagesAheadEachWithItsCheck)
{
    const unsigned nPageBytes = kAtmega163Part.nPageBytes;
    constexpr unsigned kGapPage = 2;
    struct CRun
    {
        long long nTransfers, nRoundTrips;
        unsigned long nEmulatedRoundTrips;
        unsigned long long nLatencyNs;
    };
    CRun aRuns[2] = {};
    for (const unsigned nPages : {4u, 20u})
    {
        SCOPED_TRACE(std::to_string(nPages) + " pages");
        m_pfnReset();
        CFtdiPort port(CFtdiAddress{});
        CBurner burner(port, m_sleep, m_panel);
        CSentInstructions sent;
        burner.Link().SetExchangeObserver(&sent);
        burner.SetCable(*Cable::FirstOf(PortKind::Ftdi), ChoiceSource::User);
        burner.Link().SetDatasheetTiming(true);
        const std::vector<std::uint8_t> image(nPageBytes, 0xFF);
        for (unsigned nPage = 0; nPage < nPages; ++nPage)
            if (nPage != kGapPage)
                burner.Flash().StoreBytes(nPage * nPageBytes, image.data(), nPageBytes);
        burner.OnErase();
        const long long nTransfersBefore = port.Transfers();
        const long long nRoundTripsBefore = port.RoundTrips();
        const KorvexFtdiEmulState before = State();
        sent.m_sent.clear();
        EXPECT_EQ(burner.OnVerify(), 1);
        EXPECT_EQ(port.Fault(), "");
        EXPECT_EQ(State().nOverruns, 0u);
        aRuns[nPages / 20] = {port.Transfers() - nTransfersBefore, port.RoundTrips() - nRoundTripsBefore,
                              State().nRoundTrips - before.nRoundTrips, State().nLatencyNs - before.nLatencyNs};

        // The flash reads in order, a check after each page's.
        std::vector<unsigned> readWords;
        unsigned nChecks = 0;
        for (const Isp::Instruction& instruction : sent.m_sent)
        {
            if (instruction[0] == Isp::kReadLow)
                readWords.push_back(instruction[1] * 256u + instruction[2]);
            else if (instruction == Isp::ProgrammingEnable && !readWords.empty())
            {
                const unsigned nPage = readWords.back() * 2 / nPageBytes;
                EXPECT_EQ(readWords.size() % (nPageBytes / 2), 0u) << "a check in the middle of page " << nPage;
                ++nChecks;
            }
        }
        std::vector<unsigned> expected;
        for (unsigned nWord = 0; nWord < nPages * nPageBytes / 2; ++nWord)
            if (nWord * 2 / nPageBytes != kGapPage)
                expected.push_back(nWord);
        EXPECT_EQ(readWords, expected) << "each word of the file read once, in order, none of the gap";
        EXPECT_GE(nChecks, nPages - 1) << "every page read is checked";
    }
    const CRun& few = aRuns[0];
    const CRun& many = aRuns[1];
    ASSERT_GT(many.nTransfers - few.nTransfers, 16) << "a page fills more than one transfer";
    EXPECT_LE(many.nRoundTrips - few.nRoundTrips, 4) << "sixteen pages more in a few runs";
    EXPECT_EQ(many.nEmulatedRoundTrips - few.nEmulatedRoundTrips,
              static_cast<unsigned long>(many.nRoundTrips - few.nRoundTrips))
        << "the adapter is waited for once a run";
    EXPECT_LE(many.nLatencyNs - few.nLatencyNs,
              static_cast<unsigned long long>(many.nRoundTrips - few.nRoundTrips) * CFtdiPort::kLatencyMs * 1'000'000ull)
        << "one latency period a run at most";
}

// The chip keeps time and judges it: a written page's wait goes into the
// stream as idle steps, the next page's loads no sooner than the chip's write
// time after its write, and the pages go out several to a run with no poll
// between them. A page loaded while the chip still writes the one before is
// lost, and the verify after says so.
TEST_F(FtdiPortTest, AWrittenPageWaitsItsTimeInTheStream)
{
    constexpr unsigned kPages = 10;
    const unsigned nPageBytes = kAtmega163Part.nPageBytes;
    long long anRoundTrips[2] = {};
    for (const unsigned nPages : {1u, kPages})
    {
        SCOPED_TRACE(std::to_string(nPages) + " pages");
        ::setenv("KORVEXBURNER_SIM_CLOCK_KHZ", "8000", 1);
        Arrange("", "ft232r");
        ::unsetenv("KORVEXBURNER_SIM_CLOCK_KHZ");
        CRealSleep sleep;
        CFtdiPort port(CFtdiAddress{});
        CBurner burner(port, sleep, m_panel);
        CSentInstructions sent;
        burner.Link().SetExchangeObserver(&sent);
        burner.SetCable(*Cable::FirstOf(PortKind::Ftdi), ChoiceSource::User);
        burner.Link().SetDatasheetTiming(true);
        burner.Link().SetTargetClockKhz(8000);
        ASSERT_TRUE(burner.Programmer().Caps().bWaitsOutPageWrites);
        std::vector<std::uint8_t> image(nPages * nPageBytes);
        for (std::size_t i = 0; i < image.size(); ++i)
            image[i] = static_cast<std::uint8_t>(i * 7 + 1);
        burner.Flash().StoreBytes(0, image.data(), static_cast<std::uint32_t>(image.size()));
        burner.OnErase();
        const long long nRoundTripsBefore = port.RoundTrips();
        const std::size_t nSentBefore = sent.m_sent.size();
        burner.OnProgram();
        anRoundTrips[nPages / kPages] = port.RoundTrips() - nRoundTripsBefore;
        EXPECT_FALSE(burner.m_bFailed);
        EXPECT_EQ(State().nViolations, 0u) << "every page loaded after the write before it";
        for (std::size_t i = nSentBefore; i < sent.m_sent.size(); ++i)
        {
            const BYTE byInstruction = sent.m_sent[i][0];
            EXPECT_TRUE(byInstruction != Isp::kReadLow && byInstruction != Isp::kReadHigh &&
                        byInstruction != Isp::PollReady[0])
                << "a poll where the stream waits";
        }
        EXPECT_EQ(burner.OnVerify(), 1);
        EXPECT_FALSE(burner.m_bFailed) << "the chip holds the image";
    }
    EXPECT_LE(anRoundTrips[1] - anRoundTrips[0], 2) << "nine pages more in a run or two";
}

TEST_F(FtdiPortTest, OpenFailuresSayWhatToDo)
{
    struct Case
    {
        const char* pszFault;
        const char* pszSerial;
        const char* pszSays;
    };
    const Case cases[] = {
        {"absent", "", "Is it plugged in?"},
        {"", "OTHER", "with serial number OTHER"},
        {"denied", "", "plugdev"},
        {"busy", "", "Another program holds it"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.pszFault) + "/" + c.pszSerial);
        Arrange(c.pszFault, "ft232r");
        CFtdiAddress address;
        address.strSerial = c.pszSerial;
        CFtdiPort port(address);
        const std::string strError = port.Claim();
        EXPECT_NE(strError.find(c.pszSays), std::string::npos) << strError;
        EXPECT_FALSE(State().bOpen);
        port.Release();
    }
}

// An adapter that goes away or answers short in the middle: the port says so,
// its samples say nothing, and the burner's operation fails.
TEST_F(FtdiPortTest, AFailureOnTheWayIsAFault)
{
    for (const char* pszFault : {"vanish:5", "short:5"})
    {
        SCOPED_TRACE(pszFault);
        Arrange(pszFault, "ft232r");
        CFtdiPort port(CFtdiAddress{});
        CSerialLink link(port, m_sleep, m_panel);
        link.m_pCable = Cable::FirstOf(PortKind::Ftdi);
        ASSERT_EQ(port.Claim(), "");
        link.ResetTarget();  // four transfers, one for each wait
        EXPECT_EQ(link.ProgrammingEnable(), 1);
        EXPECT_EQ(port.Fault(), "");
        for (int i = 0; i < 4; ++i)
        {
            const BYTE abySend[4] = {Isp::kReadSignature, 0, 0, 0};
            BYTE abyReceive[4] = {};
            link.ExchangeInstruction(abySend, abyReceive);
        }
        EXPECT_NE(port.Fault().find("The FTDI adapter ftdi failed"), std::string::npos) << port.Fault();
        port.Release();
        // A new claim starts clean when the adapter is back.
        Arrange("", "ft232r");
        EXPECT_EQ(port.Claim(), "");
        EXPECT_EQ(port.Fault(), "");
        port.Release();
    }
}

TEST(FtdiAddressTest, ParsesThePortName)
{
    struct Case
    {
        const char* pszText;
        bool bOk;
        const char* pszSerial;
    };
    const Case cases[] = {
        {"ftdi", true, ""}, {"FTDI:A50285BI", true, "A50285BI"}, {"ftdi:", false, ""},
        {"ftdix", false, ""}, {"1", false, ""}, {"gpiochip0", false, ""},
    };
    for (const Case& c : cases)
    {
        CFtdiAddress address;
        address.strSerial = "unchanged";
        EXPECT_EQ(CFtdiAddress::Parse(c.pszText, address), c.bOk) << c.pszText;
        if (c.bOk)
        {
            EXPECT_EQ(address.strSerial, c.pszSerial) << c.pszText;
        }
    }
}

TEST(AdapterCableTest, ACableFitsItsOwnKindOfPortOnly)
{
    EXPECT_EQ(Cable::FitsPort(*Cable::Find("ft232r"), PortKind::Ftdi), "");
    EXPECT_EQ(Cable::FitsPort(kOurCable, PortKind::Parallel), "");
    const std::string strRefusal = Cable::FitsPort(*Cable::Find("stk200"), PortKind::Ftdi);
    EXPECT_NE(strRefusal.find("The cable stk200 is wired for the parallel port, but the port is an FTDI adapter"),
              std::string::npos)
        << strRefusal;
    EXPECT_NE(strRefusal.find("ft232r, arduino-ft232r"), std::string::npos) << strRefusal;
    EXPECT_NE(Cable::FitsPort(*Cable::Find("ft232r"), PortKind::Parallel), "");
    ASSERT_NE(Cable::Find("ARDUINO-FT232R"), nullptr);
    EXPECT_STREQ(Cable::Find("ARDUINO-FT232R")->pszName, "arduino-ft232r");
}

// The peer's configuration: each of its programmers as signal -> bit.
std::map<std::string, std::map<std::string, int>> PeerProgrammers(const std::string& strPath)
{
    std::ifstream file(strPath);
    std::map<std::string, std::map<std::string, int>> programmers;
    std::string strLine;
    std::string strId;
    const std::regex id(R"re(^\s*id\s*=\s*"([^"]+)")re");
    const std::regex pin(R"(^\s*(reset|sck|sdo|sdi|mosi|miso)\s*=\s*(\d+)\s*;)");
    std::smatch match;
    while (std::getline(file, strLine))
    {
        if (strLine.rfind("programmer", 0) == 0)
            strId.clear();
        else if (std::regex_search(strLine, match, id))
            strId = match[1];
        else if (!strId.empty() && std::regex_search(strLine, match, pin))
            programmers[strId][match[1]] = std::stoi(match[2]);
    }
    return programmers;
}

TEST(AdapterCableTest, FtdiWiringsAreThePeersOwn)
{
    const char* pszHome = std::getenv("HOME");
    glob_t found{};
    const std::string strPattern =
        std::string(pszHome ? pszHome : "") + "/.cache/korvexburner/avrdude-*-parport/bin/avrdude.conf";
    if (::glob(strPattern.c_str(), 0, nullptr, &found) != 0 || found.gl_pathc == 0)
        GTEST_SKIP() << "no peer configuration at " << strPattern << ": run scripts/build-peer.sh";
    const auto programmers = PeerProgrammers(found.gl_pathv[0]);
    ::globfree(&found);
    int nChecked = 0;
    for (const CCable& cable : kCables)
    {
        if (cable.kind != PortKind::Ftdi)
            continue;
        SCOPED_TRACE(cable.pszName);
        const auto it = programmers.find(cable.pszName);
        ASSERT_NE(it, programmers.end()) << "the peer has no programmer of that name";
        const auto& pins = it->second;
        auto at = [&](const char* pszNew, const char* pszOld) {
            return pins.count(pszNew) ? pins.at(pszNew) : pins.count(pszOld) ? pins.at(pszOld) : -1;
        };
        EXPECT_EQ(cable.sck.nPin, at("sck", "sck"));
        EXPECT_EQ(cable.mosi.nPin, at("sdo", "mosi"));
        EXPECT_EQ(cable.miso.nPin, at("sdi", "miso"));
        EXPECT_EQ(cable.reset.nPin, at("reset", "reset"));
        ++nChecked;
    }
    EXPECT_EQ(nChecked, 2);
}
}  // namespace
