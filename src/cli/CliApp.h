#pragma once

#include "CliOptions.h"

#include <cstdio>

// Exit statuses of the command line.
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

// Runs one command: takes the settings the options leave open from the profile
// and the environment, builds the port backend and the burner, runs the
// operation as the window would, and returns the exit status. Never writes the
// profile and never asks anything.
int RunCli(const CCliOptions& options, std::FILE* pOut, std::FILE* pErr);
