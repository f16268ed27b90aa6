#!/usr/bin/python3
"""Reads from each program's PE header what Windows reads before it runs it:
that the image may be loaded anywhere (ASLR, with the relocations that make
that possible), anywhere in 64 bits (high-entropy ASLR), and that its data is
never executed (DEP). From its symbols (the build's own programs, before the
stage strips them): that its functions check their stack (the stack
protector's failure handler is linked in). And that the programs make
fortified calls (the C library's checked copies, from _FORTIFY_SOURCE): a
call becomes one only where the compiler cannot prove the copy fits, which
in this code is rare, so one of the programs must carry them, not each.

    check_hardening.py <MinGW nm> <program.exe>...
"""
import re
import subprocess
import sys

import pefile

# IMAGE_DLLCHARACTERISTICS_* bits that every shipped program carries.
REQUIRED = ("IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE", "IMAGE_DLLCHARACTERISTICS_NX_COMPAT",
            "IMAGE_DLLCHARACTERISTICS_HIGH_ENTROPY_VA")


# Fortified calls land in libssp's checked functions: __memcpy_chk, __strcpy_chk, ...
FORTIFIED = re.compile(r"__(?!stack_)\w+_chk")


def symbols_of(nm, path):
    return set(subprocess.run([nm, "--defined-only", path], capture_output=True, text=True, check=True).stdout.split())


def failures_of(path, symbols):
    pe = pefile.PE(path, fast_load=True)
    failures = []
    if "__stack_chk_fail" not in symbols:
        failures.append("no stack protector")
    characteristics = pe.OPTIONAL_HEADER.DllCharacteristics
    for name in REQUIRED:
        if not characteristics & pefile.DLL_CHARACTERISTICS[name]:
            failures.append(f"no {name.removeprefix('IMAGE_DLLCHARACTERISTICS_')}")
    # A relocatable image without relocations is loaded at its preferred base all the same.
    relocations = pe.OPTIONAL_HEADER.DATA_DIRECTORY[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_BASERELOC"]]
    if relocations.Size == 0:
        failures.append("no base relocations")
    if pe.FILE_HEADER.Characteristics & pefile.IMAGE_CHARACTERISTICS["IMAGE_FILE_RELOCS_STRIPPED"]:
        failures.append("relocations stripped")
    return failures


def main(nm, paths):
    failed = False
    fortified = []
    for path in paths:
        symbols = symbols_of(nm, path)
        failures = failures_of(path, symbols)
        print(f"{path}: {', '.join(failures) if failures else 'ASLR (64-bit), DEP, stack protector'}")
        failed = failed or bool(failures)
        fortified += sorted(symbol for symbol in symbols if FORTIFIED.fullmatch(symbol))
    print(f"fortified calls: {', '.join(fortified) if fortified else 'none'}")
    return 1 if failed or not fortified else 0


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1], sys.argv[2:]))
