// Builds a well-formed AVR ELF file from the input and reads it, so that the
// mutations reach the placement of its sections rather than stopping at the
// headers (the ELF target fuzzes those). The input describes up to eight
// sections (type, flags, name, address, size) and up to four program headers
// (type, the section whose offset they start at, physical address, length);
// the rest of the input is the sections' contents.
//
// A file read must hold exactly what its loadable sections give, each at its
// load address (the physical address of the segment that holds it, else its
// own), later sections over earlier ones: the flash and EEPROM images byte for
// byte, the fuses and the lock byte, and the sections named as reaching
// furthest. A section the reader took must lie in a memory a programmer
// writes. A refusal must say why.
#include "FileReaders.h"
#include "FirmwareFile.h"

#include <elf.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace
{
[[noreturn]] void Fail(const char* szWhat)
{
    std::fprintf(stderr, "ElfPlaceFuzz: %s\n", szWhat);
    std::abort();
}

constexpr const char* kNames[] = {".text", ".data", ".eeprom", ".fuse", ".lock", ".signature", ".bss", ".note"};

// Addresses near the edges of the memories, picked by one byte; the next
// bytes add an offset.
constexpr std::uint32_t kBases[] = {0x000000, 0x00FF00, 0x01FF00, 0x03FF00, 0x7FFF00, 0x800000, 0x800100, 0x80FFF0, 0x810000,
                                    0x81FFF0, 0x820000, 0x830000, 0x840000, 0x850000, 0xFFFFFF00};

struct SInput
{
    const std::uint8_t* p;
    std::size_t n;
    std::uint8_t Byte() { return n ? (--n, *p++) : 0; }
    std::uint32_t Word() { return Byte() | Byte() << 8; }
    std::uint32_t Address() { return kBases[Byte() % std::size(kBases)] + Word() % 0x140; }
};

struct SSection
{
    Elf32_Shdr header{};
    std::string strName;
};

// One memory as the sections give it, sparse: a few hundred bytes of the
// 256 KB flash, so no input pays for the whole of it.
struct SMemoryModel
{
    std::uint32_t nSize;
    std::map<std::uint32_t, std::uint8_t> bytes;
    std::uint32_t nEnd = 0;
    std::string strEndSection;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges;
};

struct SModel
{
    SMemoryModel flash{kFlashFileBytes}, eeprom{kEepromFileBytes};
    std::optional<std::uint8_t> fuses[3], lock;
    bool bOutside = false;  // a section in no memory a programmer writes
};

void Put(const std::uint8_t* pBytes, std::uint32_t nSize, std::uint64_t nOffset, SMemoryModel& memory,
         const std::string& strName, bool& bOutside)
{
    if (nOffset + nSize > memory.nSize)
    {
        bOutside = true;
        return;
    }
    memory.ranges.emplace_back(nOffset, nOffset + nSize);
    for (std::uint32_t i = 0; i < nSize; ++i)
        memory.bytes[static_cast<std::uint32_t>(nOffset + i)] = pBytes[i];
    if (nOffset + nSize > memory.nEnd)
    {
        memory.nEnd = static_cast<std::uint32_t>(nOffset + nSize);
        memory.strEndSection = strName;
    }
}

// The image against the model around each of the ranges the sections gave
// (a scan of the whole memory would slow every run down).
void CheckImage(const CMemoryImage& image, const SMemoryModel& memory, const char* szWhat)
{
    if (image.Size() != memory.nSize || image.DefinedEnd() != memory.nEnd)
        Fail(szWhat);
    for (const auto& [nFirst, nLast] : memory.ranges)
        for (std::uint32_t a = nFirst < 16 ? 0 : nFirst - 16; a < nLast + 16 && a < memory.nSize; ++a)
        {
            const auto it = memory.bytes.find(a);
            if (image.IsDefined(a) != (it != memory.bytes.end()) ||
                image.Byte(a) != (it != memory.bytes.end() ? it->second : 0xFF))
                Fail(szWhat);
        }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    SInput in{pData, nSize};
    const std::size_t nSections = 1 + in.Byte() % 8;
    std::vector<SSection> sections(nSections);
    for (SSection& section : sections)
    {
        const std::uint8_t nKind = in.Byte();
        section.strName = kNames[nKind % 8];
        section.header.sh_type = (nKind & 0x30) == 0x30 ? SHT_NOBITS : (nKind & 0x30) == 0x20 ? SHT_NOTE : SHT_PROGBITS;
        section.header.sh_flags = (nKind & 0x40 ? 0 : SHF_ALLOC) | (nKind & 0x80 ? SHF_EXECINSTR : SHF_WRITE);
        section.header.sh_addr = in.Address();
        section.header.sh_size = in.Word() % 0x180;
    }
    const std::size_t nSegments = in.Byte() % 5;
    std::vector<Elf32_Phdr> segments(nSegments);
    std::vector<std::size_t> starts(nSegments);
    for (std::size_t i = 0; i < nSegments; ++i)
    {
        const std::uint8_t nKind = in.Byte();
        segments[i].p_type = nKind & 0x80 ? PT_NOTE : PT_LOAD;
        starts[i] = nKind % nSections;
        segments[i].p_paddr = in.Address();
        segments[i].p_vaddr = segments[i].p_paddr;
        segments[i].p_filesz = in.Word() % 0x400;
        segments[i].p_memsz = segments[i].p_filesz;
        segments[i].p_flags = PF_R;
        segments[i].p_align = 1;
    }

    // The file: header, program headers, the sections' contents, the names, the section headers.
    std::string strNames(1, '\0');
    std::vector<std::uint32_t> nameOffsets;
    for (const char* pszName : kNames)
    {
        nameOffsets.push_back(static_cast<std::uint32_t>(strNames.size()));
        strNames += pszName;
        strNames += '\0';
    }
    const std::uint32_t nNamesName = static_cast<std::uint32_t>(strNames.size());
    strNames += ".shstrtab";
    strNames += '\0';

    std::string strFile(sizeof(Elf32_Ehdr) + nSegments * sizeof(Elf32_Phdr), '\0');
    for (SSection& section : sections)
    {
        section.header.sh_name = nameOffsets[static_cast<std::size_t>(
            std::find(std::begin(kNames), std::end(kNames), section.strName) - std::begin(kNames))];
        section.header.sh_offset = static_cast<Elf32_Off>(strFile.size());
        section.header.sh_addralign = 1;
        if (section.header.sh_type != SHT_NOBITS)
            for (std::uint32_t i = 0; i < section.header.sh_size; ++i)
                strFile += static_cast<char>(in.n ? in.Byte() : i);
    }
    for (std::size_t i = 0; i < nSegments; ++i)
        segments[i].p_offset = sections[starts[i]].header.sh_offset;
    Elf32_Shdr names{};
    names.sh_name = nNamesName;
    names.sh_type = SHT_STRTAB;
    names.sh_offset = static_cast<Elf32_Off>(strFile.size());
    names.sh_size = static_cast<Elf32_Word>(strNames.size());
    names.sh_addralign = 1;
    strFile += strNames;
    while (strFile.size() % 4)
        strFile += '\0';

    Elf32_Ehdr header{};
    std::memcpy(header.e_ident, ELFMAG, SELFMAG);
    header.e_ident[EI_CLASS] = ELFCLASS32;
    header.e_ident[EI_DATA] = ELFDATA2LSB;
    header.e_ident[EI_VERSION] = EV_CURRENT;
    header.e_type = ET_EXEC;
    header.e_machine = EM_AVR;
    header.e_version = EV_CURRENT;
    header.e_phoff = nSegments ? sizeof(Elf32_Ehdr) : 0;
    header.e_shoff = static_cast<Elf32_Off>(strFile.size());
    header.e_ehsize = sizeof(Elf32_Ehdr);
    header.e_phentsize = sizeof(Elf32_Phdr);
    header.e_phnum = static_cast<Elf32_Half>(nSegments);
    header.e_shentsize = sizeof(Elf32_Shdr);
    header.e_shnum = static_cast<Elf32_Half>(nSections + 2);
    header.e_shstrndx = static_cast<Elf32_Half>(nSections + 1);
    std::memcpy(strFile.data(), &header, sizeof header);
    if (nSegments)
        std::memcpy(strFile.data() + sizeof header, segments.data(), nSegments * sizeof(Elf32_Phdr));
    strFile.append(sizeof(Elf32_Shdr), '\0');
    for (const SSection& section : sections)
        strFile.append(reinterpret_cast<const char*>(&section.header), sizeof(Elf32_Shdr));
    strFile.append(reinterpret_cast<const char*>(&names), sizeof names);

    // What the reader must make of it.
    SModel model;
    const auto* pFile = reinterpret_cast<const std::uint8_t*>(strFile.data());
    for (const SSection& section : sections)
    {
        const Elf32_Shdr& h = section.header;
        if (!(h.sh_flags & SHF_ALLOC) || h.sh_type == SHT_NOBITS || h.sh_size == 0)
            continue;
        std::uint64_t nLoad = h.sh_addr;
        for (const Elf32_Phdr& segment : segments)
            if (segment.p_type == PT_LOAD && h.sh_offset >= segment.p_offset &&
                std::uint64_t{h.sh_offset} + h.sh_size <= std::uint64_t{segment.p_offset} + segment.p_filesz)
            {
                nLoad = segment.p_paddr + (h.sh_offset - segment.p_offset);
                break;
            }
        const std::uint8_t* pBytes = pFile + h.sh_offset;
        if (nLoad + h.sh_size <= 0x800000)
            Put(pBytes, h.sh_size, nLoad, model.flash, section.strName, model.bOutside);
        else if (nLoad >= 0x810000 && nLoad < 0x820000)
            Put(pBytes, h.sh_size, nLoad - 0x810000, model.eeprom, section.strName, model.bOutside);
        else if (nLoad >= 0x820000 && nLoad + h.sh_size <= 0x820003)
            for (std::uint32_t i = 0; i < h.sh_size; ++i)
                model.fuses[nLoad - 0x820000 + i] = pBytes[i];
        else if (nLoad >= 0x830000 && nLoad + h.sh_size <= 0x830001)
            model.lock = pBytes[0];
        else if (!(nLoad >= 0x840000 && nLoad < 0x850000))
            model.bOutside = true;
    }

    // One file for every input, cleared between them: a 256 KB flash image
    // made afresh for each would take most of its time.
    static CFirmwareFile* pFirmware = new CFirmwareFile;
    CFirmwareFile& file = *pFirmware;
    file.flash.Clear();
    file.eeprom.Clear();
    file.fuseLow.reset();
    file.fuseHigh.reset();
    file.fuseExt.reset();
    file.lock.reset();
    file.flashEndSection.clear();
    file.eepromEndSection.clear();
    std::string strError;
    const bool bRead = FileReaders::ReadElf("fuzz.elf", strFile, file, strError);
    if (bRead == !strError.empty())
        Fail("a refusal must say why, and a success nothing");
    if (!bRead)
        return 0;
    if (model.bOutside)
        Fail("a section outside the memories taken");
    CheckImage(file.flash, model.flash, "the flash image is not the sections'");
    CheckImage(file.eeprom, model.eeprom, "the EEPROM image is not the sections'");
    if (file.fuseLow != model.fuses[0] || file.fuseHigh != model.fuses[1] || file.fuseExt != model.fuses[2] ||
        file.lock != model.lock)
        Fail("the fuses or the lock byte are not the sections'");
    if (file.flashEndSection != model.flash.strEndSection || file.eepromEndSection != model.eeprom.strEndSection)
        Fail("the section named as reaching furthest is not the one that does");
    return 0;
}
