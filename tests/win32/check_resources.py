#!/usr/bin/python3
"""Reads back what a Windows user's system reads from Fennick.exe: a GUI
program for x86-64, one version resource naming Fennick at the project's
version, the manifest that runs it as the invoking user, and imports of
system DLLs only (nothing of the MinGW runtime to ship beside it).

    check_resources.py <Fennick.exe> <version, e.g. 1.0.0>
"""
import sys

import pefile

# DLLs that every Windows installation has; anything else would have to ship.
SYSTEM_DLLS = {
    "advapi32.dll", "bcrypt.dll", "comctl32.dll", "comdlg32.dll", "crypt32.dll", "d2d1.dll",
    "dwrite.dll", "dxgi.dll", "gdi32.dll", "imm32.dll", "iphlpapi.dll", "kernel32.dll",
    "msvcrt.dll", "netapi32.dll", "ole32.dll", "oleaut32.dll", "rpcrt4.dll", "setupapi.dll",
    "shell32.dll", "shlwapi.dll", "user32.dll", "uuid.dll", "version.dll", "winhttp.dll",
    "wininet.dll", "winmm.dll", "ws2_32.dll", "wsock32.dll", "dwmapi.dll", "uxtheme.dll",
    "rstrtmgr.dll",  # the Restart Manager, in every Windows since Vista
}

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


def main(path, version):
    pe = pefile.PE(path)

    check(pe.FILE_HEADER.Machine == pefile.MACHINE_TYPE["IMAGE_FILE_MACHINE_AMD64"], "not an x86-64 program")
    check(pe.OPTIONAL_HEADER.Subsystem == pefile.SUBSYSTEM_TYPE["IMAGE_SUBSYSTEM_WINDOWS_GUI"],
          "not a GUI-subsystem program (a console would open with it)")

    resources = {entry.id: entry for entry in pe.DIRECTORY_ENTRY_RESOURCE.entries}

    versions = resources.get(pefile.RESOURCE_TYPE["RT_VERSION"])
    check(versions is not None and len(versions.directory.entries) == 1, "not exactly one version resource")

    fixed = pe.VS_FIXEDFILEINFO[0]
    parts = [int(p) for p in version.split(".")] + [0]
    packed = ((parts[0] << 16 | parts[1]), (parts[2] << 16 | parts[3]))
    check((fixed.FileVersionMS, fixed.FileVersionLS) == packed, "the fixed file version is not " + version + ".0")
    check((fixed.ProductVersionMS, fixed.ProductVersionLS) == packed, "the fixed product version is not " + version + ".0")

    strings = {}
    for info in pe.FileInfo[0]:
        if info.Key == b"StringFileInfo":
            for table in info.StringTable:
                strings.update({k.decode(): v.decode() for k, v in table.entries.items()})
    expected = {"FileDescription": "Fennick", "ProductName": "Fennick", "FileVersion": version, "ProductVersion": version}
    for key, value in expected.items():
        check(strings.get(key) == value, f"{key} is {strings.get(key)!r}, not {value!r}")

    manifests = resources.get(pefile.RESOURCE_TYPE["RT_MANIFEST"])
    check(manifests is not None, "no manifest")
    if manifests is not None:
        data_entry = manifests.directory.entries[0].directory.entries[0].data.struct
        manifest = pe.get_data(data_entry.OffsetToData, data_entry.Size).decode("utf-8")
        check('requestedExecutionLevel level="asInvoker"' in manifest, "the manifest does not ask for asInvoker")

    imports = sorted(entry.dll.decode().lower() for entry in pe.DIRECTORY_ENTRY_IMPORT)
    foreign = [dll for dll in imports if dll not in SYSTEM_DLLS and not dll.startswith("api-ms-win-")]
    check(not foreign, "imports DLLs that are not the system's: " + ", ".join(foreign))

    print("version resource:", ", ".join(f"{k}={v}" for k, v in sorted(strings.items())))
    print("imports:", " ".join(imports))

    for failure in failures:
        print("FAIL:", failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
