"""Writes name.br and name.gz beside each file of a site that compresses (the program, its
glue, the page, the textures), for a server to send as they are (scripts/site_server.py, or
any server told to, see the README). A copy as new as its file is kept; one that would not be
smaller is not written (and an older one removed).

    python3 scripts/precompress.py build-web/site
"""
import argparse
import gzip
import os
import sys

import brotli

SUFFIXES = (".html", ".js", ".css", ".svg", ".wasm", ".json", ".tga", ".txt")


def compressors():
    return ((".br", lambda data: brotli.compress(data, quality=11)),
            (".gz", lambda data: gzip.compress(data, 9, mtime=0)))


def precompress(root):
    written = 0
    for folder, _, files in os.walk(root):
        for name in files:
            if not name.endswith(SUFFIXES):
                continue
            path = os.path.join(folder, name)
            stamp = os.stat(path).st_mtime
            data = None
            for suffix, pack in compressors():
                target = path + suffix
                if os.path.exists(target) and os.stat(target).st_mtime >= stamp:
                    continue
                if data is None:
                    with open(path, "rb") as f:
                        data = f.read()
                packed = pack(data)
                if len(packed) >= len(data):
                    if os.path.exists(target):
                        os.remove(target)
                    continue
                with open(target + ".part", "wb") as f:
                    f.write(packed)
                os.replace(target + ".part", target)
                written += 1
    return written


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("root")
    args = parser.parse_args()
    if not os.path.isdir(args.root):
        sys.exit(f"precompress: no folder {args.root}")
    precompress(args.root)


if __name__ == "__main__":
    main()
