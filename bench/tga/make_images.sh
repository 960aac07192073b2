#!/bin/sh
# Writes the benchmark's 4096 x 4096 TGA files into $1: photo-like (plasma) and flat (a few
# solid shapes) content, 24 and 32 bits, uncompressed and run-length, by ImageMagick and by
# Pillow, all with the top-left origin so that no decoder has to flip rows.
set -eu
dir=$1
size=4096x4096
cd "$dir"

convert -seed 7 -size $size plasma:fractal -depth 8 rgb:photo24.rgb
convert -seed 7 -size $size plasma:fractal \
  \( -seed 8 -size $size plasma:fractal -colorspace gray \) \
  -alpha off -compose CopyOpacity -composite -depth 8 rgba:photo32.rgba
flat() {
  convert -size $size xc:'#3060a0' -fill '#c04020' -draw 'rectangle 500,300 3000,2000' \
    -fill '#20a040' -draw 'circle 2048,2600 2048,3900' \
    -fill '#f0e0c0' -draw 'rectangle 0,3800 4095,4095' "$@"
}
flat -depth 8 rgb:flat24.rgb
flat \( -size $size xc:gray80 -fill gray30 -draw 'rectangle 1000,1000 3500,3000' \) \
  -alpha off -compose CopyOpacity -composite -depth 8 rgba:flat32.rgba

for source in photo24.rgb flat24.rgb photo32.rgba flat32.rgba; do
  name=${source%.*}
  case $source in
    *.rgba) raw=rgba type=TrueColorAlpha mode=RGBA ;;
    *) raw=rgb type=TrueColor mode=RGB ;;
  esac
  convert -size $size -depth 8 $raw:$source -type $type -orient TopLeft -compress None \
    magick-raw-$name.tga
  convert -size $size -depth 8 $raw:$source -type $type -orient TopLeft -compress RLE \
    magick-rle-$name.tga
  /usr/bin/python3 - "$source" "$mode" "$name" <<'PY'
import sys
from PIL import Image
source, mode, name = sys.argv[1:]
im = Image.frombytes(mode, (4096, 4096), open(source, "rb").read())
im.save("pillow-raw-%s.tga" % name, orientation=1)
im.save("pillow-rle-%s.tga" % name, orientation=1, compression="tga_rle")
PY
  rm "$source"
done
