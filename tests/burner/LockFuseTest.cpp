#include "BurnerFixture.h"
#include "HexText.h"

#include <algorithm>
#include <memory>

namespace
{
const std::string kBadEntry = "Error!,please enter 2 digits hexadecimal number.";
}  // namespace

struct LockCase
{
    const char* pszName;
    CBurner::LockMode mode;
    Instruction instruction;
    std::string strText;
    std::uint8_t byLockBits;  // LB2 LB1 afterwards
};

class LockTest : public ::testing::TestWithParam<LockCase>
{
};

TEST_P(LockTest, EnablesTwiceThenWritesTheChosenModeAndReleases)
{
    const LockCase& c = GetParam();
    {
        const auto pBench = std::make_unique<CSimulatedBench>();
        CSimulatedBench& bench = *pBench;
        bench.m_burner.WriteLock(c.mode);

        EXPECT_EQ(bench.Instructions(), Framed({kEnable, c.instruction, {0x58, 0x00, 0x00, 0x00}, kReadFuseLow,
                                                kReadFuseHigh, kEnable}));
        EXPECT_EQ(bench.m_panel.m_events,
                  Concat(kSelectLpt1, {"text:" + c.strText, "bar:0/1", "bar:1/1",
                                       "text:" + c.strText + " Ok"}));
        EXPECT_EQ(bench.m_chip.LockByte() & 0x03, c.byLockBits);
        EXPECT_TRUE(bench.m_panel.BarFull());
        EXPECT_TRUE(bench.Released());
        EXPECT_FALSE(bench.m_burner.m_bFailed);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, LockTest,
    ::testing::Values(LockCase{"Lock1", CBurner::LockMode::Lock1, {0xAC, 0xE0, 0x00, 0xFE}, "Lock 1 Bit", 0x02},
                      LockCase{"Lock2", CBurner::LockMode::Lock2, {0xAC, 0xE0, 0x00, 0xFC}, "Lock 2 Bit", 0x00}),
    [](const auto& info) { return std::string(info.param.pszName); });

TEST(LockWithoutMode, EnablesReleasesAndThenSaysSo)
{
    // The write asked for with no mode, as "Lock Bit" with no radio checked.
    {
        const auto pBench = std::make_unique<CSimulatedBench>();
        CSimulatedBench& bench = *pBench;
        std::vector<std::pair<std::string, bool>> seen;
        bench.m_panel.m_onEvent = [&](const std::string& strEvent) { seen.emplace_back(strEvent, bench.Released()); };

        bench.m_burner.WriteLock(CBurner::LockMode::None);

        EXPECT_EQ(bench.Instructions(), FramedAndReleased());
        EXPECT_EQ(bench.m_panel.m_events, Concat(kSelectLpt1, {"box:No select Lock bit"}));
        ASSERT_FALSE(seen.empty());
        EXPECT_TRUE(seen.back().second) << "the target is released before the box";
        EXPECT_EQ(bench.m_chip.LockByte(), 0xFF);
        EXPECT_TRUE(bench.m_burner.m_bFailed);
    }
}

TEST_F(BurnerTest, LockBitWhenTheSecondEnableGetsNoAnswerLeavesItsTextAndAnEmptyBar)
{
    m_chip.StopAnsweringAfter(4);

    m_burner.WriteLock(CBurner::LockMode::Lock1);

    EXPECT_EQ(m_bench.m_sent.m_sent, Framed({kEnable}));
    EXPECT_EQ(m_panel.m_events,
              Concat(kSelectLpt1, {"text:Lock 1 Bit", "bar:0/1", "box:" + kNoAnswer}));
    EXPECT_EQ(m_panel.m_nDone, 0);
    EXPECT_TRUE(m_bench.Released());
    EXPECT_TRUE(m_burner.m_bFailed);
}

struct FuseKind
{
    const char* pszName;
    ConfigByte which;
    std::uint8_t byInstruction;
    std::string strText;
};

const FuseKind kFuseLow{"Low", ConfigByte::Low, 0xA0, "Write Fuse Low Bits."};
const FuseKind kFuseHigh{"High", ConfigByte::High, 0xA8, "Write Fuse High Bits."};

// A fuse entry as both front ends hand one on: its value written, or the entry refused.
void WriteEntry(CBurner& burner, ConfigByte which, const std::string& strEntry)
{
    if (const std::optional<BYTE> byValue = CBurner::FuseEntryValue(strEntry))
        burner.WriteFuse(which, *byValue);
    else
        burner.RefuseFuseEntry(which);
}

struct GoodEntry
{
    const char* pszEntry;
    std::uint8_t byValue;
};

class FuseEntryTest : public BurnerTest, public ::testing::WithParamInterface<std::tuple<FuseKind, GoodEntry>>
{
};

TEST_P(FuseEntryTest, SendsTheEntryAndLeavesTheTargetHeldInReset)
{
    const auto& [fuse, entry] = GetParam();
    // Some of these would stop a chip answering: the user has said yes.
    m_panel.m_bConfirm = true;
    std::vector<std::string> linesAtWait;
    m_bench.m_clock.m_onSleep = [&](unsigned nMs) {
        linesAtWait.push_back(std::to_string(nMs) + (m_bench.Sck() ? " SCK" : " sck") +
                              (m_bench.Reset() ? " RESET" : " reset") + (m_bench.Mosi() ? " MOSI" : " mosi"));
    };

    WriteEntry(m_burner, fuse.which, entry.pszEntry);

    // Written, then read back with the other fuse before the RESET pulse.
    EXPECT_EQ(m_bench.Instructions(),
              Framed({{0xAC, fuse.byInstruction, 0x00, entry.byValue}, kReadFuseLow, kReadFuseHigh, kEnable}));
    Lines events = m_panel.m_events;
    std::erase_if(events, [](const std::string& strEvent) { return strEvent.starts_with("ask:"); });
    EXPECT_EQ(events,
              Concat(Concat({"text:" + fuse.strText, "bar:0/1"}, kSelectLpt1),
                     {"text:" + fuse.strText + " Passed.", "bar:1/1"}));
    EXPECT_TRUE(m_panel.BarFull());
    // After the instruction, then one RESET pulse with MOSI high; then held in reset.
    ASSERT_EQ(linesAtWait.size(), 6u);
    EXPECT_EQ(linesAtWait[4], "20 sck reset " + std::string(entry.byValue & 1 ? "MOSI" : "mosi"));
    EXPECT_EQ(linesAtWait[5], "20 sck RESET MOSI");
    EXPECT_FALSE(m_bench.Sck());
    EXPECT_FALSE(m_bench.Reset());
    EXPECT_TRUE(m_bench.Mosi());
    EXPECT_FALSE(m_bench.m_watch.m_bHeld);
    EXPECT_FALSE(m_burner.m_bFailed);
}

INSTANTIATE_TEST_SUITE_P(Entries, FuseEntryTest,
                         ::testing::Combine(::testing::Values(kFuseLow, kFuseHigh),
                                            ::testing::Values(GoodEntry{"E4", 0xE4}, GoodEntry{"00", 0x00},
                                                              GoodEntry{"FF", 0xFF}, GoodEntry{"9A", 0x9A},
                                                              GoodEntry{"A9", 0xA9}, GoodEntry{"0F", 0x0F})),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).pszName) + "_" +
                                    std::get<1>(info.param).pszEntry;
                         });

