// The USBasp and the USBtinyISP as the operations use them, on the libusb
// emulation (which ctest preloads) with an ATmega328P at 16 MHz on the
// programmer's ISP lines: the requests the host asks of the firmware, and
// what an operation does when the programmer is unplugged part-way.

#include "Burner.h"
#include "ChosenParallelPort.h"
#include "Memories.h"
#include "MemoryImage.h"
#include "Parts.h"
#include "Programmers.h"
#include "RecordingPanel.h"
#include "SimulatedPortIo.h"
#include "Sleep.h"
#include "UsbEmulation.h"
#include "UsbFirmware.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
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

// The catalog's own row: the burner tells parts apart by it.
const CPart& kPart = *FindPart("ATmega328P");
constexpr unsigned kClockKhz = 16000;

std::string FileText(const std::string& strPath)
{
    std::ifstream file(strPath, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The burner on a USB programmer alone on the emulated bus, the part and
// target clock given, real waits (the emulated chip keeps the machine's time).
class UsbProgrammerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ::setenv("KORVEXBURNER_SIM_CHIP", KORVEX_USB_PROGRAMMER_CHIP, 1);
        ::setenv("KORVEXBURNER_SIM_PART", kPart.pszName, 1);
        ::setenv("KORVEX_USB_EMUL_TRANSFER_US", "0", 1);
        m_pfnState = Hook<KorvexUsbEmulStateFn>(KORVEX_USB_EMUL_STATE);
        m_pfnReset = Hook<KorvexUsbEmulResetFn>(KORVEX_USB_EMUL_RESET);
        m_pfnRequests = Hook<KorvexUsbEmulRequestsFn>(KORVEX_USB_EMUL_REQUESTS);
        ASSERT_TRUE(m_pfnState && m_pfnReset && m_pfnRequests)
            << "the libusb emulation is not loaded: run this test through ctest, which preloads it";
        m_burner.SetPart(&kPart, ChoiceSource::User);
        // The fixed timing's waits for the erase and each EEPROM byte: no
        // polls, so an operation asks the same transfers each time it runs.
        m_burner.Link().m_nDelayByte = 1;
    }
    void TearDown() override
    {
        m_burner.UseProgrammer(nullptr);
        m_pProgrammer.reset();
        for (const char* psz : {"KORVEX_USB_EMUL_DEVICES", "KORVEX_USB_EMUL_FAULT", "KORVEXBURNER_SIM_CLOCK_KHZ"})
            ::unsetenv(psz);
        if (m_pfnReset)
            m_pfnReset();
    }

    // pszKind ("usbasp", "usbtiny") on the bus with a fault ("" for none),
    // the chip at nClockKhz and the target clock said to be that, and the
    // burner on a new programmer for it.
    void Use(const char* pszKind, const std::string& strFault = "", unsigned nClockKhz = kClockKhz)
    {
        m_burner.UseProgrammer(nullptr);
        m_pProgrammer.reset();
        ::setenv("KORVEX_USB_EMUL_DEVICES", pszKind, 1);
        ::setenv("KORVEX_USB_EMUL_FAULT", strFault.c_str(), 1);
        ::setenv("KORVEXBURNER_SIM_CLOCK_KHZ", std::to_string(nClockKhz).c_str(), 1);
        m_pfnReset();
        m_burner.Link().SetTargetClockKhz(nClockKhz);
        m_pProgrammer = BuildProgrammer(pszKind, m_burner.Link(), m_sleep, m_panel);
        ASSERT_TRUE(m_pProgrammer);
        m_burner.UseProgrammer(m_pProgrammer.get());
        m_panel.ClearEvents();
    }

    KorvexUsbEmulState State()
    {
        KorvexUsbEmulState state{};
        m_pfnState(&state);
        return state;
    }
    std::vector<KorvexUsbEmulRequest> Requests()
    {
        std::vector<KorvexUsbEmulRequest> requests(m_pfnRequests(nullptr, 0));
        requests.resize(m_pfnRequests(requests.data(), requests.size()));
        return requests;
    }

    // A few pages of bytes that are not 0xFF, so that each is loaded and written.
    void SetImage(std::uint32_t nBytes)
    {
        std::vector<std::uint8_t> bytes(nBytes);
        for (std::uint32_t i = 0; i < nBytes; ++i)
            bytes[i] = static_cast<std::uint8_t>((i * 7 + 1) % 255);
        CFlashImage& flash = m_burner.Flash();
        flash.ClearImage();
        flash.StoreBytes(0, bytes.data(), nBytes);
        flash.m_nLastAddress = nBytes - 1;
        flash.m_bImageLoaded = true;
    }

    KorvexUsbEmulStateFn m_pfnState = nullptr;
    KorvexUsbEmulResetFn m_pfnReset = nullptr;
    KorvexUsbEmulRequestsFn m_pfnRequests = nullptr;
    CSimulatedPortIo m_io;
    CRecordingPanel m_panel;
    CChosenParallelPort m_lpt{m_io, &m_panel};
    CRealSleep m_sleep;
    CBurner m_burner{m_lpt, m_sleep, m_panel};
    std::unique_ptr<CProgrammer> m_pProgrammer;
};

