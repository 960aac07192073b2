"""The colour in the middle of the demo's window."""


def centre_colour(image):
    """Mean colour of nine pixels around the middle of a Pillow RGB image: inside the square,
    where flat textures and one light vector give every pixel the same colour."""
    w, h = image.size
    samples = [image.getpixel((w // 2 + dx, h // 2 + dy))
               for dx in (-20, 0, 20) for dy in (-20, 0, 20)]
    return [sum(s[i] for s in samples) / len(samples) for i in range(3)]
