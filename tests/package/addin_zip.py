#!/usr/bin/env python3
"""Checks the add-in ZIP against what the 1C platform reads from it.

    addin_zip.py ZIP CHECK [--expect OS:ARCH]... [--exports OS:ARCH]...

CHECK is one of: manifest, files, formats, debug, exports. Each prints every
problem it finds and exits 1 if there is one.

- manifest: MANIFEST.XML is well-formed, its root is `bundle` in the bundle
  namespace, and it lists one `component` (os, path, type="native", arch)
  for each OS:ARCH given with --expect, and no other;
- files: every listed path is in the ZIP, and the ZIP holds nothing else but
  MANIFEST.XML;
- formats: each listed binary is the loadable module its os and arch say
  (ELF x86-64 shared object, PE32+ x86-64 or PE32 i386 DLL);
- debug: no listed binary carries debug sections;
- exports: each binary of an OS:ARCH given with --exports exports the Native
  API's functions.

The binaries are read here on their own terms, not through binutils, so a
tool that built the ZIP wrongly cannot also vouch for it.
"""
import argparse
import io
import struct
import sys
import xml.etree.ElementTree as ET
import zipfile

NAMESPACE = "http://v8.1c.ru/8.2/addin/bundle"
MANIFEST = "MANIFEST.XML"
NATIVE_API = ("GetClassNames", "GetClassObject", "DestroyObject",
              "SetPlatformCapabilities", "GetAttachType")
DEBUG_PREFIXES = (".debug", ".zdebug")

# (format, machine) -> (os, arch) as MANIFEST.XML names them. ELF says
# nothing of the system; the ZIP's only ELF modules are for Linux.
FORMATS = {
    ("ELF64", 62): ("Linux", "x86_64"),
    ("ELF32", 3): ("Linux", "i386"),
    ("PE32+", 0x8664): ("Windows", "x86_64"),
    ("PE32", 0x14C): ("Windows", "i386"),
}


class FormatError(Exception):
    pass


def _unpack(fmt, data, offset):
    try:
        return struct.unpack_from(fmt, data, offset)
    except struct.error as e:
        raise FormatError(f"cut short at offset {offset}") from e


def _cstring(data, offset):
    end = data.find(b"\0", offset)
    if offset >= len(data) or end < 0:
        raise FormatError(f"no string at offset {offset}")
    return data[offset:end].decode("latin-1")


class Elf:
    """A little-endian ELF file: its kind, machine, sections and the names
    its dynamic symbol table defines as functions."""

    def __init__(self, data):
        if data[:4] != b"\x7fELF":
            raise FormatError("not an ELF file")
        if data[5] != 1:
            raise FormatError("not a little-endian ELF file")
        self.data = data
        wide = data[4] == 2
        self.kind = "ELF64" if wide else "ELF32"
        self.e_type, self.machine = _unpack("<HH", data, 16)
        if wide:
            shoff, = _unpack("<Q", data, 0x28)
            shentsize, shnum, shstrndx = _unpack("<HHH", data, 0x3A)
            section = "<IIQQQQIIQQ"
        else:
            shoff, = _unpack("<I", data, 0x20)
            shentsize, shnum, shstrndx = _unpack("<HHH", data, 0x2E)
            section = "<IIIIIIIIII"
        self.wide = wide
        # Each: (name offset, type, flags, address, offset, size, link, ...).
        raw = [_unpack(section, data, shoff + i * shentsize) for i in range(shnum)]
        if shnum and shstrndx >= shnum:
            raise FormatError("section name table out of range")
        names_at = raw[shstrndx][4] if shnum else 0
        self.sections = [(_cstring(data, names_at + s[0]), s) for s in raw]

    @property
    def loadable(self):
        return self.e_type == 3  # ET_DYN

    def section_names(self):
        return [name for name, _ in self.sections]

    def dynamic_symbols(self):
        """(name, where its entry starts, info, other, section index) of each
        entry of the dynamic symbol table."""
        symbols = []
        for _, s in self.sections:
            if s[1] != 11:  # SHT_DYNSYM
                continue
            strings_at = self.sections[s[6]][1][4]
            size = 24 if self.wide else 16
            for at in range(s[4] + size, s[4] + s[5], size):
                if self.wide:
                    name, info, other, shndx = _unpack("<IBBH", self.data, at)
                else:
                    name, _, _, info, other, shndx = _unpack("<IIIBBH", self.data, at)
                symbols.append((_cstring(self.data, strings_at + name), at, info, other, shndx))
        return symbols

    def exported_functions(self):
        # Defined, global or weak, a function, default visibility.
        return {name for name, _, info, other, shndx in self.dynamic_symbols()
                if shndx != 0 and info >> 4 in (1, 2) and info & 0xF == 2 and other & 3 == 0}


