#pragma once

#include "FlashImage.h"

#include <cstdint>

class COperationFrame;
class CMemoryPath;

// The flash operations, each in its own frame, composed from the memory
// path: Erase, Blank, Program, Verify and Auto over the flash image. Program,
// Verify and Auto refuse, before any port access, an image that is not
// loaded or does not fit the flash.
class CFlashOperations
{
public:
    CFlashOperations(COperationFrame& frame, CMemoryPath& path, CFlashImage& flash)
        : m_frame(frame), m_path(path), m_flash(flash)
    {}

    void Erase();
    int Blank();  // 0 when a byte is not 0xFF; 1 otherwise, no answer included
    // Program writes the pages that hold a byte of the file, the file's bytes
    // and 0xFF for the rest of the page; Verify compares the file's bytes only.
    void Program();
    int Verify();  // 0 when a byte of the file differs or the image is refused; 1 otherwise, no answer included
    void Auto();   // stops after the first step that reported a failure

    // The flash an image must fit: the part's when it is known, before that
    // (AUTO before a frame has read the chip) the largest part's.
    std::uint32_t FlashBytesToFit() const;

private:
    // Program's writes inside its frame.
    void ProgramFlash();
    // Program, Verify and Auto need an image that fits the flash; the message
    // for a missing image is each caller's own.
    bool CheckImage(const char* pszNoImage);

    COperationFrame& m_frame;
    CMemoryPath& m_path;
    CFlashImage& m_flash;
};