// A fuse byte written by its value, as the front ends' own values are (a
// fuse file, the fuse and lock dialog): the entry's frame without the form.
struct TypedFuseCase
{
    const char* pszName;
    ConfigByte which;
    std::uint8_t byValue;
    Instructions instructions;
    Lines events;
    bool bFailed;
};

class TypedFuseTest : public BurnerTest, public ::testing::WithParamInterface<TypedFuseCase>
{
};

TEST_P(TypedFuseTest, WritesTheByteInTheEntrysFrame)
{
    const TypedFuseCase& c = GetParam();
    const std::uint8_t abyBefore[2] = {m_chip.FuseLow(), m_chip.FuseHigh()};

    m_burner.WriteFuse(c.which, c.byValue);

    EXPECT_EQ(m_bench.Instructions(), c.instructions);
    EXPECT_EQ(m_panel.m_events, c.events);
    EXPECT_EQ(m_burner.m_bFailed, c.bFailed);
    // The byte written holds the value in the bits that exist; the other is untouched.
    const auto holds = [&c](ConfigByte which, std::uint8_t byChip, std::uint8_t byBefore) {
        return c.which == which ? ((byChip ^ c.byValue) & WritableBits(kAtmega163Part, which)) == 0
                                : byChip == byBefore;
    };
    EXPECT_TRUE(holds(ConfigByte::Low, m_chip.FuseLow(), abyBefore[0]));
    EXPECT_TRUE(holds(ConfigByte::High, m_chip.FuseHigh(), abyBefore[1]));
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, TypedFuseTest,
    ::testing::Values(
        TypedFuseCase{"Low",
                      ConfigByte::Low,
                      0xE4,
                      Framed({{0xAC, 0xA0, 0x00, 0xE4}, kReadFuseLow, kReadFuseHigh, kEnable}),
                      Concat(Concat({"text:Write Fuse Low Bits.", "bar:0/1"}, kSelectLpt1),
                             {"text:Write Fuse Low Bits. Passed.", "bar:1/1"}),
                      false},
        TypedFuseCase{"High",
                      ConfigByte::High,
                      0x9A,
                      Framed({{0xAC, 0xA8, 0x00, 0x9A}, kReadFuseLow, kReadFuseHigh, kEnable}),
                      Concat(Concat({"text:Write Fuse High Bits.", "bar:0/1"}, kSelectLpt1),
                             {"text:Write Fuse High Bits. Passed.", "bar:1/1"}),
                      false},
        // The ATmega163 has no extended fuse: refused before the port is touched.
        TypedFuseCase{"ExtOnAPartWithout", ConfigByte::Ext, 0xFF, {}, {"box:Error! The ATmega163 has no extended fuse."},
                      true},
        TypedFuseCase{"LockIsNoFuse",
                      ConfigByte::Lock,
                      0xFC,
                      {},
                      {"box:Error! The lock byte is written by its lock mode, not as a fuse."},
                      true}),
    [](const auto& info) { return std::string(info.param.pszName); });

