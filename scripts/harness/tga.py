"""Small TGA files for the tests: one colour, uncompressed, or a header the decoder refuses."""

import struct


def tga_header(width, height, depth, image_type=2, descriptor=0x20):
    """The 18-byte header: no image id, no colour map, origin 0,0; descriptor 0x20 stores the
    top row first."""
    return struct.pack("<BBBHHBHHHHBB", 0, 0, image_type, 0, 0, 0, 0, 0, width, height, depth,
                       descriptor)


def write_tga(path, width, height, pixel, image_type=2):
    """A one-colour TGA; `pixel` is R,G,B(,A), stored B,G,R(,A)."""
    stored = bytes([pixel[2], pixel[1], pixel[0]] + list(pixel[3:]))
    with open(path, "wb") as f:
        f.write(tga_header(width, height, 8 * len(pixel), image_type) + stored * (width * height))
