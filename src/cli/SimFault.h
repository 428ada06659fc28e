#pragma once

#include <string>

class CSimulatedChip;

// KORVEXBURNER_SIM_FAULT: faults for the simulated chip, so that the failures
// of the operations can be shown and tested without hardware. A comma-separated
// list of
//   miso-high            no chip on the cable: MISO stays high
//   miso-low             MISO shorted low
//   stop-after=N         the chip stops answering after N more instructions
//   stuck-flash=AAAA:VV  flash byte AAAA (hex) always reads VV and takes no writes
//   fuse-change=B:VV:N   after N more instructions fuse byte B (low, high or ext)
//                        turns to VV (hex) without being written
// False with a message in strError for anything else.
bool ApplySimFaults(const std::string& strFaults, CSimulatedChip& chip, std::string& strError);
