#include "graphics/Plane.h"

namespace
{

inline Vec3f lerp(const Vec3f& a, const Vec3f& b, float t)
{
	return Vec3f((1.0f - t) * a.x + t * b.x, (1.0f - t) * a.y + t * b.y, (1.0f - t) * a.z + t * b.z);
}

} // namespace


void Plane::clipPolygon(const std::vector<Vec3f>& polygon, std::vector<Vec3f>& out) const
{
	out.clear();
	const size_t n = polygon.size();
	for(size_t i = 0; i < n; ++i)
	{
		const Vec3f& pi = polygon[i];
		const Vec3f& pj = polygon[(i + 1) % n];
		const float di = signedDistToPoint(pi);
		const float dj = signedDistToPoint(pj);
		// The crossing is only formed when the signs differ, so di - dj is never 0 there.
		if(di > 0.0f)
		{
			if(dj <= 0.0f)
				out.push_back(lerp(pi, pj, di / (di - dj)));
		}
		else
		{
			out.push_back(pi);
			if(dj > 0.0f)
				out.push_back(lerp(pi, pj, di / (di - dj)));
		}
	}
}
