#include "SimulatedBench.h"
#include "TempFolder.h"
#include "VcdFile.h"
#include "WireRecording.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

// The wire recording: it must not change what the port does, and its file
// must say when each line changed, on the chip's own time axis.
namespace
{
// Every register access with the time it began, in order.
struct CAccess
{
    bool bOut;
    std::uint16_t wAddress;
    std::uint8_t byValue;
    long long nTimeNs;

    bool operator==(const CAccess&) const = default;
};

std::ostream& operator<<(std::ostream& os, const CAccess& a)
{
    return os << (a.bOut ? "out " : "in ") << std::hex << a.wAddress << " " << int{a.byValue} << std::dec << " at "
              << a.nTimeNs;
}

class CTimedLogPortIo : public PortIo
{
public:
    CTimedLogPortIo(PortIo& inner, CTimeSource& time) : m_inner(inner), m_time(time) {}
    std::uint8_t In(std::uint16_t wAddress) override
    {
        const long long nNow = m_time.NowNs();
        const std::uint8_t byValue = m_inner.In(wAddress);
        m_log.push_back({false, wAddress, byValue, nNow});
        return byValue;
    }
    void Out(std::uint16_t wAddress, std::uint8_t byValue) override
    {
        m_log.push_back({true, wAddress, byValue, m_time.NowNs()});
        m_inner.Out(wAddress, byValue);
    }
    std::string Claim(std::uint16_t wBase) override { return m_inner.Claim(wBase); }
    void Release() override { m_inner.Release(); }

    std::vector<CAccess> m_log;

private:
    PortIo& m_inner;
    CTimeSource& m_time;
};

// A bench whose burner plays on a logged backend: a chip on cable `cable`.
struct CLoggedBench
{
    explicit CLoggedBench(const CCable& cable, bool bDatasheet)
    {
        m_io.Connect(0, &m_chip, cable);
        m_io.SetAccessCost(700, &m_clock.Time());
        m_burner.Link().m_pCable = &cable;
        m_burner.Link().m_nDelayBit = 1;
        m_burner.Link().m_nDelayByte = 1;
        m_burner.Link().m_bDatasheetTiming = bDatasheet;
        m_burner.Link().m_nTargetClockKhz = 1000;
        m_clock.SetPassNs(300);
    }

    CSimulatedPortIo m_io;
    CSimulatedChip m_chip;
    CVirtualClock m_clock;
    CTimedLogPortIo m_log{m_io, m_clock.Time()};
    CRecordingPanel m_panel;
    CChosenParallelPort m_lpt{m_log, &m_panel};
    CBurner m_burner{m_lpt, m_clock, m_panel};
};

// A dump read back: each signal's changes in order, as (time, level).
using Changes = std::map<std::string, std::vector<std::pair<long long, char>>>;

Changes ReadVcd(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::map<std::string, std::string> names;  // code -> name
    Changes changes;
    long long nTime = 0;
    std::string strLine;
    while (std::getline(in, strLine))
    {
        std::istringstream words(strLine);
        std::string strFirst;
        words >> strFirst;
        if (strFirst == "$var")
        {
            std::string strType, strWidth, strCode, strName;
            words >> strType >> strWidth >> strCode >> strName;
            names[strCode] = strName;
        }
        else if (!strFirst.empty() && strFirst[0] == '#')
            nTime = std::stoll(strFirst.substr(1));
        else if (!strFirst.empty() && names.count(strFirst.substr(1)))
            changes[names[strFirst.substr(1)]].emplace_back(nTime, strFirst[0]);
    }
    return changes;
}

// The bytes a mode 0 decoder finds on `data` at each rising SCK while RESET is low.
std::vector<int> Decode(const Changes& changes, const std::string& strData)
{
    std::vector<std::tuple<long long, int, std::string, char>> events;  // time, order in file, signal, level
    int nOrder = 0;
    for (const auto& [strName, list] : changes)
        for (const auto& [nTime, cLevel] : list)
            events.emplace_back(nTime, nOrder++, strName, cLevel);
    std::sort(events.begin(), events.end(), [](const auto& a, const auto& b) { return std::get<0>(a) < std::get<0>(b); });
    std::map<std::string, char> levels;
    std::vector<int> bytes;
    int nBits = 0, nByte = 0;
    for (std::size_t i = 0; i < events.size();)
    {
        // All changes at one time land together, as a sampling analyser sees them.
        const long long nTime = std::get<0>(events[i]);
        const char cSckBefore = levels["SCK"];
        for (; i < events.size() && std::get<0>(events[i]) == nTime; ++i)
            levels[std::get<2>(events[i])] = std::get<3>(events[i]);
        if (levels["RESET"] != '0')
        {
            nBits = nByte = 0;
            continue;
        }
        if (cSckBefore == '0' && levels["SCK"] == '1')
        {
            nByte = (nByte << 1) | (levels[strData] == '1' ? 1 : 0);
            if (++nBits == 8)
            {
                bytes.push_back(nByte);
                nBits = nByte = 0;
            }
        }
    }
    return bytes;
}

class WireRecordingTest : public ::testing::TestWithParam<std::tuple<const char*, bool>>
{
protected:
    CTempFolder m_folder{"korvex-wire"};
};
}  // namespace

