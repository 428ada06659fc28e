#!/usr/bin/env python3
"""The peer programmer on the libusb emulation: avrdude's own usbasp (through
libusb-1.0) and usbtiny (through libusb 0.1) programmers drive the simulated
chip as they drive the devices, and the chip's memory file tells what they
did. That the peer's firmware requests land where it means them is the
emulation's proof from outside.

  usb_peer.py --emul LIBRARY [--peer AVRDUDE] CASE ARGS...

Cases:
  agree PROGRAMMER PART  the peer writes a seeded image of a few pages (past
                         64 KB too on a part that has it) and the EEPROM, and
                         verifies them; the file holds them byte for byte.
                         Bytes put into the file are what the peer verifies
                         against (and one changed byte fails its verify); on a
                         part of 32 KB the peer reads the whole flash back.
                         Fuses and lock written and read both ways, the
                         signature, a wrong part refused, and no SCK phase the
                         chip at 16 MHz could not take.
  clock PROGRAMMER       the chip at its factory 1 MHz: the USBasp's own SCK
                         (375 kHz) is too fast and the peer cannot enter
                         programming mode; at an SCK the chip allows (-B) it
                         reads the signature without a timing violation.
  faults PROGRAMMER      no programmer, permission denied, a programmer that
                         vanishes part-way (a failure, never done) and, for
                         the USBasp, the old firmware's ids and old firmware
                         that refuses SETISPSCK.
  paths                  two USBtinyISP on the bus, the chip on the first: the
                         peer's -P usb:BUS:DEVICE reaches the one named.
  ours PROGRAMMER PART   our korvexburner-cli (--cli) on the same programmer:
                         the peer writes, we verify and read back; we write,
                         the peer verifies; the EEPROM both ways; fuses and
                         lock both ways; the signature; the wrong part refused.
One line a check, then "N passed, N failed"; status 1 on any failure.
"""
import argparse
import os
import random
import re
import subprocess
import sys
import tempfile

# The peer's name of each part and the sizes of our table; the fuse values
# keep the chip answering (internal RC clock, SPIEN, no RSTDISBL).
PARTS = {
    "ATmega328P": dict(pid="m328p", flash=32768, page=128, eeprom=1024, signature="0x1e950f",
                       fuses=dict(lfuse=0x72, hfuse=0xD6, efuse=0xFD, lock=0xEF),
                       regions=[(0x0000, 300), (0x3F80, 200), (0x7F00, 256)], wrong="m168p"),
    "ATmega2560": dict(pid="m2560", flash=262144, page=256, eeprom=4096, signature="0x1e9801",
                       fuses=dict(lfuse=0x72, hfuse=0x91, efuse=0xFD, lock=0xEF),
                       regions=[(0x0000, 256), (0xFF80, 512), (0x1FF00, 512), (0x3FE00, 512)], wrong="m1280"),
    "ATtiny85": dict(pid="t85", flash=8192, page=64, eeprom=512, signature="0x1e930b",
                     fuses=dict(lfuse=0x62, hfuse=0xD7, efuse=0xFF, lock=0xFF),
                     regions=[(0x0000, 200), (0x0FC0, 100), (0x1F00, 256)], wrong="t45"),
}
FUSE_OFFSETS = dict(lock=0, lfuse=1, hfuse=2, efuse=3)
SEED = int(os.environ.get("KORVEXBURNER_PEER_SEED", "20261216"))


