#include "FileReaders.h"

#include <gelf.h>
#include <libelf.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

// An ELF file as avr-gcc links it and avr-objcopy reads it. Each loadable
// section with contents goes to its load address: the physical address of
// the program header that holds it, or the section's own address in a file
// without program headers. avr-gcc's linker scripts place the memories in one
// address space:
//
//   0x000000  flash        .text, .data's initial values (after .text)
//   0x800000  SRAM         .data, .bss at run time: nothing to load
//   0x810000  EEPROM       .eeprom
//   0x820000  fuses        .fuse: low, high, extended
//   0x830000  lock bits    .lock
//   0x840000  signature    .signature: for a tool to check, not written
namespace FileReaders
{
namespace
{
constexpr std::uint32_t kSramBase = 0x800000;
constexpr std::uint32_t kEepromBase = 0x810000;
constexpr std::uint32_t kFuseBase = 0x820000;
constexpr std::uint32_t kLockBase = 0x830000;
constexpr std::uint32_t kSignatureBase = 0x840000;
constexpr std::uint32_t kRegionSize = 0x10000;

const char* MachineName(unsigned nMachine)
{
    switch (nMachine)
    {
    case EM_AVR:
        return "AVR";
    case EM_386:
        return "Intel 80386";
    case EM_X86_64:
        return "x86-64";
    case EM_ARM:
        return "ARM";
    case EM_AARCH64:
        return "AArch64";
    case EM_RISCV:
        return "RISC-V";
    case EM_MIPS:
        return "MIPS";
    case EM_PPC:
        return "PowerPC";
    case EM_PPC64:
        return "PowerPC 64";
    case EM_MSP430:
        return "MSP430";
    case EM_S390:
        return "IBM S/390";
    case EM_SPARC:
    case EM_SPARCV9:
        return "SPARC";
    case EM_NONE:
        return "no machine";
    default:
        return nullptr;
    }
}

// "a 64-bit little-endian ELF file for x86-64", from the identification bytes
// and e_machine read by hand: libelf is not asked about a file refused here.
std::string Describe(const std::string& strContent)
{
    const auto* p = reinterpret_cast<const unsigned char*>(strContent.data());
    const bool bBig = p[EI_DATA] == ELFDATA2MSB;
    std::string strText = "a ";
    strText += p[EI_CLASS] == ELFCLASS64 ? "64-bit" : p[EI_CLASS] == ELFCLASS32 ? "32-bit" : "unknown-class";
    strText += bBig ? " big-endian" : p[EI_DATA] == ELFDATA2LSB ? " little-endian" : " unknown-byte-order";
    strText += " ELF file";
    if (strContent.size() >= 20)
    {
        const unsigned nMachine = bBig ? (p[18] << 8 | p[19]) : (p[19] << 8 | p[18]);
        const char* pszMachine = MachineName(nMachine);
        strText += pszMachine ? std::string(" for ") + pszMachine : " for machine " + std::to_string(nMachine);
    }
    return strText;
}

struct ElfDeleter
{
    void operator()(Elf* pElf) const { elf_end(pElf); }
};

std::string Truncated(const std::string& strPath, const std::string& strWhat, std::uint64_t nEnd, std::size_t nSize)
{
    return "\"" + strPath + "\" is a truncated ELF file: " + strWhat + " runs to byte " + std::to_string(nEnd) +
           ", the file has " + std::to_string(nSize) + " bytes.";
}

// The sections already stored, by their memory's image and first byte: each
// ends before nEnd. They never overlap, so the one that starts last before a
// new section's end is the only one that can overlap it.
struct CPlacedSection
{
    std::uint32_t nEnd;
    std::string strName;
};
using CPlacedSections = std::map<std::pair<const CMemoryImage*, std::uint32_t>, CPlacedSection>;

// Where one loadable section goes, by its load address. Two sections that
// share a byte of the flash or the EEPROM are refused: which one a tool
// writes last is its own choice, so the chip could get either.
bool Place(const std::string& strPath, const std::string& strName, std::uint64_t nLoad, const std::uint8_t* pData,
           std::uint32_t nSize, CFirmwareFile& file, CPlacedSections& placed, std::string& strError)
{
    const std::string strSection = "\"" + strPath + "\": section " + strName + " (" + std::to_string(nSize) +
                                   (nSize == 1 ? " byte" : " bytes") + " at 0x" + Hex(static_cast<std::uint32_t>(nLoad), 6) + ")";
    auto Region = [&](std::uint32_t nBase) { return nLoad >= nBase && nLoad < nBase + kRegionSize; };
    auto StoreIn = [&](CMemoryImage& image, std::uint32_t nBase, std::string& strEndSection, const char* pszMemory) {
        const std::uint32_t nEnd = image.DefinedEnd();
        const auto nFirst = static_cast<std::uint32_t>(nLoad - nBase);
        if (!image.Store(nFirst, pData, nSize))
        {
            strError = strSection + " runs past the " + std::to_string(image.Size() / 1024) + " KB of " +
                       pszMemory + " that any chip here has.";
            return false;
        }
        auto it = placed.lower_bound({&image, nFirst + nSize});
        if (it != placed.begin() && (--it)->first.first == &image && it->second.nEnd > nFirst)
        {
            const std::uint32_t nFrom = std::max(nFirst, it->first.second);
            const std::uint32_t nTo = std::min(nFirst + nSize, it->second.nEnd) - 1;
            strError = "\"" + strPath + "\": sections " + it->second.strName + " and " + strName +
                       " overlap in the " + pszMemory + " at 0x" + Hex(nFrom, 4) +
                       (nTo == nFrom ? "" : " to 0x" + Hex(nTo, 4)) +
                       ": a byte there cannot hold both. Check the sections' load addresses (avr-objdump -h).";
            return false;
        }
        placed[{&image, nFirst}] = {nFirst + nSize, strName};
        if (image.DefinedEnd() > nEnd)
            strEndSection = strName;
        return true;
    };
    if (nLoad < kSramBase)
    {
        if (nLoad + nSize > kSramBase)
        {
            strError = strSection + " runs from the flash into the SRAM.";
            return false;
        }
        return StoreIn(file.flash, 0, file.flashEndSection, "flash");
    }
    if (Region(kEepromBase))
        return StoreIn(file.eeprom, kEepromBase, file.eepromEndSection, "EEPROM");
    if (Region(kFuseBase) || Region(kLockBase))
    {
        const bool bFuse = Region(kFuseBase);
        const std::uint64_t nOffset = nLoad - (bFuse ? kFuseBase : kLockBase);
        const std::uint64_t nBytes = bFuse ? 3 : 1;
        if (nOffset + nSize > nBytes)
        {
            strError = strSection + (bFuse ? " runs past the three fuse bytes (low, high, extended)."
                                           : " runs past the one lock byte.");
            return false;
        }
        for (std::uint32_t i = 0; i < nSize; ++i)
        {
            const std::uint64_t nAt = nOffset + i;
            std::optional<std::uint8_t>& value = !bFuse       ? file.lock
                                                 : nAt == 0 ? file.fuseLow
                                                 : nAt == 1 ? file.fuseHigh
                                                            : file.fuseExt;
            value = pData[i];
        }
        return true;
    }
    if (Region(kSignatureBase))
        return true;
    if (Region(kSramBase))
        strError = strSection + " is for the SRAM, which a programmer does not write; its initial values belong "
                                "in the flash (the load address avr-gcc gives .data).";
    else
        strError = strSection + " lies in none of an AVR's memories (flash below 0x800000, EEPROM at 0x810000, "
                                "fuses at 0x820000, lock bits at 0x830000).";
    return false;
}
}  // namespace

bool ReadElf(const std::string& strPath, const std::string& strContent, CFirmwareFile& file, std::string& strError)
{
    const std::size_t nSize = strContent.size();
    const auto* pBytes = reinterpret_cast<const unsigned char*>(strContent.data());
    if (nSize < EI_NIDENT || pBytes[EI_CLASS] != ELFCLASS32 || pBytes[EI_DATA] != ELFDATA2LSB)
    {
        if (nSize < EI_NIDENT)
            strError = Truncated(strPath, "its identification", EI_NIDENT, nSize);
        else
            strError = "\"" + strPath + "\" is " + Describe(strContent) +
                       "; AVR chips take 32-bit little-endian ELF files built for AVR, as avr-gcc builds them.";
        return false;
    }
    if (nSize < sizeof(Elf32_Ehdr))
    {
        strError = Truncated(strPath, "its ELF header", sizeof(Elf32_Ehdr), nSize);
        return false;
    }
    const unsigned nMachine = pBytes[19] << 8 | pBytes[18];
    if (nMachine != EM_AVR)
    {
        strError = "\"" + strPath + "\" is " + Describe(strContent) +
                   ", not for AVR: check that it was built with avr-gcc for this chip.";
        return false;
    }

    elf_version(EV_CURRENT);
    // libelf may keep pointers into the memory for as long as the handle lives.
    std::string strCopy = strContent;
    std::unique_ptr<Elf, ElfDeleter> pElf(elf_memory(strCopy.data(), strCopy.size()));
    Elf32_Ehdr* pHeader = pElf ? elf32_getehdr(pElf.get()) : nullptr;
    if (!pHeader)
    {
        strError = "\"" + strPath + "\" is not a readable ELF file: " + elf_errmsg(-1) + ".";
        return false;
    }

    // The program headers, checked against the file's length.
    const std::uint64_t nSegmentTableEnd =
        pHeader->e_phoff + std::uint64_t{pHeader->e_phnum} * std::max<std::uint64_t>(pHeader->e_phentsize,
                                                                                      sizeof(Elf32_Phdr));
    if (pHeader->e_phnum != 0 && nSegmentTableEnd > nSize)
    {
        strError = Truncated(strPath, "its program header table", nSegmentTableEnd, nSize);
        return false;
    }
    std::size_t nSegments = 0;
    if (elf_getphdrnum(pElf.get(), &nSegments) != 0 || nSegments > nSize / sizeof(Elf32_Phdr))
    {
        strError = "\"" + strPath + "\" is not a readable ELF file: " + elf_errmsg(-1) + ".";
        return false;
    }
    // Copies through gelf: a table at an odd offset must not be read in place.
    std::vector<GElf_Phdr> segments(nSegments);
    for (std::size_t i = 0; i < nSegments; ++i)
    {
        if (!gelf_getphdr(pElf.get(), static_cast<int>(i), &segments[i]))
        {
            strError = "\"" + strPath + "\" is not a readable ELF file: " + elf_errmsg(-1) + ".";
            return false;
        }
    }

    // The section header table as the header gives it, before libelf reads it:
    // a file cut short loses that table first, which libelf would take as none.
    const std::uint64_t nSectionTableEnd =
        pHeader->e_shoff + std::uint64_t{pHeader->e_shnum} * std::max<std::uint64_t>(pHeader->e_shentsize,
                                                                                      sizeof(Elf32_Shdr));
    if (pHeader->e_shoff != 0 && nSectionTableEnd > nSize)
    {
        strError = Truncated(strPath, "its section header table", nSectionTableEnd, nSize);
        return false;
    }
    for (std::size_t i = 0; i < nSegments; ++i)
    {
        const std::uint64_t nEnd = segments[i].p_offset + segments[i].p_filesz;
        if (segments[i].p_type == PT_LOAD && nEnd > nSize)
        {
            strError = Truncated(strPath, "its segment " + std::to_string(i), nEnd, nSize);
            return false;
        }
    }
    std::size_t nSections = 0, nNames = 0;
    if (elf_getshdrnum(pElf.get(), &nSections) != 0 || nSections > nSize / sizeof(Elf32_Shdr) ||
        elf_getshdrstrndx(pElf.get(), &nNames) != 0)
    {
        strError = "\"" + strPath + "\" is not a readable ELF file: " + elf_errmsg(-1) + ".";
        return false;
    }

    bool bAny = false;
    CPlacedSections placed;
    for (Elf_Scn* pScn = elf_nextscn(pElf.get(), nullptr); pScn; pScn = elf_nextscn(pElf.get(), pScn))
    {
        GElf_Shdr section;
        if (!gelf_getshdr(pScn, &section))
        {
            strError = "\"" + strPath + "\" is not a readable ELF file: " + elf_errmsg(-1) + ".";
            return false;
        }
        if (!(section.sh_flags & SHF_ALLOC) || section.sh_type == SHT_NOBITS || section.sh_size == 0)
            continue;
        const char* pszName = elf_strptr(pElf.get(), nNames, section.sh_name);
        const std::string strName = pszName ? pszName : "#" + std::to_string(elf_ndxscn(pScn));
        const std::uint64_t nEnd = section.sh_offset + section.sh_size;
        if (nEnd > nSize)
        {
            strError = Truncated(strPath, "its section " + strName, nEnd, nSize);
            return false;
        }
        // The load address: from the segment that holds the section's bytes.
        std::uint64_t nLoad = section.sh_addr;
        for (std::size_t i = 0; i < nSegments; ++i)
        {
            const GElf_Phdr& segment = segments[i];
            if (segment.p_type == PT_LOAD && section.sh_offset >= segment.p_offset &&
                nEnd <= std::uint64_t{segment.p_offset} + segment.p_filesz)
            {
                nLoad = segment.p_paddr + (section.sh_offset - segment.p_offset);
                break;
            }
        }
        if (!Place(strPath, strName, nLoad, pBytes + section.sh_offset, static_cast<std::uint32_t>(section.sh_size), file,
                   placed, strError))
            return false;
        bAny = true;
    }
    if (!bAny)
    {
        strError = "\"" + strPath + "\" holds nothing to load: it has no section with contents for the chip.";
        return false;
    }
    return true;
}
}  // namespace FileReaders