class Pe:
    """A PE image: its kind, machine, sections and exported names."""

    def __init__(self, data):
        if data[:2] != b"MZ":
            raise FormatError("not a PE file")
        self.data = data
        pe, = _unpack("<I", data, 0x3C)
        if data[pe:pe + 4] != b"PE\0\0":
            raise FormatError("no PE signature")
        (self.machine, count, _, symbols_at, symbols, optional_size,
         self.characteristics) = _unpack("<HHIIIHH", data, pe + 4)
        optional = pe + 24
        magic, = _unpack("<H", data, optional)
        kinds = {0x10B: ("PE32", 96), 0x20B: ("PE32+", 112)}
        if magic not in kinds:
            raise FormatError(f"unknown optional header magic {magic:#x}")
        self.kind, directories = kinds[magic]
        self.export_rva, self.export_size = _unpack("<II", data, optional + directories)
        strings_at = symbols_at + symbols * 18
        self.sections = []
        for i in range(count):
            at = optional + optional_size + i * 40
            raw_name, virtual_size, rva, raw_size, raw_at = _unpack("<8sIIII", data, at)
            name = raw_name.rstrip(b"\0").decode("latin-1")
            # Names longer than eight characters stand in the COFF string
            # table as "/offset"; that is where DWARF sections are named.
            if name.startswith("/") and name[1:].isdigit() and symbols_at:
                name = _cstring(data, strings_at + int(name[1:]))
            self.sections.append((name, rva, max(virtual_size, raw_size), raw_at))

    @property
    def loadable(self):
        return bool(self.characteristics & 0x2000)  # IMAGE_FILE_DLL

    def section_names(self):
        return [name for name, *_ in self.sections]

    def _offset(self, rva):
        for _, start, size, raw_at in self.sections:
            if start <= rva < start + size:
                return raw_at + rva - start
        raise FormatError(f"address {rva:#x} in no section")

    def exported_functions(self):
        if not self.export_rva:
            return set()
        directory = self._offset(self.export_rva)
        names, names_rva, _ = _unpack("<I4xII", self.data, directory + 24)
        table = self._offset(names_rva)
        return {_cstring(self.data, self._offset(_unpack("<I", self.data, table + 4 * i)[0]))
                for i in range(names)}


def read_binary(data):
    if data[:4] == b"\x7fELF":
        return Elf(data)
    if data[:2] == b"MZ":
        return Pe(data)
    raise FormatError("neither an ELF nor a PE file")


def describe(binary):
    return f"{binary.kind} machine {binary.machine:#x}"