class Run:
    def __init__(self, args):
        self.emul = args.emul
        self.peer = args.peer or os.environ.get("KORVEXBURNER_PEER_AVRDUDE", "")
        if not self.peer:
            script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "build-peer.sh")
            self.peer = subprocess.run([script, "--path"], capture_output=True, text=True).stdout.strip()
        self.conf = os.path.join(os.path.dirname(self.peer), "avrdude.conf")
        self.tmp = tempfile.mkdtemp()
        self.chip = os.path.join(self.tmp, "chip.bin")
        self.passed = self.failed = 0
        self.env = {}
        self.cli = args.cli

    def check(self, text, ok, why=""):
        if ok:
            print("ok   " + text)
            self.passed += 1
        else:
            print("FAIL " + text + (": " + why if why else ""))
            self.failed += 1
        return ok

    def avrdude(self, programmer, pid, *args, env=None):
        e = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": self.tmp, "LC_ALL": "C",
             "LD_PRELOAD": self.emul, "KORVEXBURNER_SIM_CHIP": self.chip, "KORVEX_USB_EMUL_REPORT": "1",
             "KORVEX_USB_EMUL_DEVICES": programmer}
        e.update(self.env)
        e.update(env or {})
        p = subprocess.run([self.peer, "-C", self.conf, "-c", programmer, "-p", pid, *args], env=e,
                           capture_output=True, text=True, timeout=240)
        self.output = p.stdout + p.stderr
        return p.returncode

    def ours(self, programmer, part, *args):
        e = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": self.tmp, "LC_ALL": "C",
             "LD_PRELOAD": self.emul, "KORVEXBURNER_SIM_CHIP": self.chip,
             "KORVEXBURNER_PROFILE": os.path.join(self.tmp, "profile.ini"), "KORVEX_USB_EMUL_DEVICES": programmer}
        e.update(self.env)
        p = subprocess.run([self.cli, "--port", programmer, "--part", part, "--target-clock", "16000", *args], env=e,
                           capture_output=True, text=True, timeout=240)
        self.output = p.stdout + p.stderr
        return p.returncode

    def tail(self):
        return " | ".join(self.output.strip().splitlines()[-4:])

    def violations(self):
        m = re.search(r"saw (\d+) timing violations", self.output)
        return int(m.group(1)) if m else -1

    # The memory file: flash, EEPROM, lock, low, high, extended fuse.
    def read_file(self, part):
        with open(self.chip, "rb") as f:
            return bytearray(f.read())

    def write_file(self, data):
        with open(self.chip, "wb") as f:
            f.write(data)


def intel_hex(regions):
    """Intel HEX of {address: bytes}, extended linear address records past 64 KB."""
    lines, upper = [], -1
    for start, data in sorted(regions.items()):
        for a in range(start, start + len(data), 16):
            chunk = data[a - start:a - start + 16]
            if a >> 16 != upper:
                upper = a >> 16
                rec = [2, 0, 0, 4, upper >> 8, upper & 0xFF]
                lines.append(":" + "".join("%02X" % b for b in rec) + "%02X" % (-sum(rec) & 0xFF))
            rec = [len(chunk), (a >> 8) & 0xFF, a & 0xFF, 0] + list(chunk)
            lines.append(":" + "".join("%02X" % b for b in rec) + "%02X" % (-sum(rec) & 0xFF))
    lines.append(":00000001FF")
    return "\n".join(lines) + "\n"


def image(part, n):
    rng = random.Random(SEED * 31 + n)
    return {start: bytes(rng.randrange(256) for _ in range(size)) for start, size in PARTS[part]["regions"]}


