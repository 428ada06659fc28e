#include "korvexburner.h"

#include "korvexburnerDlg.h"

#include <QApplication>

CKorvexburnerApp theApp;

int CKorvexburnerApp::Run(int argc, char* argv[])
{
    // The application's title, the caption of every message box, is the program
    // file's name: Qt's default application name.
    QApplication application(argc, argv);
    InitInstance();
    return 0;
}

bool CKorvexburnerApp::InitInstance()
{
    // The window lives exactly as long as it runs; its result makes no difference.
    CKorvexburnerDlg dlg;
    dlg.exec();
    return false;
}
