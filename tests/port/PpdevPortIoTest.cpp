// The ppdev backend against the ppdev emulation, which ctest preloads.

#include "PpdevPortIo.h"

#include "ParallelPort.h"
#include "PortBackend.h"
#include "emul/ParportEmulation.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <fcntl.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace
{
constexpr std::uint16_t kLpt1 = 0x378;
constexpr std::uint16_t kLpt2 = 0x278;
constexpr std::uint16_t kLpt3 = 0x3BC;
constexpr std::uint16_t kLptBases[3] = {kLpt1, kLpt2, kLpt3};

template <typename Fn>
Fn Hook(const char* pszName)
{
    return reinterpret_cast<Fn>(::dlsym(RTLD_DEFAULT, pszName));
}

class PpdevTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The chip on the emulated cables keeps its memories in the build tree,
        // not in the user's data directory; the emulation reads this on first use.
        ::setenv("KORVEXBURNER_SIM_CHIP", KORVEX_PPDEV_UNIT_CHIP, 0);
        m_pfnPort = Hook<KorvexPpdevEmulPortFn>(KORVEX_PPDEV_EMUL_PORT);
        m_pfnReset = Hook<KorvexPpdevEmulResetFn>(KORVEX_PPDEV_EMUL_RESET);
        m_pfnStatusPins = Hook<KorvexPpdevEmulStatusFn>(KORVEX_PPDEV_EMUL_STATUS_PINS);
        m_pfnFail = Hook<KorvexPpdevEmulFailFn>(KORVEX_PPDEV_EMUL_FAIL_REGISTERS);
        ASSERT_TRUE(m_pfnPort && m_pfnReset && m_pfnStatusPins && m_pfnFail)
            << "the ppdev emulation is not loaded: run this test through ctest, which preloads it";
        ::unsetenv("KORVEX_PPDEV_EMUL_FAULT");
        ::unsetenv("KORVEX_PPDEV_EMUL_BASES");
        m_pfnReset();
    }

    void TearDown() override
    {
        ::unsetenv("KORVEX_PPDEV_EMUL_FAULT");
        ::unsetenv("KORVEX_PPDEV_EMUL_BASES");
        if (m_pfnFail)
            m_pfnFail(0);
    }

    KorvexPpdevEmulPort Port(int nIndex)
    {
        KorvexPpdevEmulPort port{};
        EXPECT_EQ(0, m_pfnPort(nIndex, &port));
        return port;
    }

    void ExpectUntouched()
    {
        for (int i = 0; i < 3; ++i)
        {
            const KorvexPpdevEmulPort port = Port(i);
            EXPECT_EQ(0, port.nOpen) << "parport" << i;
            EXPECT_EQ(0, port.bClaimed) << "parport" << i;
            EXPECT_EQ(0u, port.nClaims) << "parport" << i;
            EXPECT_EQ(0u, port.nRegisterCalls) << "parport" << i;
        }
    }

    KorvexPpdevEmulPortFn m_pfnPort = nullptr;
    KorvexPpdevEmulResetFn m_pfnReset = nullptr;
    KorvexPpdevEmulStatusFn m_pfnStatusPins = nullptr;
    KorvexPpdevEmulFailFn m_pfnFail = nullptr;
};

// --- Which device LPT1..3 stand for -------------------------------------------

struct MappingCase
{
    const char* pszName;
    const char* pszBases;  // what /proc lists for parport0..2
    int anIndex[3];        // parport number of LPT1, LPT2, LPT3
};

class PpdevMappingTest : public PpdevTest, public ::testing::WithParamInterface<MappingCase>
{
};

