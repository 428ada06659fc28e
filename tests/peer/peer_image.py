#!/usr/bin/env python3
"""Seeded random flash images for the peer agreement table.

    peer_image.py SEED KIND FLASH_BYTES PAGE_BYTES OUT.hex OUT.bin

KIND is one of
    full      every byte of the flash
    pageend   from address 0 to the end of a page in the lower half
    lastpage  the last page only
    gaps      runs of bytes with gaps between them: inside one page, across
              whole pages, and up to the flash's last byte
    odd       from address 0, an odd number of bytes that ends inside a page

OUT.hex is the image as Intel HEX (16-byte data records, EOF record);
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
        return [
            (0, page + 5),
            (page + 5 + rng.randrange(3, page // 2), 7),
            (4 * page + 3, 2 * page - 8),
            (flash - 11, 11),
        ]
    if kind == "odd":
        return [(0, rng.randrange(1, 4) * page + 2 * rng.randrange(page // 2) + 1)]
    raise SystemExit(f"peer_image.py: unknown kind {kind}")


def hex_records(address, data):
    for offset in range(0, len(data), 16):
        chunk = data[offset:offset + 16]
        at = address + offset
        record = bytes([len(chunk), at >> 8 & 0xFF, at & 0xFF, 0]) + chunk
        checksum = -sum(record) & 0xFF
        yield ":" + (record + bytes([checksum])).hex().upper()


def main():
    if len(sys.argv) != 7:
        raise SystemExit(__doc__)
    seed, kind = sys.argv[1], sys.argv[2]
    flash, page = int(sys.argv[3]), int(sys.argv[4])
    rng = random.Random(f"{seed}/{kind}/{flash}/{page}")
    image = bytearray(b"\xff" * flash)
    lines = []
    for address, length in runs_for(rng, kind, flash, page):
        data = rng.randbytes(length)
        image[address:address + length] = data
        lines.extend(hex_records(address, data))
    lines.append(":00000001FF")
    with open(sys.argv[5], "w") as out:
        out.write("\n".join(lines) + "\n")
    with open(sys.argv[6], "wb") as out:
        out.write(image)


if __name__ == "__main__":
    main()
