#include "Burner.h"
#include "HexText.h"

#include "FuseBits.h"
#include "FuseClock.h"
#include "Memories.h"
#include "Panel.h"
#include "Texts.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>

CBurner::CBurner(CPinPort& port, CSleep& sleep, CPanel& panel)
    : COperationFrame(port, sleep, panel), m_flash(panel), m_path(*this), m_flashOps(*this, m_path, m_flash),
      m_eepromOps(*this, m_path), m_fuseLockOps(*this, m_path)
{
    // The loader names the part in use once it is known.
    m_flash.SetPartSource([this] { return KnownPart(); });
}

void CBurner::LoadFlashFile(const std::string& strPath)
{
    COperation operation(*this);
    ShowProgress("", 0, 1);
    if (m_flash.LoadHexFile(strPath) != 1)
    {
        // The loader has shown why.
        m_bFailed = true;
        return;
    }
    ShowProgress("", 1, 1);
    Panel().SetWindowText(Texts::kLoadOk);
}
