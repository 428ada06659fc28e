#pragma once

// A chip seen from its four serial programming pins. Levels are electrical:
// true is a high pin.
class CIspTarget
{
public:
    virtual ~CIspTarget() = default;

    // Called whenever the programmer may have changed one of its three lines.
    virtual void SetPins(bool bSck, bool bMosi, bool bReset) = 0;
    // The level the chip puts on MISO; an undriven pin reads high through the
    // port's pull-up.
    virtual bool GetMiso() const = 0;
};
