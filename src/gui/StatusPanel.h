#pragma once

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <string>

class CBurner;
class CSession;
class CSimulatedChip;
struct CPart;

// The flash file the window loaded last, as it was on disk then.
struct CLoadedFile
{
    std::string strPath;  // empty: none loaded
    QString strFormat;    // "Intel HEX", "S-record", "raw binary", "ELF"
    qint64 nBytes = 0;
    QDateTime modified;
    std::uint32_t nLastAddress = 0;
};

// The words of the window's "Next operation uses" rows: what the next click
// on the chip works with. Each starts with its row's name and mnemonic.
namespace StatusTexts
{
// pDetected: the part Detect read from the signature and the user chose, or nullptr.
QString Part(const CBurner& burner, const CPart* pDetected);
QString Port(CSession& session);
// The simulated chip the next operation reaches: none through a programmer
// of fixed wiring (a USBasp, an Arduino as ISP), which is a device of its own.
const CSimulatedChip* ChipOnPort(CSession& session);
// A programmer of fixed wiring on the session's port (a USBasp) takes no cable: the row says so.
QString Cable(const CBurner& burner, CSession& session);
QString Timing(const CBurner& burner);
QString File(const CLoadedFile& file, bool bChanged);
}  // namespace StatusTexts
