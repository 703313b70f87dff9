#pragma once

#include "core/Array2D.h"
#include <complex>

class Image;
class Image4f;
namespace Veltra { class TaskManager; }

// FFT convolution of images with a filter (the aperture diffraction pattern) and the full
// complex spectrum of a real grid, on grids enlarged to powers of two.
namespace ImageConvolution
{

// dst(x, y) = sum over filter pixels (u, v) of filter(u, v) * src(x + ou, y + ov), per colour
// channel, with ou = u - (Fw - Fw/2) except that column 0 acts at +Fw/2 (the filter mirrored
// through its origin with wrap-around; rows likewise), so an even-sized filter is centred on
// (Fw/2, Fh/2). Source pixels outside src count as 0. dst is resized to src's size keeping
// its content; its alpha is not touched. dst may be src.
void convolve(const Image4f& src, const Image& filter, Image4f& dst);

// convolve, then dst's alpha := src's alpha.
void applyFilter(const Image4f& src, const Image& filter, Image4f& dst);

// The same effect computed at 1/factor resolution: the change the filter makes to a
// downsized src is upsized again and added to src, keeping src's full-resolution detail.
// factor >= 1 (the callers use applyFilter for 1). The task manager runs the resizes.
void applyFilterMultiRes(const Image4f& src, const Image& filter, int factor, Image4f& dst, Veltra::TaskManager& task_manager);

// out(k2, k1) = sum over (j2, j1) of in(j2, j1) * exp(+2 pi i (j1 k1 / N1 + j2 k2 / N2)) for
// the N2 x N1 grid in (width N2, height N1, both powers of two, N2 >= 4, N1 >= 2, else
// Veltra::Exception). out is resized to the same size and filled completely.
void computeComplexSpectrum(const Array2D<double>& in, Array2D<std::complex<double>>& out);

} // namespace ImageConvolution
