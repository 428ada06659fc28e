#pragma once

#include "SerialLink.h"

#include <benchmark/benchmark.h>

// One Read Program Memory instruction per iteration, word after word, as
// Verify sends them: the cost of one instruction through whatever backend the
// link stands on.
inline void ExchangeFlashReads(benchmark::State& state, CSerialLink& link)
{
    BYTE abySend[4] = {0x20, 0x00, 0x00, 0x00};
    BYTE abyReceive[4] = {};
    unsigned nWord = 0;
    for (auto _ : state)
    {
        abySend[1] = static_cast<BYTE>((nWord >> 8) & 0x1F);
        abySend[2] = static_cast<BYTE>(nWord);
        ++nWord;
        link.ExchangeInstruction(abySend, abyReceive);
        benchmark::DoNotOptimize(abyReceive);
    }
}
