#pragma once

#include <csignal>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// The SerialUPDI adapter emulation (korvex_updi_emul, its path in
// KORVEX_UPDI_EMUL) with a simulated UPDI chip, for a test: started with its
// arguments, its pty, and its memory file read when it ends. Header only.
class CEmulatedAdapter
{
public:
    CEmulatedAdapter(const std::string& strPart, const std::string& strFile, std::vector<std::string> astrOptions = {})
        : m_strFile(strFile)
    {
        int anPipe[2];
        if (pipe(anPipe) != 0)
            return;
        m_nPid = fork();
        if (m_nPid == 0)
        {
            dup2(anPipe[1], STDOUT_FILENO);
            close(anPipe[0]);
            std::vector<std::string> astrArgs = {KORVEX_UPDI_EMUL, "--part", strPart, "--file", strFile};
            astrArgs.insert(astrArgs.end(), astrOptions.begin(), astrOptions.end());
            std::vector<char*> apsz;
            for (std::string& str : astrArgs)
                apsz.push_back(str.data());
            apsz.push_back(nullptr);
            execv(apsz[0], apsz.data());
            _exit(127);
        }
        close(anPipe[1]);
        char c = 0;
        while (read(anPipe[0], &c, 1) == 1 && c != '\n')
            m_strPty += c;
        close(anPipe[0]);
    }
    ~CEmulatedAdapter() { Stop(); }
    const std::string& Pty() const { return m_strPty; }
    // Ends the emulation, which writes the memory file, and reads it.
    std::vector<std::uint8_t> Stop()
    {
        if (m_nPid > 0)
        {
            kill(m_nPid, SIGTERM);
            waitpid(m_nPid, nullptr, 0);
            m_nPid = -1;
        }
        std::ifstream file(m_strFile, std::ios::binary);
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }

private:
    std::string m_strFile;
    std::string m_strPty;
    pid_t m_nPid = -1;
};