def case_agree(run, programmer, part):
    facts = PARTS[part]
    pid, flash, eeprom = facts["pid"], facts["flash"], facts["eeprom"]
    label = "%s %s" % (programmer, part)
    run.env = {"KORVEXBURNER_SIM_PART": part, "KORVEXBURNER_SIM_CLOCK_KHZ": "16000"}
    if os.path.exists(run.chip):
        os.remove(run.chip)
    # -B 1 asks an SCK of 1 MHz: the USBasp takes its option below (750 kHz), the USBtiny a 1 us period.
    speed = ["-B", "1"]

    regions = image(part, 1)
    hex_path = os.path.join(run.tmp, "image.hex")
    open(hex_path, "w").write(intel_hex(regions))
    rng = random.Random(SEED * 17 + 3)
    ee = bytes(rng.randrange(256) for _ in range(300))
    ee_path = os.path.join(run.tmp, "eeprom.bin")
    open(ee_path, "wb").write(ee)
    status = run.avrdude(programmer, pid, *speed, "-e", "-U", "flash:w:%s:i" % hex_path, "-U", "eeprom:w:%s:r" % ee_path)
    if run.check("%s: the peer writes and verifies the flash and the EEPROM" % label, status == 0 and
                 "bytes of flash verified" in run.output and "bytes of eeprom verified" in run.output, run.tail()):
        data = run.read_file(part)
        run.check("%s: the chip's file is %d bytes" % (label, flash + eeprom + 4), len(data) == flash + eeprom + 4,
                  str(len(data)))
        wrong = [a for start, b in regions.items() for a in range(start, start + len(b)) if data[a] != b[a - start]]
        run.check("%s: the chip holds the peer's flash image" % label, not wrong,
                  "first difference at 0x%X" % wrong[0] if wrong else "")
        untouched = all(data[a] == 0xFF for a in range(0, flash, 97)
                        if not any(s <= a < s + len(b) for s, b in regions.items()))
        run.check("%s: the flash past the image is erased" % label, untouched)
        run.check("%s: the chip holds the peer's EEPROM image" % label, data[flash:flash + len(ee)] == ee)
        run.check("%s: no SCK phase or wait the chip at 16 MHz could not take" % label, run.violations() == 0,
                  "%d violations" % run.violations())

    # Bytes put into the file, the peer verifies against them: its reads.
    data = run.read_file(part)
    other = image(part, 2)
    for start, b in other.items():
        data[start:start + len(b)] = b
    data[flash:flash + 200] = bytes(rng.randrange(256) for _ in range(200))
    run.write_file(data)
    open(hex_path, "w").write(intel_hex(other))
    open(ee_path, "wb").write(bytes(data[flash:flash + 200]))
    status = run.avrdude(programmer, pid, *speed, "-U", "flash:v:%s:i" % hex_path, "-U", "eeprom:v:%s:r" % ee_path)
    run.check("%s: the peer reads what the file holds (flash and EEPROM verify)" % label, status == 0, run.tail())
    last = max(other)
    data[last + 5] ^= 0x01
    run.write_file(data)
    status = run.avrdude(programmer, pid, *speed, "-U", "flash:v:%s:i" % hex_path)
    run.check("%s: a byte changed in the file fails the peer's verify at 0x%X" % (label, last + 5),
              status != 0 and re.search(r"0x%0*x" % (4, last + 5), run.output, re.I) is not None, run.tail())
    data[last + 5] ^= 0x01
    run.write_file(data)
    if flash <= 32768:
        out = os.path.join(run.tmp, "read.bin")
        status = run.avrdude(programmer, pid, *speed, "-U", "flash:r:%s:r" % out)
        got = open(out, "rb").read() if status == 0 else b""
        want = bytes(data[:flash]).rstrip(b"\xff")
        run.check("%s: the peer reads the whole flash as the file holds it" % label,
                  got.rstrip(b"\xff") == want, run.tail())

    # Fuses and lock: the peer writes them, the file holds them; the file's, the peer reads.
    fuses = facts["fuses"]
    args = []
    for name in ("lfuse", "hfuse", "efuse", "lock"):
        args += ["-U", "%s:w:0x%02X:m" % (name, fuses[name])]
    status = run.avrdude(programmer, pid, *speed, *args)
    data = run.read_file(part)
    base = flash + eeprom
    held = {name: data[base + FUSE_OFFSETS[name]] for name in fuses}
    run.check("%s: the peer writes the fuses and the lock, the file holds them" % label,
              status == 0 and all(held[n] == fuses[n] for n in fuses),
              "held " + ", ".join("%s %02X" % (n, held[n]) for n in held) + "; " + run.tail())
    data[base + FUSE_OFFSETS["lfuse"]] = 0x62
    data[base + FUSE_OFFSETS["hfuse"]] = fuses["hfuse"] ^ 0x08
    run.write_file(data)
    status = run.avrdude(programmer, pid, *speed, "-U", "lfuse:r:-:h", "-U", "hfuse:r:-:h", "-U", "signature:r:-:h")
    run.check("%s: the peer reads the file's fuses" % label,
              status == 0 and "0x62" in run.output and ("0x%x" % (fuses["hfuse"] ^ 0x08)) in run.output, run.tail())
    run.check("%s: the peer reads the signature %s" % (label, facts["signature"]),
              "device signature = %s" % facts["signature"] in run.output, run.tail())
    status = run.avrdude(programmer, facts["wrong"], *speed, "-U", "signature:r:-:h")
    run.check("%s: the peer refuses the wrong part %s" % (label, facts["wrong"]),
              status != 0 and "expected signature" in run.output, run.tail())