TEST_P(PpdevMappingTest, LptSelectsThePortWithItsAddressElseParportNMinusOne)
{
    const MappingCase& mapping = GetParam();
    ::setenv("KORVEX_PPDEV_EMUL_BASES", mapping.pszBases, 1);
    for (int nLpt = 1; nLpt <= 3; ++nLpt)
    {
        SCOPED_TRACE("LPT" + std::to_string(nLpt));
        const int nExpected = mapping.anIndex[nLpt - 1];
        int nIndex = -1;
        EXPECT_EQ("/dev/parport" + std::to_string(nExpected), CPpdevPortIo::DeviceForLpt(nLpt, nIndex));
        EXPECT_EQ(nExpected, nIndex);

        // The claim goes to that device and no other.
        CPpdevPortIo io;
        ASSERT_EQ("", io.Claim(kLptBases[nLpt - 1]));
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(i == nExpected, Port(i).bClaimed != 0) << "parport" << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    ProcLayouts, PpdevMappingTest,
    ::testing::Values(MappingCase{"Classic", "0x378,0x278,0x3bc", {0, 1, 2}},
                      MappingCase{"MonochromeCardPortFirst", "0x3bc,0x378,0x278", {1, 2, 0}},
                      MappingCase{"PciCardsAndLpt2OnBoard", "0xd010,0xd020,0x278", {0, 2, 2}},
                      MappingCase{"OnlyOnePortListed", "-,0x378,-", {1, 1, 2}},
                      MappingCase{"NothingListed", "-,-,-", {0, 1, 2}}),
    [](const ::testing::TestParamInfo<MappingCase>& info) { return std::string(info.param.pszName); });

TEST_F(PpdevTest, ReadsTheFirstNumberOfBaseAddr)
{
    ::setenv("KORVEX_PPDEV_EMUL_BASES", "0x3bc,-,53264", 1);
    unsigned long nBase = 0;
    ASSERT_TRUE(CPpdevPortIo::ReadBaseAddress(0, nBase));
    EXPECT_EQ(0x3BCu, nBase);
    EXPECT_FALSE(CPpdevPortIo::ReadBaseAddress(1, nBase));
    ASSERT_TRUE(CPpdevPortIo::ReadBaseAddress(2, nBase));
    EXPECT_EQ(53264u, nBase);
    EXPECT_FALSE(CPpdevPortIo::ReadBaseAddress(5, nBase));
}

// --- Registers ---------------------------------------------------------------------

TEST_F(PpdevTest, DataAndStatusReachTheirRegisters)
{
    CPpdevPortIo io;
    ASSERT_EQ("", io.Claim(kLpt1));
    for (std::uint8_t byValue : {0x00, 0x5A, 0xA5, 0xFF})
    {
        io.Out(kLpt1, byValue);
        EXPECT_EQ(byValue, Port(0).byLines);
        EXPECT_EQ(byValue, io.In(kLpt1));
    }
    for (std::uint8_t byPins : {0x00, 0x40, 0xB8, 0xF8})
    {
        m_pfnStatusPins(0, byPins);
        EXPECT_EQ(Port(0).byStatus, io.In(kLpt1 + 1)) << "pins " << int(byPins);
    }
}

TEST_F(PpdevTest, OtherAddressesReachNothing)
{
    CPpdevPortIo io;
    ASSERT_EQ("", io.Claim(kLpt1));
    io.Out(kLpt1, 0x33);
    const KorvexPpdevEmulPort before = Port(0);
    io.Out(kLpt1 + 1, 0xFF);  // the status register cannot be written
    io.Out(kLpt1 + 3, 0xFF);
    io.Out(kLpt2, 0xFF);
    EXPECT_EQ(0xFF, io.In(kLpt1 - 1));
    EXPECT_EQ(0xFF, io.In(kLpt1 + 3));
    const KorvexPpdevEmulPort after = Port(0);
    EXPECT_EQ(before.nRegisterCalls, after.nRegisterCalls);
    EXPECT_EQ(0x33, after.byLines);
    EXPECT_EQ(before.byControl, after.byControl);
}

TEST_F(PpdevTest, ControlReadsBackEveryBitWhileOnlyTheLinesReachTheKernel)
{
    CPpdevPortIo io;
    ASSERT_EQ("", io.Claim(kLpt1));
    io.Out(kLpt1, 0x5A);
    for (int nValue = 0; nValue <= 0xFF; ++nValue)
    {
        const auto byValue = static_cast<std::uint8_t>(nValue);
        io.Out(kLpt1 + 2, byValue);
        ASSERT_EQ(byValue, io.In(kLpt1 + 2));
        const KorvexPpdevEmulPort port = Port(0);
        ASSERT_EQ(byValue & 0x0F, port.byControl & 0x0F) << "value " << nValue;
        // Bit 4 would enable the interrupt, bit 5 would float the data lines.
        ASSERT_EQ(0, port.byControl & 0x30) << "value " << nValue;
        ASSERT_EQ(0x5A, port.byLines) << "value " << nValue;
    }
}

TEST_F(PpdevTest, PinLevelsThroughTheParallelPort)
{
    CPpdevPortIo io;
    CParallelPort port(io);
    port.SetPort(1);
    ASSERT_EQ("", port.Claim());
    port.WriteControl(0x01);
    EXPECT_EQ(0x0A, Port(0).byControl & 0x0F);  // pin 1 high, pins 14, 16 and 17 low
    EXPECT_EQ(0x01, port.ReadControl() & 0x0F);
    port.WriteData(0x1FF);
    EXPECT_EQ(0xFF, Port(0).byLines);
    port.Release();
    EXPECT_EQ(0, Port(0).nOpen);
}

// --- Claim and release -------------------------------------------------------------

TEST_F(PpdevTest, ReleaseClosesTheDeviceAndTheNextClaimRestoresTheLines)
{
    CPpdevPortIo io;
    ASSERT_EQ("", io.Claim(kLpt1));
    io.Out(kLpt1, 0x02);      // RESET high, SCK low
    io.Out(kLpt1 + 2, 0xF5);  // high bits too, as a read-modify-write may leave them
    io.Release();

    KorvexPpdevEmulPort port = Port(0);
    EXPECT_EQ(0, port.nOpen);
    EXPECT_EQ(0, port.bClaimed);
    EXPECT_EQ(0x02, port.byLines);
    EXPECT_EQ(0x05, port.byControl & 0x0F);

    // The kernel loads its default control value on the new claim.
    ASSERT_EQ("", io.Claim(kLpt1));
    port = Port(0);
    EXPECT_EQ(1, port.nOpen);
    EXPECT_EQ(2u, port.nClaims);
    EXPECT_EQ(0x02, port.byLines);
    EXPECT_EQ(0x05, port.byControl & 0x0F);
    EXPECT_EQ(0, port.bReverse);
    EXPECT_EQ(0xF5, io.In(kLpt1 + 2));
    EXPECT_EQ(0x02, io.In(kLpt1));
}

TEST_F(PpdevTest, AFirstClaimTakesTheLinesAsTheyAre)
{
    {
        CPpdevPortIo other;
        ASSERT_EQ("", other.Claim(kLpt1));
        other.Out(kLpt1, 0x03);
        other.Out(kLpt1 + 2, 0x01);
    }
    CPpdevPortIo io;
    ASSERT_EQ("", io.Claim(kLpt1));
    EXPECT_EQ(0x03, Port(0).byLines);
    EXPECT_EQ(0x03, io.In(kLpt1));
    // Only the kernel's own copy of the control lines is left to read.
    EXPECT_EQ(0x0C, io.In(kLpt1 + 2));
}

TEST_F(PpdevTest, LinesOfOnePortAreNotCarriedToAnother)
{
    CPpdevPortIo io;
    ASSERT_EQ("", io.Claim(kLpt1));
    io.Out(kLpt1, 0x03);
    io.Out(kLpt1 + 2, 0x01);
    ASSERT_EQ("", io.Claim(kLpt2));  // a new claim gives up the old one
    EXPECT_EQ(0, Port(0).nOpen);
    EXPECT_EQ(0x00, Port(1).byLines);
    EXPECT_EQ(0x0C, io.In(kLpt2 + 2));
    EXPECT_EQ(0xFF, io.In(kLpt1));
}

TEST_F(PpdevTest, DestructionGivesThePortBack)
{
    {
        CPpdevPortIo io;
        ASSERT_EQ("", io.Claim(kLpt3));
        EXPECT_EQ(1, Port(2).bClaimed);
    }
    EXPECT_EQ(0, Port(2).bClaimed);
    EXPECT_EQ(0, Port(2).nOpen);
}

// --- When the port cannot be reached -----------------------------------------------

struct FailureCase
{
    const char* pszName;
    const char* pszFault;
    const char* pszBases;
    std::vector<std::string> vecExpected;
};

class PpdevFailureTest : public PpdevTest, public ::testing::WithParamInterface<FailureCase>
{
};

TEST_P(PpdevFailureTest, NamesTheDeviceTheReasonAndTheRemedyAndTouchesNothing)
{
    const FailureCase& failure = GetParam();
    ::setenv("KORVEX_PPDEV_EMUL_FAULT", failure.pszFault, 1);
    ::setenv("KORVEX_PPDEV_EMUL_BASES", failure.pszBases, 1);
    CPpdevPortIo io;
    const std::string strError = io.Claim(kLpt1);
    for (const std::string& strPart : failure.vecExpected)
        EXPECT_NE(std::string::npos, strError.find(strPart)) << strError << "\nlacks: " << strPart;
    EXPECT_EQ(std::string::npos, strError.find('\n')) << strError;
    EXPECT_FALSE(io.IsClaimed());

    EXPECT_EQ(0xFF, io.In(kLpt1));
    EXPECT_EQ(0xFF, io.In(kLpt1 + 1));
    io.Out(kLpt1, 0x55);
    io.Out(kLpt1 + 2, 0x55);
    io.Release();
    ExpectUntouched();
    EXPECT_EQ(0x00, Port(0).byLines);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, PpdevFailureTest,
    ::testing::Values(
        FailureCase{"NoDevice",
                    "enoent",
                    "",
                    {"/dev/parport0 (LPT1)", std::strerror(ENOENT),
                     "load the ppdev module (modprobe ppdev) or check the port in the BIOS"}},
        FailureCase{"PermissionRefused",
                    "eacces",
                    "",
                    {"/dev/parport0 (LPT1)", std::strerror(EACCES), "dd your user to the group lp and log in again"}},
        FailureCase{"PrinterDriverHoldsThePort",
                    "ebusy",
                    "",
                    {"/dev/parport0 (LPT1)", "used by another program or the printer driver",
                     "unload the lp printer module (rmmod lp)"}},
        FailureCase{"NoPortBehindTheDevice",
                    "enxio",
                    "-,-,-",
                    {"/dev/parport0 (LPT1)", std::strerror(ENXIO), "No parallel port behind the device"}},
        FailureCase{"NoPortBehindAListedDevice",
                    "enxio",
                    "",
                    {"/dev/parport0 (LPT1)", std::strerror(ENXIO), "No parallel port behind the device",
                     "BIOS setting", "/proc/sys/dev/parport"}}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.pszName); });

