#pragma once

#include "HexImage.h"
#include "SerialLink.h"

#include <string>

// The whole programmer without a window: the flash, lock and fuse operations
// and the port selection that starts each of them. A front end (the Qt window,
// the command line, a test) gives it a port backend, a way to wait and a panel,
// and calls the On... handlers.
class CBurner : public CSerialLink, public CHexImage
{
public:
    CBurner(PortIo& io, CSleep& sleep, CPanel& panel);

    // Reads the stored port number and selects it. Returns 1 when a port is
    // selected, 0 when none is stored (the first-run dialog has then been shown).
    int SelectPort();

    // Flash operations.
    void OnErase();
    int OnBlank();
    void OnProgram();
    int ProgramFlash();
    int OnVerify();
    void OnAuto();

    // Lock and fuse bits.
    void OnLockBit();
    void WriteLock1Bit();
    void WriteLock2Bit();
    void OnFuseLowBits();
    void OnFuseHighBits();

    // "Open Hex File": the file dialog through the panel, then the load.
    void OnOpenHexFile();

    std::string m_strFuseHigh;
    std::string m_strFuseLow;
};
