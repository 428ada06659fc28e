#pragma once

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

// The emulated Arduino (korvex_stk500_emul, or another program that prints
// its terminal's path first, as the simavr harness) as a child process for
// one test: started with the arguments given, its terminal's path read from
// its first line, stopped (its chip file then whole) by Stop() or at the end.
class CEmulatedBoard
{
public:
    explicit CEmulatedBoard(const std::vector<std::string>& astrArgs, const char* pszProgram = KORVEX_STK500_EMUL)
    {
        int anPipe[2];
        if (::pipe(anPipe) != 0)
        {
            ADD_FAILURE() << "pipe";
            return;
        }
        std::vector<std::string> astrAll{pszProgram};
        astrAll.insert(astrAll.end(), astrArgs.begin(), astrArgs.end());
        std::vector<char*> argv;
        for (std::string& str : astrAll)
            argv.push_back(str.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, anPipe[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, anPipe[0]);
        if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(anPipe[1]);
        FILE* pOut = ::fdopen(anPipe[0], "r");
        char szLine[256] = {};
        if (pOut != nullptr && std::fgets(szLine, sizeof szLine, pOut) != nullptr)
        {
            m_strPath = szLine;
            while (!m_strPath.empty() && m_strPath.back() == '\n')
                m_strPath.pop_back();
        }
        if (pOut != nullptr)
            std::fclose(pOut);
        if (m_strPath.empty())
            ADD_FAILURE() << "the emulated board did not start: " << pszProgram;
    }
    ~CEmulatedBoard() { Stop(); }
    CEmulatedBoard(const CEmulatedBoard&) = delete;
    CEmulatedBoard& operator=(const CEmulatedBoard&) = delete;

    const std::string& Path() const { return m_strPath; }

    void Stop()
    {
        if (m_pid > 0)
        {
            ::kill(m_pid, SIGTERM);
            int nStatus = 0;
            ::waitpid(m_pid, &nStatus, 0);
            m_pid = -1;
        }
    }

private:
    pid_t m_pid = -1;
    std::string m_strPath;
};
