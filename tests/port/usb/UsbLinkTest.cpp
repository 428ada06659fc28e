// The USB device and the USBasp and USBtinyISP links on the libusb emulation,
// which ctest preloads, with an ATmega2560 on the first programmer's ISP
// lines. The emulation answers as the firmware does (the peer's tests show it
// from outside); here the chip judges our links' requests and SCK.

#include "Parts.h"
#include "TestPattern.h"
#include "UsbDevice.h"
#include "UsbEmulation.h"
#include "UsbaspLink.h"
#include "UsbtinyLink.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <dlfcn.h>

namespace
{
template <typename Fn>
Fn Hook(const char* pszName)
{
    return reinterpret_cast<Fn>(::dlsym(RTLD_DEFAULT, pszName));
}

const CPart& kPart = PartTable::kAtmega2560;
constexpr std::array<std::uint8_t, 4> kEnable = {0xAC, 0x53, 0x00, 0x00};

// The host's waits (the chip's times), which the emulation's time catches up with.
void WaitUs(unsigned nMicroseconds)
{
    timespec wait{static_cast<time_t>(nMicroseconds / 1'000'000), static_cast<long>(nMicroseconds % 1'000'000) * 1000};
    nanosleep(&wait, nullptr);
}

class UsbTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ::setenv("KORVEXBURNER_SIM_CHIP", KORVEX_USB_UNIT_CHIP, 0);
        ::setenv("KORVEXBURNER_SIM_PART", kPart.pszName, 0);
        m_pfnState = Hook<KorvexUsbEmulStateFn>(KORVEX_USB_EMUL_STATE);
        m_pfnReset = Hook<KorvexUsbEmulResetFn>(KORVEX_USB_EMUL_RESET);
        ASSERT_TRUE(m_pfnState && m_pfnReset)
            << "the libusb emulation is not loaded: run this test through ctest, which preloads it";
        Arrange("usbasp", "", 16000);
    }
    void TearDown() override
    {
        for (const char* psz : {"KORVEX_USB_EMUL_DEVICES", "KORVEX_USB_EMUL_FAULT", "KORVEXBURNER_SIM_CLOCK_KHZ"})
            ::unsetenv(psz);
        if (m_pfnReset)
            m_pfnReset();
    }

    // The programmers on the bus, a fault and the chip's clock (0: its factory clock).
    void Arrange(const char* pszDevices, const char* pszFault, unsigned nClockKhz)
    {
        ::setenv("KORVEX_USB_EMUL_DEVICES", pszDevices, 1);
        ::setenv("KORVEX_USB_EMUL_FAULT", pszFault, 1);
        ::setenv("KORVEX_USB_EMUL_TRANSFER_US", "0", 1);
        if (nClockKhz)
            ::setenv("KORVEXBURNER_SIM_CLOCK_KHZ", std::to_string(nClockKhz).c_str(), 1);
        else
            ::unsetenv("KORVEXBURNER_SIM_CLOCK_KHZ");
        m_pfnReset();
    }

    KorvexUsbEmulState State()
    {
        KorvexUsbEmulState state{};
        m_pfnState(&state);
        return state;
    }

    KorvexUsbEmulStateFn m_pfnState = nullptr;
    KorvexUsbEmulResetFn m_pfnReset = nullptr;
};

// ---- finding and opening ----

struct OpenCase
{
    const char* pszName;
    const char* pszDevices;
    const char* pszFault;
    const char* pszWhich;
    const char* pszExpected;  // in the message; nullptr: it opens
};

class UsbOpenTest : public UsbTest, public ::testing::WithParamInterface<OpenCase>
{
};

