#!/usr/bin/python3
"""CPU preview of the demo's lighting of base.tga and bump.tga, to judge textures by eye.

usage: /usr/bin/python3 preview.py DIR OUT.png [SIZE]

Draws the colour map once and the normal map tiled 3 x 3, as the demo does, in two panels:
diffuse only, max(0, N.L) * base, under a light from the upper left at 35 degrees; and the
gloss-modulated highlight, d * base + min(1, max(0, 3 d^2 - 1/2)) * gloss, under a light at the
demo's low elevation. Normals: R along image rows, G along image columns, B out of the surface.
"""
import math
import sys

from PIL import Image


def light(elevation, azimuth):
    """Unit vector towards the light; azimuth 0 points along the rows, 90 along the columns."""
    e, a = math.radians(elevation), math.radians(azimuth)
    return (math.cos(e) * math.cos(a), math.cos(e) * math.sin(a), math.sin(e))


def main():
    folder, out = sys.argv[1], sys.argv[2]
    size = int(sys.argv[3]) if len(sys.argv) > 3 else 512
    base = Image.open(folder + "/base.tga").convert("RGB")
    bump = Image.open(folder + "/bump.tga").convert("RGBA")
    bw, bh = base.size
    nw, nh = bump.size
    bp, np_ = base.load(), bump.load()
    upper_left = 225  # against both the row and the column direction
    panels = [(light(35, upper_left), False), (light(17.5, upper_left), True)]
    image = Image.new("RGB", (size * len(panels), size))
    ip = image.load()
    for k, (l, shiny) in enumerate(panels):
        for r in range(size):
            for c in range(size):
                red, green, blue, gloss = np_[(3 * c * nw // size) % nw, (3 * r * nh // size) % nh]
                n = (red / 127.5 - 1, green / 127.5 - 1, blue / 127.5 - 1)
                d = min(1.0, max(0.0, n[0] * l[0] + n[1] * l[1] + n[2] * l[2]))
                highlight = min(1.0, max(0.0, 3 * d * d - 0.5)) * gloss if shiny else 0
                colour = bp[c * bw // size, r * bh // size]
                ip[k * size + c, r] = tuple(int(min(255, d * x + highlight)) for x in colour)
    image.save(out)


if __name__ == "__main__":
    main()
