#!/usr/bin/env python3
"""Writes one demo distribution per case of names that Windows merges, takes
as devices or cannot hold, for the Windows suite's end-to-end table, and
cases.txt listing them: the archive, then "refused" (the names alone tell)
or "judged" (only the file system knows: 8.3 short names), then the extra
names under the top-level folder, tab-separated, one case a line.

  make_name_cases.py OUTPUT_DIR
"""

import os
import subprocess
import sys

CASES = [
    # Letter case that NTFS folds across the Basic Multilingual Plane.
    ("refused", ["\u03ac.txt", "\u0386.txt"]),  # Greek with tonos
    ("refused", ["\u03cc.txt", "\u038c.txt"]),
    ("refused", ["\u0491.txt", "\u0490.txt"]),  # Ukrainian ghe with upturn
    ("refused", ["\u04d9.txt", "\u04d8.txt"]),  # Cyrillic schwa
    ("refused", ["\u1ea1.txt", "\u1ea0.txt"]),  # Vietnamese
    ("refused", ["\uff41.txt", "\uff21.txt"]),  # fullwidth
    ("refused", ["\u01c6.txt", "\u01c4.txt"]),  # Latin Extended-B
    ("refused", ["\u0561.txt", "\u0531.txt"]),  # Armenian
    ("refused", ["\u2170.txt", "\u2160.txt"]),  # Roman numerals
    ("refused", ["\u24d0.txt", "\u24b6.txt"]),  # circled letters
    ("refused", ["\u03ac/x.txt", "\u0386/y.txt"]),  # one folder in two spellings
    # 8.3 short names that Windows makes for the long name beside them.
    ("judged", ["a+b+cdefgh.txt", "A_B_~MAT.TXT"]),
    ("judged", ["my file name.txt", "MY_F~SX1.TXT"]),
    ("judged", ["\u00e4pfelbaum.txt", "_PFE~M2E.TXT"]),
    ("judged", ["[abcdefgh].txt", "_ABC~MII.TXT"]),
    ("judged", ["a.b.c.d.e.txt", "ABCDE~1.TXT"]),
    # Streams, drives and devices.
    ("refused", ["a.txt::$DATA"]),
    ("refused", ["a.txt:x"]),
    ("refused", ["C:\\evil.txt"]),
    ("refused", ["COM\u00b9"]),
    ("refused", ["COM\u00b2"]),
    ("refused", ["LPT\u00b3"]),
    ("refused", ["con:"]),
    ("refused", ["CON:x"]),
    ("refused", ["nul:"]),
    ("refused", ["aux:.txt"]),
    ("refused", ["CONOUT$:"]),
    # A folder ending in a blank or a dot.
    ("refused", ["d /f"]),
    ("refused", ["d../f"]),
]


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    demo = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "make-demo.py")
    lines = []
    for number, (kind, names) in enumerate(CASES):
        archive = f"names-{number:02d}.zip"
        args = [sys.executable, demo, os.path.join(out, archive)]
        for name in names:
            args += ["--extra", name]
        subprocess.run(args, check=True, stdout=subprocess.DEVNULL)
        lines.append("\t".join([archive, kind] + names))
    with open(os.path.join(out, "cases.txt"), "w", encoding="utf-8", newline="\n") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
