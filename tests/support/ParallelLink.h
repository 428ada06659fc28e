#pragma once

#include "ParallelPort.h"
#include "SerialLink.h"

// A serial link on a parallel port of its own, for the tests and benchmarks
// that drive the link without a burner: the port comes first so that it is
// built before the link that plays on it.
struct CParallelPortOwner
{
    explicit CParallelPortOwner(PortIo& io) : m_port(io) {}
    CParallelPort m_port;
};

class CParallelLink : public CParallelPortOwner, public CSerialLink
{
public:
    CParallelLink(PortIo& io, CSleep& sleep, CPanel& panel)
        : CParallelPortOwner(io), CSerialLink(m_port, sleep, panel)
    {
    }
};