TEST_F(PpdevTest, AnotherProgramOnThePortMakesItBusy)
{
    // Someone else has the device open and claimed, without asking for exclusive use.
    const int nFd = ::open("/dev/parport0", O_RDWR);
    ASSERT_GE(nFd, 0) << std::strerror(errno);
    ASSERT_EQ(0, ::ioctl(nFd, PPCLAIM));

    CPpdevPortIo io;
    const std::string strError = io.Claim(kLpt1);
    EXPECT_NE(std::string::npos, strError.find("Cannot claim /dev/parport0 (LPT1)")) << strError;
    EXPECT_NE(std::string::npos, strError.find("used by another program")) << strError;
    EXPECT_FALSE(io.IsClaimed());
    EXPECT_EQ(1, Port(0).nOpen);

    ::close(nFd);
    EXPECT_EQ("", io.Claim(kLpt1));
}

TEST_F(PpdevTest, ARegisterFailureMidOperationStopsAllAccess)
{
    CPpdevPortIo io;
    ASSERT_EQ("", io.Claim(kLpt1));
    io.Out(kLpt1, 0x02);
    m_pfnFail(EIO);
    EXPECT_EQ(0xFF, io.In(kLpt1 + 1));
    m_pfnFail(0);
    // Once failed, nothing more reaches the port, even though it would answer again.
    const unsigned long nCalls = Port(0).nRegisterCalls;
    io.Out(kLpt1, 0x01);
    EXPECT_EQ(0xFF, io.In(kLpt1));
    EXPECT_EQ(0xFF, io.In(kLpt1 + 2));
    EXPECT_EQ(nCalls, Port(0).nRegisterCalls);
    EXPECT_EQ(0x02, Port(0).byLines);
    EXPECT_NE(std::string::npos, io.LastError().find("/dev/parport0 (LPT1)")) << io.LastError();
    EXPECT_NE(std::string::npos, io.LastError().find(std::strerror(EIO))) << io.LastError();

    io.Release();
    ASSERT_EQ("", io.Claim(kLpt1));
    EXPECT_EQ("", io.LastError());
    EXPECT_EQ(0x02, io.In(kLpt1));
}

TEST_F(PpdevTest, ARegisterFailureDuringTheClaimFailsTheClaim)
{
    m_pfnFail(EIO);
    CPpdevPortIo io;
    const std::string strError = io.Claim(kLpt1);
    EXPECT_NE(std::string::npos, strError.find("/dev/parport0 (LPT1)")) << strError;
    EXPECT_NE(std::string::npos, strError.find(std::strerror(EIO))) << strError;
    EXPECT_FALSE(io.IsClaimed());
    EXPECT_EQ(0, Port(0).nOpen);
    EXPECT_EQ(0, Port(0).bClaimed);
}

// --- The backend a front end gets --------------------------------------------------

TEST(PortBackendTest, PpdevAccessGivesThePpdevBackendAndNoChip)
{
    CPortBackend backend;
    std::string strError;
    ASSERT_TRUE(CreatePortBackend(PortAccess::Ppdev, "unused.bin", backend, strError)) << strError;
    EXPECT_NE(nullptr, dynamic_cast<CPpdevPortIo*>(backend.pIo.get()));
    EXPECT_EQ(nullptr, backend.pChip);
}
}  // namespace
