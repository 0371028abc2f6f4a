#!/usr/bin/env bash
# Draws the sample book's pictures with ImageMagick (package imagemagick):
# toolbar glyphs, splash and header pictures (palette BMP files), the About
# icon (ICO) and a figure for the pages (GIF). The results are committed;
# run this again only to change them.
set -euo pipefail
cd "$(dirname "$0")"
draw_glyph() {  # name colour shape...
  local name=$1 colour=$2; shift 2
  convert -size 24x24 xc:'#d4d0c8' -fill "$colour" -stroke black -strokewidth 1 "$@" \
    -type Palette -compress None "BMP3:pictures/glyphs/$name.bmp"
}
draw_glyph back '#2e7d32' -draw 'polygon 4,12 14,3 14,21'                        # tag 0
draw_glyph next '#2e7d32' -draw 'polygon 20,12 10,3 10,21'                       # tag 1
draw_glyph refresh '#1565c0' -fill none -strokewidth 3 -draw 'arc 4,4 20,20 30,330'  # tag 2
draw_glyph home '#8d6e63' -draw 'polygon 3,12 12,3 21,12 18,12 18,21 6,21 6,12'  # tag 3
draw_glyph stop '#c62828' -draw 'rectangle 5,5 19,19'                            # tag 4
draw_glyph font '#6a1b9a' -draw 'polygon 4,21 12,3 20,21 16,21 12,11 8,21'       # tag 5
draw_glyph print '#455a64' -draw 'rectangle 4,9 20,18' -fill white -draw 'rectangle 7,3 17,9'  # tag 6
draw_glyph bookmarks '#f9a825' -draw 'polygon 6,3 18,3 18,21 12,16 6,21'         # tag 7
draw_glyph search '#00838f' -fill none -strokewidth 3 -draw 'circle 10,10 10,4' -draw 'line 14,14 21,21'  # tag 8
draw_glyph about '#1565c0' -draw 'circle 12,12 12,3' -fill white -draw 'rectangle 11,10 13,18' -draw 'point 12,7'  # tag 9
draw_glyph exit '#424242' -draw 'rectangle 5,3 15,21' -fill '#c62828' -draw 'polygon 13,12 21,7 21,17'  # tag 11

convert -size 160x80 gradient:'#1a237e'-'#90caf9' -fill white -stroke white \
  -draw 'rectangle 20,30 140,50' -fill '#1a237e' -draw 'circle 80,40 80,34' \
  -type Palette -compress None BMP3:pictures/splash.bmp
convert -size 96x40 gradient:'#fff59d'-'#f57f17' -fill '#3e2723' -draw 'polygon 10,30 30,8 50,30' \
  -draw 'polygon 46,30 66,14 86,30' -type Palette -compress None BMP3:pictures/header.bmp
convert -size 32x32 xc:none -fill '#3949ab' -draw 'roundrectangle 3,3 28,28 5,5' \
  -fill white -draw 'rectangle 9,8 22,11' -draw 'rectangle 9,15 22,17' -draw 'rectangle 9,21 18,23' \
  pictures/about.ico
convert -size 120x60 xc:white -fill '#43a047' -draw 'rectangle 10,40 30,55' -draw 'rectangle 40,25 60,55' \
  -draw 'rectangle 70,10 90,55' -fill '#e53935' -draw 'rectangle 100,30 110,55' \
  -colors 8 site/book/images/chart.gif