class BadFuseEntryTest : public BurnerTest, public ::testing::WithParamInterface<std::tuple<FuseKind, const char*>>
{
};

TEST_P(BadFuseEntryTest, RefusesWithoutTouchingThePort)
{
    const auto& [fuse, pszEntry] = GetParam();

    WriteEntry(m_burner, fuse.which, pszEntry);

    EXPECT_EQ(m_panel.m_events,
              (Lines{"text:" + fuse.strText, "bar:0/1", "box:" + kBadEntry}));
    EXPECT_EQ(m_panel.m_nDone, 0);
    EXPECT_EQ(m_bench.m_watch.m_nAccesses, 0u);
    EXPECT_EQ(m_bench.m_watch.m_nClaims, 0);
    EXPECT_TRUE(m_burner.m_bFailed);
}

// ':' to '@' lie between '9' and 'A'; lower case is not upper-cased here (the
// front ends do that); '/' is just below '0'.
INSTANTIATE_TEST_SUITE_P(Entries, BadFuseEntryTest,
                         ::testing::Combine(::testing::Values(kFuseLow, kFuseHigh),
                                            ::testing::Values("?F", ":0", "@1", "0;", "e4", "a0", "G1", "/0", "",
                                                              "1", "123", " 1", "1 ", "\x80"
                                                                                      "1")),
                         [](const auto& info) {
                             std::string strName = std::string(std::get<0>(info.param).pszName) + "_";
                             for (const char* p = std::get<1>(info.param); *p; ++p)
                                 strName += std::to_string(static_cast<unsigned char>(*p)) + "_";
                             return strName + "end";
                         });

TEST_F(BurnerTest, OperationAfterAFuseWriteStartsFromTheHeldResetWithItsOwnSequence)
{
    m_burner.WriteFuse(ConfigByte::Low, 0xE2);
    m_chip.Flash().fill(0x00);

    m_burner.OnErase();

    EXPECT_TRUE(m_panel.MessageBoxes().empty());
    EXPECT_EQ(m_panel.m_strText, "Erase Ok");
    EXPECT_EQ(m_chip.Flash()[0], 0xFF);
}

// A chip whose lock or fuse writes do not take: the read-back tells the
// failure, with both values, and nothing says the write went well.
struct WriteNotTakenCase
{
    const char* pszName;
    std::function<void(CBurner&, CRecordingPanel&)> run;
    std::string strError;
    std::string strBox;
};

class WriteNotTakenTest : public BurnerTest, public ::testing::WithParamInterface<WriteNotTakenCase>
{
};

