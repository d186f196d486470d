#!/usr/bin/env bash
# Renders the drawn SVG sources to the PNG files the program loads. Run it after
# editing an SVG and commit both (needs rsvg-convert from librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")"
rsvg-convert -w 400 -h 400 images/stepbox.svg -o images/stepbox.png
rsvg-convert -w 769 -h 769 images/logo.svg -o images/logo-769x769-black.png
# The sizes the program draws the logo at (224 x 224, on screens of one and two device
# pixels per pixel): a first frame then decodes no more pixels than it shows.
rsvg-convert -w 224 -h 224 images/logo.svg -o images/logo-224x224-black.png
rsvg-convert -w 448 -h 448 images/logo.svg -o images/logo-448x448-black.png
rsvg-convert -w 48 -h 48 icons/vantrelle-icon.svg -o icons/vantrelle-icon-48px.png
# The desktop's icon theme (hicolor) at the sizes menus and docks ask for; the SVG is the
# scalable one.
for size in 16 24 32 48 64 128 256 512; do
    mkdir -p icons/hicolor/${size}x${size}/apps
    rsvg-convert -w $size -h $size icons/vantrelle-icon.svg \
        -o icons/hicolor/${size}x${size}/apps/eu.vantrelle.Console.png
done
mkdir -p icons/hicolor/scalable/apps
cp icons/vantrelle-icon.svg icons/hicolor/scalable/apps/eu.vantrelle.Console.svg
