#!/usr/bin/env python3
"""`make package`: the release archives a user can take.

dist/bumpdemo-VERSION-linux-x86_64.tar.gz and dist/bumpdemo-VERSION-win32.zip, each one folder
bumpdemo-VERSION/ with the program, the texture tool, sample base.tga and bump.tga beside the
program (so that it shows the demo when started from that folder) and a README with the keys."""

import argparse
import io
import os
import re
import shutil
import subprocess
import sys
import tarfile
import tempfile
import time
import zipfile

from harness.title import CAPTION

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MINGW_STRIP = "i686-w64-mingw32-strip"  # strips the Windows programs, as strip the Linux ones
# A version names files and a folder: nothing that could leave dist/ or mean anything to a shell.
VERSION_PATTERN = re.compile(r"^[0-9A-Za-z][0-9A-Za-z._+-]{0,63}$")

KEYS = f"""\
Keys
  Space    next shiny mode: 0 diffuse, 1 and 2 highlights, 3 gloss-modulated highlight,
           then back to 0
  Enter    switch the light between the turning light and a light swinging per corner
  A        animation clock one step slower (0 stops it, below 0 runs it backwards)
  S        animation clock one step faster
  Escape   quit (so does closing the window)

The title shows "[FPS:n]   {CAPTION}", with " - Shiny mode #m" in modes 1 to 3.
"""

TEXTURES = """\
Textures
  The program reads base.tga (the colour map) and bump.tga (a normal map with a gloss map in its
  alpha channel) from the folder it runs in. The ones here are samples from the texture tool;
  {tool} writes new ones, procedurally or from a height map of your own
  ({tool} --height h.png [--gloss g.png]; see {tool} --help).
"""

LINUX = """\
bumpdemo {version} for Linux (x86-64)

Per-pixel bump mapping with a gloss-modulated highlight, computed by the register-combiner stage
(GL_NV_register_combiners, or an emulation of it on GLSL where the driver lacks it).

Start it from this folder, so that it finds base.tga and bump.tga:
  cd bumpdemo-{version} && ./bumpdemo

The program is linked dynamically against the system's SDL2, and loads the system's OpenGL
(libGL.so.1) and GLU (libGLU.so.1) when it starts; maketextures is linked against the system's
libpng and libjpeg. None of them is included here. On Debian or Ubuntu:
apt-get install libsdl2-2.0-0 libgl1 libglu1-mesa libgl1-mesa-dri libpng16-16 libjpeg62-turbo
It needs OpenGL 1.1 with GL_ARB_multitexture and either GL_NV_register_combiners or OpenGL 2.0.

{keys}
{textures}"""

WINDOWS = """\
bumpdemo {version} for Windows (32-bit)

Per-pixel bump mapping with a gloss-modulated highlight, computed by the register-combiner stage
(GL_NV_register_combiners, or an emulation of it on GLSL where the driver lacks it).

Double-click bumpdemo.exe: it starts in this folder and finds base.tga and bump.tga here. Both
programs are self-contained; they use the system's opengl32.dll and glu32.dll.
It needs OpenGL 1.1 with GL_ARB_multitexture and either GL_NV_register_combiners or OpenGL 2.0.

{keys}
{textures}"""


def describe_version():
    """git describe where there are tags; 0.0.0-g<commit> where there are none; 0.0.0 outside a
    checkout."""
    def git(*args):
        result = subprocess.run(["git", "-C", TOP, *args], capture_output=True, text=True)
        return result.stdout.strip() if result.returncode == 0 else ""
    described = git("describe", "--tags", "--dirty")
    if described:
        return described.lstrip("v")
    commit = git("rev-parse", "--short", "HEAD")
    if commit:
        dirty = git("status", "--porcelain", "--untracked-files=no")
        return f"0.0.0-g{commit}" + ("-dirty" if dirty else "")
    return "0.0.0"


