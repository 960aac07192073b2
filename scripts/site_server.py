"""The page's static server, as one would deploy it: each file sent in the best encoding the
browser accepts of those made beside it (name.br, name.gz, by precompress.py), with its type,
a validator (ETag and Last-Modified) and a cache policy that revalidates, since the names are
not hashed and a new build keeps them. Listens on 127.0.0.1 only.

    python3 scripts/site_server.py build-web/site [--port 8000]
"""
import argparse
import email.utils
import http.server
import os
import posixpath
import sys
import urllib.parse

TYPES = {
    ".html": "text/html; charset=utf-8",
    ".js": "text/javascript; charset=utf-8",
    ".css": "text/css; charset=utf-8",
    ".svg": "image/svg+xml",
    ".wasm": "application/wasm",
    ".json": "application/json",
    ".png": "image/png",
    ".tga": "image/x-tga",
    ".txt": "text/plain; charset=utf-8",
}
# Best first; what each file made beside the original is called.
ENCODINGS = [("br", ".br"), ("gzip", ".gz")]


def accepted(header):
    """The codings an Accept-Encoding header allows (q > 0), with '*' standing for any."""
    allowed, refused = set(), set()
    for part in (header or "").split(","):
        fields = [f.strip() for f in part.split(";")]
        coding = fields[0].lower()
        if not coding:
            continue
        q = 1.0
        for f in fields[1:]:
            if f.lower().startswith("q="):
                try:
                    q = float(f[2:])
                except ValueError:
                    q = 0.0
        (allowed if q > 0 else refused).add(coding)
    if "*" in allowed:
        allowed |= {c for c, _ in ENCODINGS} - refused
    return allowed


def etag_matches(header, etag):
    """If-None-Match against our tag (the weak comparison GET uses)."""
    tags = [t.strip() for t in header.split(",")]
    return "*" in tags or any(t.removeprefix("W/") == etag for t in tags)


class SiteHandler(http.server.BaseHTTPRequestHandler):
    root = "."
    server_version = "bumpdemo-site"
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        if not getattr(self.server, "quiet", False):
            super().log_message(*args)

    def do_GET(self):
        self.answer(body=True)

    def do_HEAD(self):
        self.answer(body=False)

    def path_on_disk(self):
        path = urllib.parse.unquote(urllib.parse.urlsplit(self.path).path)
        parts = [p for p in posixpath.normpath(path).split("/") if p not in ("", ".", "..")]
        local = os.path.join(self.root, *parts)
        if os.path.isdir(local):
            if not path.endswith("/"):
                return local, "redirect"
            local = os.path.join(local, "index.html")
        return local, None

    def fail(self, status, body):
        data = body.encode()
        self.send_response(status)
        self.send_header("Content-Type", "text/plain; charset=utf-8")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(data)

    def answer(self, body):
        local, special = self.path_on_disk()
        if special == "redirect":
            self.send_response(301)
            self.send_header("Location", urllib.parse.urlsplit(self.path).path + "/")
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if not os.path.isfile(local):
            self.fail(404, "Not found\n")
            return
        original = os.stat(local)
        kind = TYPES.get(os.path.splitext(local)[1].lower(), "application/octet-stream")
        # A precompressed copy only if it is as new as the file itself.
        coding, sent = None, local
        wanted = accepted(self.headers.get("Accept-Encoding"))
        variants = False
        for name, suffix in ENCODINGS:
            try:
                made = os.stat(local + suffix)
            except OSError:
                continue
            variants = True
            if coding is None and name in wanted and made.st_mtime >= original.st_mtime:
                coding, sent = name, local + suffix
        stat = os.stat(sent)
        etag = f'"{original.st_mtime_ns:x}-{original.st_size:x}{"-" + coding if coding else ""}"'
        modified = email.utils.formatdate(original.st_mtime, usegmt=True)

        def head(status, length=None):
            self.send_response(status)
            self.send_header("Content-Type", kind)
            if coding:
                self.send_header("Content-Encoding", coding)
            if variants:
                self.send_header("Vary", "Accept-Encoding")
            self.send_header("ETag", etag)
            self.send_header("Last-Modified", modified)
            # Kept, but asked about again before each use: a new build keeps the names.
            self.send_header("Cache-Control", "no-cache")
            self.send_header("X-Content-Type-Options", "nosniff")
            if length is not None:
                self.send_header("Content-Length", str(length))
            self.end_headers()

        match = self.headers.get("If-None-Match")
        since = self.headers.get("If-Modified-Since")
        fresh = False
        if match is not None:
            fresh = etag_matches(match, etag)
        elif since:
            try:
                asked = email.utils.parsedate_to_datetime(since).timestamp()
                fresh = int(original.st_mtime) <= asked
            except (TypeError, ValueError):
                fresh = False
        if fresh:
            head(304)
            return
        head(200, stat.st_size)
        if body:
            with open(sent, "rb") as f:
                while chunk := f.read(1 << 16):
                    self.wfile.write(chunk)


class SiteServer(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, root, port=0, quiet=False):
        handler = type("Handler", (SiteHandler,), {"root": os.path.abspath(root)})
        self.quiet = quiet
        super().__init__(("127.0.0.1", port), handler)

    def url(self, path=""):
        return f"http://127.0.0.1:{self.server_address[1]}/{path}"

    def handle_error(self, request, client_address):
        # A browser that goes away mid-answer is no fault of the server's.
        if not isinstance(sys.exc_info()[1], (BrokenPipeError, ConnectionResetError)):
            super().handle_error(request, client_address)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("root", help="the site folder (build-web/site)")
    parser.add_argument("--port", type=int, default=8000)
    args = parser.parse_args()
    with SiteServer(args.root, args.port) as httpd:
        print(f"The demonstration: http://127.0.0.1:{httpd.server_address[1]}/  "
              "(Ctrl+C stops the server)", flush=True)
        try:
            httpd.serve_forever()
        except KeyboardInterrupt:
            pass


if __name__ == "__main__":
    main()