// ---- the EEPROM in the blocks each firmware takes ----

struct EepromBlockCase
{
    const char* pszName;
    const char* pszKind;
    unsigned nClockKhz;
    unsigned nBytes;          // read from address 0, a byte at a time, as the operations ask
    std::uint8_t byRequest;   // the firmware's EEPROM read
    bool bAddressInValue;     // the USBasp's address travels in wValue, the USBtinyISP's in wIndex
    std::uint16_t nBlock;     // the bytes a request asks, the last excepted
};

class UsbEepromBlockTest : public UsbProgrammerTest, public ::testing::WithParamInterface<EepromBlockCase>
{
};

// Each EEPROM byte the operations ask for comes from a block read once: the
// requests are the firmware's EEPROM read, of the block it takes at the SCK
// in use, each from where the one before ended, never one past the EEPROM.
TEST_P(UsbEepromBlockTest, ReadsTheEepromInTheFirmwaresBlocks)
{
    const EepromBlockCase& c = GetParam();
    Use(c.pszKind, "", c.nClockKhz);
    CProgrammer& programmer = *m_pProgrammer;
    std::string strWhy;
    ASSERT_TRUE(programmer.Claim(strWhy)) << strWhy;
    programmer.ResetTarget();
    ASSERT_EQ(programmer.ProgrammingEnable(), 1);
    const std::size_t nBefore = Requests().size();
    const CByteMemory& eeprom = ByteMemoryRow(ByteMemory::Eeprom);
    for (unsigned nAddress = 0; nAddress < c.nBytes; ++nAddress)
        programmer.ReadMemoryByte(eeprom, nAddress);
    const std::vector<KorvexUsbEmulRequest> all = Requests();
    EXPECT_EQ(programmer.Release(), "");

    unsigned nNext = 0;
    const unsigned nEnd = std::min((c.nBytes + c.nBlock - 1) / c.nBlock * c.nBlock, kPart.nEepromBytes);
    for (std::size_t i = nBefore; i < all.size(); ++i)
    {
        const KorvexUsbEmulRequest& request = all[i];
        SCOPED_TRACE("request " + std::to_string(i - nBefore));
        ASSERT_EQ(request.byRequest, c.byRequest) << "only EEPROM reads while the bytes are read";
        EXPECT_TRUE(request.bIn);
        EXPECT_EQ(c.bAddressInValue ? request.nValue : request.nIndex, nNext);
        EXPECT_EQ(request.nLength, std::min<unsigned>(c.nBlock, nEnd - nNext));
        nNext += request.nLength;
    }
    EXPECT_EQ(nNext, nEnd);
    EXPECT_EQ(State().nViolations, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UsbEepromBlockTest,
    ::testing::Values(
        // 200 bytes a block, the rest of the EEPROM in the last.
        EepromBlockCase{"UsbaspWhole", "usbasp", kClockKhz, 1024, UsbaspFirmware::kReadEeprom, true, 200},
        // Below a 10 kHz SCK (8 kHz for a chip at 48 kHz) the firmware takes 20.
        EepromBlockCase{"UsbaspSlowSck", "usbasp", 48, 50, UsbaspFirmware::kReadEeprom, true, 20},
        // As many as the firmware sends (it counts them in a byte) at the fastest SCK...
        EepromBlockCase{"UsbtinyWhole", "usbtiny", kClockKhz, 1024, UsbtinyFirmware::kEepromRead, false, 255},
        // ...and fewer at a long SCK period (32 us for a chip at 128 kHz), so
        // that a block's SPI stays well inside the host's timeout.
        EepromBlockCase{"UsbtinySlowSck", "usbtiny", 128, 200, UsbtinyFirmware::kEepromRead, false, 64}),
    [](const auto& info) { return info.param.pszName; });

// ---- the flash in whole blocks ----

struct FlashBlockCase
{
    const char* pszName;
    const char* pszKind;
    std::uint8_t byWrite;      // the firmware's flash load or write
    std::uint8_t byRead;       // its flash read
    std::uint8_t byTransmit;   // one instruction
    bool bAddressInValue;
    std::uint16_t nWriteBlock; // the bytes a load asks, the last excepted
    std::uint16_t nReadBlock;
};

class UsbFlashBlockTest : public UsbProgrammerTest, public ::testing::WithParamInterface<FlashBlockCase>
{
protected:
    // The flash requests of kind byRequest in order, which must follow on
    // from one another from address 0, each of nBlock bytes but the last.
    static void ExpectRun(const std::vector<KorvexUsbEmulRequest>& requests, const FlashBlockCase& c,
                          std::uint8_t byRequest, std::uint16_t nBlock, std::uint32_t nAtLeast)
    {
        std::uint32_t nNext = 0;
        std::size_t nCount = 0;
        std::size_t nShort = 0;
        for (const KorvexUsbEmulRequest& request : requests)
        {
            if (request.byRequest != byRequest)
                continue;
            EXPECT_EQ(c.bAddressInValue ? request.nValue : request.nIndex, nNext) << "request " << nCount;
            EXPECT_LE(request.nLength, nBlock);
            nShort += request.nLength < nBlock ? 1 : 0;
            nNext += request.nLength;
            ++nCount;
        }
        EXPECT_GE(nNext, nAtLeast);
        EXPECT_LE(nShort, 1u) << "a block short of the firmware's before the last";
    }
};

// Program then verify 16 pages: the pages go in the firmware's blocks (the
// USBasp's across page ends, the USBtinyISP's a page and its 4C each, with
// nothing between a 4C and the next page: its write is waited, not polled),
// and the verify reads on in whole blocks, with one check for several pages.
TEST_P(UsbFlashBlockTest, ProgramAndVerifyGoInWholeBlocks)
{
    const FlashBlockCase& c = GetParam();
    constexpr std::uint32_t kBytes = 16 * 128;
    SetImage(kBytes);
    Use(c.pszKind);
    m_burner.OnErase();
    m_burner.OnProgram();
    ASSERT_FALSE(m_burner.m_bFailed) << ::testing::PrintToString(m_panel.MessageBoxes());
    const std::vector<KorvexUsbEmulRequest> program = Requests();
    ExpectRun(program, c, c.byWrite, c.nWriteBlock, kBytes);
    if (c.byTransmit == UsbtinyFirmware::kSpi)
    {
        // Each load is followed by its 4C and then by the next load.
        for (std::size_t i = 0; i < program.size(); ++i)
        {
            if (program[i].byRequest != c.byWrite)
                continue;
            ASSERT_LT(i + 1, program.size());
            EXPECT_EQ(program[i + 1].byRequest, c.byTransmit);
            EXPECT_EQ(program[i + 1].nValue & 0xFF, 0x4C);
            if (i + 2 < program.size() && program[i + 2].byRequest == c.byTransmit)
            {
                EXPECT_NE(program[i + 2].nValue & 0xFF, 0xF0) << "a poll after the 4C of the load at " << i;
            }
        }
    }
    EXPECT_EQ(State().nViolations, 0u);

    Use(c.pszKind);
    ASSERT_EQ(m_burner.OnVerify(), 1);
    ASSERT_FALSE(m_burner.m_bFailed) << ::testing::PrintToString(m_panel.MessageBoxes());
    const std::vector<KorvexUsbEmulRequest> verify = Requests();
    ExpectRun(verify, c, c.byRead, c.nReadBlock, kBytes);
    const auto nInstructions = std::count_if(verify.begin(), verify.end(), [&](const KorvexUsbEmulRequest& r) {
        return r.byRequest == c.byTransmit;
    });
    // The session's own (the signature, the fuses twice, the last check),
    // and a check for every few blocks rather than for every page.
    EXPECT_LE(nInstructions, 12 + 16 / 4);
    EXPECT_EQ(State().nViolations, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UsbFlashBlockTest,
    ::testing::Values(FlashBlockCase{"Usbasp", "usbasp", UsbaspFirmware::kWriteFlash, UsbaspFirmware::kReadFlash,
                                     UsbaspFirmware::kTransmit, true, 200, 200},
                      FlashBlockCase{"Usbtiny", "usbtiny", UsbtinyFirmware::kFlashWrite, UsbtinyFirmware::kFlashRead,
                                     UsbtinyFirmware::kSpi, false, 128, 255}),
    [](const auto& info) { return info.param.pszName; });

// ---- unplugged part-way ----

struct VanishCase
{
    std::string strName;
    const char* pszKind;
    // The operation, on a chip whose flash the setup wrote; false when it failed.
    std::function<bool(UsbProgrammerTest& test, CBurner& burner, const std::string& strFile)> run;
};

void PrintTo(const VanishCase& c, std::ostream* pOut)
{
    *pOut << c.strName;
}

class UsbVanishTest : public UsbProgrammerTest, public ::testing::WithParamInterface<VanishCase>
{
protected:
    static constexpr std::uint32_t kImageBytes = 4 * 128;
};

std::vector<VanishCase> VanishCases()
{
    const auto program = [](UsbProgrammerTest&, CBurner& burner, const std::string&) {
        burner.OnProgram();
        return !burner.m_bFailed;
    };
    const auto verify = [](UsbProgrammerTest&, CBurner& burner, const std::string&) {
        return burner.OnVerify() == 1 && !burner.m_bFailed;
    };
    const auto readEeprom = [](UsbProgrammerTest&, CBurner& burner, const std::string& strFile) {
        burner.ReadMemoryToFile(Memory::Eeprom, strFile);
        return !burner.m_bFailed;
    };
    const auto writeEeprom = [](UsbProgrammerTest&, CBurner& burner, const std::string&) {
        // Bytes the chip does not hold yet, so that each is written.
        static std::uint8_t s_bySeed = 0;
        std::vector<std::uint8_t> bytes(6);
        for (std::uint8_t& by : bytes)
            by = ++s_bySeed;
        CMemoryImage image(kPart.nEepromBytes);
        image.Store(0x40, bytes.data(), bytes.size());
        burner.WriteEeprom(image);
        return !burner.m_bFailed;
    };
    std::vector<VanishCase> cases;
    for (const char* pszKind : {"usbasp", "usbtiny"})
    {
        const std::string strKind = pszKind == std::string("usbasp") ? "Usbasp" : "Usbtiny";
        cases.push_back({strKind + "Program", pszKind, program});
        cases.push_back({strKind + "Verify", pszKind, verify});
        cases.push_back({strKind + "ReadEepromToFile", pszKind, readEeprom});
        cases.push_back({strKind + "WriteEeprom", pszKind, writeEeprom});
    }
    return cases;
}

// The operation runs whole once to count its transfers T; then the programmer
// is unplugged after N of them, N from the first to the last. The transfer
// that finds it gone is the last one asked (none after it: no retry, no
// DISCONNECT, no further page or block); the operation fails, says the
// programmer is gone, and says no "Ok"; a read's file that was there before
// is left as it was, and the simulated chip's own file stays whole.
TEST_P(UsbVanishTest, EndsEveryLaterTransferAndFails)
{
    const VanishCase& c = GetParam();
    const std::string strFile = std::string(KORVEX_USB_PROGRAMMER_CHIP) + ".read.hex";
    const std::string kBefore = "what the file held before\n";
    SetImage(kImageBytes);
    Use(c.pszKind);
    m_burner.OnErase();
    m_burner.OnProgram();
    ASSERT_FALSE(m_burner.m_bFailed) << ::testing::PrintToString(m_panel.m_events);

    Use(c.pszKind);
    ASSERT_TRUE(c.run(*this, m_burner, strFile)) << ::testing::PrintToString(m_panel.MessageBoxes());
    const unsigned long nWhole = State().nTransfers;
    ASSERT_GT(nWhole, 4u);
    m_pfnReset();
    const std::string strChipFile = FileText(KORVEX_USB_PROGRAMMER_CHIP);
    ASSERT_FALSE(strChipFile.empty());

    for (const unsigned long nAfter : {0ul, 1ul, nWhole / 4, nWhole / 2, 3 * nWhole / 4, nWhole - 1})
    {
        SCOPED_TRACE("unplugged after " + std::to_string(nAfter) + " of " + std::to_string(nWhole) + " transfers");
        std::ofstream(strFile, std::ios::binary | std::ios::trunc) << kBefore;
        Use(c.pszKind, "vanish:" + std::to_string(nAfter));
        EXPECT_FALSE(c.run(*this, m_burner, strFile));
        const KorvexUsbEmulState state = State();
        EXPECT_EQ(state.nTransfers, nAfter);
        EXPECT_EQ(state.nAfterGone, 0u) << "transfers asked of a programmer that is gone";
        EXPECT_EQ(Requests().size(), nAfter + 1) << [&] {
            std::string str;
            for (const KorvexUsbEmulRequest& request : Requests())
                str += " " + std::to_string(request.byRequest);
            return str;
        }();
        const std::vector<std::string> boxes = m_panel.MessageBoxes();
        EXPECT_EQ(std::count_if(boxes.begin(), boxes.end(),
                                [](const std::string& str) { return str.find("is gone from the USB") != std::string::npos; }),
                  1)
            << ::testing::PrintToString(m_panel.m_events);
        for (const std::string& strText : m_panel.Texts())
            EXPECT_EQ(strText.find("Ok"), std::string::npos) << strText;
        EXPECT_EQ(FileText(strFile), kBefore);
        m_pfnReset();
        EXPECT_EQ(FileText(KORVEX_USB_PROGRAMMER_CHIP).size(), strChipFile.size());
    }
    std::remove(strFile.c_str());
}

INSTANTIATE_TEST_SUITE_P(Operations, UsbVanishTest, ::testing::ValuesIn(VanishCases()),
                         [](const auto& info) { return info.param.strName; });
}  // namespace
