#!/usr/bin/python3
"""The Windows build's files that can be checked on Linux:
- vcpkg.json names a port for every library the CMake files look for (so that a library added
  to the Linux build is not forgotten on Windows), and no port nothing looks for;
- CMakePresets.json is read by CMake itself and has its Windows preset;
- the MSIX manifest is well-formed and associates every audio extension the library reads.
Usage: check_windows_files.py SOURCE_DIR
"""
import json
import pathlib
import re
import subprocess
import sys
import xml.etree.ElementTree as ET

# What CMake looks for -> the vcpkg port that provides it (None: part of the system or of CMake).
PORTS = {
    "Qt6:Core": "qtbase", "Qt6:Gui": "qtbase", "Qt6:Network": "qtbase", "Qt6:Concurrent": "qtbase",
    "Qt6:DBus": "qtbase", "Qt6:Test": "qtbase",
    "Qt6:Qml": "qtdeclarative", "Qt6:Quick": "qtdeclarative", "Qt6:QuickControls2": "qtdeclarative",
    "Qt6:Svg": "qtsvg",
    "QCoro6:Core": "qcoro", "QCoro6:Network": "qcoro", "Qt6Keychain": "qtkeychain-qt6", "OpenSSL": "openssl", "SQLite3": "sqlite3",
    "nlohmann_json": "nlohmann-json", "CURL": "curl", "GTest": "gtest", "benchmark": "benchmark",
    "PkgConfig": "pkgconf", "Threads": None,
    "Boost": "boost-beast",
    "pc:mpv": "libmpv", "pc:taglib": "taglib", "pc:libargon2": "argon2", "pc:cpp-httplib": "cpp-httplib",
    "pc:libpq": "libpq",
}
# Ports nothing in CMake names: Qt's own translations (loaded at run time).
RUN_TIME_PORTS = {"qttranslations"}


def looked_for(source):
    names = set()
    for cmake in source.rglob("CMakeLists.txt"):
        if "build" in cmake.relative_to(source).parts[0]:
            continue
        text = cmake.read_text()
        for args in re.findall(r"find_package\(([^)]*)\)", text):
            words = args.split()
            if "COMPONENTS" in words:
                names.update(f"{words[0]}:{c}" for c in words[words.index("COMPONENTS") + 1:]
                             if c not in ("REQUIRED", "OPTIONAL_COMPONENTS"))
            else:
                names.add(words[0])
        for args in re.findall(r"pkg_check_modules\(([^)]*)\)", text):
            modules = [w for w in args.split()[1:] if w not in ("REQUIRED", "IMPORTED_TARGET", "QUIET")]
            names.update("pc:" + re.split(r"[<>=]", m)[0] for m in modules)
    return names


def main():
    source = pathlib.Path(sys.argv[1])
    problems = []

    manifest = json.loads((source / "vcpkg.json").read_text())
    ports = {d if isinstance(d, str) else d["name"] for d in manifest["dependencies"]}
    for feature in manifest.get("features", {}).values():
        ports.update(d if isinstance(d, str) else d["name"] for d in feature.get("dependencies", []))
    needed = set()
    for name in sorted(looked_for(source)):
        if name not in PORTS:
            problems.append(f"CMake looks for {name}: add its vcpkg port to vcpkg.json and to this script")
        elif PORTS[name]:
            needed.add(PORTS[name])
    problems += [f"vcpkg.json lacks the port {p}" for p in sorted(needed - ports)]
    problems += [f"vcpkg.json names {p}, which nothing looks for" for p in sorted(ports - needed - RUN_TIME_PORTS)]

    listed = subprocess.run(["cmake", "--list-presets=all"], cwd=source, capture_output=True, text=True)
    if listed.returncode != 0:
        problems.append("cmake cannot read CMakePresets.json: " + listed.stderr.strip())
    presets = json.loads((source / "CMakePresets.json").read_text())
    windows = [p for p in presets["configurePresets"] if p["name"] == "windows-release"]
    if not windows or "vcpkg.cmake" not in windows[0].get("toolchainFile", ""):
        problems.append("CMakePresets.json has no windows-release preset on the vcpkg toolchain")

    appx = ET.parse(source / "packaging/windows/AppxManifest.xml.in")
    ns = {"uap": "http://schemas.microsoft.com/appx/manifest/uap/windows10"}
    associated = {e.text for e in appx.iterfind(".//uap:FileType", ns)}
    scanner = (source / "src/services/library/library_scanner.cpp").read_text()
    extensions = re.search(r"kExtensions\[\] = \{([^}]*)\}", scanner).group(1)
    for extension in re.findall(r'"([a-z0-9]+)"', extensions):
        if "." + extension not in associated:
            problems.append(f"the MSIX manifest does not associate .{extension}")

    for problem in problems:
        print("FAIL:", problem, file=sys.stderr)
    if problems:
        sys.exit(1)
    print(f"windows files: {len(needed)} vcpkg ports for what CMake looks for; presets and MSIX manifest checked")


if __name__ == "__main__":
    main()
