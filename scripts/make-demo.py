#!/usr/bin/env python3
"""Writes a small Dunmoor Dedicated distribution archive to try `theme update` on.

Layout, as a real distribution has it:

  brisolt-dunmoor-dedicated-4.2.0/           top-level folder ("*-dunmoor-*")
    dunmoor.jar                              the server's fat jar
      BOOT-INF/lib/dunmoor-frontend-4.2.0.jar   stored (nested jars must not be compressed)
        public/...  templates/...            the frontend files an operator edits
    bin/, conf/, README.txt

Every entry has a fixed time, so the same options give the same bytes.
`--version` names another release (4.3.0 gives brisolt-dunmoor-dedicated-4.3.0 and
dunmoor-frontend-4.3.0.jar, and that version in the READMEs and manifests); `--change`, `--add`
and `--drop` make a release whose vendor changed, added or removed chosen frontend files.
"""

import argparse
import calendar
import io
import os
import struct
import zipfile

WHEN = (2024, 3, 14, 9, 26, 52)

FRONTEND_FILES = {
    "public/css/theme.css": """:root {
  --brand-primary: #1d4e89;
  --brand-accent: #f2a541;
  --page-background: #f7f7f5;
}

body {
  background: var(--page-background);
  font-family: "Source Sans 3", Helvetica, Arial, sans-serif;
}

.navbar {
  background: var(--brand-primary);
}
""",
    "public/css/login.css": """.login-panel {
  border-top: 4px solid var(--brand-accent);
  max-width: 28rem;
  margin: 4rem auto;
}
""",
    "public/img/logo.svg": """<svg xmlns="http://www.w3.org/2000/svg" width="160" height="40" viewBox="0 0 160 40">
  <rect width="40" height="40" rx="8" fill="#1d4e89"/>
  <text x="52" y="27" font-family="Helvetica" font-size="20" fill="#1d4e89">Dunmoor</text>
</svg>
""",
    "public/js/app.js": """document.addEventListener("DOMContentLoaded", () => {
  document.querySelectorAll("[data-confirm]").forEach((el) => {
    el.addEventListener("click", (e) => {
      if (!window.confirm(el.dataset.confirm)) e.preventDefault();
    });
  });
});
""",
    "templates/layout.html": """<!DOCTYPE html>
<html lang="en">
<head>
  <meta charset="utf-8">
  <title>Dunmoor</title>
  <link rel="stylesheet" href="/css/theme.css">
</head>
<body>
  <nav class="navbar"><img src="/img/logo.svg" alt="Dunmoor"></nav>
  <main>{{content}}</main>
  <script src="/js/app.js"></script>
</body>
</html>
""",
    "templates/login.html": """<section class="login-panel">
  <h1>Sign in to Dunmoor</h1>
  <form method="post" action="/login">
    <input name="username" autocomplete="username">
    <input name="password" type="password" autocomplete="current-password">
    <button type="submit">Sign in</button>
  </form>
</section>
""",
}

DEFAULT_VERSION = "4.2.0"


def manifest(version):
    return f"Manifest-Version: 1.0\r\nCreated-By: 17.0.15 (Debian)\r\nImplementation-Version: {version}\r\n"


def info(name, mode, method=zipfile.ZIP_DEFLATED, timestamp=False):
    zi = zipfile.ZipInfo(name, WHEN)
    zi.create_system = 3
    zi.compress_type = method
    if timestamp:
        # Info-ZIP's extended timestamp, as archivers on Unix write it.
        zi.extra = struct.pack("<HHBI", 0x5455, 5, 1, calendar.timegm(WHEN))
    if name.endswith("/"):
        zi.compress_type = zipfile.ZIP_STORED
        zi.external_attr = ((0o040000 | mode) << 16) | 0x10
    else:
        zi.external_attr = (0o100000 | mode) << 16
    return zi


def add_dirs(zf, names, mode=0o755):
    """Writes a directory entry before the first file of each folder, as jar tools do."""
    seen = set()
    for name in names:
        parts = name.split("/")[:-1]
        for i in range(1, len(parts) + 1):
            d = "/".join(parts[:i]) + "/"
            if d not in seen:
                seen.add(d)
                zf.writestr(info(d, mode, timestamp=True), b"")
    return seen


def build_jar(entries, version, stored=()):
    """entries: name -> bytes; names in `stored` are written uncompressed."""
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w") as zf:
        zf.writestr(info("META-INF/", 0o755), b"")
        zf.writestr(info("META-INF/MANIFEST.MF", 0o644), manifest(version))
        written = {"META-INF/"}
        for name, data in entries.items():
            parts = name.split("/")[:-1]
            for i in range(1, len(parts) + 1):
                d = "/".join(parts[:i]) + "/"
                if d not in written:
                    written.add(d)
                    zf.writestr(info(d, 0o755), b"")
            method = zipfile.ZIP_STORED if name in stored else zipfile.ZIP_DEFLATED
            zf.writestr(info(name, 0o644, method), data)
    return buf.getvalue()


