#include "ArduinoIspPort.h"
#include "BootloaderPort.h"
#include "Cable.h"
#include "PortCatalog.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
struct PortName
{
    const char* pszPort;
    const CPortKind* pKind;  // nullptr: names no port
};
}  // namespace

// Every --port and PIN PORT value goes to one kind, or to none: a name two
// kinds took would be built as whichever came first.
TEST(PortCatalogTest, EachNameBelongsToOneKind)
{
    for (const PortName& c : {PortName{"1", &kParallelPortKind}, PortName{"3", &kParallelPortKind},
                              PortName{"02", &kParallelPortKind}, PortName{"4", nullptr}, PortName{"0", nullptr},
                              PortName{"+1", nullptr}, PortName{"ftdi", &kFtdiPortKind},
                              PortName{"ftdi:A50285BI", &kFtdiPortKind}, PortName{"gpiochip0", &kGpioPortKind},
                              PortName{"gpiochip", nullptr}, PortName{"lpt", nullptr}, PortName{"", nullptr},
                              PortName{"usbasp", &kUsbaspPortKind}, PortName{"usbasp:0001", &kUsbaspPortKind},
                              PortName{"usbasp:001:005", &kUsbaspPortKind}, PortName{"usbasp:", nullptr},
                              PortName{"usbaspx", nullptr}, PortName{"arduino:/dev/ttyACM0", &kArduinoPortKind},
                              PortName{"arduino:/dev/ttyUSB0@57600", &kArduinoPortKind},
                              PortName{"arduino:", nullptr}, PortName{"arduino:/dev/ttyUSB0@", nullptr},
                              PortName{"arduino:/dev/ttyUSB0@5760x", nullptr}, PortName{"arduino:/dev/ttyUSB0@12345", nullptr},
                              PortName{"arduinoisp:/dev/ttyACM0", &kArduinoIspPortKind},
                              PortName{"arduinoisp:/dev/ttyUSB0@19200", &kArduinoIspPortKind},
                              PortName{"arduinoisp:", nullptr}, PortName{"arduinoisp:/dev/ttyUSB0@1920", nullptr},
                              PortName{"arduinoisp/dev/ttyUSB0", nullptr},
                              PortName{"wiring:/dev/ttyACM0", &kWiringPortKind},
                              PortName{"wiring:/dev/ttyUSB1@57600", &kWiringPortKind}, PortName{"wiring:", nullptr},
                              PortName{"wiring:/dev/ttyACM0@", nullptr}, PortName{"avr109:/dev/ttyACM0", &kAvr109PortKind},
                              PortName{"avr109:/dev/ttyACM1@115200", &kAvr109PortKind}, PortName{"avr109:", nullptr},
                              PortName{"avr109:/dev/ttyACM0@12345", nullptr}})
    {
        int nTaking = 0;
        for (const CPortKind* pKind : PortCatalog::kKinds)
            nTaking += pKind->pfnTakes(c.pszPort) ? 1 : 0;
        EXPECT_EQ(nTaking, c.pKind ? 1 : 0) << c.pszPort;
        EXPECT_EQ(PortCatalog::KindOf(c.pszPort), c.pKind) << c.pszPort;
    }
}

// The kind a row says it is, its lines written for that kind, and a first
// cable in the one table for each kind that takes a cable of its own.
TEST(PortCatalogTest, EachRowIsItsKindWithItsCables)
{
    for (const CPortKind* pKind : PortCatalog::kKinds)
    {
        EXPECT_EQ(&PortCatalog::Row(pKind->kind), pKind);
        EXPECT_EQ(pKind->lines.kind, pKind->kind);
        // A programmer of fixed wiring takes no cable and builds no port of pins.
        if (pKind->bFixedWiring)
        {
            EXPECT_EQ(Cable::FirstOf(pKind->kind), nullptr) << pKind->pszKindWords;
            EXPECT_EQ(pKind->pfnBuild, nullptr) << pKind->pszKindWords;
            EXPECT_EQ(pKind->pszMenuEntry, nullptr) << pKind->pszKindWords;
            continue;
        }
        ASSERT_NE(Cable::FirstOf(pKind->kind), nullptr) << pKind->pszKindWords;
        EXPECT_EQ(Cable::FitsPort(*Cable::FirstOf(pKind->kind), pKind->kind), "");
        // The parallel port is named by its LPT number; every other kind is built by name.
        EXPECT_EQ(pKind->pfnBuild == nullptr, pKind->pszMenuEntry != nullptr) << pKind->pszKindWords;
    }
    EXPECT_EQ(Cable::FirstOf(PortKind::Parallel), &kOurCable);
}

