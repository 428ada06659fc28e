#pragma once

#include "RegularFile.h"

#include <cstddef>
#include <string>
#include <sys/types.h>

// A file written whole or not at all. The data go to ".NAME.tmp" beside the
// file, which is renamed over it once complete on disk: a crash leaves the old
// file or the new one, never a torn one, and the one temporary name is reused
// and overwritten by the next save, so none piles up. A symbolic link is
// written through: the replace happens beside the file its chain ends at, and
// the link stays. Two writers of one file take turns (a lock on the temporary
// file). The new file keeps the old one's permissions, or gets a new file's.
class CAtomicFile
{
public:
    // Where a failure happened, for the callers' own messages.
    enum class Step
    {
        None,
        Resolve,      // following the link chain
        NotRegular,   // the file is a folder, FIFO, device or socket
        Folder,       // making the folder
        Create,       // making the temporary file
        Permissions,  // giving it the permissions
        Write,
        Flush,
        Replace,      // the rename
        FlushFolder,
    };

    CAtomicFile() = default;
    ~CAtomicFile();
    CAtomicFile(const CAtomicFile&) = delete;
    CAtomicFile& operator=(const CAtomicFile&) = delete;

    // Starts the new file for strPath, making its folder first if bMakeFolder.
    bool Begin(const std::string& strPath, bool bMakeFolder);
    bool Write(const void* pData, std::size_t nSize);
    // Flushes the new file, renames it over the old one and flushes the folder.
    bool Commit();
    // Drops the new file; the old one stays as it was.
    void Discard();

    // Begin, Write and Commit in one.
    bool WriteWhole(const std::string& strPath, const void* pData, std::size_t nSize, bool bMakeFolder);

    Step FailedStep() const { return m_step; }
    const CFileFault& Fault() const { return m_fault; }
    const std::string& Target() const { return m_strTarget; }  // the file the link chain ends at
    const std::string& Folder() const { return m_strFolder; }
    const std::string& Temp() const { return m_strTemp; }

private:
    bool Fail(Step step, int nErrno);

    std::string m_strTarget;
    std::string m_strFolder;
    std::string m_strTemp;
    mode_t m_nMode = 0;
    int m_fd = -1;
    Step m_step = Step::None;
    CFileFault m_fault;
};
