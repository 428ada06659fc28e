#pragma once

#include "StatusPanel.h"

#include <QFileSystemWatcher>
#include <QObject>

#include <functional>
#include <string>
#include <vector>

class CProfile;
class QWidget;

// The flash file as the user builds it: a file dropped on the window is
// handed to fnLoad (the window's "Open Hex File" with that file); the file
// loaded is remembered as it was on disk, so that a build made since can be
// read again before it is written; the last files loaded are kept in the
// profile's [RECENT FILES] (FILE1 the newest) and offered again.
class CFlashFileWatch : public QObject
{
    Q_OBJECT

public:
    static constexpr int kRecentFiles = 4;
    static constexpr const char* kRecentSection = "RECENT FILES";

    CFlashFileWatch(QWidget& window, CProfile& profile, std::function<void(const std::string&)> fnLoad);

    // After a load that went well: the file as it is now, first among the recent ones.
    void Loaded(const std::string& strPath, std::uint32_t nLastAddress);
    const CLoadedFile& File() const { return m_file; }
    // The file loaded has another time or size on disk than when it was loaded
    // (or is gone).
    bool ChangedOnDisk() const;
    // Newest first, at most kRecentFiles; files no longer there are left out.
    std::vector<std::string> Recent() const;
    // Drops are taken only while this says so (no operation runs).
    void SetAccepting(std::function<bool()> fnAccepting) { m_fnAccepting = std::move(fnAccepting); }

signals:
    // The file loaded was written, replaced or removed since: the window may say so.
    void Changed();

protected:
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

private:
    QWidget& m_window;
    CProfile& m_profile;
    std::function<void(const std::string&)> m_fnLoad;
    std::function<bool()> m_fnAccepting;
    CLoadedFile m_file;
    QFileSystemWatcher m_watcher;
};