class Package:
    """The ZIP's entries and its manifest's components, read once; reading
    problems are kept for the check they belong to."""

    def __init__(self, data):
        self.zip = zipfile.ZipFile(io.BytesIO(data))
        self.entries = [i.filename for i in self.zip.infolist()]
        self.components = []
        self.manifest_problems = []
        if MANIFEST not in self.entries:
            self.manifest_problems.append(f"no {MANIFEST} in the ZIP")
            return
        try:
            root = ET.fromstring(self.zip.read(MANIFEST))
        except ET.ParseError as e:
            self.manifest_problems.append(f"{MANIFEST} is not well-formed XML: {e}")
            return
        if root.tag != f"{{{NAMESPACE}}}bundle":
            self.manifest_problems.append(
                f"root element is {root.tag}, not bundle in namespace {NAMESPACE}")
            return
        for child in root:
            if child.tag != f"{{{NAMESPACE}}}component":
                self.manifest_problems.append(f"unexpected element {child.tag} in bundle")
                continue
            missing = [a for a in ("os", "path", "type", "arch") if not child.get(a)]
            if missing:
                self.manifest_problems.append(
                    f"component {child.attrib} lacks {', '.join(missing)}")
                continue
            self.components.append(child.attrib)

    def binary(self, component):
        return read_binary(self.zip.read(component["path"]))

    def present(self):
        """The components whose file is in the ZIP."""
        return [c for c in self.components if c["path"] in self.entries]


def check_manifest(package, expected):
    problems = list(package.manifest_problems)
    if not package.components and not problems:
        problems.append("the manifest lists no component")
    listed = []
    for c in package.components:
        if c["type"] != "native":
            problems.append(f"{c['path']}: type {c['type']}, not native")
        listed.append(f"{c['os']}:{c['arch']}")
    if sorted(listed) != sorted(expected):
        problems.append(f"components for {sorted(listed)}, expected {sorted(expected)}")
    paths = [c["path"] for c in package.components]
    for path in sorted({p for p in paths if paths.count(p) > 1}):
        problems.append(f"{path} is listed more than once")
    return problems


def check_files(package, _):
    problems = [f"{c['path']} is listed but not in the ZIP"
                for c in package.components if c["path"] not in package.entries]
    listed = {c["path"] for c in package.components} | {MANIFEST}
    problems += [f"{entry} is in the ZIP but not listed" for entry in package.entries
                 if entry not in listed]
    return problems


def check_formats(package, _):
    problems = []
    for c in package.present():
        try:
            binary = package.binary(c)
        except FormatError as e:
            problems.append(f"{c['path']}: {e}")
            continue
        actual = FORMATS.get((binary.kind, binary.machine))
        if actual != (c["os"], c["arch"]):
            problems.append(f"{c['path']} is listed as {c['os']} {c['arch']} "
                            f"but is {describe(binary)}")
        if not binary.loadable:
            problems.append(f"{c['path']} is not a shared library")
    return problems


def check_debug(package, _):
    problems = []
    for c in package.present():
        try:
            names = package.binary(c).section_names()
        except FormatError as e:
            problems.append(f"{c['path']}: {e}")
            continue
        debug = [n for n in names if n.startswith(DEBUG_PREFIXES)]
        if debug:
            problems.append(f"{c['path']} carries debug sections: {', '.join(debug)}")
    return problems


def check_exports(package, platforms):
    problems = []
    for platform in platforms:
        found = [c for c in package.present() if f"{c['os']}:{c['arch']}" == platform]
        if not found:
            problems.append(f"no {platform} module in the ZIP to check for exports")
        for c in found:
            try:
                exported = package.binary(c).exported_functions()
            except FormatError as e:
                problems.append(f"{c['path']}: {e}")
                continue
            missing = [name for name in NATIVE_API if name not in exported]
            if missing:
                problems.append(f"{c['path']} does not export {', '.join(missing)}")
    return problems


CHECKS = {
    "manifest": lambda p, a: check_manifest(p, a.expect),
    "files": check_files,
    "formats": check_formats,
    "debug": check_debug,
    "exports": lambda p, a: check_exports(p, a.exports),
}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("zip")
    parser.add_argument("check", choices=sorted(CHECKS))
    parser.add_argument("--expect", action="append", default=[], metavar="OS:ARCH")
    parser.add_argument("--exports", action="append", default=[], metavar="OS:ARCH")
    args = parser.parse_args()
    with open(args.zip, "rb") as f:
        package = Package(f.read())
    problems = CHECKS[args.check](package, args)
    for problem in problems:
        print(problem)
    if not problems:
        print(f"{args.check}: {', '.join(package.entries)}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
