#include "graphics/AngularMapToLatLong.h"

#include "graphics/Image.h"
#include <cmath>

Reference<Image> angularMapToLatLong(const Image& probe)
{
	const size_t W = probe.getWidth();
	const size_t H = probe.getHeight();
	Reference<Image> out(new Image(W, H));
	const double pi = 3.14159265358979323846;
	for(size_t i = 0; i < H; ++i)
	{
		const double theta = pi * (double)i / (double)H;
		for(size_t j = 0; j < W; ++j)
		{
			const double phi = -2.0 * pi * (double)j / (double)W;
			const double dx = std::cos(phi) * std::sin(theta);
			const double dy = -std::cos(theta);
			const double dz = std::sin(phi) * std::sin(theta);
			// Angular map: the distance from the probe centre is proportional to the angle
			// from the probe's view axis (z).
			const double rho = std::sqrt(dx * dx + dy * dy);
			const double t = (rho != 0.0 && dz >= -1.0 && dz <= 1.0) ? std::acos(dz) / pi / rho : 0.0;
			out->getPixel(j, i) = probe.sampleColourTiled((float)((dx * t + 1.0) * 0.5), (float)((dy * t + 1.0) * 0.5));
		}
	}
	return out;
}
