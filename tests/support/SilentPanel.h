#pragma once

#include "LptChoice.h"
#include "Panel.h"

#include <string>

// A window that shows nothing and answers as a set-up user would: LPT1 stored.
// Benchmarks and fuzzers derive from it to keep only what they count.
class CSilentPanel : public CPanel, public CLptChoice
{
public:
    void MessageBox(const std::string&) override {}
    void SetWindowText(const std::string&) override {}
    void Progress(const std::string&, int, int, int) override {}
    int StoredPort() override { return 1; }
    void PortSelected(int) override {}
};
