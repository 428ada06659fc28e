#include "SystemMenu.h"

#include <windows.h>

void AppendToSystemMenu(WId hWindow, unsigned nID, const QString& strText)
{
    HMENU hMenu = GetSystemMenu(reinterpret_cast<HWND>(hWindow), FALSE);
    if (!hMenu || strText.isEmpty())
        return;
    AppendMenuW(hMenu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(hMenu, MF_STRING, nID, reinterpret_cast<const wchar_t*>(strText.utf16()));
}

unsigned SystemCommandOf(const void* pMessage)
{
    const MSG* pMsg = static_cast<const MSG*>(pMessage);
    return pMsg->message == WM_SYSCOMMAND ? static_cast<unsigned>(pMsg->wParam) : 0;
}