def make_textures(tool, directory):
    subprocess.run([tool, "--out", directory], check=True, stdout=subprocess.DEVNULL, timeout=120)
    for name in ("base.tga", "bump.tga"):
        if not os.path.isfile(os.path.join(directory, name)):
            sys.exit(f"package: {tool} wrote no {name}")


def read(path):
    with open(path, "rb") as f:
        return f.read()


def stripped(path, directory, tool="strip"):
    """A stripped copy of a binary (the builds keep their debug information)."""
    copy = os.path.join(directory, os.path.basename(path))
    shutil.copy2(path, copy)
    subprocess.run([tool, copy], check=True)
    return read(copy)


def write_tar(path, folder, files):
    """files: (name, bytes, executable). Owner and times fixed, so the listing says nothing of
    the machine that built it."""
    now = int(time.time())
    with tarfile.open(path, "w:gz") as tar:
        directory = tarfile.TarInfo(folder)
        directory.type, directory.mode, directory.mtime = tarfile.DIRTYPE, 0o755, now
        tar.addfile(directory)
        for name, data, executable in files:
            info = tarfile.TarInfo(f"{folder}/{name}")
            info.size, info.mtime = len(data), now
            info.mode = 0o755 if executable else 0o644
            tar.addfile(info, io.BytesIO(data))


def write_zip(path, folder, files):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as archive:
        for name, data, executable in files:
            info = zipfile.ZipInfo(f"{folder}/{name}", time.localtime()[:6])
            info.compress_type = zipfile.ZIP_DEFLATED
            info.external_attr = (0o755 if executable else 0o644) << 16
            archive.writestr(info, data)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--version", default="", help="default: from git describe")
    parser.add_argument("--linux-build", default=os.path.join(TOP, "build"))
    parser.add_argument("--windows-build", default=os.path.join(TOP, "build-windows"))
    parser.add_argument("--out", default=os.path.join(TOP, "dist"))
    parser.add_argument("--print-version", action="store_true", help="only print the version")
    args = parser.parse_args()

    version = args.version or describe_version()
    if not VERSION_PATTERN.match(version):
        sys.exit(f"package: {version!r} is not a version (letters, digits and . _ + - only)")
    if args.print_version:
        print(version)
        return
    folder = f"bumpdemo-{version}"
    linux = {name: os.path.join(args.linux_build, name) for name in ("bumpdemo", "maketextures")}
    windows = {name: os.path.join(args.windows_build, name)
               for name in ("bumpdemo.exe", "maketextures.exe")}
    for path in [*linux.values(), *windows.values()]:
        if not os.path.isfile(path):
            sys.exit(f"package: {path} is missing (make build windows)")

    os.makedirs(args.out, exist_ok=True)
    with tempfile.TemporaryDirectory(prefix="bumpdemo-package-") as work:
        make_textures(linux["maketextures"], work)
        samples = [(name, read(os.path.join(work, name)), False)
                   for name in ("base.tga", "bump.tga")]

        def readme(template, tool):
            return template.format(version=version, keys=KEYS, textures=TEXTURES.format(tool=tool))

        tar_path = os.path.join(args.out, f"{folder}-linux-x86_64.tar.gz")
        write_tar(tar_path, folder, [
            ("bumpdemo", stripped(linux["bumpdemo"], work), True),
            ("maketextures", stripped(linux["maketextures"], work), True),
            *samples,
            ("README.txt", readme(LINUX, "./maketextures").encode(), False),
        ])
        zip_path = os.path.join(args.out, f"{folder}-win32.zip")
        write_zip(zip_path, folder, [
            ("bumpdemo.exe", stripped(windows["bumpdemo.exe"], work, MINGW_STRIP), True),
            ("maketextures.exe", stripped(windows["maketextures.exe"], work, MINGW_STRIP), True),
            *samples,
            ("README.txt", readme(WINDOWS, "maketextures.exe").replace("\n", "\r\n").encode(),
             False),
        ])
    for path in (tar_path, zip_path):
        print(f"{os.path.relpath(path, TOP)}  {os.path.getsize(path)} bytes")


if __name__ == "__main__":
    main()