TEST_P(UsbOpenTest, OpensOrSaysWhy)
{
    const OpenCase& c = GetParam();
    Arrange(c.pszDevices, c.pszFault, 16000);
    CUsbDevice device;
    std::string strError;
    const bool bOpen = device.Open(CUsbaspLink::Ids(), CUsbaspLink::kName, c.pszWhich, strError);
    if (!c.pszExpected)
        ASSERT_TRUE(bOpen) << strError;
    else
    {
        ASSERT_FALSE(bOpen);
        EXPECT_NE(strError.find(c.pszExpected), std::string::npos) << strError;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UsbOpenTest,
    ::testing::Values(
        OpenCase{"Only", "usbasp", "", "", nullptr},
        OpenCase{"OldIds", "usbasp-old", "", "", nullptr},
        OpenCase{"BySerial", "usbasp:AAA,usbasp:BBB", "", "BBB", nullptr},
        OpenCase{"ByPath", "usbasp,usbasp", "", "001:003", nullptr},
        OpenCase{"Absent", "usbasp", "absent", "", "60-korvexburner-usbisp.rules"},
        OpenCase{"AbsentNamesGroup", "usbasp", "absent", "", "plugdev"},
        OpenCase{"OnlyOthers", "usbtiny", "", "", "No USBasp found"},
        OpenCase{"Denied", "usbasp", "denied", "", "Permission denied opening the USBasp at 001:002"},
        OpenCase{"DeniedNamesGroup", "usbasp", "denied", "", "usermod -aG plugdev"},
        OpenCase{"Busy", "usbasp", "busy", "", "in use by another program"},
        OpenCase{"Several", "usbasp:AAA,usbasp:BBB", "", "", "Several USBasp are on the USB"},
        OpenCase{"SeveralListed", "usbasp:AAA,usbasp", "", "", "AAA (001:002), 001:003"},
        OpenCase{"NoneNamed", "usbasp:AAA", "", "CCC", "\"CCC\" on the USB; present: AAA (001:002)"}),
    [](const auto& info) { return info.param.pszName; });

TEST_F(UsbTest, ListsSerialsPathsAndOldFirmware)
{
    Arrange("usbasp:AAA@3:9,usbtiny,usbasp-old", "", 16000);
    std::vector<CUsbDeviceInfo> found;
    std::string strError;
    ASSERT_TRUE(CUsbDevice::List(CUsbaspLink::Ids(), found, strError)) << strError;
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].strSerial, "AAA");
    EXPECT_EQ(found[0].strPath, "003:009");
    EXPECT_FALSE(found[0].bOldFirmware);
    EXPECT_EQ(found[1].strSerial, "");
    EXPECT_EQ(found[1].nVendor, 0x03EB);
    EXPECT_TRUE(found[1].bOldFirmware);
}

TEST_F(UsbTest, AProgrammerThatVanishesIsAFailureThatSaysSo)
{
    Arrange("usbasp", "vanish:3", 16000);
    CUsbDevice device;
    std::string strError;
    ASSERT_TRUE(device.Open(CUsbaspLink::Ids(), CUsbaspLink::kName, "", strError)) << strError;
    CUsbaspLink link(device);
    std::array<std::uint8_t, 400> abyData{};
    ASSERT_TRUE(link.SetSck(0, strError)) << strError;  // 2 transfers
    ASSERT_TRUE(link.Connect(strError)) << strError;    // 3
    EXPECT_FALSE(link.ReadFlash(0, abyData.data(), abyData.size(), strError));
    EXPECT_NE(strError.find("is gone from the USB"), std::string::npos) << strError;
}

// ---- the USBasp ----

// The SCK the link chooses for a chip clock, and that the chip at that clock
// takes it: the signature reads back without a timing violation.
struct SckCase
{
    unsigned nClockKhz;
    unsigned long nSckHz;
};

class UsbaspSckTest : public UsbTest, public ::testing::WithParamInterface<SckCase>
{
};

TEST_P(UsbaspSckTest, ChoosesTheFastestTheChipTakes)
{
    const SckCase& c = GetParam();
    Arrange("usbasp", "", c.nClockKhz);
    CUsbDevice device;
    std::string strError;
    ASSERT_TRUE(device.Open(CUsbaspLink::Ids(), CUsbaspLink::kName, "", strError)) << strError;
    CUsbaspLink link(device);
    ASSERT_TRUE(link.SetSck(kPart.timing.SckPhaseLimitNs(c.nClockKhz), strError)) << strError;
    EXPECT_EQ(link.SckHz(), c.nSckHz);
    ASSERT_TRUE(link.Connect(strError)) << strError;
    WaitUs(kPart.timing.nResetToEnableUs);
    EXPECT_EQ(State().nSckHz, c.nSckHz);
    bool bAnswered = false;
    ASSERT_TRUE(link.EnableProgramming(bAnswered, strError)) << strError;
    EXPECT_TRUE(bAnswered);
    for (std::uint8_t i = 0; i < 3; ++i)
    {
        const std::uint8_t abyOut[4] = {0x30, 0x00, i, 0x00};
        std::uint8_t abyIn[4] = {};
        ASSERT_TRUE(link.Transmit(abyOut, abyIn, strError)) << strError;
        EXPECT_EQ(abyIn[3], kPart.abySignature[i]);
    }
    EXPECT_EQ(State().nViolations, 0u);
    ASSERT_TRUE(link.Disconnect(strError)) << strError;
}

