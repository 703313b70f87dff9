#pragma once

class Bitmap;

// The program's logo (a lens-like blue disc with a bright "V" of light through it, as the GUI's
// icons draw it), drawn in code over 8-bit pictures.
namespace LogoDrawer
{

// Draws the logo into the square of `size` pixels whose top-left is (x, y), over what is there
// (edges anti-aliased; outside the disc the picture stays). Clipped to the picture; pictures of
// 3 or 4 bytes per pixel (on 4, alpha becomes at least the logo's cover), others are left alone.
void drawLogo(Bitmap& image, int x, int y, int size);

// The mark of a marked image: the logo at its bottom right corner, sized to the picture.
void drawWatermark(Bitmap& image);

// The side of the watermark's square and its distance from the picture's edges.
int watermarkSize(int width, int height);
int watermarkMargin(int size);

} // namespace LogoDrawer
