#!/usr/bin/env python3
"""What two outside sources say of AVRs, as "part figure value" lines.

    outside_facts.py --avr-gcc avr-gcc --conf avrdude.conf ATmega2560 ATtiny85 ...

Each part is looked up under its name: avr-gcc's -mmcu is the name in lower
case, the peer's part the one whose desc is the name.

From avr-libc's io header, as avr-gcc's preprocessor includes it for the
part (its defines in order, so that each fuse bit lands in its byte):
    libc.signature 1E 98 01          libc.flash 262144      libc.eeprom 4096
    libc.page 256                    libc.fuses 3
    libc.bits.low CKSEL0:0 ...       libc.default.low 62    (hex; no line: none)
    libc.lock LB BLB0 BLB1           (the lock fields the header has)
    libc.none yes                    (avr-libc has no header for the part, or
                                      avr-gcc does not know it)
From the peer programmer's configuration, the part found by its desc, its
parents' settings beneath its own:
    conf.signature 1E 98 01   conf.flash 262144  conf.page 256  conf.eeprom 4096
    conf.eeprom_page 8        (0: no page load instruction for the EEPROM)
    conf.delay.flash 4500 4500   (min and max write delay, us; also eeprom,
                                  lfuse, hfuse, efuse, lock)
    conf.erase 9000            conf.mode.flash 65    conf.mode.eeprom 65
    conf.abits.flash 16        (address bits of flash read_lo; also page
                                from loadpage_lo, eeprom, eeprom_page)
    conf.ext_addr yes|no       (a load_ext_addr instruction)
    conf.op.flash_read_lo 20   (the first byte of each instruction form;
                                the second where it selects: fuses, lock)
    conf.wbyte.lock 3          (the byte of a fuse or lock write that carries
                                the value: the ATtiny26's lock bits ride in 1)
    conf.wmask.lfuse FF        (the bits of that byte the write carries: i)
"""
import argparse
import re
import subprocess
import sys

BYTES = {"L": "low", "H": "high", "E": "ext"}


def libc_facts(avr_gcc, mmcu):
    text = subprocess.run([avr_gcc, "-mmcu=" + mmcu, "-dD", "-E", "-x", "c", "-"],
                          input="#include <avr/io.h>\n", capture_output=True, text=True)
    if text.returncode != 0 and "device-specs/specs-" in text.stderr:
        return ["libc.none yes"]  # avr-gcc does not know the part (the ATtiny828R)
    if text.returncode != 0:
        sys.exit("avr-gcc -mmcu=%s: %s" % (mmcu, text.stderr.strip()))
    defines = {}
    bits = {}
    pending = {}
    out = []
    for line in text.stdout.splitlines():
        m = re.match(r"\s*#\s*define\s+(\w+)\s*(.*)$", line)
        if not m:
            continue
        name, value = m.group(1), m.group(2).strip()
        defines[name] = value
        b = re.match(r"FUSE_(\w+)$", name)
        bv = re.match(r"(?:\(unsigned char\)\s*)?~\s*_BV\((\d)\)", value)
        if b and bv:
            pending[b.group(1)] = int(bv.group(1))
            continue
        d = re.match(r"([LHE])FUSE_DEFAULT$", name)
        if d:
            nvalue = 0xFF
            h = re.search(r"0x([0-9A-Fa-f]+)", value)
            if h:
                nvalue = int(h.group(1), 16)
            for used in re.findall(r"FUSE_(\w+)", value):
                nvalue &= ~(1 << pending[used])
            byte = BYTES[d.group(1)]
            bits[byte] = dict(pending)
            pending.clear()
            if value not in ("", "(0xFF)") or bits[byte]:
                out.append("libc.default.%s %02X" % (byte, nvalue))
    if "FLASHEND" not in defines:
        # avr-gcc knows the part, avr-libc has no header for it (the ATmega328PB)
        return ["libc.none yes"]
    def num(key):  # a number or a difference of two: "(1024 - 1)", "0x3FFFFUL"
        terms = re.sub(r"(?<=[0-9A-Fa-f])[UL]+\b", "", defines[key]).strip("() ").split("-")
        return int(terms[0], 0) - sum(int(t, 0) for t in terms[1:])
    if "SIGNATURE_0" in defines:  # the AT90USB82's header has none
        out.append("libc.signature %02X %02X %02X" % (num("SIGNATURE_0"), num("SIGNATURE_1"), num("SIGNATURE_2")))
    out.append("libc.flash %d" % (num("FLASHEND") + 1))
    out.append("libc.eeprom %d" % (num("E2END") + 1))
    if "SPM_PAGESIZE" in defines:  # the ATtiny26 cannot write its own flash: its header has none
        out.append("libc.page %d" % num("SPM_PAGESIZE"))
    out.append("libc.fuses %d" % num("FUSE_MEMORY_SIZE"))
    for byte in ("low", "high", "ext"):
        if bits.get(byte):
            out.append("libc.bits.%s %s" % (byte, " ".join(
                "%s:%d" % (k, v) for k, v in sorted(bits[byte].items(), key=lambda kv: kv[1]))))
    lock = [f for f, key in (("LB", "__LOCK_BITS_EXIST"), ("BLB0", "__BOOT_LOCK_BITS_0_EXIST"),
                             ("BLB1", "__BOOT_LOCK_BITS_1_EXIST")) if key in defines]
    out.append("libc.lock %s" % " ".join(lock))
    return out