INSTANTIATE_TEST_SUITE_P(Clocks, UsbaspSckTest,
                         ::testing::Values(SckCase{16000, 1500000}, SckCase{8000, 1500000}, SckCase{1000, 187500},
                                           SckCase{128, 16000}),
                         [](const auto& info) { return std::to_string(info.param.nClockKhz) + "kHz"; });

// The control: at the option one faster than the link's choice, the chip misses pulses.
TEST_F(UsbaspSckTest, TheFirmwaresOwnSckIsTooFastForA1MHzChip)
{
    Arrange("usbasp", "", 1000);
    CUsbDevice device;
    std::string strError;
    ASSERT_TRUE(device.Open(CUsbaspLink::Ids(), CUsbaspLink::kName, "", strError)) << strError;
    CUsbaspLink link(device);
    ASSERT_TRUE(link.SetSck(0, strError)) << strError;
    ASSERT_TRUE(link.Connect(strError)) << strError;
    WaitUs(kPart.timing.nResetToEnableUs);
    bool bAnswered = true;
    ASSERT_TRUE(link.EnableProgramming(bAnswered, strError)) << strError;
    EXPECT_FALSE(bAnswered);
    EXPECT_GT(State().nViolations, 0u);
}

TEST_F(UsbTest, OldFirmwareThatRefusesTheSckIsSaid)
{
    Arrange("usbasp", "oldfirmware", 16000);
    CUsbDevice device;
    std::string strError;
    ASSERT_TRUE(device.Open(CUsbaspLink::Ids(), CUsbaspLink::kName, "", strError)) << strError;
    CUsbaspLink link(device);
    ASSERT_TRUE(link.SetSck(kPart.timing.SckPhaseLimitNs(1000), strError)) << strError;
    EXPECT_TRUE(link.SckRefused());
    EXPECT_EQ(link.SckHz(), 0u);
    EXPECT_NE(link.SckNote().find("slow-clock jumper"), std::string::npos) << link.SckNote();
    EXPECT_NE(link.SckNote().find("update its firmware"), std::string::npos) << link.SckNote();
    // Below 64 KB it still works, with the address in wValue; past it, it cannot.
    ASSERT_TRUE(link.Connect(strError)) << strError;
    WaitUs(kPart.timing.nResetToEnableUs);
    bool bAnswered = false;
    ASSERT_TRUE(link.EnableProgramming(bAnswered, strError)) << strError;
    std::array<std::uint8_t, 16> abyData{};
    EXPECT_TRUE(link.ReadFlash(0x100, abyData.data(), abyData.size(), strError)) << strError;
    EXPECT_FALSE(link.ReadFlash(0x10000, abyData.data(), abyData.size(), strError));
    EXPECT_NE(strError.find("past 64 KB"), std::string::npos) << strError;
}

// An open USBasp in programming mode at the SCK the chip at 16 MHz takes.
class UsbaspLinkTest : public UsbTest
{
protected:
    void SetUp() override
    {
        UsbTest::SetUp();
        std::string strError;
        ASSERT_TRUE(m_device.Open(CUsbaspLink::Ids(), CUsbaspLink::kName, "", strError)) << strError;
        ASSERT_TRUE(m_link.SetSck(kPart.timing.SckPhaseLimitNs(16000), strError)) << strError;
        ASSERT_TRUE(m_link.Connect(strError)) << strError;
        WaitUs(kPart.timing.nResetToEnableUs);
        bool bAnswered = false;
        ASSERT_TRUE(m_link.EnableProgramming(bAnswered, strError)) << strError;
        ASSERT_TRUE(bAnswered);
    }


