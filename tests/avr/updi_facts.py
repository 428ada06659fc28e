#!/usr/bin/env python3
"""What the peer programmer's avrdude.conf says of the UPDI parts, as
"part figure value" lines.

    updi_facts.py --conf avrdude.conf ATtiny1614 ATmega4809 ...

Each part is the one whose desc is the name, its parents' settings beneath
its own (as outside_facts.py resolves them):
    signature 1E 94 22       nvm_base 0x1000      family tinyAVR
    hvupdi 0                 (0: the UPDI pin shared with RESET, a 12 V pulse on it;
                              1: a UPDI pin of its own; 2: a high-voltage pulse on RESET)
    flash.map 0x8000 16384 64  (offset, size, page size; "-" where none is given;
                                also eeprom, userrow, fuses, lock, signature)
    fuse.5 0x1285 syscfg0    (each fuseN: its offset and the names that alias it)
"""
import argparse
import re
import sys

from outside_facts import conf_parts, resolved


def aliases(path):
    """part id -> memory -> the names that alias it (from the part and its parents)."""
    text = re.sub(r"#[^\n]*", "", open(path, encoding="latin-1").read())
    out = {}
    for m in re.finditer(r"\bpart\b(\s+parent\s+\"([^\"]+)\")?(.*?)\n;", text, re.S):
        pid = re.search(r"\bid\s*=\s*\"([^\"]+)\"", m.group(3))
        if not pid:
            continue
        names = {}
        for a in re.finditer(r"memory\s+\"(\w+)\"\s*alias\s+\"(\w+)\"", m.group(3)):
            names.setdefault(a.group(2), []).append(a.group(1))
        out[pid.group(1)] = (m.group(2), names)
    return out


def all_aliases(table, pid):
    parent, names = table[pid]
    merged = dict(all_aliases(table, parent)) if parent else {}
    for mem, more in names.items():
        merged[mem] = sorted(set(merged.get(mem, [])) | set(more))
    return merged


def facts(parts, table, desc):
    pid = next((k for k, v in parts.items() if v[1].get("desc", "").strip('"').lower() == desc.lower()), None)
    if pid is None:
        sys.exit("avrdude.conf: no part %s" % desc)
    top, mems = resolved(parts, pid)
    out = ["signature %s" % " ".join("%02X" % int(b, 16) for b in top["signature"].split())]
    out.append("nvm_base 0x%X" % int(top["nvm_base"], 0))
    out.append("family %s" % top.get("family_id", "-").strip('"').strip())
    out.append("hvupdi %s" % top.get("hvupdi_variant", "-"))
    for mem in ("flash", "eeprom", "userrow", "fuses", "lock", "signature"):
        m = mems.get(mem, {})
        out.append("%s.map %s" % (mem, " ".join(
            ("0x%X" % int(m[k], 0)) if k == "offset" and k in m else str(int(m[k], 0)) if k in m else "-"
            for k in ("offset", "size", "page_size"))))
    names = all_aliases(table, pid)
    for mem, m in sorted(mems.items()):
        f = re.fullmatch(r"fuse(\d+)", mem)
        if f and "offset" in m:
            out.append("fuse.%s 0x%X %s" % (f.group(1), int(m["offset"], 0), " ".join(names.get(mem, []))))
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--conf", required=True)
    ap.add_argument("parts", nargs="+")
    args = ap.parse_args()
    parts = conf_parts(args.conf)
    table = aliases(args.conf)
    for name in args.parts:
        for line in facts(parts, table, name):
            print(name, line)


if __name__ == "__main__":
    main()