def vendor_note(name, version):
    """One line saying which release changed the file, as a comment of the file's own kind."""
    if name.endswith((".css", ".js")):
        return f"/* changed in {version} */\n"
    return f"<!-- changed in {version} -->\n"


def frontend_jar(version, with_templates=True, changes=None):
    changes = changes or {}
    files = {k: v for k, v in FRONTEND_FILES.items() if with_templates or not k.startswith("templates/")}
    for name in changes.get("change", []):
        files[name] = files[name] + vendor_note(name, version)
    for name in changes.get("add", []):
        files[name] = vendor_note(name, version)
    for name in changes.get("drop", []):
        del files[name]
    return build_jar({k: v.encode() for k, v in files.items()}, version)


def dunmoor_jar(frontends, with_templates, version, changes=None):
    entries = {
        "BOOT-INF/classes/application.yml": b"server:\n  port: 8443\ndunmoor:\n  theme: default\n",
        "BOOT-INF/classes/com/dunmoor/server/DunmoorServer.class": bytes(range(256)) * 8,
        "BOOT-INF/classpath.idx": "".join(
            f'- "BOOT-INF/lib/{n}"\n' for n in sorted(frontends + [f"dunmoor-core-{version}.jar"])).encode(),
        f"BOOT-INF/lib/dunmoor-core-{version}.jar": build_jar(
            {"com/dunmoor/core/Agents.class": bytes(range(256)) * 16}, version),
    }
    for name in frontends:
        entries["BOOT-INF/lib/" + name] = frontend_jar(version, with_templates, changes)
    stored = {n for n in entries if n.startswith("BOOT-INF/lib/")}
    return build_jar(entries, version, stored)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("output", nargs="?", help="archive to write (default: build/demo/dunmoor-dedicated-VERSION.zip)")
    ap.add_argument("--version", default=DEFAULT_VERSION, help="the release's version (default: %(default)s)")
    ap.add_argument("--top", action="append",
                    help="name of a top-level folder holding the distribution (repeatable; "
                         "default: brisolt-dunmoor-dedicated-VERSION)")
    ap.add_argument("--frontend", action="append",
                    help="file name of a frontend jar in BOOT-INF/lib/ (repeatable; default: dunmoor-frontend-VERSION.jar)")
    ap.add_argument("--no-templates", action="store_true", help="leave the templates folder out of the frontend jar")
    ap.add_argument("--no-dunmoor-jar", action="store_true", help="leave dunmoor.jar out")
    ap.add_argument("--extra", action="append", default=[],
                    help="name of one more file under the top-level folder, holding \"entry \" and its name "
                         "(repeatable, kept in the order given)")
    ap.add_argument("--change", action="append", default=[],
                    help="a frontend file (public/... or templates/...) that this release changed: one line saying so "
                         "is added to it (repeatable)")
    ap.add_argument("--add", action="append", default=[],
                    help="a frontend file that this release adds, holding that line only (repeatable)")
    ap.add_argument("--drop", action="append", default=[], help="a frontend file that this release no longer has (repeatable)")
    args = ap.parse_args()
    changes = {"change": args.change, "add": args.add, "drop": args.drop}
    for name in args.change + args.drop:
        if name not in FRONTEND_FILES:
            ap.error(f"{name} is not a frontend file of the demo: " + ", ".join(sorted(FRONTEND_FILES)))

    version = args.version
    output = args.output or f"build/demo/dunmoor-dedicated-{version}.zip"
    frontends = args.frontend if args.frontend is not None else [f"dunmoor-frontend-{version}.jar"]
    files = {}
    for top in args.top or [f"brisolt-dunmoor-dedicated-{version}"]:
        top = top.rstrip("/") + "/"
        files[top + "README.txt"] = f"Dunmoor Dedicated {version}\n\nStart the server with bin/dunmoor.sh.\n".encode()
        files[top + "bin/dunmoor.sh"] = b"#!/bin/sh\ncd \"$(dirname \"$0\")/..\" && exec java -jar dunmoor.jar \"$@\"\n"
        files[top + "conf/application.properties"] = b"server.port=8443\n"
        if not args.no_dunmoor_jar:
            files[top + "dunmoor.jar"] = dunmoor_jar(frontends, not args.no_templates, version, changes)

    os.makedirs(os.path.dirname(os.path.abspath(output)), exist_ok=True)
    with zipfile.ZipFile(output, "w") as zf:
        add_dirs(zf, sorted(files))
        for name in sorted(files):
            mode = 0o755 if name.endswith(".sh") else 0o644
            zf.writestr(info(name, mode, timestamp=True), files[name])
        top = (args.top or [f"brisolt-dunmoor-dedicated-{version}"])[0].rstrip("/") + "/"
        for extra in args.extra:
            # Flagged UTF-8 by zipfile when the name needs it, as archivers do.
            zf.writestr(info(top + extra, 0o644, timestamp=True), ("entry " + extra).encode())
    print(output)


if __name__ == "__main__":
    main()
