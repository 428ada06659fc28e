#!/usr/bin/env python3
"""The wire recording read by an outside decoder.

Runs the command line on the simulated chip with --trace and --trace-vcd,
decodes the recording with sigrok-cli's SPI decoder (mode 0, MSB first, chip
select RESET, active low) and compares the bytes it finds on MOSI and MISO
with the instruction trace's sent and received bytes. Then it moves one SCK
rising edge of a good recording to just before the MOSI change it should
follow, and expects the same comparison to fail: a check that cannot see a
wrong edge proves nothing.

    wire_check.py --cli PATH --fixtures DIR
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile

DECODER = ("spi:clk=SCK:mosi=MOSI:miso=MISO:cs=RESET:cs_polarity=active-low:"
           "cpol=0:cpha=0:bitorder=msb-first:wordsize=8")

# name, part, cable, timing, command
RUNS = [
    ("erase_163", "atmega163", "korvex", "fixed", ["erase"]),
    ("program_163", "atmega163", "korvex", "fixed", ["program", "{fixtures}/part_blink_atmega163.hex"]),
    ("info_163", "atmega163", "korvex", "fixed", ["info"]),
    ("info_328p_stk200", "atmega328p", "stk200", "fixed", ["info"]),
    ("info_328p_datasheet", "atmega328p", "dapa", "datasheet", ["info"]),
]


def decode(vcd, annotation):
    out = subprocess.run(["sigrok-cli", "-I", "vcd:compress=2000", "-i", vcd, "-P", DECODER,
                          "-A", "spi=" + annotation], capture_output=True, text=True, check=True).stdout
    return [int(m, 16) for m in re.findall(r"^spi-1: ([0-9A-Fa-f]{2})$", out, re.M)]


def trace_bytes(path):
    sent, received = [], []
    for line in open(path):
        m = re.match(r"((?:[0-9A-F]{2} ){3}[0-9A-F]{2}) -> ((?:[0-9A-F]{2} ){3}[0-9A-F]{2})", line)
        if not m:
            raise SystemExit(f"unreadable trace line: {line!r}")
        sent += [int(b, 16) for b in m.group(1).split()]
        received += [int(b, 16) for b in m.group(2).split()]
    return sent, received


def compare(vcd, sent, received):
    """None when the decoder's bytes are the trace's, else what differs."""
    for annotation, expected in (("mosi-data", sent), ("miso-data", received)):
        got = decode(vcd, annotation)
        if got != expected:
            n = next((i for i, (a, b) in enumerate(zip(got, expected)) if a != b), min(len(got), len(expected)))
            return (f"{annotation}: {len(got)} bytes decoded, {len(expected)} traced, first difference at byte {n}: "
                    f"{got[n:n + 4]} against {expected[n:n + 4]}")
    return None


def codes(lines):
    names = {}
    for line in lines:
        m = re.match(r"\$var wire 1 (\S+) (\S+) \$end", line)
        if m:
            names[m.group(2)] = m.group(1)
    return names


def early_edge(text):
    """The recording with the 40th SCK rise that follows a MOSI change moved to 1 ns before that change."""
    lines = text.splitlines()
    code = codes(lines)
    sck, mosi = code["SCK"], code["MOSI"]
    blocks, head = [], []
    for line in lines:
        if line.startswith("#"):
            blocks.append([int(line[1:]), []])
        elif blocks:
            blocks[-1][1].append(line)
        else:
            head.append(line)
    seen = 0
    for i in range(1, len(blocks)):
        rise = "1" + sck
        if rise in blocks[i][1] and any(v[1:] == mosi and v[0] in "01" for v in blocks[i - 1][1]):
            seen += 1
            if seen == 40:
                blocks[i][1].remove(rise)
                blocks.insert(i - 1, [blocks[i - 1][0] - 1, [rise]])
                break
    else:
        raise SystemExit("no SCK rise after a MOSI change to move")
    out = head[:]
    for t, values in blocks:
        out.append(f"#{t}")
        out += values
    return "\n".join(out) + "\n"


def violation_at_edge(cli, tmp):
    """A chip clocked too slowly for the SCK: the first violation's time the run
    names is a time at which the recording shows SCK changing."""
    home = os.path.join(tmp, "too_fast")
    os.makedirs(home)
    env = {"PATH": os.environ["PATH"], "HOME": home, "LC_ALL": "C",
           "KORVEXBURNER_PROFILE": os.path.join(home, "profile.ini"),
           "KORVEXBURNER_SIM_CHIP": os.path.join(home, "chip.bin"), "KORVEXBURNER_SIM_CLOCK_KHZ": "1000",
           "KORVEXBURNER_VIRTUAL_CLOCK": "1"}
    vcd = os.path.join(home, "wire.vcd")
    run = subprocess.run([cli, "--access", "simulated", "--port", "1", "--timing", "datasheet",
                          "--target-clock", "8000", "--trace-vcd", vcd, "info"], env=env, capture_output=True,
                         text=True)
    m = re.search(r"The first at (\d+) ns of the chip's clock", run.stderr)
    if not m:
        print(f"too_fast: no first violation named:\n{run.stderr}")
        return False
    at = int(m.group(1))
    lines = open(vcd).read().splitlines()
    sck = codes(lines)["SCK"]
    t, edges = 0, set()
    for line in lines:
        if line.startswith("#"):
            t = int(line[1:])
        elif line[1:] == sck and line[0] in "01":
            edges.add(t)
    if at not in edges:
        print(f"too_fast: no SCK edge at {at} ns, the first violation's time")
        return False
    print(f"too_fast: the first violation, at {at} ns, is an SCK edge of the recording")
    return True


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cli", required=True)
    ap.add_argument("--fixtures", required=True)
    args = ap.parse_args()
    failed = False
    with tempfile.TemporaryDirectory() as tmp:
        for name, part, cable, timing, command in RUNS:
            home = os.path.join(tmp, name)
            os.makedirs(home)
            env = {"PATH": os.environ["PATH"], "HOME": home, "LC_ALL": "C",
                   "KORVEXBURNER_PROFILE": os.path.join(home, "profile.ini"),
                   "KORVEXBURNER_SIM_CHIP": os.path.join(home, "chip.bin"),
                   "KORVEXBURNER_SIM_PART": part, "KORVEXBURNER_SIM_CABLE": cable, "KORVEXBURNER_VIRTUAL_CLOCK": "1"}
            trace, vcd = os.path.join(home, "trace.txt"), os.path.join(home, "wire.vcd")
            run = subprocess.run([args.cli, "--access", "simulated", "--port", "1", "--delay-bit", "1",
                                  "--delay-byte", "1", "--part", part, "--cable", cable, "--timing", timing,
                                  "--trace", trace, "--trace-vcd", vcd]
                                 + [c.format(fixtures=args.fixtures) for c in command],
                                 env=env, capture_output=True, text=True)
            if run.returncode != 0:
                print(f"{name}: the command line failed ({run.returncode}):\n{run.stderr}")
                failed = True
                continue
            sent, received = trace_bytes(trace)
            problem = compare(vcd, sent, received)
            if problem:
                print(f"{name}: {problem}")
                failed = True
                continue
            print(f"{name}: {len(sent)} bytes each way, as traced")
            if name == "program_163":
                broken = os.path.join(home, "broken.vcd")
                with open(vcd) as f, open(broken, "w") as g:
                    g.write(early_edge(f.read()))
                problem = compare(broken, sent, received)
                if not problem:
                    print(f"{name}: a recording with an SCK edge a step early decodes as the trace")
                    failed = True
                else:
                    print(f"{name}: an SCK edge a step early is seen: {problem}")
        if not violation_at_edge(args.cli, tmp):
            failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
