#pragma once

#include <string>

// --port help: the parallel ports, the FTDI adapters and the GPIO chips present.
std::string PortList();
