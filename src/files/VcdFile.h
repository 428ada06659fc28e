#pragma once

#include "AtomicFile.h"

#include <cstddef>
#include <string>
#include <vector>

// A Value Change Dump of one-bit signals in nanoseconds, as logic analyser
// software reads it. Written as it comes through the atomic file writer in
// pieces of kChunk bytes, so that a long recording never sits in memory and
// a failed one leaves any older file as it was. Every signal starts unknown
// (x) at time 0.
class CVcdFile
{
public:
    static constexpr std::size_t kChunk = 64 * 1024;

    CVcdFile() = default;
    CVcdFile(const CVcdFile&) = delete;
    CVcdFile& operator=(const CVcdFile&) = delete;

    // Starts the file with the signals' names (in this order) and a comment
    // line. False with a message for the user in strError.
    bool Begin(const std::string& strPath, const std::vector<std::string>& names, const std::string& strComment,
               std::string& strError);
    // Signal nSignal is at bHigh from nTimeNs on. Times never go back: an
    // earlier time counts as the last one. A signal that changes twice at one
    // time has its second change 1 ns later, so that a pulse stays a pulse.
    void Change(long long nTimeNs, std::size_t nSignal, bool bHigh);
    // Writes the rest and puts the file in place; false with the message.
    bool Commit(std::string& strError);
    // Drops the new file.
    void Discard();
    bool IsOpen() const { return m_bOpen; }

private:
    bool Flush();
    std::string FailureText() const;

    CAtomicFile m_file;
    std::string m_strPath;
    std::string m_strBuffer;
    std::vector<signed char> m_levels;       // -1 unknown, 0, 1
    std::vector<long long> m_changedAt;      // the time of each signal's last change
    long long m_nTimeNs = 0;
    bool m_bOpen = false;
    bool m_bFailed = false;
};
