#!/usr/bin/env python3
"""The install and the Debian package, from a built tree.

1. `cmake --install` into a fresh folder puts the binary, the desktop entry, the icon (SVG and
   every PNG size, each of its own size) and the AppStream metadata in their standard places;
   desktop-file-validate and appstreamcli validate accept the entry and the metadata, and the
   entry, the metadata and the icons name each other.
2. `cpack -G DEB` makes one package holding exactly those files under /usr, whose dependencies
   come from the binary's libraries and which recommends the Tahoma font and Qt's Wayland
   platform; apt accepts it for installing on this system, and the
   program unpacked from it starts under Xvfb, shows its main window and ends when that window
   is closed.

Usage: install_test.py BUILD_FOLDER
"""

import os
import shutil
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "app"))
from xvfb_session import XvfbSession  # noqa: E402

APP_ID = "org.cuemark.cuemark"
ICON_SIZES = (16, 24, 32, 48, 64, 128, 256)
EXPECTED = sorted(
    ["bin/cuemark",
     f"share/applications/{APP_ID}.desktop",
     f"share/metainfo/{APP_ID}.metainfo.xml",
     f"share/icons/hicolor/scalable/apps/{APP_ID}.svg",
     "share/doc/cuemark/copyright", "share/doc/cuemark/changelog.gz", "share/man/man1/cuemark.1.gz"]
    + [f"share/icons/hicolor/{n}x{n}/apps/{APP_ID}.png" for n in ICON_SIZES])
# Libraries the binary links, by the Debian package that holds them: shlibdeps must name them.
LINKED_PACKAGES = ("libc6", "libstdc++6", "libqt6core6", "libqt6gui6", "libqt6widgets6",
                   "libqt6svg6", "libmpv2", "libavformat59", "libxlsxwriter4")

# What the package recommends: the Tahoma font, and Qt's Wayland platform plugin.
RECOMMENDED = ("fonts-wine", "qt6-wayland")

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what)
    return ok


def run(argv, **kw):
    return subprocess.run(argv, capture_output=True, text=True, **kw)


def package_names(field):
    """The package names of a control field such as Depends, without versions or alternatives."""
    return [part.split("|")[0].split()[0] for part in field.split(",") if part.strip()]


def files_under(root):
    found = []
    for folder, _, names in os.walk(root):
        for name in names:
            found.append(os.path.relpath(os.path.join(folder, name), root))
    return sorted(found)


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        return None
    return struct.unpack(">II", head[16:24])


def desktop_entry(path):
    entry = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            if "=" in line and not line.startswith("#"):
                key, value = line.rstrip("\n").split("=", 1)
                entry[key] = value
    return entry


def check_installed_tree(prefix):
    check(files_under(prefix) == EXPECTED, f"installed files: {files_under(prefix)}")
    binary = os.path.join(prefix, "bin", "cuemark")
    check(os.access(binary, os.X_OK), "the binary is executable")

    desktop = os.path.join(prefix, "share", "applications", APP_ID + ".desktop")
    result = run(["desktop-file-validate", desktop])
    check(result.returncode == 0 and "error" not in result.stdout,
          f"desktop-file-validate: {result.stdout}{result.stderr}")
    entry = desktop_entry(desktop)
    check(entry.get("Exec", "").split()[0:1] == ["cuemark"], f"Exec runs the binary: {entry.get('Exec')}")
    check(entry.get("Icon") == APP_ID, f"Icon names the installed icon: {entry.get('Icon')}")
    check(entry.get("Type") == "Application" and "AudioVideo" in entry.get("Categories", ""),
          "an application in the menu's audio and video section")

    metainfo = os.path.join(prefix, "share", "metainfo", APP_ID + ".metainfo.xml")
    result = run(["appstreamcli", "validate", "--no-net", "--pedantic", metainfo])
    check(result.returncode == 0, f"appstreamcli validate: {result.stdout}{result.stderr}")
    component = ET.parse(metainfo).getroot()
    check(component.findtext("id") == APP_ID, "the metadata's id")
    check(component.findtext("launchable") == APP_ID + ".desktop", "the metadata launches the entry")
    check(component.findtext("provides/binary") == "cuemark", "the metadata provides the binary")

    for n in ICON_SIZES:
        png = os.path.join(prefix, "share", "icons", "hicolor", f"{n}x{n}", "apps", APP_ID + ".png")
        check(png_size(png) == (n, n), f"the {n} pixel icon is {png_size(png)}")
    svg = os.path.join(prefix, "share", "icons", "hicolor", "scalable", "apps", APP_ID + ".svg")
    check(ET.parse(svg).getroot().tag == "{http://www.w3.org/2000/svg}svg", "the scalable icon is SVG")


