#pragma once

// The application: starts the toolkit, runs the main window modally and ends
// the program when the window closes, whatever closed it.
class CKorvexburnerApp
{
public:
    CKorvexburnerApp() = default;
    ~CKorvexburnerApp() = default;

    // The program's entry: the toolkit's application object lives for this call.
    int Run(int argc, char* argv[]);
    // Runs the main window until it ends; returns false, as there is nothing more to run.
    bool InitInstance();
};

extern CKorvexburnerApp theApp;
