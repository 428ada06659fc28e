#!/usr/bin/env python3
"""Seeded random flash images for the peer agreement table.

    peer_image.py SEED KIND FLASH_BYTES PAGE_BYTES OUT.hex OUT.bin

KIND is one of
    full      every byte of the flash
    pageend   from address 0 to the end of a page in the lower half
    lastpage  the last page only
    gaps      runs of bytes with gaps between them: inside one page, across
              whole pages, and up to the flash's last byte; on a flash past
              64 KB also a run across 64 KB, and past 128 KB one across 128 KB
              (where a page of the upper half needs its extended address)
    odd       from address 0, an odd number of bytes that ends inside a page

OUT.hex is the image as Intel HEX (data records of up to 16 bytes, none
across a 64 KB boundary, an extended linear address record before the first
past each boundary, EOF record);
OUT.bin is what the whole flash holds after an erase and programming it:
the image's bytes, 0xFF everywhere the file defines nothing.
"""
import random
import sys


def runs_for(rng, kind, flash, page):
    if kind == "full":
        return [(0, flash)]
    if kind == "pageend":
        pages = rng.randrange(2, max(3, flash // page // 2))
        return [(0, pages * page)]
    if kind == "lastpage":
        return [(flash - page, page)]
    if kind == "gaps":
        # A gap inside page 1, two whole pages left out, a run that starts
        # and ends inside pages, and the flash's last bytes.
        runs = [
            (0, page + 5),
            (page + 5 + rng.randrange(3, page // 2), 7),
            (4 * page + 3, 2 * page - 8),
        ]
        for boundary in (0x10000, 0x20000):
            if flash > boundary:
                runs.append((boundary - page // 2 - rng.randrange(1, 8), page + 9))
        return runs + [(flash - 11, 11)]
    if kind == "odd":
        return [(0, rng.randrange(1, 4) * page + 2 * rng.randrange(page // 2) + 1)]
    raise SystemExit(f"peer_image.py: unknown kind {kind}")


def record(kind, at, data):
    body = bytes([len(data), at >> 8 & 0xFF, at & 0xFF, kind]) + data
    return ":" + (body + bytes([-sum(body) & 0xFF])).hex().upper()


def hex_records(address, data, upper):
    """The data records for DATA at ADDRESS; UPPER is a one-item list holding
    the upper 16 address bits the file has set so far."""
    offset = 0
    while offset < len(data):
        at = address + offset
        length = min(16, len(data) - offset, 0x10000 - (at & 0xFFFF))
        if at >> 16 != upper[0]:
            upper[0] = at >> 16
            yield record(4, 0, upper[0].to_bytes(2, "big"))
        yield record(0, at & 0xFFFF, data[offset:offset + length])
        offset += length


def main():
    if len(sys.argv) != 7:
        raise SystemExit(__doc__)
    seed, kind = sys.argv[1], sys.argv[2]
    flash, page = int(sys.argv[3]), int(sys.argv[4])
    rng = random.Random(f"{seed}/{kind}/{flash}/{page}")
    image = bytearray(b"\xff" * flash)
    lines = []
    upper = [0]
    for address, length in runs_for(rng, kind, flash, page):
        data = rng.randbytes(length)
        image[address:address + length] = data
        lines.extend(hex_records(address, data, upper))
    lines.append(":00000001FF")
    with open(sys.argv[5], "w") as out:
        out.write("\n".join(lines) + "\n")
    with open(sys.argv[6], "wb") as out:
        out.write(image)


if __name__ == "__main__":
    main()