def case_clock(run, programmer):
    run.env = {"KORVEXBURNER_SIM_PART": "ATmega328P"}
    if programmer == "usbasp":
        status = run.avrdude(programmer, "m328p", "-U", "signature:r:-:h")
        run.check("usbasp at 1 MHz: the firmware's own 375 kHz SCK is too fast, the peer is refused",
                  status != 0 and "target does not answer" in run.output and run.violations() > 0, run.tail())
        run.check("usbasp at 1 MHz: the chip saw SCK phases of 1333 ns where it needs 2000",
                  "phase of 1333 ns, needs more than 2000 ns" in run.output, run.tail())
        slow = ["-B", "8"]  # 125 kHz asked: the 93.75 kHz option
    else:
        slow = []  # its own 10 us period: 100 kHz
    status = run.avrdude(programmer, "m328p", *slow, "-U", "signature:r:-:h")
    run.check("%s at 1 MHz: at an SCK the chip allows, the signature without a timing violation" % programmer,
              status == 0 and "0x1e950f" in run.output and run.violations() == 0, run.tail())


def case_faults(run, programmer):
    run.env = {"KORVEXBURNER_SIM_PART": "ATmega328P", "KORVEXBURNER_SIM_CLOCK_KHZ": "16000"}
    find = "cannot find USB device" if programmer == "usbasp" else "cannot find USBtiny device"
    status = run.avrdude(programmer, "m328p", env={"KORVEX_USB_EMUL_FAULT": "absent"})
    run.check("%s absent: the peer finds none" % programmer, status != 0 and find in run.output, run.tail())
    status = run.avrdude(programmer, "m328p", env={"KORVEX_USB_EMUL_FAULT": "denied"})
    denied = "cannot open USB device" in run.output
    run.check("%s denied: the peer cannot open it" % programmer, status != 0 and denied, run.tail())
    img = os.path.join(run.tmp, "vanish.bin")
    open(img, "wb").write(bytes(random.Random(SEED).randrange(256) for _ in range(2000)))
    status = run.avrdude(programmer, "m328p", "-U", "flash:w:%s:r" % img, env={"KORVEX_USB_EMUL_FAULT": "vanish:40"})
    run.check("%s vanishing after 40 transfers: the peer's write fails" % programmer,
              status != 0 and "verified" not in run.output, run.tail())
    if programmer == "usbasp":
        status = run.avrdude(programmer, "m328p", "-U", "signature:r:-:h", env={"KORVEX_USB_EMUL_DEVICES": "usbasp-old"})
        run.check("usbasp with the old ids 03EB:C7B4: the peer finds it and says to update its firmware",
                  status == 0 and "old VID/PID" in run.output and "0x1e950f" in run.output, run.tail())
        status = run.avrdude(programmer, "m328p", "-B", "8", "-U", "signature:r:-:h",
                             env={"KORVEX_USB_EMUL_FAULT": "oldfirmware"})
        run.check("usbasp old firmware: the peer says it cannot set the SCK, and works at the firmware's own",
                  status == 0 and "cannot set sck period" in run.output and "0x1e950f" in run.output, run.tail())


