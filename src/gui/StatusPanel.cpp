#include "StatusPanel.h"

#include "Burner.h"
#include "Cable.h"
#include "Parts.h"
#include "PortCatalog.h"
#include "Session.h"
#include "SimulatedChip.h"

#include <QFileInfo>

namespace
{
QString Latin(const char* psz)
{
    return QString::fromLatin1(psz);
}

QString Hex(std::uint32_t n)
{
    return QStringLiteral("0x") + QString::number(n, 16).toUpper().rightJustified(4, QLatin1Char('0'));
}
}  // namespace

namespace StatusTexts
{
QString Part(const CBurner& burner, const CPart* pDetected)
{
    const CPart& part = *burner.Link().m_pPart;
    if (burner.m_partSource == ChoiceSource::None)
        return QStringLiteral("&Part: none chosen (the profile names none): choose one, or Detect the chip");
    if (burner.m_bAutoPart)
        return QStringLiteral("&Part: AUTO, read from the signature at each operation");
    if (pDetected == &part)
        return QStringLiteral("&Part: %1, read from the chip's signature by Detect").arg(Latin(part.pszName));
    switch (burner.m_partSource)
    {
    case ChoiceSource::User:
        return QStringLiteral("&Part: %1, as you chose").arg(Latin(part.pszName));
    case ChoiceSource::Profile:
        return QStringLiteral("&Part: %1, from the profile").arg(Latin(part.pszName));
    default:
        return QStringLiteral("&Part: %1 (none chosen; Detect reads the chip's)").arg(Latin(part.pszName));
    }
}

const CSimulatedChip* ChipOnPort(CSession& session)
{
    const CPortKind* pKind = PortCatalog::KindOf(session.PinPort());
    return pKind && pKind->bFixedWiring ? nullptr : session.Chip();
}

QString Port(CSession& session)
{
    QString strPort;
    if (!session.PinPort().empty())
        strPort = QString::fromStdString(session.PinPortWords());
    else if (const int nLpt = session.LptPort(); nLpt >= 1 && nLpt <= 3)
        strPort = QStringLiteral("Lpt%1, the parallel port").arg(nLpt);
    else
        return QStringLiteral("P&ort: none chosen: click Lpt1, Lpt2 or Lpt3, or choose a port here");
    if (const CSimulatedChip* pChip = ChipOnPort(session))
        strPort += QStringLiteral(", to the simulated ") + Latin(pChip->Part().pszName);
    if (!session.PortError().empty())
        strPort += QStringLiteral(" (cannot be used: see the Log)");
    return QStringLiteral("P&ort: ") + strPort;
}

QString Cable(const CBurner& burner, CSession& session)
{
    if (const CPortKind* pKind = PortCatalog::KindOf(session.PinPort()); pKind && pKind->bFixedWiring)
        return QStringLiteral("&Cable: none to choose, the wiring of %1 is fixed").arg(Latin(pKind->pszKindWords));
    const CSerialLink& link = burner.Link();
    if (link.m_cableSource == ChoiceSource::None || !link.m_pCable)
        return QStringLiteral("&Cable: none chosen: choose the cable's wiring here");
    const QString strCable = Latin(link.m_pCable->pszName) + QStringLiteral(" (") + Latin(link.m_pCable->pszTitle) +
                             QStringLiteral(")");
    switch (link.m_cableSource)
    {
    case ChoiceSource::User:
        return QStringLiteral("&Cable: ") + strCable + QStringLiteral(", as chosen");
    case ChoiceSource::Profile:
        return QStringLiteral("&Cable: ") + strCable + QStringLiteral(", from the profile");
    default:
        return QStringLiteral("&Cable: ") + strCable + QStringLiteral(", the default");
    }
}

QString Timing(const CBurner& burner)
{
    const CSerialLink& link = burner.Link();
    const QString strClock = burner.m_bTargetClockAuto
                                 ? QStringLiteral("target clock from the fuses")
                                 : QStringLiteral("target clock %1 kHz").arg(link.m_nTargetClockKhz);
    if (link.m_bDatasheetTiming)
        return QStringLiteral("&Timing: the datasheet's, %1").arg(strClock);
    return QStringLiteral("&Timing: the original delays (Bit %1, Byte %2), %3")
        .arg(link.m_nDelayBit)
        .arg(link.m_nDelayByte)
        .arg(strClock);
}

QString File(const CLoadedFile& file, bool bChanged)
{
    if (file.strPath.empty())
        return QStringLiteral("&File: none loaded: Open Hex File, or drop a file on the window");
    const QString strName = QFileInfo(QString::fromStdString(file.strPath)).fileName();
    QString strText = QStringLiteral("&File: %1 (%2, %3 bytes, last address %4)")
                          .arg(strName, file.strFormat)
                          .arg(file.nBytes)
                          .arg(Hex(file.nLastAddress));
    if (bChanged)
        strText += QStringLiteral(", changed on disk: read again before Program, Verify or Auto");
    return strText;
}
}  // namespace StatusTexts