// The port makes the same accesses at the same times with the recorder in
// between, and the recording decodes to the bytes the link sent and received.
TEST_P(WireRecordingTest, ChangesNothingAndDecodesToTheExchangedBytes)
{
    const auto [pszCable, bDatasheet] = GetParam();
    const CCable& cable = *Cable::Find(pszCable);

    auto pPlain = std::make_unique<CLoggedBench>(cable, bDatasheet);
    pPlain->m_burner.OnErase();

    auto pRecorded = std::make_unique<CLoggedBench>(cable, bDatasheet);
    class CReceived : public CExchangeObserver
    {
    public:
        void OnExchange(const BYTE* pSent, const BYTE* pReceived) override
        {
            m_sent.insert(m_sent.end(), pSent, pSent + 4);
            m_received.insert(m_received.end(), pReceived, pReceived + 4);
        }
        std::vector<int> m_sent, m_received;
    } exchanged;
    pRecorded->m_burner.Link().SetExchangeObserver(&exchanged);
    CWireRecording recording;
    std::string strError;
    const auto path = m_folder / "wire.vcd";
    ASSERT_TRUE(recording.Start(pRecorded->m_burner.Link(), path.string(), pRecorded->m_clock.Time().NowNs(), strError))
        << strError;
    pRecorded->m_burner.OnErase();
    ASSERT_TRUE(recording.Finish(strError)) << strError;
    EXPECT_EQ(&pRecorded->m_burner.Link().PinPort(), &static_cast<CPinPort&>(pRecorded->m_lpt));

    ASSERT_FALSE(pPlain->m_log.m_log.empty());
    EXPECT_EQ(pRecorded->m_log.m_log, pPlain->m_log.m_log);

    const Changes changes = ReadVcd(path);
    ASSERT_FALSE(exchanged.m_sent.empty());
    EXPECT_EQ(Decode(changes, "MOSI"), exchanged.m_sent);
    EXPECT_EQ(Decode(changes, "MISO"), exchanged.m_received);
    for (const auto& [strName, line] : CWireRecording::Signals(cable))
        EXPECT_GT(changes.count(strName), 0u) << strName << " never recorded";
}

INSTANTIATE_TEST_SUITE_P(CablesAndTimings, WireRecordingTest,
                         ::testing::Combine(::testing::Values("korvex", "stk200", "bsd"), ::testing::Bool()));

// An SCK too fast for the chip: the time the chip names its first violation
// at is the time of an SCK edge in the recording, so that a person finds it.
TEST(WireRecordingTimeTest, TheFirstViolationIsAtAnEdgeOfTheRecording)
{
    CTempFolder folder{"korvex-wire"};
    auto pBench = std::make_unique<CLoggedBench>(kOurCable, true);
    pBench->m_clock.Time().Spend(123'456'789);
    pBench->m_chip.KeepTime(&pBench->m_clock.Time(), 1000);
    pBench->m_burner.Link().m_nTargetClockKhz = 8000;
    CWireRecording recording;
    std::string strError;
    const auto path = folder / "wire.vcd";
    ASSERT_TRUE(recording.Start(pBench->m_burner.Link(), path.string(), pBench->m_clock.Time().NowNs(), strError));
    pBench->m_burner.OnErase();
    ASSERT_TRUE(recording.Finish(strError)) << strError;

    ASSERT_FALSE(pBench->m_chip.Violations().empty());
    const CTimingViolation& first = pBench->m_chip.Violations().front();
    const Changes changes = ReadVcd(path);
    const auto& sck = changes.at("SCK");
    const char cEdge = first.kind == CTimingViolation::Kind::SckLow ? '1' : '0';
    EXPECT_NE(std::find(sck.begin(), sck.end(), std::make_pair(first.nTimeNs, cEdge)), sck.end())
        << DescribeTimingViolation(first);
}

// The file as it streams: the changes in order, a pulse at one time kept as a
// pulse, nothing in place before the commit, and a failure said with the path.
TEST(VcdFileTest, StreamsChangesAndCommitsWhole)
{
    CTempFolder folder{"korvex-vcd"};
    const auto path = folder / "a.vcd";
    CVcdFile file;
    std::string strError;
    ASSERT_TRUE(file.Begin(path.string(), {"SCK", "MOSI"}, "test", strError)) << strError;
    file.Change(10, 0, true);
    file.Change(10, 1, true);
    file.Change(10, 0, false);  // the same line again at the same time: 1 ns later
    file.Change(5, 1, false);   // earlier than the last: at the last
    file.Change(20, 1, false);  // no change at all
    // Enough changes to leave memory: the temporary file grows, the file is not there yet.
    for (long long t = 100; t < 100 + static_cast<long long>(CVcdFile::kChunk); t += 2)
        file.Change(t, 0, (t / 2) % 2 != 0);
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_GT(std::filesystem::file_size(folder / ".a.vcd.tmp"), 0u);
    ASSERT_TRUE(file.Commit(strError)) << strError;

    const Changes changes = ReadVcd(path);
    const std::vector<std::pair<long long, char>> mosi = {{0, 'x'}, {10, '1'}, {11, '0'}};
    EXPECT_EQ(changes.at("MOSI"), mosi);
    const auto& sck = changes.at("SCK");
    ASSERT_GE(sck.size(), 4u);
    EXPECT_EQ(sck[1], std::make_pair(10LL, '1'));
    EXPECT_EQ(sck[2], std::make_pair(11LL, '0'));
    EXPECT_EQ(sck[3], std::make_pair(102LL, '1'));

    CVcdFile missing;
    EXPECT_FALSE(missing.Begin((folder / "no" / "a.vcd").string(), {"SCK"}, "test", strError));
    EXPECT_EQ(strError, "Cannot write the wire recording " + (folder / "no" / "a.vcd").string() +
                            ": No such file or directory.");
}
