// Our STK500 v2 and AVR109 links on a port, for the peer tests to take turns
// with the peer: the whole flash of a raw image written page by page (pages
// of 0xFF skipped) and verified, or the whole flash read into a file.
//
//   korvex_boot_link --as wiring|avr109 --part NAME --port PATH write|read FILE
//
// avr109 makes the 1200-baud touch first and finds the port the board comes
// back on among PATH's siblings named like it (ttyACM*). Exit status 0 on
// success; a failure prints the link's message.

#include "Avr109Link.h"
#include "Parts.h"
#include "SerialDevice.h"
#include "Stk500v2Link.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

int Fail(const std::string& str)
{
    std::fprintf(stderr, "korvex_boot_link: %s\n", str.c_str());
    return 1;
}

bool Blank(const std::uint8_t* pby, unsigned n)
{
    for (unsigned i = 0; i < n; ++i)
        if (pby[i] != 0xFF)
            return false;
    return true;
}

// Either link, as the page loop needs it.
template <class Link>
int Run(Link& link, const CPart& part, bool bWrite, const std::string& strFile)
{
    const unsigned nPage = part.nPageBytes;
    std::vector<std::uint8_t> flash(part.nFlashBytes, 0xFF);
    if (bWrite)
    {
        std::ifstream in(strFile, std::ios::binary);
        std::vector<std::uint8_t> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (!in.eof() && !in.good())
            return Fail("cannot read " + strFile);
        std::copy_n(image.begin(), std::min(image.size(), flash.size()), flash.begin());
        for (unsigned long nAt = 0; nAt < flash.size(); nAt += nPage)
            if (!Blank(&flash[nAt], nPage) && !link.WriteBlock(CStk500v1Link::Memory::Flash, nAt, {&flash[nAt], nPage}))
                return Fail(link.Fault());
    }
    std::vector<std::uint8_t> back(flash.size(), 0xFF);
    for (unsigned long nAt = 0; nAt < flash.size(); nAt += nPage)
    {
        if (bWrite && Blank(&flash[nAt], nPage))
            continue;
        if (!link.ReadBlock(CStk500v1Link::Memory::Flash, nAt, {&back[nAt], nPage}))
            return Fail(link.Fault());
    }
    if (bWrite)
    {
        for (std::size_t i = 0; i < flash.size(); ++i)
            if (flash[i] != back[i])
                return Fail("verify: byte " + std::to_string(i) + " reads back different");
        return 0;
    }
    std::ofstream out(strFile, std::ios::binary);
    out.write(reinterpret_cast<const char*>(back.data()), static_cast<std::streamsize>(back.size()));
    return out.good() ? 0 : Fail("cannot write " + strFile);
}

}  // namespace

int main(int argc, char** argv)
{
    std::string strAs, strPart, strPort, strVerb, strFile;
    for (int i = 1; i < argc; ++i)
    {
        const std::string strArg = argv[i];
        auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        if (strArg == "--as")
            strAs = value();
        else if (strArg == "--part")
            strPart = value();
        else if (strArg == "--port")
            strPort = value();
        else if (strVerb.empty())
            strVerb = strArg;
        else
            strFile = strArg;
    }
    const CPart* pPart = FindPart(strPart);
    if (pPart == nullptr || strPort.empty() || (strVerb != "write" && strVerb != "read") || strFile.empty() ||
        (strAs != "wiring" && strAs != "avr109"))
        return Fail("usage: --as wiring|avr109 --part NAME --port PATH write|read FILE");
    const bool bWrite = strVerb == "write";
    CSerialDevice port;
    if (strAs == "wiring")
    {
        if (!port.Open(strPort, 115200))
            return Fail(port.Fault());
        CStk500v2Link link(port);
        link.SetFlashBytes(pPart->nFlashBytes);
        std::array<std::uint8_t, 3> aby{};
        if (!link.SignOn() || !link.EnterProgmode() || !link.ReadSignature(aby))
            return Fail(link.Fault());
        if (aby != pPart->abySignature)
            return Fail("the bootloader's signature is not the part's");
        const int nStatus = Run(link, *pPart, bWrite, strFile);
        return nStatus != 0 ? nStatus : (link.LeaveProgmode() ? 0 : Fail(link.Fault()));
    }
    CAvr109Link::CTouchResult touch;
    const std::string strPattern = strPort.substr(0, strPort.find_last_of('/') + 1) + "ttyACM*";
    if (!CAvr109Link::Touch(strPort, {strPattern}, CAvr109Link::CTiming{}, touch))
        return Fail(touch.strError);
    if (!port.Open(touch.strBootPort, 57600))
        return Fail(port.Fault());
    CAvr109Link link(port);
    std::array<std::uint8_t, 3> aby{};
    if (!link.Connect() || !link.ReadSignature(aby) || !link.EnterProgmode() || (bWrite && !link.ChipErase()))
        return Fail(link.Fault());
    if (aby != pPart->abySignature)
        return Fail("the bootloader's signature is not the part's");
    const int nStatus = Run(link, *pPart, bWrite, strFile);
    return nStatus != 0 ? nStatus : (link.LeaveProgmode() && link.Exit() ? 0 : Fail(link.Fault()));
}
