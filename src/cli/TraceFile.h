#pragma once

#include "SerialLink.h"

#include <cstdio>
#include <functional>
#include <string>

// --trace: one line for every instruction on the cable, the four bytes sent
// and the four received in hex, e.g. "AC 53 00 00 -> FF AC 53 00".
class CTraceFile : public CExchangeObserver
{
public:
    CTraceFile() = default;
    ~CTraceFile() override;

    CTraceFile(const CTraceFile&) = delete;
    CTraceFile& operator=(const CTraceFile&) = delete;

    // False with the system's reason in strError.
    bool Open(const std::string& strPath, std::string& strError);
    // Writes what is buffered and closes; false with the reason when a write failed.
    bool Close(std::string& strError);

    void OnExchange(const BYTE* pSent, const BYTE* pReceived) override;

    // Asked after each instruction for a note to end its line with (empty: none),
    // such as the timing violations the simulated chip saw meanwhile.
    void SetMarker(std::function<std::string()> fnMarker) { m_fnMarker = std::move(fnMarker); }

private:
    std::function<std::string()> m_fnMarker;
    std::FILE* m_pFile = nullptr;
    std::string m_strPath;
};
