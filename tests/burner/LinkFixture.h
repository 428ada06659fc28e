#pragma once

#include "SilentPanel.h"
#include "ParallelLink.h"
#include "SerialLink.h"
#include "SimulatedPortIo.h"
#include "Sleep.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

using Bytes4 = std::array<BYTE, 4>;

// What a silent chip makes the link say with our own cable by default and the fixed timing.
inline const std::string kNoAnswerDefault =
    "Error! Please check your CPU, power supply and printer port. The cable is korvex (our own cable: SCK pin 2, "
    "MOSI pin 1, MISO pin 10, RESET pin 3), the default; a chip wired for another cable is just as silent, so "
    "check that this is the cable on the port.";

// A window that only records its message boxes.
class CMessageBoxPanel : public CSilentPanel
{
public:
    void MessageBox(const std::string& strText) override { m_messages.push_back(strText); }

    std::vector<std::string> m_messages;
};

// The link on LPT1 of the simulated ports, with no bit delay and waits that take no time.
class LinkTest : public ::testing::Test
{
protected:
    static constexpr int kLpt1 = 0;

    LinkTest() { m_link.m_port.SetPort(1); }

    Bytes4 Exchange(const Bytes4& send)
    {
        Bytes4 received{};
        EXPECT_EQ(m_link.ExchangeInstruction(send.data(), received.data()), 1);
        return received;
    }

    bool Sck() const { return (m_io.RawData(kLpt1) & 0x01) != 0; }
    bool Reset() const { return (m_io.RawData(kLpt1) & 0x02) != 0; }
    bool Mosi() const { return (m_io.ControlPins(kLpt1) & 0x01) != 0; }

    CSimulatedPortIo m_io;
    CVirtualClock m_clock;
    CMessageBoxPanel m_panel;
    CParallelLink m_link{m_io, m_clock, m_panel};
};
