// Direct port I/O, with the system calls replaced: these tests never touch a
// port of the machine they run on.

#include "PortBackend.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#if KORVEX_HAVE_DIRECT_IO
#include "DirectPortIo.h"
#endif

namespace
{
#if KORVEX_HAVE_DIRECT_IO

// What the fake system calls saw, and what ioperm answers.
struct FakeSystem
{
    // The arguments of one ioperm call; nTurnOn is 1 to take the range and 0 to give it back.
    struct Grant
    {
        unsigned long nFrom;
        unsigned long nCount;
        int nTurnOn;
    };
    std::vector<Grant> vecGrants;
    std::vector<std::string> vecIo;  // "in 379", "out 37a 05"
    // 0 lets ioperm succeed. Any other value becomes errno, but only for calls that turn access
    // on.
    int nIopermErrno = 0;
    unsigned nEffectiveUid = 1000;
    // What /proc/ioports says; the file is written by the fixture.
    std::string strIoports = "  0278-027a : parport1\n  0378-037a : parport0\n  03bc-03be : parport2\n";
    // By default every register reads its own address's low byte, so nothing
    // reads back; a port's data register reads its latch, and its control
    // register may be given.
    bool bLatch = false;
    std::uint8_t byLatch = 0x00;
    // -1 means not given: the control register then reads its address's low byte like the others.
    int nControl = -1;
};
// The fake calls are lambdas without captures, so they and the tests meet in this one object.
// SetUp replaces it, which keeps one test's calls out of the next.
FakeSystem g_fake;
// FakeOps passes on this string's c_str(), so it is set before FakeOps runs and left alone for the
// rest of the test.
std::string g_strIoportsPath;

CDirectPortIo::Ops FakeOps()
{
    return {
        [](unsigned long nFrom, unsigned long nCount, int nTurnOn) {
            g_fake.vecGrants.push_back({nFrom, nCount, nTurnOn});
            if (nTurnOn && g_fake.nIopermErrno)
            {
                errno = g_fake.nIopermErrno;
                return -1;
            }
            return 0;
        },
        [](std::uint16_t wAddress) -> std::uint8_t {
            char sz[16];
            std::snprintf(sz, sizeof sz, "in %x", wAddress);
            g_fake.vecIo.push_back(sz);
            // The bases used here are multiples of 4, so the low two bits give the register: 0x378
            // gives 0 for data, 0x379 gives 1 for status and 0x37A gives 2 for control.
            if (g_fake.bLatch && (wAddress & 0x3) == 0)
                return g_fake.byLatch;
            if (g_fake.nControl >= 0 && (wAddress & 0x3) == 2)
                return static_cast<std::uint8_t>(g_fake.nControl);
            return static_cast<std::uint8_t>(wAddress & 0xFF);
        },
        [](std::uint16_t wAddress, std::uint8_t byValue) {
            char sz[24];
            std::snprintf(sz, sizeof sz, "out %x %02x", wAddress, byValue);
            g_fake.vecIo.push_back(sz);
            // The latch keeps every data write, but reads show it only while bLatch is set.
            if ((wAddress & 0x3) == 0)
                g_fake.byLatch = byValue;
        },
        [] { return g_fake.nEffectiveUid; },
        g_strIoportsPath.c_str(),
    };
}

class DirectPortIoTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_fake = FakeSystem{};
        // The process id keeps test processes that run at the same time from sharing one file.
        g_strIoportsPath = ::testing::TempDir() + "ioports_" + std::to_string(::getpid());
        WriteIoports();
    }
    void TearDown() override { std::remove(g_strIoportsPath.c_str()); }

    static void WriteIoports()
    {
        // The temporary stream closes at the end of the statement, so the text is in the file
        // before a claim can read it.
        std::ofstream(g_strIoportsPath) << g_fake.strIoports;
    }
};

TEST_F(DirectPortIoTest, GrantsTheThreeRegistersAndReachesOnlyThem)
{
    CDirectPortIo io(FakeOps());
    ASSERT_EQ("", io.Claim(0x378));
    ASSERT_EQ(1u, g_fake.vecGrants.size());
    EXPECT_EQ(0x378u, g_fake.vecGrants[0].nFrom);
    EXPECT_EQ(3u, g_fake.vecGrants[0].nCount);
    EXPECT_EQ(1, g_fake.vecGrants[0].nTurnOn);

    EXPECT_EQ(0x79, io.In(0x379));
    io.Out(0x37A, 0x05);
    io.Out(0x378, 0xA0);
    // Outside the grant an IN or OUT would kill the program.
    EXPECT_EQ(0xFF, io.In(0x377));
    // 0x37B is the first address past the three granted from 0x378. A refused read gives 0xFF and
    // makes no system call, so vecIo does not grow.
    EXPECT_EQ(0xFF, io.In(0x37B));
    io.Out(0x37B, 0x01);
    io.Out(0x278, 0x01);
    EXPECT_EQ((std::vector<std::string>{"in 379", "out 37a 05", "out 378 a0"}), g_fake.vecIo);

    io.Release();
    ASSERT_EQ(2u, g_fake.vecGrants.size());
    EXPECT_EQ(0x378u, g_fake.vecGrants[1].nFrom);
    EXPECT_EQ(3u, g_fake.vecGrants[1].nCount);
    EXPECT_EQ(0, g_fake.vecGrants[1].nTurnOn);
    EXPECT_EQ(0xFF, io.In(0x378));
    EXPECT_EQ(3u, g_fake.vecIo.size());
}

