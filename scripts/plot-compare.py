#!/usr/bin/env python3
"""Draws ratio against speed from the figures of scripts/compare.sh (its DATA file) as
an SVG picture: one panel for compress speed, one for decompress speed into a file,
each tool and level a point (colour by tool, shape by input), speed on a log scale.
Only the Python standard library; the largest size measured is drawn.

Usage: python3 scripts/plot-compare.py DATA.tsv OUT.svg [INPUT...]
(default inputs: text executable)"""
import csv
import math
import sys

COLOURS = {"ruvo": "#d62728", "gzip": "#1f77b4", "lz4": "#2ca02c", "zstd": "#9467bd",
           "xz": "#8c564b"}
SHAPES = ["circle", "square", "diamond"]
W, H = 460, 400                      # one panel
LEFT, RIGHT, TOP, BOTTOM = 60, 20, 40, 50


def label(tool):
    if tool == "ruvo-optimal":
        return "ruvo --optimal"
    return tool.replace("-", " -", 1)


def family(tool):
    return tool.split("-")[0]


def marker(shape, x, y, colour):
    if shape == "circle":
        return f'<circle cx="{x:.1f}" cy="{y:.1f}" r="4.5" fill="{colour}"/>'
    if shape == "square":
        return f'<rect x="{x-4:.1f}" y="{y-4:.1f}" width="8" height="8" fill="{colour}"/>'
    return (f'<polygon points="{x:.1f},{y-5:.1f} {x+5:.1f},{y:.1f} {x:.1f},{y+5:.1f} '
            f'{x-5:.1f},{y:.1f}" fill="{colour}"/>')


def panel(rows, key, title, dx, inputs):
    out = [f'<g transform="translate({dx},0)">']
    speeds = [float(r[key]) for r in rows if float(r[key]) > 0]
    ratios = [float(r["ratio"]) for r in rows]
    lo = 10 ** math.floor(math.log10(min(speeds)))
    hi = 10 ** math.ceil(math.log10(max(speeds)))
    rmax = math.ceil(max(ratios) * 10) / 10
    pw, ph = W - LEFT - RIGHT, H - TOP - BOTTOM

    def px(v):
        return LEFT + pw * (math.log10(v) - math.log10(lo)) / (math.log10(hi) - math.log10(lo))

    def py(r):
        return TOP + ph * (1 - r / rmax)

    out.append(f'<text x="{LEFT + pw / 2}" y="22" text-anchor="middle" '
               f'font-size="14" font-weight="bold">{title}</text>')
    out.append(f'<rect x="{LEFT}" y="{TOP}" width="{pw}" height="{ph}" fill="none" '
               f'stroke="#888"/>')
    decade = lo
    while decade <= hi * 1.001:
        x = px(decade)
        out.append(f'<line x1="{x:.1f}" y1="{TOP}" x2="{x:.1f}" y2="{TOP + ph}" '
                   f'stroke="#ddd"/>')
        out.append(f'<text x="{x:.1f}" y="{TOP + ph + 16}" text-anchor="middle" '
                   f'font-size="11">{decade:g}</text>')
        decade *= 10
    steps = int(round(rmax * 10))
    for i in range(steps + 1):
        r = i / 10
        y = py(r)
        out.append(f'<line x1="{LEFT}" y1="{y:.1f}" x2="{LEFT + pw}" y2="{y:.1f}" '
                   f'stroke="#eee"/>')
        out.append(f'<text x="{LEFT - 6}" y="{y + 4:.1f}" text-anchor="end" '
                   f'font-size="11">{r:.1f}</text>')
    out.append(f'<text x="{LEFT + pw / 2}" y="{H - 12}" text-anchor="middle" '
               f'font-size="12">MB/s (log scale; right is faster)</text>')
    out.append(f'<text x="16" y="{TOP + ph / 2}" text-anchor="middle" font-size="12" '
               f'transform="rotate(-90 16 {TOP + ph / 2})">packed / plain '
               f'(lower is smaller)</text>')
    for r in rows:
        v = float(r[key])
        if v <= 0:
            continue
        x, y = px(v), py(float(r["ratio"]))
        colour = COLOURS.get(family(r["tool"]), "#333")
        out.append(marker(SHAPES[inputs.index(r["input"]) % len(SHAPES)], x, y, colour))
        out.append(f'<text x="{x + 6:.1f}" y="{y - 5:.1f}" font-size="9" '
                   f'fill="{colour}">{label(r["tool"])}</text>')
    out.append("</g>")
    return out


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    with open(sys.argv[1], newline="") as f:
        rows = list(csv.DictReader(f, delimiter="\t"))
    inputs = sys.argv[3:] or ["text", "executable"]
    largest = max(int(r["size"]) for r in rows)
    rows = [r for r in rows if int(r["size"]) == largest and r["input"] in inputs]
    if not rows:
        sys.exit("plot-compare.py: no figures for " + ", ".join(inputs))
    size = f"{largest // 1024} MiB" if largest >= 1024 else f"{largest} KiB"
    svg = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{2 * W}" height="{H + 30}" '
           f'font-family="sans-serif">', f'<rect width="{2 * W}" height="{H + 30}" '
           f'fill="white"/>']
    svg += panel(rows, "compress", f"Compress, {size}", 0, inputs)
    svg += panel(rows, "decompress_file", f"Decompress into a file, {size}", W, inputs)
    x = LEFT
    for i, name in enumerate(inputs):
        svg.append(marker(SHAPES[i % len(SHAPES)], x, H + 12, "#555"))
        svg.append(f'<text x="{x + 9}" y="{H + 16}" font-size="12">{name}</text>')
        x += 110
    for name, colour in COLOURS.items():
        svg.append(f'<text x="{x}" y="{H + 16}" font-size="12" fill="{colour}">{name}</text>')
        x += 60
    svg.append("</svg>")
    with open(sys.argv[2], "w") as f:
        f.write("\n".join(svg) + "\n")


if __name__ == "__main__":
    main()