def case_paths(run):
    run.env = {"KORVEXBURNER_SIM_PART": "ATmega328P", "KORVEXBURNER_SIM_CLOCK_KHZ": "16000"}
    devices = {"KORVEX_USB_EMUL_DEVICES": "usbtiny:A1@1:2,usbtiny:B2@1:7"}
    status = run.avrdude("usbtiny", "m328p", "-P", "usb:001:002", "-U", "signature:r:-:h", env=devices)
    run.check("usbtiny at usb:001:002 (the chip's): the signature", status == 0 and "0x1e950f" in run.output,
              run.tail())
    status = run.avrdude("usbtiny", "m328p", "-P", "usb:001:007", "-U", "signature:r:-:h", env=devices)
    run.check("usbtiny at usb:001:007 (no chip on it): the peer reads the signature as 0xffffff",
              status != 0 and "device signature = 0xffffff" in run.output, run.tail())
    status = run.avrdude("usbtiny", "m328p", "-P", "usb:001:009", env=devices)
    run.check("usbtiny at usb:001:009 (nothing there): not found", status != 0 and "cannot find" in run.output,
              run.tail())


def case_ours(run, programmer, part):
    facts = PARTS[part]
    pid, flash, eeprom = facts["pid"], facts["flash"], facts["eeprom"]
    label = "%s %s ours" % (programmer, part)
    run.env = {"KORVEXBURNER_SIM_PART": part, "KORVEXBURNER_SIM_CLOCK_KHZ": "16000"}
    if os.path.exists(run.chip):
        os.remove(run.chip)
    speed = ["-B", "1"]
    hex_path = os.path.join(run.tmp, "image.hex")
    ee_path = os.path.join(run.tmp, "eeprom.bin")
    rng = random.Random(SEED * 13 + 5)

    # The peer writes, we verify and read back.
    regions = image(part, 1)
    open(hex_path, "w").write(intel_hex(regions))
    ee = bytes(rng.randrange(256) for _ in range(min(eeprom, 300)))
    open(ee_path, "wb").write(ee)
    status = run.avrdude(programmer, pid, *speed, "-e", "-U", "flash:w:%s:i" % hex_path, "-U", "eeprom:w:%s:r" % ee_path)
    run.check("%s: the peer writes the flash and the EEPROM" % label, status == 0, run.tail())
    status = run.ours(programmer, part, "verify", hex_path)
    run.check("%s: we verify the peer's flash" % label, status == 0 and "Verfify Ok" in run.output, run.tail())
    status = run.ours(programmer, part, "verify-eeprom", ee_path)
    run.check("%s: we verify the peer's EEPROM" % label, status == 0, run.tail())
    out = os.path.join(run.tmp, "read.bin")
    status = run.ours(programmer, part, "read", out)
    got = open(out, "rb").read() if status == 0 and os.path.exists(out) else b""
    run.check("%s: we read back the whole flash as the peer wrote it" % label,
              len(got) == flash and all(got[a:a + len(b)] == b for a, b in regions.items()), run.tail())
    ee_out = os.path.join(run.tmp, "read-ee.bin")
    status = run.ours(programmer, part, "read-eeprom", ee_out)
    got = open(ee_out, "rb").read() if status == 0 and os.path.exists(ee_out) else b""
    run.check("%s: we read back the peer's EEPROM" % label, got[:len(ee)] == ee and len(got) == eeprom, run.tail())

    # We write, the peer verifies.
    regions = image(part, 3)
    open(hex_path, "w").write(intel_hex(regions))
    status = run.ours(programmer, part, "auto", hex_path)
    run.check("%s: we erase, program and verify" % label, status == 0, run.tail())
    status = run.avrdude(programmer, pid, *speed, "-U", "flash:v:%s:i" % hex_path)
    run.check("%s: the peer verifies our flash" % label, status == 0, run.tail())
    ee = bytes(rng.randrange(256) for _ in range(min(eeprom, 300)))
    open(ee_path, "wb").write(ee)
    status = run.ours(programmer, part, "write-eeprom", ee_path)
    run.check("%s: we write the EEPROM" % label, status == 0, run.tail())
    status = run.avrdude(programmer, pid, *speed, "-U", "eeprom:v:%s:r" % ee_path)
    run.check("%s: the peer verifies our EEPROM" % label, status == 0, run.tail())

    # The signature, and fuses both ways.
    status = run.ours(programmer, part, "info")
    sig = facts["signature"][2:].upper()
    run.check("%s: our signature is the peer's %s" % (label, facts["signature"]), status == 0 and
              "Signature: %s %s %s" % (sig[0:2], sig[2:4], sig[4:6]) in run.output, run.tail())
    fuses = facts["fuses"]
    args = []
    for name in ("lfuse", "hfuse", "efuse"):
        args += ["-U", "%s:w:0x%02X:m" % (name, fuses[name] ^ (0x40 if name == "lfuse" else 0))]
    status = run.avrdude(programmer, pid, *speed, *args)
    status2 = run.ours(programmer, part, "info")
    run.check("%s: we read the fuses the peer wrote" % label, status == 0 and status2 == 0 and
              "Fuse low byte: %02X" % (fuses["lfuse"] ^ 0x40) in run.output and
              "Fuse high byte: %02X" % fuses["hfuse"] in run.output, run.tail())
    status = run.ours(programmer, part, "fuse-low", "%02X" % fuses["lfuse"])
    status2 = run.avrdude(programmer, pid, *speed, "-U", "lfuse:r:-:h", "-U", "hfuse:r:-:h")
    run.check("%s: the peer reads the fuse we wrote" % label, status2 == 0 and
              re.search(r"^0x%02x$" % fuses["lfuse"], run.output, re.M | re.I) is not None, run.tail())
    # The lock last: no further programming.
    status = run.ours(programmer, part, "lock", "1")
    status2 = run.avrdude(programmer, pid, *speed, "-U", "lock:r:-:h")
    m = re.search(r"^0x([0-9a-f]{2})$", run.output, re.M | re.I)
    run.check("%s: the peer reads the lock we wrote (LB2 LB1 = 10)" % label, status == 0 and status2 == 0 and
              m is not None and int(m.group(1), 16) & 3 == 2, run.tail())
    status = run.avrdude(programmer, pid, *speed, "-e", "-U", "lock:w:0x%02X:m" % 0xFC)
    status2 = run.ours(programmer, part, "info")
    run.check("%s: we read the lock the peer wrote" % label, status == 0 and status2 == 0 and
              "Lock byte: FC" in run.output, run.tail())
    wrong = {"ATmega328P": "ATmega168P", "ATmega2560": "ATmega1280", "ATtiny85": "ATtiny45"}[part]
    open(hex_path, "w").write(intel_hex({0: bytes(range(64))}))
    status = run.ours(programmer, wrong, "auto", hex_path)
    run.check("%s: we refuse the wrong part (%s)" % (label, wrong), status != 0 and "you chose" in run.output,
              run.tail())


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--emul", required=True)
    parser.add_argument("--peer", default="")
    parser.add_argument("--cli", default="")
    parser.add_argument("case")
    parser.add_argument("args", nargs="*")
    args = parser.parse_args()
    run = Run(args)
    if not run.peer or not os.path.exists(run.peer) or not os.path.exists(run.conf):
        print("FAIL: no peer programmer (avrdude with its USB programmers): run scripts/build-peer.sh, "
              "or set KORVEXBURNER_PEER_AVRDUDE")
        print("0 passed, 1 failed")
        return 1
    if not os.path.exists(args.emul):
        print("FAIL: no emulation at " + args.emul)
        return 1
    if args.case == "agree":
        case_agree(run, *args.args)
    elif args.case == "clock":
        case_clock(run, *args.args)
    elif args.case == "faults":
        case_faults(run, *args.args)
    elif args.case == "ours":
        case_ours(run, *args.args)
    elif args.case == "paths":
        case_paths(run)
    else:
        print("usb_peer.py: unknown case " + args.case, file=sys.stderr)
        return 2
    print("%d passed, %d failed" % (run.passed, run.failed))
    return 1 if run.failed or not run.passed else 0


if __name__ == "__main__":
    sys.exit(main())
