#!/usr/bin/env python3
"""Cross-checks PCSCInfo against pyscard on the same virtual readers.

Run inside a rig (PCSCLITE_CSOCK_NAME set): the reader list and every ATR
that the component reports through the script host must equal what pyscard
sees through pcsc-lite.
"""
import subprocess
import sys

from smartcard.scard import (SCARD_SCOPE_USER, SCARD_STATE_PRESENT, SCARD_STATE_UNAWARE,
                             SCardEstablishContext, SCardGetStatusChange, SCardReleaseContext)
from smartcard.System import readers


def pyscard_view():
    names = [str(r) for r in readers()]
    hresult, context = SCardEstablishContext(SCARD_SCOPE_USER)
    assert hresult == 0, hresult
    try:
        hresult, states = SCardGetStatusChange(context, 0, [(n, SCARD_STATE_UNAWARE) for n in names])
        assert hresult == 0, hresult
    finally:
        SCardReleaseContext(context)
    atrs = {}
    for name, event, atr in states:
        atrs[name] = "".join("%02X" % b for b in atr) if event & SCARD_STATE_PRESENT else ""
    return names, atrs


def component_view(host, count):
    lines = ['info = New("AddIn.PCSCInfo");', "info.ListReaders(n);", "Message(n);"]
    for i in range(count):
        lines += [f"info.GetReaderName({i}, r);", "Message(r);", 'a = "";',
                  "info.GetCardATR(r, a);", "Message(a);"]
    out = subprocess.run([host, "-e", "\n".join(lines)], check=True, capture_output=True,
                         text=True).stdout.splitlines()
    reported = int(out[0])
    pairs = out[1:]
    return reported, [(pairs[2 * i], pairs[2 * i + 1]) for i in range(count)]


def main():
    host = sys.argv[1]
    names, atrs = pyscard_view()
    if not names:
        print("pyscard sees no readers")
        return 1
    count, seen = component_view(host, len(names))
    ok = count == len(names)
    if not ok:
        print(f"component lists {count} readers, pyscard {len(names)}")
    for i, (name, atr) in enumerate(seen):
        expected = (names[i], atrs[names[i]])
        if (name, atr) != expected:
            print(f"reader {i}: component {(name, atr)}, pyscard {expected}")
            ok = False
    with_cards = sum(1 for a in atrs.values() if a)
    print(f"{len(names)} readers, {with_cards} with cards: "
          + ("component and pyscard agree" if ok else "MISMATCH"))
    return 0 if ok and with_cards > 0 else 1


if __name__ == "__main__":
    sys.exit(main())