def conf_parts(path):
    """Every part of avrdude.conf: id -> (parent id, settings, memories)."""
    text = open(path, encoding="latin-1").read()
    text = re.sub(r"#[^\n]*", "", text)
    parts = {}
    for m in re.finditer(r"\bpart\b(\s+parent\s+\"([^\"]+)\")?(.*?)\n;", text, re.S):
        body = m.group(3)
        mems = {}

        def take_memory(mm):
            mems[mm.group(1)] = settings(mm.group(2))
            return ""
        body = re.sub(r"memory\s+\"(\w+)\"(.*?;)\s*\n\s*;", take_memory, body + "\n", flags=re.S)
        top = settings(body)
        parts[top.get("id", "").strip('"')] = (m.group(2), top, mems)
    return parts


def settings(body):
    out = {}
    for m in re.finditer(r"(\w+)\s*=\s*(.*?);", body, re.S):
        out[m.group(1)] = " ".join(m.group(2).split())
    return out


def resolved(parts, pid):
    parent, top, mems = parts[pid]
    if not parent:
        return dict(top), {k: dict(v) for k, v in mems.items()}
    ptop, pmems = resolved(parts, parent)
    ptop.update(top)
    for name, mem in mems.items():
        pmems.setdefault(name, {}).update(mem)
    return ptop, pmems


def bits_of(pattern, letter):
    return pattern.replace('"', "").count(letter)


def first_bytes(pattern):
    fields = pattern.strip('"').split("--")
    # x is a bit the part ignores: written as 0, as the programmers send it;
    # so is an i of a value carried in these bytes (the ATtiny26's lock bits)
    return [int(re.sub("[xi]", "0", f.replace(".", "")), 2) if re.fullmatch(r"[01xi.]+", f) else None
            for f in fields]


def conf_facts(parts, desc):
    pid = next((k for k, v in parts.items() if v[1].get("desc", "").strip('"').lower() == desc.lower()), None)
    if pid is None:
        sys.exit("avrdude.conf: no part %s" % desc)
    top, mems = resolved(parts, pid)
    out = ["conf.signature %s" % " ".join("%02X" % int(b, 16) for b in top["signature"].split())]
    size = lambda mem: int(mems[mem]["size"], 0)
    out.append("conf.flash %d" % size("flash"))
    out.append("conf.page %d" % int(mems["flash"]["page_size"], 0))
    out.append("conf.eeprom %d" % size("eeprom"))
    eeprom_paged = "loadpage_lo" in mems["eeprom"]
    out.append("conf.eeprom_page %d" % (int(mems["eeprom"]["page_size"], 0) if eeprom_paged else 0))
    for mem in ("flash", "eeprom", "lfuse", "hfuse", "efuse", "lock"):
        if mem in mems:
            out.append("conf.delay.%s %s %s" % (mem, mems[mem]["min_write_delay"], mems[mem]["max_write_delay"]))
    out.append("conf.erase %s" % top["chip_erase_delay"])
    out.append("conf.mode.flash %d" % int(mems["flash"]["mode"], 0))
    out.append("conf.mode.eeprom %d" % int(mems["eeprom"]["mode"], 0))
    out.append("conf.abits.flash %d" % bits_of(mems["flash"]["read_lo"], "a"))
    out.append("conf.abits.page %d" % bits_of(mems["flash"]["loadpage_lo"], "a"))
    out.append("conf.abits.eeprom %d" % bits_of(mems["eeprom"]["read"], "a"))
    if eeprom_paged:
        out.append("conf.abits.eeprom_page %d" % bits_of(mems["eeprom"]["loadpage_lo"], "a"))
    # A child part's "load_ext_addr = NULL" takes its parent's away.
    out.append("conf.ext_addr %s" % ("yes" if mems["flash"].get("load_ext_addr", "NULL") != "NULL" else "no"))
    forms = [("chip_erase", top.get("chip_erase"), 2), ("pgm_enable", top.get("pgm_enable"), 2)]
    for mem, keys in (("flash", ("read_lo", "read_hi", "loadpage_lo", "loadpage_hi", "writepage", "load_ext_addr")),
                      ("eeprom", ("read", "write", "loadpage_lo", "writepage")),
                      ("signature", ("read",)), ("lfuse", ("read", "write")), ("hfuse", ("read", "write")),
                      ("efuse", ("read", "write")), ("lock", ("read", "write"))):
        for key in keys:
            if mem in mems and key in mems[mem]:
                forms.append((mem + "_" + key, mems[mem][key], 2 if mem in ("lfuse", "hfuse", "efuse", "lock") else 1))
    for name, pattern, count in forms:
        if pattern and pattern != "NULL":
            out.append("conf.op.%s %s" % (name, " ".join(
                "%02X" % b if b is not None else "--" for b in first_bytes(pattern)[:count])))
    for mem in ("lfuse", "hfuse", "efuse", "lock"):
        if mem in mems:
            fields = [f.replace(".", "") for f in mems[mem]["write"].strip('"').split("--")]
            carrier = max((n for n, f in enumerate(fields) if "i" in f), default=3)
            out.append("conf.wbyte.%s %d" % (mem, carrier))
            out.append("conf.wmask.%s %02X" % (mem, sum(1 << (7 - n) for n, c in enumerate(fields[carrier]) if c == "i")))
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--avr-gcc", required=True)
    ap.add_argument("--conf", required=True)
    ap.add_argument("parts", nargs="+")
    args = ap.parse_args()
    parts = conf_parts(args.conf)
    for name in args.parts:
        for line in libc_facts(args.avr_gcc, name.lower()) + conf_facts(parts, name):
            print(name, line)


if __name__ == "__main__":
    main()
