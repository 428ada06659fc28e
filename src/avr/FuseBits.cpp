#include "FuseBits.h"

// First cut: the interface only; the tables follow.

namespace
{
const CPartConfig kEmpty{"", {{}, {}, 0xFF, 0x00}, {{}, {}, 0xFF, 0x00}, {{}, {}, 0xFF, 0x00}, {{}, {}, 0xFF, 0x00}};
}

const char* ConfigByteName(ConfigByte which)
{
    switch (which)
    {
    case ConfigByte::Low: return "low fuse";
    case ConfigByte::High: return "high fuse";
    case ConfigByte::Ext: return "extended fuse";
    case ConfigByte::Lock: return "lock byte";
    }
    return "";
}

const CPartConfig& PartConfig(const CPart&) { return kEmpty; }

const CConfigLayout& ConfigLayout(const CPart& part, ConfigByte which)
{
    const CPartConfig& config = PartConfig(part);
    switch (which)
    {
    case ConfigByte::Low: return config.low;
    case ConfigByte::High: return config.high;
    case ConfigByte::Ext: return config.ext;
    case ConfigByte::Lock: return config.lock;
    }
    return config.low;
}

std::uint8_t UsedBits(const CPart& part, ConfigByte which)
{
    switch (which)
    {
    case ConfigByte::Low: return part.byFuseLowUsed;
    case ConfigByte::High: return part.byFuseHighUsed;
    case ConfigByte::Ext: return part.byFuseExtUsed;
    case ConfigByte::Lock: return part.byLockUsed;
    }
    return 0;
}

std::uint8_t WritableBits(const CPart& part, ConfigByte which)
{
    return static_cast<std::uint8_t>(UsedBits(part, which) & ~ConfigLayout(part, which).bySerialFixed);
}

const CConfigBit* FindBit(const CPart&, ConfigByte, std::string_view) { return nullptr; }

std::vector<CFieldValue> DecodeByte(const CPart&, ConfigByte, std::uint8_t) { return {}; }

std::string DescribeByte(const CPart&, ConfigByte, std::uint8_t) { return {}; }

std::vector<CFuseHazard> FuseHazards(const CPart&, ConfigByte, std::uint8_t) { return {}; }

std::optional<unsigned> InternalClockKhz(const CPart&, std::uint8_t, std::uint8_t, std::uint8_t)
{
    return std::nullopt;
}
