#include "EmulatedBoard.h"
#include "SerialDevice.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>

namespace {

using Error = CSerialDevice::Error;

// What a user meets opening a port, each with its cause named.
TEST(SerialDeviceTest, OpenSaysWhyItCannot)
{
    struct
    {
        const char* pszPath;
        unsigned nBaud;
        Error error;
        const char* pszSays;
    } const cases[] = {
        {"/dev/ttyKORVEX-NONE", 19200, Error::NoDevice, "plugged in"},
        {"/dev/null", 19200, Error::NotSerial, "not a serial port"},
        {"/dev/null", 12345, Error::BadBaud, "12345 baud"},
    };
    for (const auto& c : cases)
    {
        CSerialDevice port;
        EXPECT_FALSE(port.Open(c.pszPath, c.nBaud));
        EXPECT_EQ(port.LastError(), c.error) << port.Fault();
        EXPECT_NE(port.Fault().find(c.pszSays), std::string::npos) << port.Fault();
        EXPECT_FALSE(port.IsOpen());
    }
    // What root never meets, told as a user would be.
    Error error = Error::None;
    EXPECT_NE(CSerialDevice::Describe(EACCES, "open", "/dev/ttyUSB0", error).find("group dialout"), std::string::npos);
    EXPECT_EQ(error, Error::Permission);
    EXPECT_NE(CSerialDevice::Describe(EIO, "read from", "/dev/ttyUSB0", error).find("unplugged"), std::string::npos);
    EXPECT_EQ(error, Error::Vanished);
}

// The first program keeps the port; a second one is told it is busy.
TEST(SerialDeviceTest, ASecondOpenIsBusy)
{
    CEmulatedBoard board({"--as", "arduinoisp", "--no-firmware"});
    CSerialDevice first, second;
    ASSERT_TRUE(first.Open(board.Path(), 19200)) << first.Fault();
    EXPECT_FALSE(second.Open(board.Path(), 19200));
    EXPECT_EQ(second.LastError(), Error::Busy) << second.Fault();
    EXPECT_NE(second.Fault().find("Another program holds the port"), std::string::npos);
    first.Close();
    EXPECT_TRUE(second.Open(board.Path(), 19200)) << second.Fault();
}

// A read waits no longer than it was told, and a board that goes away is
// told apart from one that is quiet.
TEST(SerialDeviceTest, ReadsWithALimitAndNoticesTheBoardVanish)
{
    CEmulatedBoard board({"--as", "arduinoisp", "--no-firmware"});
    CSerialDevice port;
    ASSERT_TRUE(port.Open(board.Path(), 19200)) << port.Fault();
    std::uint8_t aby[4] = {};
    EXPECT_EQ(port.Read(aby, 50), 0) << port.Fault();
    EXPECT_EQ(port.LastError(), Error::None);
    // The pseudo-terminal has no modem lines: said, not ignored.
    EXPECT_FALSE(port.SetDtrRts(true));
    EXPECT_EQ(port.LastError(), Error::NoModemLines);
    EXPECT_NE(port.Fault().find("reset it by hand"), std::string::npos) << port.Fault();

    board.Stop();
    EXPECT_EQ(port.Read(aby, 1000), -1);
    EXPECT_EQ(port.LastError(), Error::Vanished) << port.Fault();
    EXPECT_NE(port.Fault().find("went away"), std::string::npos) << port.Fault();
}

// What a program writes arrives whole, and a drain hands over what it dropped.
TEST(SerialDeviceTest, WritesAndDrains)
{
    CEmulatedBoard board({"--as", "arduinoisp", "--start-ms", "0"});
    CSerialDevice port;
    ASSERT_TRUE(port.Open(board.Path(), 19200)) << port.Fault();
    // Two GET_SYNCs, answered 14 10 each.
    const std::uint8_t abySync[] = {0x30, 0x20, 0x30, 0x20};
    ASSERT_TRUE(port.Write(abySync)) << port.Fault();
    std::string strDropped;
    EXPECT_EQ(port.Drain(100, 2000, &strDropped), 4) << port.Fault();
    EXPECT_EQ(strDropped, std::string("\x14\x10\x14\x10"));
}

}  // namespace
