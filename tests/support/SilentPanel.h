#pragma once

#include "Panel.h"

#include <string>

// A window that shows nothing and answers as a set-up user would: LPT1 stored,
// the form valid, no lock mode, no file chosen. Benchmarks and fuzzers derive
// from it to keep only what they count.
class CSilentPanel : public CPanel
{
public:
    void MessageBox(const std::string&) override {}
    void SetWindowText(const std::string&) override {}
    void SetRange(int, int) override {}
    void SetPos(int) override {}
    void SetStep(int) override {}
    void StepIt() override {}
    int GetStoredPort() override { return 1; }
    void ShowFirstRunDialog() override {}
    void CheckPortRadio(int) override {}
    bool UpdateData(bool) override { return true; }
    bool IsLock1Checked() override { return false; }
    bool IsLock2Checked() override { return false; }
    bool ChooseHexFile(std::string&) override { return false; }
};