TEST_F(DirectPortIoTest, NoPortIoWithoutAClaim)
{
    CDirectPortIo io(FakeOps());
    EXPECT_EQ(0xFF, io.In(0x378));
    io.Out(0x378, 0x01);
    io.Release();
    EXPECT_TRUE(g_fake.vecIo.empty());
    EXPECT_TRUE(g_fake.vecGrants.empty());
}

TEST_F(DirectPortIoTest, ANewClaimGivesUpTheOldGrantAndDestructionTheLast)
{
    {
        // The inner block ends the object's life before the grants are counted. They come as on
        // 0x378, off 0x378, on 0x3BC, off 0x3BC, so the odd indexes are the ones given back.
        CDirectPortIo io(FakeOps());
        ASSERT_EQ("", io.Claim(0x378));
        ASSERT_EQ("", io.Claim(0x3BC));
        EXPECT_EQ(0xFF, io.In(0x378));
        EXPECT_EQ(0xBC, io.In(0x3BC));
    }
    ASSERT_EQ(4u, g_fake.vecGrants.size());
    EXPECT_EQ(0x378u, g_fake.vecGrants[1].nFrom);
    EXPECT_EQ(0, g_fake.vecGrants[1].nTurnOn);
    EXPECT_EQ(0x3BCu, g_fake.vecGrants[3].nFrom);
    EXPECT_EQ(0, g_fake.vecGrants[3].nTurnOn);
}

struct RefusalCase
{
    const char* pszName;
    int nErrno;
    unsigned nEffectiveUid;
    std::uint16_t wBase;
    std::vector<std::string> vecExpected;
    // Text that must not appear, so that a remedy for another cause is not offered.
    const char* pszAbsent;
};

class DirectRefusalTest : public DirectPortIoTest, public ::testing::WithParamInterface<RefusalCase>
{
};

TEST_P(DirectRefusalTest, NamesTheAddressTheReasonAndTheRemedy)
{
    const RefusalCase& refusal = GetParam();
    // Set after SetUp has renewed g_fake and before the claim that is to fail.
    g_fake.nIopermErrno = refusal.nErrno;
    g_fake.nEffectiveUid = refusal.nEffectiveUid;
    CDirectPortIo io(FakeOps());
    const std::string strError = io.Claim(refusal.wBase);
    EXPECT_NE(std::string::npos, strError.find(std::strerror(refusal.nErrno))) << strError;
    for (const std::string& strPart : refusal.vecExpected)
        EXPECT_NE(std::string::npos, strError.find(strPart)) << strError << "\nlacks: " << strPart;
    EXPECT_EQ(std::string::npos, strError.find(refusal.pszAbsent)) << strError;
    EXPECT_FALSE(io.IsClaimed());

    // Nothing reaches the port afterwards, and there is no grant to give back.
    EXPECT_EQ(0xFF, io.In(refusal.wBase));
    io.Out(refusal.wBase, 0x01);
    io.Release();
    EXPECT_TRUE(g_fake.vecIo.empty());
    // The one entry is the refused request itself; Release adds no call to turn off what was never
    // granted.
    EXPECT_EQ(1u, g_fake.vecGrants.size());
}

// EPERM has two explanations, told apart by the effective user id: 1000 is told to run as root,
// while 0 already is root and is told of the lockdown. EINVAL points to ppdev and must not mention
// root at all.
INSTANTIATE_TEST_SUITE_P(
    Refusals, DirectRefusalTest,
    ::testing::Values(
        RefusalCase{"NotRoot", EPERM, 1000, 0x378, {"0x378 (LPT1)", "Run as root for direct access"}, "Secure Boot"},
        RefusalCase{"RootUnderLockdown", EPERM, 0, 0x278, {"0x278 (LPT2)", "locked down", "Secure Boot"}, "Run as root"},
        RefusalCase{"OtherReason", EINVAL, 0, 0x3BC, {"0x3BC (LPT3)", "ppdev"}, "root"}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.pszName); });

struct ProbeCase
{
    const char* pszName;
    // Text for the fake ioports file; "-" stands for no file at all.
    std::string strIoports;
    bool bLatch;
    int nControl;
    bool bAccepted;
    std::vector<std::string> vecIo;  // what the claim did to the registers
};

class DirectProbeTest : public DirectPortIoTest, public ::testing::WithParamInterface<ProbeCase>
{
};

