#!/usr/bin/env python3
"""The ZIP checker must catch each fault it is there for: the built ZIP is
spoilt one way at a time, and Windows modules are stood in for by small PE
images made here, so the PE reading is tried without a Windows tree.

    addin_zip_test.py ZIP OBJCOPY
"""
import io
import os
import struct
import subprocess
import sys
import tempfile
import unittest
import zipfile

import addin_zip

ZIP_PATH, OBJCOPY = sys.argv[1:3]
LINUX = "libpcsc1c_lin64.so"


def read_zip(path):
    with zipfile.ZipFile(path) as z:
        return {name: z.read(name) for name in z.namelist()}


def pack(entries):
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as z:
        for name, data in entries.items():
            z.writestr(name, data)
    return addin_zip.Package(out.getvalue())


def manifest(*components, root="bundle", namespace=addin_zip.NAMESPACE):
    lines = [f'<component {attributes}/>' for attributes in components]
    return (f'<?xml version="1.0" encoding="UTF-8"?>\n<{root} xmlns="{namespace}">\n'
            + "\n".join(lines) + f"\n</{root}>\n").encode()


def component(path, os_="Linux", arch="x86_64", type_="native"):
    return f'os="{os_}" path="{path}" type="{type_}" arch="{arch}"'


def make_pe(machine, wide, dll=True, sections=(), exports=()):
    """A PE image with only what the checker reads: the headers, the named
    (empty) sections, long names through the COFF string table, and an
    export table of the given names."""
    optional_size = (112 if wide else 96) + 16 * 8
    bodies = [(name, b"") for name in sections]
    export_rva = 0
    if exports:
        export_rva = 0x1000 * (len(bodies) + 1)
        strings_at = 40 + 4 * len(exports)
        table, strings = b"", b""
        for name in exports:
            table += struct.pack("<I", export_rva + strings_at + len(strings))
            strings += name.encode() + b"\0"
        directory = struct.pack("<24xII", len(exports), 0) + struct.pack(
            "<II", export_rva + 40, 0)
        bodies.append((".edata", directory + table + strings))
    string_table = b""
    headers_end = 64 + 24 + optional_size + 40 * len(bodies)
    raw_at = headers_end
    section_table = b""
    raw = b""
    for i, (name, body) in enumerate(bodies):
        encoded = name.encode()
        if len(encoded) > 8:
            encoded = f"/{4 + len(string_table)}".encode()
            string_table += name.encode() + b"\0"
        section_table += struct.pack("<8sIIII16x", encoded, len(body), 0x1000 * (i + 1),
                                     len(body), raw_at + len(raw))
        raw += body
    symbols_at = raw_at + len(raw) if string_table else 0
    coff = struct.pack("<HHIIIHH", machine, len(bodies), 0, symbols_at, 0, optional_size,
                       0x2002 if dll else 0x0002)
    optional = bytearray(optional_size)
    struct.pack_into("<H", optional, 0, 0x20B if wide else 0x10B)
    struct.pack_into("<II", optional, 112 if wide else 96, export_rva, 0x100 if exports else 0)
    dos = bytearray(64)
    dos[:2] = b"MZ"
    struct.pack_into("<I", dos, 0x3C, 64)
    image = bytes(dos) + b"PE\0\0" + coff + bytes(optional) + section_table + raw
    if string_table:
        image += struct.pack("<I", 4 + len(string_table)) + string_table
    return image


