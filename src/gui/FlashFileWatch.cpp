#include "FlashFileWatch.h"

#include "FirmwareFile.h"
#include "Profile.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <algorithm>
#include <fstream>

namespace
{
std::string RecentKey(int n)
{
    return "FILE" + std::to_string(n);
}

// The one local file a drop carries; empty for anything else (text, several files, a URL).
QString DroppedFile(const QMimeData* pData)
{
    if (!pData || !pData->hasUrls() || pData->urls().size() != 1 || !pData->urls().front().isLocalFile())
        return QString();
    return pData->urls().front().toLocalFile();
}

QString FormatOf(const std::string& strPath)
{
    char achHead[16] = {};
    std::ifstream file(strPath, std::ios::binary);
    file.read(achHead, sizeof achHead);
    const std::optional<FileFormat> format =
        DetectFileFormat(strPath, achHead, static_cast<std::size_t>(std::max<std::streamsize>(file.gcount(), 0)));
    return format ? QString::fromLatin1(FileFormatName(*format)) : QStringLiteral("unknown format");
}
}  // namespace

CFlashFileWatch::CFlashFileWatch(QWidget& window, CProfile& profile, std::function<void(const std::string&)> fnLoad)
    : QObject(&window), m_window(window), m_profile(profile), m_fnLoad(std::move(fnLoad))
{
    m_window.setAcceptDrops(true);
    m_window.installEventFilter(this);
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, [this](const QString& strFile) {
        // A build that writes a new file and renames it over the old one ends the watch: it is taken up again.
        if (!m_watcher.files().contains(strFile) && QFileInfo::exists(strFile))
            m_watcher.addPath(strFile);
        emit Changed();
    });
}

void CFlashFileWatch::Loaded(const std::string& strPath, std::uint32_t nLastAddress)
{
    const QFileInfo info(QFile::decodeName(strPath.c_str()));
    m_file.strPath = strPath;
    m_file.strFormat = FormatOf(strPath);
    m_file.nBytes = info.size();
    m_file.modified = info.lastModified();
    m_file.nLastAddress = nLastAddress;
    if (!m_watcher.files().isEmpty())
        m_watcher.removePaths(m_watcher.files());
    m_watcher.addPath(info.absoluteFilePath());

    std::vector<std::string> recent = Recent();
    recent.erase(std::remove(recent.begin(), recent.end(), strPath), recent.end());
    recent.insert(recent.begin(), strPath);
    recent.resize(std::min<std::size_t>(recent.size(), kRecentFiles));
    for (int n = 1; n <= kRecentFiles; ++n)
    {
        const std::string strValue = n <= static_cast<int>(recent.size()) ? recent[static_cast<std::size_t>(n - 1)] : "";
        // Kept for the run when the profile cannot store it; the window has
        // told of a profile it cannot write already.
        if (m_profile.GetProfileString(kRecentSection, RecentKey(n).c_str(), "") != strValue)
            m_profile.WriteProfileString(kRecentSection, RecentKey(n).c_str(), strValue);
    }
}

bool CFlashFileWatch::ChangedOnDisk() const
{
    if (m_file.strPath.empty())
        return false;
    const QFileInfo info(QFile::decodeName(m_file.strPath.c_str()));
    return !info.exists() || info.size() != m_file.nBytes || info.lastModified() != m_file.modified;
}

std::vector<std::string> CFlashFileWatch::Recent() const
{
    std::vector<std::string> recent;
    for (int n = 1; n <= kRecentFiles; ++n)
    {
        const std::string strPath = m_profile.GetProfileString(kRecentSection, RecentKey(n).c_str(), "");
        if (!strPath.empty() && QFileInfo::exists(QFile::decodeName(strPath.c_str())) &&
            std::find(recent.begin(), recent.end(), strPath) == recent.end())
            recent.push_back(strPath);
    }
    return recent;
}

bool CFlashFileWatch::eventFilter(QObject* pWatched, QEvent* pEvent)
{
    if (pWatched != &m_window)
        return false;
    const bool bAccepting = !m_fnAccepting || m_fnAccepting();
    switch (pEvent->type())
    {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* pDrag = static_cast<QDragMoveEvent*>(pEvent);
        if (bAccepting && !DroppedFile(pDrag->mimeData()).isEmpty())
            pDrag->acceptProposedAction();
        else
            pDrag->ignore();
        return true;
    }
    case QEvent::Drop: {
        auto* pDrop = static_cast<QDropEvent*>(pEvent);
        const QString strFile = DroppedFile(pDrop->mimeData());
        if (!bAccepting || strFile.isEmpty())
        {
            pDrop->ignore();
            return true;
        }
        pDrop->acceptProposedAction();
        // Loaded once the drop is over: the load runs as an operation, which
        // lets the window's events in, and the drag must have ended by then.
        const std::string strPath = QFile::encodeName(strFile).toStdString();
        QTimer::singleShot(0, this, [this, strPath] { m_fnLoad(strPath); });
        return true;
    }
    default:
        return false;
    }
}