// A base that /proc/ioports does not give to a parport is only written after
// its data register has read back both patterns; the old value goes back.
TEST_P(DirectProbeTest, WritesOnlyWhereAParallelPortIs)
{
    const ProbeCase& c = GetParam();
    g_fake.strIoports = c.strIoports;
    WriteIoports();
    // SetUp and the call above have already written a file, so the case without one has to delete
    // it.
    if (c.strIoports == "-")
        std::remove(g_strIoportsPath.c_str());
    g_fake.bLatch = c.bLatch;
    // A value unlike both test patterns, so the last write in kReadBack, "out 378 03", proves that
    // the old contents were put back.
    g_fake.byLatch = 0x03;
    g_fake.nControl = c.nControl;
    CDirectPortIo io(FakeOps());
    const std::string strError = io.Claim(0x378);

    EXPECT_EQ(c.vecIo, g_fake.vecIo);
    EXPECT_EQ(c.bAccepted, io.IsClaimed());
    if (c.bAccepted)
    {
        EXPECT_EQ("", strError);
        // The next operation's claim of the same base probes no more.
        io.Release();
        // An accepted base is remembered across Release: the second claim leaves vecIo as it was.
        EXPECT_EQ("", io.Claim(0x378));
        EXPECT_EQ(c.vecIo, g_fake.vecIo);
    }
    else
    {
        for (const char* pszPart : {"No parallel port found at 0x378 (LPT1)", "/proc/ioports", "PORT ACCESS = ppdev"})
            EXPECT_NE(std::string::npos, strError.find(pszPart)) << strError << "\nlacks: " << pszPart;
        // The range is granted before the probe, because the probe itself needs the registers, and
        // is given back once the probe fails. Hence two calls, the second turning access off.
        ASSERT_EQ(2u, g_fake.vecGrants.size());
        EXPECT_EQ(0, g_fake.vecGrants[1].nTurnOn);
        io.Out(0x378, 0x01);
        EXPECT_EQ(c.vecIo, g_fake.vecIo);
    }
}

// The full probe in order: read control, save the data register, write and read back 55, then aa,
// and restore the saved value. The two patterns are complements, so every data bit is seen both as
// 0 and as 1.
const std::vector<std::string> kReadBack = {"in 37a",     "in 378", "out 378 55", "in 378",
                                            "out 378 aa", "in 378", "out 378 03"};

// A parport entry covering all three registers needs no probe, so its list is empty; one ending at
// 0379 leaves out 37a and is probed like an unlisted base. Without a latch the data register
// always reads 78: the 55 does not come back, aa is not tried, and 78 is written back. Control 2C
// differs from 0C by bit 0x20, which turns the data lines into inputs, so the probe stops after
// that read and writes nothing.
INSTANTIATE_TEST_SUITE_P(
    Probes, DirectProbeTest,
    ::testing::Values(
        ProbeCase{"ListedForAParport", "0000-0cf7 : PCI Bus 0000:00\n  0378-037a : parport0\n", false, 0x0C, true, {}},
        ProbeCase{"UnlistedPortReadsBack", "", true, 0x0C, true, kReadBack},
        ProbeCase{"ListedForSomethingElseReadsBack", "  0378-037f : 0000:00:1f.0\n", true, 0x0C, true, kReadBack},
        ProbeCase{"UnlistedNothingReadsBack", "", false, 0x0C, false,
                  {"in 37a", "in 378", "out 378 55", "in 378", "out 378 78"}},
        ProbeCase{"DataLinesTurnedAround", "", true, 0x2C, false, {"in 37a"}},
        ProbeCase{"ParportRangeTooShort", "  0378-0379 : parport0\n", true, 0x2C, false, {"in 37a"}},
        ProbeCase{"NoIoportsFile", "-", true, 0x0C, true, kReadBack}),
    [](const ::testing::TestParamInfo<ProbeCase>& info) { return std::string(info.param.pszName); });

// Looks only at which backend is made. It gets no fake calls here, so the test makes no claim on
// it.
TEST(DirectBackendTest, DirectAccessGivesTheDirectBackendAndNoChip)
{
    CPortBackend backend;
    std::string strError;
    ASSERT_TRUE(CreatePortBackend(PortAccess::Direct, "unused.bin", backend, strError)) << strError;
    EXPECT_NE(nullptr, dynamic_cast<CDirectPortIo*>(backend.pIo.get()));
    EXPECT_EQ(nullptr, backend.pChip);
}

#else

// Built where KORVEX_HAVE_DIRECT_IO is 0. CDirectPortIo is not declared there, so the test can
// only look for a null pIo and a message that names x86.
TEST(DirectBackendTest, DirectAccessIsRefusedWhereThereIsNoPortIo)
{
    CPortBackend backend;
    std::string strError;
    EXPECT_FALSE(CreatePortBackend(PortAccess::Direct, "unused.bin", backend, strError));
    EXPECT_NE(std::string::npos, strError.find("x86")) << strError;
    EXPECT_EQ(nullptr, backend.pIo);
}

#endif
}  // namespace