class Spoilt(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.entries = read_zip(ZIP_PATH)
        cls.linux = cls.entries[LINUX]

    def problems(self, check, entries, platforms=("Linux:x86_64",)):
        return check(pack(entries), list(platforms))

    def assert_caught(self, check, entries, words, platforms=("Linux:x86_64",)):
        problems = self.problems(check, entries, platforms)
        self.assertTrue(any(all(w in p for w in words) for p in problems),
                        f"expected a problem naming {words}, got {problems}")

    def test_manifest_faults(self):
        cases = [
            ("another namespace", manifest(component(LINUX), namespace="urn:other"),
             ["root element"]),
            ("another root", manifest(component(LINUX), root="addins"), ["root element"]),
            ("not well-formed", manifest(component(LINUX))[:-3], ["well-formed"]),
            ("COM type", manifest(component(LINUX, type_="com")), ["not native"]),
            ("no arch", manifest(f'os="Linux" path="{LINUX}" type="native"'), ["lacks arch"]),
            ("no component", manifest(), ["no component"]),
            ("listed twice", manifest(component(LINUX), component(LINUX)),
             ["listed more than once"]),
        ]
        for name, text, words in cases:
            with self.subTest(name):
                self.assert_caught(addin_zip.check_manifest, {"MANIFEST.XML": text,
                                                              LINUX: self.linux}, words)
        with self.subTest("no manifest"):
            self.assert_caught(addin_zip.check_manifest, {LINUX: self.linux}, ["no MANIFEST"])
        with self.subTest("a module left out"):
            self.assert_caught(addin_zip.check_manifest,
                               {"MANIFEST.XML": manifest(component(LINUX)), LINUX: self.linux},
                               ["expected"], ["Linux:x86_64", "Windows:x86_64"])

    def test_file_faults(self):
        text = manifest(component(LINUX))
        with self.subTest("a test stand-in beside the module"):
            self.assert_caught(addin_zip.check_files, {"MANIFEST.XML": text, LINUX: self.linux,
                                                       "winscard.dll": b"MZ"},
                               ["winscard.dll", "not listed"])
        with self.subTest("the listed module missing"):
            self.assert_caught(addin_zip.check_files, {"MANIFEST.XML": text},
                               [LINUX, "not in the ZIP"])

    def test_format_faults(self):
        pe32 = make_pe(0x14C, wide=False)
        pe64 = make_pe(0x8664, wide=True)
        cases = [
            ("ELF x86-64 listed as i386", LINUX, self.linux, "Linux", "i386", ["ELF64"]),
            ("ELF listed as Windows", LINUX, self.linux, "Windows", "x86_64", ["ELF64"]),
            ("PE32 listed as x86_64", "a.dll", pe32, "Windows", "x86_64", ["PE32 machine 0x14c"]),
            ("PE32+ listed as i386", "a.dll", pe64, "Windows", "i386", ["PE32+"]),
            ("PE listed as Linux", "a.dll", pe64, "Linux", "x86_64", ["PE32+"]),
            ("a PE program, not a DLL", "a.dll", make_pe(0x8664, wide=True, dll=False),
             "Windows", "x86_64", ["not a shared library"]),
            ("no binary at all", "a.dll", b"PK\3\4", "Windows", "x86_64", ["neither"]),
        ]
        for name, path, data, os_, arch, words in cases:
            with self.subTest(name):
                self.assert_caught(addin_zip.check_formats,
                                   {"MANIFEST.XML": manifest(component(path, os_, arch)),
                                    path: data}, words)
        with self.subTest("made PE images read right"):
            entries = {"MANIFEST.XML": manifest(component("a.dll", "Windows", "i386"),
                                                component("b.dll", "Windows", "x86_64")),
                       "a.dll": pe32, "b.dll": pe64}
            self.assertEqual(self.problems(addin_zip.check_formats, entries), [])

    def test_debug_faults(self):
        with tempfile.TemporaryDirectory() as tmp:
            note = os.path.join(tmp, "note")
            with open(note, "wb") as f:
                f.write(b"\0" * 16)
            stripped = os.path.join(tmp, "stripped.so")
            with open(stripped, "wb") as f:
                f.write(self.linux)
            spoilt = os.path.join(tmp, "spoilt.so")
            subprocess.run([OBJCOPY, f"--add-section=.debug_info={note}", stripped, spoilt],
                           check=True)
            with open(spoilt, "rb") as f:
                with_debug = f.read()
        cases = [
            ("ELF with .debug_info", LINUX, with_debug, "Linux", ".debug_info"),
            ("PE with a long-named DWARF section", "a.dll",
             make_pe(0x8664, wide=True, sections=[".text", ".debug_line"]), "Windows",
             ".debug_line"),
            ("PE with a short-named debug section", "a.dll",
             make_pe(0x14C, wide=False, sections=[".debug"]), "Windows", ".debug"),
        ]
        for name, path, data, os_, section in cases:
            with self.subTest(name):
                self.assert_caught(addin_zip.check_debug,
                                   {"MANIFEST.XML": manifest(component(path, os_)), path: data},
                                   [path, section])

    def test_export_faults(self):
        # The module as built, one entry point turned into an undefined
        # symbol, as when a function is left out of the link.
        symbols = {name: at for name, at, *_ in addin_zip.Elf(self.linux).dynamic_symbols()}
        self.assertTrue("GetClassObject" in symbols, "the module has no GetClassObject at all")
        shndx_at = symbols["GetClassObject"] + 6
        spoilt = self.linux[:shndx_at] + b"\0\0" + self.linux[shndx_at + 2:]
        text = manifest(component(LINUX))
        self.assertEqual(self.problems(addin_zip.check_exports,
                                       {"MANIFEST.XML": text, LINUX: spoilt}),
                         [f"{LINUX} does not export GetClassObject"])

        five = list(addin_zip.NATIVE_API)
        pe_cases = [
            ("all five and the COM entries", five + ["DllGetClassObject"], []),
            ("COM entries only", ["DllGetClassObject", "DllRegisterServer"], five),
            ("one left out", five[1:], five[:1]),
        ]
        for name, exported, missing in pe_cases:
            with self.subTest(name):
                entries = {"MANIFEST.XML": manifest(component("a.dll", "Windows", "x86_64")),
                           "a.dll": make_pe(0x8664, wide=True, exports=exported)}
                problems = self.problems(addin_zip.check_exports, entries, ["Windows:x86_64"])
                if missing:
                    self.assertEqual(problems, [f"a.dll does not export {', '.join(missing)}"])
                else:
                    self.assertEqual(problems, [])
        with self.subTest("no module of the platform"):
            self.assert_caught(addin_zip.check_exports, {"MANIFEST.XML": text, LINUX: self.linux},
                               ["no Windows:i386 module"], ["Windows:i386"])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