def check_package(build, work):
    result = run(["cpack", "-G", "DEB", "-B", work], cwd=build)
    if not check(result.returncode == 0, f"cpack: {result.stdout}{result.stderr}"):
        return
    debs = [os.path.join(work, f) for f in os.listdir(work) if f.endswith(".deb")]
    if not check(len(debs) == 1, f"one package: {debs}"):
        return
    deb = debs[0]

    listing = run(["dpkg-deb", "--contents", deb]).stdout.splitlines()
    files = sorted(line.split()[-1][len("./usr/"):] for line in listing
                   if not line.startswith("d") and line.split()[-1].startswith("./usr/"))
    check(files == EXPECTED, f"the package's files: {files}")
    check(all(line.split()[-1].startswith("./usr/") or line.split()[-1] == "./" for line in listing),
          "nothing outside /usr")

    fields = {key: run(["dpkg-deb", "--field", deb, key]).stdout.strip()
              for key in ("Package", "Depends", "Recommends", "Architecture", "Maintainer")}
    check(fields["Package"] == "cuemark", f"package name {fields['Package']}")
    depends = package_names(fields["Depends"])
    for package in LINKED_PACKAGES + ("shared-mime-info",):
        check(package in depends, f"Depends names {package}: {fields['Depends']}")
    # Wayland without XWayland needs Qt's Wayland platform; the X one comes with libqt6gui6.
    check(package_names(fields["Recommends"]) == list(RECOMMENDED),
          f"Recommends names {', '.join(RECOMMENDED)}: {fields['Recommends']}")
    for package in RECOMMENDED:
        check(package not in depends, f"{package} is recommended, not required: {fields['Depends']}")

    # Debian's own checker: no error (a missing copyright file or changelog, a bad control field).
    result = run(["lintian", "--no-tag-display-limit", deb])
    errors = [line for line in (result.stdout + result.stderr).splitlines() if line.startswith("E:")]
    check(result.returncode == 0 and not errors, f"lintian reports no error: {result.stdout}{result.stderr}")

    # apt works out how it would install the package here, without installing it.
    if os.geteuid() == 0 and shutil.which("apt-get"):
        result = run(["apt-get", "install", "--simulate", "--no-install-recommends", deb])
        check(result.returncode == 0 and "Inst cuemark" in result.stdout,
              f"apt-get would install it: {result.stdout[-2000:]}{result.stderr}")
        # With what it recommends: each is there already or comes from the archive.
        result = run(["apt-get", "install", "--simulate", deb])
        check(result.returncode == 0, f"apt-get would install it with its recommends: {result.stderr}")
        for package in RECOMMENDED:
            installed = run(["dpkg-query", "-W", "-f=${Status}", package]).stdout == "install ok installed"
            check(installed or f"Inst {package} " in result.stdout,
                  f"apt-get would install the recommended {package}: {result.stdout[-2000:]}")

    root = os.path.join(work, "root")
    run(["dpkg-deb", "--extract", deb, root])
    binary = os.path.join(root, "usr", "bin", "cuemark")
    with XvfbSession() as session:
        program = session.launch([binary], cwd=work)
        try:
            main = session.wait_for_window("Cuemark", timeout=90)
        except Exception as error:  # noqa: BLE001 - reported as the failure it is
            check(False, f"the packaged program shows its main window: {error}\n{session.program_output()}")
            return
        session.close_window(main)
        status = session.wait_exit(program, timeout=90)
        check(status == 0, f"the packaged program ends with status {status}: {session.program_output()}")


def main():
    build = os.path.abspath(sys.argv[1])
    work = tempfile.mkdtemp(prefix="cuemark-install-")
    try:
        prefix = os.path.join(work, "prefix")
        result = run(["cmake", "--install", build, "--prefix", prefix])
        if check(result.returncode == 0, f"cmake --install: {result.stdout}{result.stderr}"):
            check_installed_tree(prefix)
        package_work = os.path.join(work, "package")
        os.makedirs(package_work)
        check_package(build, package_work)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if failures:
        print(f"{len(failures)} check(s) failed")
        return 1
    print("install and package: all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
