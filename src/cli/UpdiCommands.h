#pragma once

#include "CliOptions.h"

#include <cstdio>
#include <string>

class CPanel;
class CProgrammer;
struct CUpdiChipInfo;

// The command line's commands on a UPDI chip, through a programmer of memory
// maps (a SerialUPDI adapter): the exit status. A command the UPDI has no
// counterpart for is refused in words, naming what to give instead.
int RunUpdiCommand(const CCliOptions& options, CProgrammer& programmer, CPanel& panel, std::FILE* pOut);

// What info prints of a UPDI chip.
std::string FormatUpdiInfo(const CUpdiChipInfo& info);
// --part help's UPDI parts, by family.
std::string UpdiPartList();