    CUsbDevice m_device;
    CUsbaspLink m_link{m_device};
    std::string m_strError;
};

// Pages from 0, from just below 128 KB across it (the extended address), and
// from the top; a part page at the end of each. The chip must be erased for
// the bytes to land: the erase instruction and its time.
TEST_F(UsbaspLinkTest, FlashPagesRoundTripAcrossTheExtendedAddress)
{
    const std::uint8_t abyErase[4] = {0xAC, 0x80, 0x00, 0x00};
    std::uint8_t abyIn[4];
    ASSERT_TRUE(m_link.Transmit(abyErase, abyIn, m_strError)) << m_strError;
    WaitUs(kPart.timing.nChipEraseUs);
    for (const std::uint32_t nAddress : {0x0u, 0x1FE00u, 0x3FC00u})
    {
        const std::vector<std::uint8_t> data = TestPattern(3 * kPart.nPageBytes + 77, nAddress);
        ASSERT_TRUE(m_link.WriteFlash(nAddress, data.data(), data.size(), kPart.nPageBytes, m_strError)) << m_strError;
        std::vector<std::uint8_t> back(data.size() + 16);
        ASSERT_TRUE(m_link.ReadFlash(nAddress, back.data(), back.size(), m_strError)) << m_strError;
        const auto mismatch = std::mismatch(data.begin(), data.end(), back.begin());
        EXPECT_EQ(mismatch.first, data.end()) << std::hex << "at 0x" << nAddress + (mismatch.first - data.begin());
        EXPECT_EQ(back.back(), 0xFF) << "past the part page, the flash stays erased";
    }
    EXPECT_EQ(State().nViolations, 0u);
}

TEST_F(UsbaspLinkTest, EepromRoundTrip)
{
    const std::vector<std::uint8_t> data = TestPattern(21, 5);
    ASSERT_TRUE(m_link.WriteEeprom(0xFF0, data.data(), data.size(), m_strError)) << m_strError;
    std::vector<std::uint8_t> back(data.size());
    ASSERT_TRUE(m_link.ReadEeprom(0xFF0, back.data(), back.size(), m_strError)) << m_strError;
    EXPECT_EQ(back, data);
    EXPECT_EQ(State().nViolations, 0u);
}

// Blocks of 200 bytes, 20 below a 10 kHz SCK; one SETLONGADDRESS per run past 64 KB.
TEST_F(UsbaspLinkTest, ReadsInTheFirmwaresBlocks)
{
    std::vector<std::uint8_t> data(1000);
    unsigned long nBefore = State().nTransfers;
    ASSERT_TRUE(m_link.ReadFlash(0x100, data.data(), data.size(), m_strError)) << m_strError;
    EXPECT_EQ(State().nTransfers - nBefore, 5u);
    nBefore = State().nTransfers;
    ASSERT_TRUE(m_link.ReadFlash(0x20000, data.data(), data.size(), m_strError)) << m_strError;
    EXPECT_EQ(State().nTransfers - nBefore, 6u);
    ASSERT_TRUE(m_link.SetSck(kPart.timing.SckPhaseLimitNs(32), m_strError)) << m_strError;
    EXPECT_EQ(m_link.SckHz(), 4000u);
    nBefore = State().nTransfers;
    ASSERT_TRUE(m_link.ReadEeprom(0, data.data(), 100, m_strError)) << m_strError;
    EXPECT_EQ(State().nTransfers - nBefore, 6u);  // 5 blocks, and the address back below 64 KB
}

// ---- the USBtinyISP ----

struct PeriodCase
{
    unsigned nClockKhz;
    unsigned nPeriodUs;
};

class UsbtinySckTest : public UsbTest, public ::testing::WithParamInterface<PeriodCase>
{
};

