#pragma once

// Which LPT port is used: the number the user has chosen, kept by the front
// end (the window's radios and profile, the command line's --port or
// profile). The chosen parallel port asks for it before every claim, so that
// a choice made meanwhile counts, and tells the front end what it selected.
class CLptChoice
{
public:
    virtual ~CLptChoice() = default;

    // 1..3, 0 while none is chosen, anything else as stored.
    virtual int StoredPort() = 0;
    // After each selection, with the number StoredPort gave: the window ticks
    // that port's radio and fills its form again; with 0 it shows its
    // first-run dialog first, the command line its hint.
    virtual void PortSelected(int nPort) = 0;
};
