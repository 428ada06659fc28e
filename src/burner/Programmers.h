#pragma once

#include "Programmer.h"

#include <memory>
#include <string>

class CPanel;
class CSerialLink;
class CSleep;

// The programmers that are no port of pins, built for a port whose catalog
// row has a fixed wiring (CPortKind::bFixedWiring): strPort is its --port
// name. The part, target clock and waits come from settings, the burner's link.
std::unique_ptr<CProgrammer> BuildProgrammer(const std::string& strPort, const CSerialLink& settings, CSleep& sleep,
                                             CPanel& panel);
