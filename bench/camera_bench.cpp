// Times the per-path camera queries: thin-lens camera rays (static and moving camera,
// circular and six-blade apertures), the reverse map of light reaching the lens, and
// orthographic and spherical rays.
//
// Usage: camera_bench [base dir holding data/dirdata.bin, default: the program's own directory]

#include "BenchData.h"
#include "render/camera/Aperture.h"
#include "render/camera/OrthographicCamera.h"
#include "render/camera/SphericalCamera.h"
#include "render/camera/ThinLensCamera.h"
#include "core/Exception.h"
#include "core/PCG32.h"
#include "core/SobolDirectionNumbers.h"
#include "core/TaskManager.h"
#include "core/Timer.h"

#include <cmath>
#include <cstdio>
#include <vector>

namespace
{

// The rate is in millions per second: 4,194,304 rays in 0.5 s print as 8.39 M/s. Printing the
// checksum gives the loops' results a use, so the compiler cannot drop the work being timed.
void report(const char* what, double seconds, double count, double checksum)
{
	std::printf("%-44s %8.2f M/s  (%.3f s, checksum %g)\n", what, count / seconds * 1e-6, seconds, checksum);
}

// The stretch stays the identity, so a keyframe here only moves and turns the camera.
TransformKeyframe keyframe(const Vec4f& t, const Quatf& q, float time)
{
	TransformKeyframe k;
	k.translation = t;
	k.rotation = q;
	k.stretch = Matrix4f::identity();
	k.time = time;
	return k;
}

const int num_rays = 1 << 22;

// The fixed seed gives each camera the same random sequence. The timing includes five random draws
// per ray, so the printed rate is lower than that of sampleRay alone.
double timeRays(const char* what, const Camera& cam, bool full_importance)
{
	PCG32 rng(1);
	CameraRaySample s;
	double sum = 0;
	Timer timer;
	for(int i = 0; i < num_rays; ++i)
	{
		const Vec2f uv(rng.unitRandom(), rng.unitRandom());
		const Vec2f lens(rng.unitRandom(), rng.unitRandom());
		// The fourth argument, the random time, spans the interval between the moving camera's
		// keyframes at 0 and 1.
		cam.sampleRay(s, uv, lens, rng.unitRandom(), full_importance, 1.f, true);
		sum += s.rayDir.x + s.importance;
	}
	report(what, timer.elapsed(), num_rays, sum);
	return sum;
}

} // namespace


int main(int argc, char** argv)
{
	try
	{
		SobolDirectionNumbers::loadGlobal(argc > 1 ? std::string(argv[1]) : benchProgramDir());
		Veltra::TaskManager task_manager(1);

		const double up[3] = { 0, 0, 1 };
		// Unit length (0.36 + 0.64 = 1) and perpendicular to up.
		const double fwd[3] = { 0.6, 0.8, 0 };
		const std::vector<TransformKeyframe> still = { keyframe(Vec4f(1, 2, 3, 0), Quatf::identity(), 0) };
		// The quaternion holds the half angle: 0.1 there turns the camera by 0.2 radians about z
		// while it moves one unit along x.
		const std::vector<TransformKeyframe> moving = { keyframe(Vec4f(0, 0, 0, 0), Quatf::identity(), 0),
			keyframe(Vec4f(1, 0, 0, 0), Quatf(0, 0, std::sin(0.1f), std::cos(0.1f)), 1) };

		const ApertureRef circle = new CircularAperture(Reference<Map2D>(), task_manager);
		const ApertureRef blades = new GeneratedAperture(6, 0.3, 1.0, 0.0, Reference<Map2D>(), task_manager);

		// Cameras differ only in keyframes, aperture and upward shift. The returned reference is a
		// temporary that lives until the end of the calling statement, which keeps the camera
		// alive throughout timeRays.
		auto thinLens = [&](const std::vector<TransformKeyframe>& keys, const ApertureRef& aperture, double shift_up) {
			return Reference<ThinLensCamera>(new ThinLensCamera(keys, up, fwd, 0.01, 2, 0.036, 0.024, 0.0368, 0.0248, 0.05, 0,
				0.01, &aperture, "", shift_up, 0, false));
		};

		timeRays("thin lens, static, circle, full importance", *thinLens(still, circle, 0), true);
		timeRays("thin lens, static, circle, 2-D vignetting", *thinLens(still, circle, 0.002), true);
		timeRays("thin lens, static, six blades", *thinLens(still, blades, 0), true);
		// This run also turns full importance off, so its difference from the static runs is not
		// due to motion alone.
		timeRays("thin lens, moving, circle", *thinLens(moving, circle, 0), false);

		{
			Reference<ThinLensCamera> cam = thinLens(still, circle, 0);
			PCG32 rng(2);
			CameraRaySample s;
			double sum = 0;
			Timer timer;
			for(int i = 0; i < num_rays; ++i)
			{
				// Each pass makes a ray and then sends it back: its origin is the lens point and
				// its negated direction the incoming light, both at time 0. The reported time
				// covers the two calls together.
				cam->sampleRay(s, Vec2f(rng.unitRandom(), rng.unitRandom()), Vec2f(rng.unitRandom(), rng.unitRandom()), 0, false, 1, false);
				Vec2f uv;
				Vec4f S;
				cam->getSensorPosForIncomingRay(s.rayOrigin, -s.rayDir, 0, uv, S);
				sum += uv.x;
			}
			report("thin lens, ray and its sensor position", timer.elapsed(), num_rays, sum);
		}

		timeRays("orthographic, static", *Reference<OrthographicCamera>(new OrthographicCamera(still, up, fwd, 2, 1, 2, 1, 1)), false);
		timeRays("spherical, static", *Reference<SphericalCamera>(new SphericalCamera(still, up, fwd, 1, 800, 400, 4)), false);
	}
	catch(Veltra::Exception& e)
	{
		std::fprintf(stderr, "Error: %s\n", e.what().c_str());
		return 1;
	}
	return 0;
}