TEST_P(UsbtinySckTest, ChoosesTheShortestPeriodTheChipTakes)
{
    const PeriodCase& c = GetParam();
    Arrange("usbtiny", "", c.nClockKhz);
    CUsbDevice device;
    std::string strError;
    ASSERT_TRUE(device.Open(CUsbtinyLink::Ids(), CUsbtinyLink::kName, "", strError)) << strError;
    CUsbtinyLink link(device);
    ASSERT_TRUE(link.ChooseSck(kPart.timing.SckPhaseLimitNs(c.nClockKhz), strError)) << strError;
    EXPECT_EQ(link.SckPeriodUs(), c.nPeriodUs);
    ASSERT_TRUE(link.PowerUp(false, strError)) << strError;
    WaitUs(kPart.timing.nResetToEnableUs);
    std::uint8_t abyIn[4] = {};
    ASSERT_TRUE(link.Transmit(kEnable.data(), abyIn, strError)) << strError;
    EXPECT_EQ(abyIn[2], 0x53);
    const std::uint8_t abyOut[4] = {0x30, 0x00, 0x01, 0x00};
    ASSERT_TRUE(link.Transmit(abyOut, abyIn, strError)) << strError;
    EXPECT_EQ(abyIn[3], kPart.abySignature[1]);
    EXPECT_EQ(State().nViolations, 0u);
    ASSERT_TRUE(link.PowerDown(strError)) << strError;
}

INSTANTIATE_TEST_SUITE_P(Clocks, UsbtinySckTest,
                         ::testing::Values(PeriodCase{16000, 1}, PeriodCase{1000, 5}, PeriodCase{128, 32}),
                         [](const auto& info) { return std::to_string(info.param.nClockKhz) + "kHz"; });

TEST_F(UsbTest, UsbtinyFlashPageAndEepromRoundTrip)
{
    Arrange("usbtiny", "", 16000);
    CUsbDevice device;
    std::string strError;
    ASSERT_TRUE(device.Open(CUsbtinyLink::Ids(), CUsbtinyLink::kName, "", strError)) << strError;
    CUsbtinyLink link(device);
    ASSERT_TRUE(link.ChooseSck(kPart.timing.SckPhaseLimitNs(16000), strError)) << strError;
    ASSERT_TRUE(link.PowerUp(false, strError)) << strError;
    WaitUs(kPart.timing.nResetToEnableUs);
    std::uint8_t abyIn[4] = {};
    ASSERT_TRUE(link.Transmit(kEnable.data(), abyIn, strError)) << strError;
    const std::uint8_t abyErase[4] = {0xAC, 0x80, 0x00, 0x00};
    ASSERT_TRUE(link.Transmit(abyErase, abyIn, strError)) << strError;
    WaitUs(kPart.timing.nChipEraseUs);

    std::vector<std::uint8_t> page(kPart.nPageBytes);
    for (std::size_t i = 0; i < page.size(); ++i)
        page[i] = static_cast<std::uint8_t>(i * 7 + 3);
    const std::uint32_t nAddress = 0x4200;
    ASSERT_TRUE(link.LoadFlashPage(nAddress, page.data(), page.size(), strError)) << strError;
    const std::uint8_t abyWrite[4] = {0x4C, static_cast<std::uint8_t>(nAddress >> 9),
                                      static_cast<std::uint8_t>(nAddress >> 1), 0x00};
    ASSERT_TRUE(link.Transmit(abyWrite, abyIn, strError)) << strError;
    WaitUs(kPart.timing.nWritePageUs);
    std::vector<std::uint8_t> back(page.size());
    ASSERT_TRUE(link.ReadFlash(nAddress, back.data(), back.size(), strError)) << strError;
    EXPECT_EQ(back, page);

    const std::vector<std::uint8_t> eeprom = {0x11, 0x22, 0xFF, 0x44};
    ASSERT_TRUE(link.WriteEeprom(0x20, eeprom.data(), eeprom.size(), kPart.timing.nWriteEepromUs, 0xFF, 0xFF, strError))
        << strError;
    std::vector<std::uint8_t> eepromBack(eeprom.size());
    ASSERT_TRUE(link.ReadEeprom(0x20, eepromBack.data(), eepromBack.size(), strError)) << strError;
    EXPECT_EQ(eepromBack, eeprom);
    EXPECT_EQ(State().nViolations, 0u);
    EXPECT_FALSE(link.ReadFlash(0xFFF0, back.data(), 32, strError));
    EXPECT_NE(strError.find("below 64 KB"), std::string::npos) << strError;
}
}  // namespace