TEST_P(WriteNotTakenTest, IsReportedAsFailed)
{
    const WriteNotTakenCase& c = GetParam();
    m_chip.SetLockWritesIgnored(true);
    m_chip.SetFuseWritesIgnored(true);

    c.run(m_burner, m_panel);

    EXPECT_EQ(m_panel.m_strText, c.strError);
    EXPECT_EQ(m_panel.MessageBoxes(), Lines{c.strBox});
    EXPECT_TRUE(m_burner.m_bFailed);
    EXPECT_EQ(m_chip.LockByte(), 0xFF);
    EXPECT_EQ(m_chip.FuseLow(), kAtmega163Part.low.byFactory);
}

INSTANTIATE_TEST_SUITE_P(
    LockAndFuses, WriteNotTakenTest,
    ::testing::Values(
        WriteNotTakenCase{"Lock1",
                          [](CBurner& b, CRecordingPanel&) { b.WriteLock(CBurner::LockMode::Lock1); },
                          "Lock 1 Bit Error!.",
                          "Error! Wrote FE to the lock byte, but it reads back FF: the lock bits did not take."},
        WriteNotTakenCase{"Lock2",
                          [](CBurner& b, CRecordingPanel&) { b.WriteLock(CBurner::LockMode::Lock2); },
                          "Lock 2 Bit Error!.",
                          "Error! Wrote FC to the lock byte, but it reads back FF: the lock bits did not take."},
        WriteNotTakenCase{"FuseLow",
                          [](CBurner& b, CRecordingPanel&) {
                              b.WriteFuse(ConfigByte::Low, 0xE4);
                          },
                          "Write Fuse Low Bits. Error!.",
                          "Error! Wrote E4 to the low fuse, but it reads back F2 (bits compared: CF): the write did "
                          "not take."}),
    [](const auto& info) { return std::string(info.param.pszName); });

// A bit serial programming cannot change (SPIEN, where it reads as it
// stands): a value that asks for it unprogrammed writes every other bit and
// passes, and says that the bit stays. A value that leaves it as it is, or a
// part whose SPIEN reads as 1 over the cable (the ATmega163), says nothing more.
struct FixedBitCase
{
    const char* pszPart;
    ConfigByte which;
    std::uint8_t byValue;
    std::uint8_t byHeld;  // the byte the chip holds after the write
    Lines notes;
};

class FixedBitTest : public ::testing::TestWithParam<FixedBitCase>
{
protected:
    CSimulatedBench m_bench;
};

TEST_P(FixedBitTest, PassesAndSaysWhichBitStays)
{
    const FixedBitCase& c = GetParam();
    const CPart& part = *FindPart(c.pszPart);
    CSimulatedChip chip(part);
    m_bench.m_io.Connect(CSimulatedBench::kLpt1, &chip);
    m_bench.m_burner.SetPart(&part, ChoiceSource::User);
    m_bench.m_burner.Link().m_nDelayByte = 0;

    m_bench.m_burner.WriteFuse(c.which, c.byValue);

    EXPECT_FALSE(m_bench.m_burner.m_bFailed);
    EXPECT_TRUE(m_bench.m_panel.m_strText.ends_with(" Passed.")) << m_bench.m_panel.m_strText;
    EXPECT_EQ(c.which == ConfigByte::Low ? chip.FuseLow() : chip.FuseHigh(), c.byHeld);
    Lines notes;
    for (const std::string& strEvent : m_bench.m_panel.m_events)
        if (strEvent.starts_with("note:"))
            notes.push_back(strEvent.substr(5));
    EXPECT_EQ(notes, c.notes);
}

INSTANTIATE_TEST_SUITE_P(
    Parts, FixedBitTest,
    ::testing::Values(
        FixedBitCase{"ATmega328P", ConfigByte::High, 0xF9, 0xD9,
                     {"The high fuse of the ATmega328P reads D9, not the F9 written: SPIEN stays programmed, since "
                      "serial programming cannot change it. The other bits hold the value written."}},
        FixedBitCase{"ATtiny13A", ConfigByte::Low, 0xFA, 0x7A,
                     {"The low fuse of the ATtiny13A reads 7A, not the FA written: SPIEN stays programmed, since "
                      "serial programming cannot change it. The other bits hold the value written."}},
        FixedBitCase{"ATmega328P", ConfigByte::High, 0xD8, 0xD8, {}},
        FixedBitCase{"ATmega163", ConfigByte::Low, 0xE4, 0xF4, {}}),
    [](const auto& info) {
        return std::string(info.param.pszPart) + "_" + ConfigByteName(info.param.which)[0] + "_" +
               HexByte(info.param.byValue);
    });
