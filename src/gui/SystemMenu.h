#pragma once

#include <QString>
#include <QWidget>

// The window's system menu, where the platform gives programs one (Windows).
#ifdef Q_OS_WIN
// Appends a separator and a text item with the command nID.
void AppendToSystemMenu(WId hWindow, unsigned nID, const QString& strText);
// The command of a system-menu message (WM_SYSCOMMAND), 0 for any other message.
unsigned SystemCommandOf(const void* pMessage);
#endif
