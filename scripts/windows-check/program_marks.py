"""Reads back what Windows reads from a program file: its version resource and
its application manifest. Prints one line per file; exits 1, naming the fault,
when a field is missing or empty, the version differs from the one given, the
original file name is not the file's, or the manifest lacks Windows 10/11,
common controls 6, per-monitor DPI awareness v2, UTF-8 as the code page or
running as the invoking user.

    program_marks.py --version VERSION FILE.exe...
"""

import argparse
import os
import re
import sys
import xml.etree.ElementTree as ElementTree

import pefile

FIELDS = ("CompanyName", "FileDescription", "FileVersion", "LegalCopyright",
          "OriginalFilename", "ProductName", "ProductVersion")
RT_MANIFEST = 24
WINDOWS_10 = "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"  # also Windows 11's
ASM_V1 = "{urn:schemas-microsoft-com:asm.v1}"
ASM_V3 = "{urn:schemas-microsoft-com:asm.v3}"
COMPATIBILITY = "{urn:schemas-microsoft-com:compatibility.v1}"
SETTINGS_2016 = "{http://schemas.microsoft.com/SMI/2016/WindowsSettings}"
SETTINGS_2019 = "{http://schemas.microsoft.com/SMI/2019/WindowsSettings}"


def version_strings(pe):
    for info in getattr(pe, "FileInfo", []):
        for entry in info:
            if entry.Key == b"StringFileInfo":
                for table in entry.StringTable:
                    return {k.decode(): v.decode() for k, v in table.entries.items()}
    return {}


def fixed_version(pe):
    fixed = pe.VS_FIXEDFILEINFO[0]
    return (fixed.FileVersionMS >> 16, fixed.FileVersionMS & 0xFFFF,
            fixed.FileVersionLS >> 16, fixed.FileVersionLS & 0xFFFF)


def manifest(pe):
    if not hasattr(pe, "DIRECTORY_ENTRY_RESOURCE"):
        return None
    for kind in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        if kind.id == RT_MANIFEST:
            for name in kind.directory.entries:
                for language in name.directory.entries:
                    data = language.data.struct
                    return pe.get_data(data.OffsetToData, data.Size)
    return None


def manifest_faults(text):
    root = ElementTree.fromstring(text)
    faults = []
    if WINDOWS_10 not in [os_.get("Id") for os_ in root.iter(COMPATIBILITY + "supportedOS")]:
        faults.append("no Windows 10/11 among the supported systems")
    controls = [identity for identity in root.iter(ASM_V1 + "assemblyIdentity")
                if identity.get("name") == "Microsoft.Windows.Common-Controls"]
    if not controls or controls[0].get("version") != "6.0.0.0":
        faults.append("no common controls 6")
    if [e.text for e in root.iter(SETTINGS_2016 + "dpiAwareness")] != ["PerMonitorV2"]:
        faults.append("no per-monitor DPI awareness v2")
    if [e.text for e in root.iter(SETTINGS_2019 + "activeCodePage")] != ["UTF-8"]:
        faults.append("no UTF-8 code page")
    levels = [e.get("level") for e in root.iter(ASM_V3 + "requestedExecutionLevel")]
    if levels != ["asInvoker"]:
        faults.append(f"execution level {levels}, not asInvoker")
    return faults


def check(path, version):
    pe = pefile.PE(path)
    name = os.path.basename(path)
    strings = version_strings(pe)
    faults = [f"no {field}" for field in FIELDS if not strings.get(field)]
    for field in ("FileVersion", "ProductVersion"):
        if strings.get(field) and strings[field] != version:
            faults.append(f"{field} {strings[field]}, not {version}")
    if strings.get("OriginalFilename") and strings["OriginalFilename"].lower() != name.lower():
        faults.append(f"OriginalFilename {strings['OriginalFilename']}")
    # The four numbers: the version's leading ones, then zeros.
    leading = re.match(r"[0-9]+(\.[0-9]+)*", version)
    numbers = [int(n) for n in leading.group().split(".")] if leading else []
    expected = tuple((numbers + [0, 0, 0, 0])[:4])
    if not hasattr(pe, "VS_FIXEDFILEINFO") or fixed_version(pe) != expected:
        faults.append(f"numeric version not {'.'.join(map(str, expected))}")
    text = manifest(pe)
    if text is None:
        faults.append("no manifest")
    else:
        faults += manifest_faults(text)
    if faults:
        print(f"{name}: {'; '.join(faults)}", file=sys.stderr)
        return False
    print(f"{name}: {strings['ProductName']} {strings['FileVersion']}, «{strings['FileDescription']}», "
          f"{strings['CompanyName']}; manifest: Windows 10/11, common controls 6, PerMonitorV2, UTF-8")
    return True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--version", required=True)
    parser.add_argument("files", nargs="+")
    arguments = parser.parse_args()
    results = [check(path, arguments.version) for path in arguments.files]
    sys.exit(0 if all(results) else 1)


main()