// The serial kinds' bauds: each its firmware's own unless the name gives one.
TEST(PortCatalogTest, SerialKindsTakeTheirFirmwaresBaud)
{
    std::string strDevice;
    unsigned nBaud = 0;
    ASSERT_TRUE(ArduinoIspPort::Parse("arduinoisp:/dev/ttyACM0", strDevice, nBaud));
    EXPECT_EQ(strDevice, "/dev/ttyACM0");
    EXPECT_EQ(nBaud, 19200u);
    ASSERT_TRUE(ArduinoIspPort::Parse("arduinoisp:/dev/ttyUSB1@57600", strDevice, nBaud));
    EXPECT_EQ(strDevice, "/dev/ttyUSB1");
    EXPECT_EQ(nBaud, 57600u);
    ASSERT_TRUE(BootloaderPort::Parse("arduino:/dev/ttyACM0", strDevice, nBaud));
    EXPECT_EQ(nBaud, 115200u);
}

TEST(PortCatalogTest, TextsNameEveryKind)
{
    EXPECT_EQ(PortCatalog::Forms(), "1, 2, 3, ftdi, ftdi:SERIAL, gpiochipN, usbasp, usbasp:SERIAL, usbasp:BUS:DEVICE, "
                                    "usbtiny, usbtiny:SERIAL, usbtiny:BUS:DEVICE, arduino:DEVICE[@BAUD], "
                                    "arduinoisp:DEVICE[@BAUD], wiring:DEVICE[@BAUD], avr109:DEVICE[@BAUD], updi:DEVICE[@BAUD]");
    EXPECT_EQ(PortCatalog::PinPortForms(), "ftdi, ftdi:SERIAL, gpiochipN, usbasp, usbasp:SERIAL, usbasp:BUS:DEVICE, "
                                           "usbtiny, usbtiny:SERIAL, usbtiny:BUS:DEVICE, arduino:DEVICE[@BAUD], "
                                           "arduinoisp:DEVICE[@BAUD], wiring:DEVICE[@BAUD], avr109:DEVICE[@BAUD] or updi:DEVICE[@BAUD]");
    EXPECT_EQ(PortCatalog::PortWords("arduinoisp:/dev/ttyACM0"), "the Arduino as ISP on arduinoisp:/dev/ttyACM0");
    EXPECT_EQ(PortCatalog::PortWords("updi:/dev/ttyUSB0@230400"), "the SerialUPDI adapter on updi:/dev/ttyUSB0@230400");
    EXPECT_EQ(PortCatalog::KindOf("updi:@230400"), nullptr) << "a name without its device";
    EXPECT_EQ(PortCatalog::KindOf("updi:/dev/ttyUSB0@1234"), nullptr) << "a baud the serial port does not take";
    EXPECT_EQ(PortCatalog::PortWords("arduino:/dev/ttyACM0"), "the bootloader on arduino:/dev/ttyACM0");
    EXPECT_EQ(PortCatalog::PortWords("usbasp:0001"), "the USBasp usbasp:0001");
    EXPECT_EQ(PortCatalog::PortWords("usbtiny:003:007"), "the USBtinyISP usbtiny:003:007");
    EXPECT_EQ(PortCatalog::PortWords("ftdi:A50285BI"), "the FTDI adapter ftdi:A50285BI");
    EXPECT_EQ(PortCatalog::PortWords("gpiochip1"), "the GPIO chip gpiochip1");
    EXPECT_EQ(PortCatalog::PortWords("2"), "");
    // Each line of --port in --help after the first within its width.
    const std::string strHelp = PortCatalog::HelpText(65) + "\n";
    std::size_t nStart = strHelp.find('\n') + 1;
    while (nStart < strHelp.size())
    {
        const std::size_t nEnd = strHelp.find('\n', nStart);
        EXPECT_LE(nEnd - nStart, 65u) << strHelp.substr(nStart, nEnd - nStart);
        nStart = nEnd + 1;
    }
    EXPECT_TRUE(strHelp.ends_with("--port help lists those present\n")) << strHelp;
}
