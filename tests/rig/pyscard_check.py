#!/usr/bin/env python3
"""Checks a running pcsc1c-rig through pyscard, a PC/SC client that shares
no code with the rig: the readers pcscd lists and the ATR and UID of each card
must be what the config file says, and cards inserted and removed through
`pcsc1c-rig` must come and go.

Needs PCSCLITE_CSOCK_NAME (the rig's socket), PCSC1C_RIG_DIR and PCSC1C_RIG
(the pcsc1c-rig binary) in the environment, and the config file as argument.
Exits 77 when pyscard is missing, which CTest reports as skipped.
"""
import os
import re
import shlex
import subprocess
import sys

try:
    from smartcard.System import readers
    from smartcard.Exceptions import NoCardException, CardConnectionException
except ImportError:
    print("pyscard not installed (Debian package python3-pyscard)")
    sys.exit(77)

DEFAULT_ATR = "3B8A8001803180665643415244312F"
DEFAULT_UID = "04A1B2C3"


def parse_config(path):
    """reader/card lines -> [(name, {slot: {key: value}})], read on its own
    terms rather than through the rig's parser."""
    entries = []
    with open(path) as f:
        for line in f:
            words = shlex.split(line, comments=True)
            if not words:
                continue
            if words[0] == "reader":
                entries.append((words[1], {}))
            elif words[0] == "card":
                settings = dict(w.split("=", 1) for w in words[3:])
                entries[-1][1][int(words[1])] = settings
    return entries


def hexstr(data):
    return "".join("%02X" % b for b in data)


def rig(*args):
    done = subprocess.run([os.environ["PCSC1C_RIG"], *args], capture_output=True, text=True)
    if done.returncode != 0:
        raise AssertionError("pcsc1c-rig %s: %s" % (" ".join(args), done.stderr.strip()))
    return done.stdout


def card_in(reader):
    """(ATR, UID) as pyscard reads them, or None for an empty slot."""
    connection = reader.createConnection()
    try:
        connection.connect()
    except (NoCardException, CardConnectionException):
        return None
    try:
        data, sw1, sw2 = connection.transmit([0xFF, 0xCA, 0x00, 0x00, 0x00])
        uid = hexstr(data) if (sw1, sw2) == (0x90, 0x00) else None
        return hexstr(connection.getATR()), uid
    finally:
        connection.disconnect()


def main():
    config = parse_config(sys.argv[1])
    failures = []

    def check(what, got, expected):
        if got != expected:
            failures.append("%s: got %r, expected %r" % (what, got, expected))

    expected_names = ["%s 00 %02X" % (name, slot) for name, _ in config for slot in (0, 1)]
    found = readers()
    check("readers", [str(r) for r in found], expected_names)

    for index, reader in enumerate(found):
        name, cards = config[index // 2]
        settings = cards.get(index % 2)
        expected = None
        if settings is not None:
            expected = (re.sub(r"[\s:]", "", settings.get("atr", DEFAULT_ATR)).upper(),
                        settings.get("uid", DEFAULT_UID).upper())
        check("card in %s" % reader, card_in(reader), expected)

    empty = next(i for i, r in enumerate(found) if card_in(r) is None)
    rig("insert", str(empty), "generic", "atr=3B00", "uid=CAFE")
    check("inserted into %s" % found[empty], card_in(found[empty]), ("3B00", "CAFE"))
    status = [l for l in rig("status").splitlines() if l.startswith("slot %d " % empty)]
    check("status of %s" % found[empty], [re.sub(r" port \d+ ", " port N ", l) for l in status],
          ['slot %d "%s" port N card generic atr=3B00 uid=CAFE' % (empty, found[empty])])
    rig("remove", str(found[empty]))
    check("removed from %s" % found[empty], card_in(found[empty]), None)

    for f in failures:
        print("FAIL " + f)
    print("%d passed, %d failed" % (len(found) + 4 - len(failures), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
