#!/usr/bin/env python3
# contrast.py IMAGE X Y W H: the contrast ratio between the box's background (its commonest colour) and its text
# (the colour, among those covering a few pixels, that stands furthest from the background), as WCAG reckons it.
import re, subprocess, sys

image, x, y, w, h = sys.argv[1], *map(int, sys.argv[2:6])
out = subprocess.run(["convert", image, "-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage", "-depth", "8",
                      "-format", "%c", "histogram:info:-"], capture_output=True, text=True, check=True).stdout
counts = []
for line in out.splitlines():
    m = re.match(r"\s*(\d+):\s*\(\s*(\d+),\s*(\d+),\s*(\d+)", line)
    if m:
        counts.append((int(m.group(1)), tuple(int(v) for v in m.group(2, 3, 4))))

def lum(c):
    def ch(v):
        v /= 255
        return v / 12.92 if v <= 0.03928 else ((v + 0.055) / 1.055) ** 2.4
    r, g, b = map(ch, c)
    return 0.2126 * r + 0.7152 * g + 0.0722 * b

def ratio(a, b):
    la, lb = sorted((lum(a), lum(b)), reverse=True)
    return (la + 0.05) / (lb + 0.05)

total = sum(n for n, _ in counts)
background = max(counts)[1]
# Anti-aliasing blends the edges; the glyphs' cores carry the text colour itself, over a few pixels at least.
text = [c for n, c in counts if n >= max(3, total // 2000)]
print("%.2f" % max(ratio(background, c) for c in text))
