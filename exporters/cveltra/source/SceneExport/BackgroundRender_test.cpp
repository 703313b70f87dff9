// Backgrounds and media as the renderer shows them: documents exported with a render queue and
// rendered by the console program into untone-mapped (linear) pictures. A convex diffuse object
// that sees only a uniform background returns its albedo times the background; a slab of an
// absorbing medium with the outside's index passes exp(-sigma d) of what lies behind it; a box
// under the sun casts its shadow away from the sun object.

#include "exporters/cveltra/fakehost/Evaluation.h"
#include "exporters/cveltra/fakehost/Geometry.h"
#include "exporters/cveltra/source/SceneExport/ExportRenderQueue.h"
#include "exporters/cveltra/source/SceneExport/ExportSceneSettings.h"
#include "exporters/cveltra/source/SceneExport/MeshCache.h"
#include "exporters/cveltra/source/SceneExport/VeltraSceneExporter.h"
#include "exporters/cveltra/source/shader/MaterialConversion.h"
#include "exporters/cveltra/source/shader/MediumConversion.h"
#include "exporters/cveltra/source/testsupport/BackgroundMaterial.h"
#include "exporters/cveltra/source/testsupport/HostCameraRays.h"
#include "exporters/cveltra/source/testsupport/ShaderHostFixture.h"
#include "exporters/cveltra/source/videopost/VeltraRenderSettings.h"
#include "core/FileUtils.h"
#include "core/TestUtils.h"
#include "graphics/EXRCodec.h"
#include "graphics/ImageMap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>

using fakehost::Vector;

namespace
{

constexpr int W = 48, H = 36; // the host camera's 4:3 film

// A pixel's class for a measurement: left out, background, or the object with the factor by
// which the object should scale the background there.
struct PixelClass
{
	bool background = false;
	bool object = false;
	double expected = 0;
};

// Mean over pixels of value / background mean, against the mean of the expected factors; with
// one standard error of the measured mean.
struct Measured
{
	double ratio[3] = { 0, 0, 0 };
	double error[3] = { 0, 0, 0 };
	double expected = 0;
	int objectPixels = 0, backgroundPixels = 0;
};

class BackgroundRenderTest : public ShaderHostTest
{
protected:
	void SetUp() override
	{
		ShaderHostTest::SetUp();
		for(int i = 0; i < 4; ++i)
			globalMeshCache().purge();
		document.renderData.resize(1);
		fakehost::VideoPost effect;
		effect.type = RENDER_SETTINGS_EFFECT_TYPE;
		VeltraRenderSettings().init(document, effect);
		effect.data.setBool(RS_AUTO_THREADS, false);
		effect.data.set(RS_NUM_THREADS, (int64_t)2);
		effect.data.setBool(RS_SAVE_VLI, false);
		effect.data.set(RS_INTEGRATOR, (int64_t)RS_INTEGRATOR_PT);
		document.renderData[0].videoPosts.push_back(effect);
		scale = getSceneScale(&settings());
	}

	fakehost::Container& settings() { return document.renderData[0].videoPosts[0].data; }

	// The background mode 1365 with a uniform emitting plug-in material.
	void uniformBackground(double radiance)
	{
		fakehost::Material* sky = makeUniformBackgroundMaterial(document, radiance);
		ASSERT_TRUE(sky);
		settings().set(RS_BACKGROUND, (int64_t)RS_BACKGROUND_MATERIAL);
		settings().set(RS_BACKGROUND_MATERIAL_LINK, fakehost::Link{ sky->marker });
	}

	// The document exported and rendered by the console program: its linear picture, or null.
	Reference<ImageMapFloat> render(const std::string& name, int spp)
	{
		VeltraSceneExporter exporter(fakehost::BUILDFLAGS_EXTERNALRENDERER, false, nullptr);
		ExportRenderQueue queue;
		exporter.exportScene(&document, 0, 0, 25, false, false, 1, dir.file(name + ".vls"), dir.file(name), W, H, false, false, &queue, nullptr, -1);
		EXPECT_EQ(queue.items.size(), 1u);
		if(queue.items.size() != 1)
			return Reference<ImageMapFloat>();
		const std::string exr = dir.file(name + ".exr"), log = dir.file(name + ".txt");
		const std::string command = std::string("'") + VELTRA_BIN_DIR + "/veltra_console' '" + queue.items[0].sceneFile + "' -uexro '" + exr +
			"' -haltspp " + std::to_string(spp) + " -t 2 > '" + log + "' 2>&1";
		const int status = std::system(command.c_str());
		EXPECT_EQ(status, 0) << command << "\n" << FileUtils::readEntireFile(log);
		if(status != 0)
			return Reference<ImageMapFloat>();
		Reference<ImageMapFloat> picture = EXRCodec::readAsFloat(exr);
		EXPECT_EQ(picture->mapWidth(), (size_t)W);
		EXPECT_EQ(picture->mapHeight(), (size_t)H);
		return picture;
	}

	static Measured measure(const ImageMapFloat& picture, const std::function<PixelClass(int, int)>& classify)
	{
		Measured m;
		double expected_sum = 0;
		for(int c = 0; c < 3; ++c)
		{
			double bs = 0, os = 0, os2 = 0;
			int bn = 0, on = 0;
			expected_sum = 0;
			for(int y = 0; y < H; ++y)
				for(int x = 0; x < W; ++x)
				{
					const PixelClass k = classify(x, y);
					const double v = picture.getPixel((size_t)x, (size_t)y)[c];
					if(k.background)
						bs += v, ++bn;
					else if(k.object)
					{
						os += v, os2 += v * v, ++on;
						expected_sum += k.expected;
					}
				}
			const double bm = bs / std::max(1, bn), om = os / std::max(1, on);
			m.ratio[c] = om / bm;
			m.error[c] = std::sqrt(std::max(0.0, os2 / std::max(1, on) - om * om) / std::max(1, on)) / bm;
			m.objectPixels = on;
			m.backgroundPixels = bn;
		}
		m.expected = expected_sum / std::max(1, m.objectPixels);
		return m;
	}

	static void expectRatio(const Measured& m, double relative_slack)
	{
		ASSERT_GT(m.objectPixels, 30);
		ASSERT_GT(m.backgroundPixels, 100);
		for(int c = 0; c < 3; ++c)
			EXPECT_NEAR(m.ratio[c], m.expected, 5 * m.error[c] + relative_slack * m.expected) << "channel " << c;
	}

	TestUtils::TempDir dir{ "cveltra_background_render" };
	double scale = 0.01; // metres per host unit
};

// Where the ray from the editor camera (at the origin, looking along z) through the pixel
// centre meets the sphere about the centre: the nearer distance along the unit direction, or
// -1 for a miss.
double sphereHit(int x, int y, const Vector& centre, double radius)
{
	const Vector d = hostCameraRay(x, y, W, H);
	const double a = d.x * d.x + d.y * d.y + d.z * d.z, b = -2 * (centre.x * d.x + centre.y * d.y + centre.z * d.z),
				 c = centre.x * centre.x + centre.y * centre.y + centre.z * centre.z - radius * radius;
	const double disc = b * b - 4 * a * c;
	return disc < 0 ? -1 : (-b - std::sqrt(disc)) / (2 * a);
}

TEST_F(BackgroundRenderTest, DiffuseSphereReturnsItsAlbedoTimesAUniformBackgroundMaterial)
{
	const Vector centre{ 0, 0, 500 };
	const double radius = 100;
	auto sphere = fakehost::makeObject(fakehost::OBJECT_SPHERE, "Ball");
	sphere->data.set(fakehost::SPHERE_RADIUS, radius);
	sphere->localMatrix.off = centre;
	document.addObject(sphere);
	uniformBackground(0.8);
	// The background material alone, and summed with the sun and sky at weight 0.
	for(int64_t mode : { RS_BACKGROUND_MATERIAL, RS_BACKGROUND_BOTH })
	{
		SCOPED_TRACE(mode);
		settings().set(RS_BACKGROUND, mode);
		settings().set(RS_SUN_SKY_WEIGHT, 0.0);
		settings().set(RS_BACKGROUND_WEIGHT, 1.0);
		Reference<ImageMapFloat> picture = render("sphere" + std::to_string(mode), 24);
		ASSERT_TRUE(picture.nonNull());
		const double albedo = defaultMaterialAlbedo();
		expectRatio(measure(*picture,
						[&](int x, int y) {
							PixelClass k;
							k.object = sphereHit(x, y, centre, radius * 0.85) > 0;
							k.background = sphereHit(x, y, centre, radius * 1.2) < 0;
							k.expected = albedo;
							return k;
						}),
			0.02);
	}
}

TEST_F(BackgroundRenderTest, AbsorbingSlabPassesTheBeerLambertFractionOfTheBackground)
{
	uniformBackground(1.0);
	// A slab d thick across the view, of a transparent specular material whose medium has the
	// outside's index (no reflection at its faces) and absorbs sigma per metre.
	const double half = 100, z0 = 400, thickness = 50;
	const double sigma = 1 / (thickness * scale); // one optical depth straight through
	fakehost::Material* glass = document.createMaterial(VELTRA_MATERIAL_ID, "Dark glass");
	ASSERT_TRUE(glass);
	fakehost::Container& d = glass->data;
	d.set(MATERIAL_TYPE_ID, (int64_t)MATERIAL_SPECULAR);
	setChannelTogglesForType(d);
	d.setBool(MATERIAL_SPECULAR_TRANSPARENT, true);
	d.set(MEDIUM_KIND, (int64_t)MEDIUM_KIND_BASIC);
	d.set(MEDIUM_IOR, 1.0);
	d.set(MEDIUM_CAUCHY_B, 0.0);
	d.set(MEDIUM_ABSORPTION_KIND, (int64_t)SPECTRUM_UNIFORM);
	d.set(MEDIUM_ABSORPTION_UNIFORM, sigma);
	auto slab = polygonBox("Slab", { -half, -half, z0 }, { half, half, z0 + thickness });
	slab->addTag(fakehost::TAG_TEXTURE)->material = glass;
	document.addObject(slab);
	Reference<ImageMapFloat> picture = render("slab", 16);
	ASSERT_TRUE(picture.nonNull());
	const Measured m = measure(*picture, [&](int x, int y) {
		const Vector r = hostCameraRay(x, y, W, H);
		// Where the ray enters the front face and leaves the back one, in units of the slab's half.
		const double fx = r.x * z0 / half, fy = r.y * z0 / half, bx = r.x * (z0 + thickness) / half, by = r.y * (z0 + thickness) / half;
		PixelClass k;
		const double far = std::max({ std::abs(fx), std::abs(fy), std::abs(bx), std::abs(by) });
		k.object = far < 0.85;
		k.background = std::max(std::abs(fx), std::abs(fy)) > 1.2; // outside at the front face, so at the back too
		// The path through the slab grows with the ray's slant.
		const double length = thickness * scale * std::sqrt(r.x * r.x + r.y * r.y + 1);
		k.expected = std::exp(-sigma * length);
		return k;
	});
	EXPECT_GT(m.expected, 0.3); // about exp(-1): a measurable fraction
	EXPECT_LT(m.expected, 0.37);
	expectRatio(m, 0.03);
}

TEST_F(BackgroundRenderTest, BoxCastsItsShadowAwayFromTheSunObject)
{
	settings().set(RS_BACKGROUND, (int64_t)RS_BACKGROUND_SUN_SKY);
	settings().set(RS_TURBIDITY, 2.0);
	// The camera 4.5 m above the floor looking straight down: the host's x to the right, z up
	// the picture.
	const double height = 450;
	fakehost::BaseObject* camera = fakehost::activeViewCamera(document);
	camera->localMatrix.off = { 0, height, 0 };
	camera->localMatrix.v2 = { 0, 0, 1 };
	camera->localMatrix.v3 = { 0, -1, 0 };
	const double size = 1000;
	document.addObject(polygonBox("Floor", { -size, -20, -size }, { size, 0, size }));
	document.addObject(polygonBox("Box", { -50, 0, -50 }, { 50, 100, 50 }));
	auto sun = fakehost::makeObject(5140, "Sun"); // a null object: only its placement counts
	fakehost::BaseObject* sun_object = document.addObject(sun);
	settings().set(RS_SUN_OBJECT, fakehost::linkTo(sun_object));

	// The floor's mean brightness over a patch beside the box (50 wide, 100 high), on the side of the host axis
	// given (+1 or -1) along x or z.
	auto patch = [&](const ImageMapFloat& picture, bool along_x, int side) {
		double sum = 0;
		int n = 0;
		for(int y = 0; y < H; ++y)
			for(int x = 0; x < W; ++x)
			{
				const Vector r = hostCameraRay(x, y, W, H);
				const double fx = r.x * height, fz = r.y * height; // on the floor
				const double across = along_x ? fx * side : fz * side, beside = along_x ? fz : fx;
				// Past the box's top as the camera sees it, within its shadow at 45 degrees.
				if(across > 75 && across < 140 && std::abs(beside) < 40)
				{
					sum += picture.getPixel((size_t)x, (size_t)y)[1];
					++n;
				}
			}
		EXPECT_GT(n, 4);
		return sum / std::max(1, n);
	};
	struct Case
	{
		const char* name;
		Vector z; // the sun object's z axis: the way its light travels, 45 degrees down
		bool along_x;
		int shadow_side;
	};
	const double s = std::sqrt(0.5);
	for(const Case& c : { Case{ "from +x", { -s, -s, 0 }, true, -1 }, Case{ "from -x", { s, -s, 0 }, true, 1 },
			Case{ "from +z", { 0, -s, -s }, false, -1 } })
	{
		SCOPED_TRACE(c.name);
		// An orthonormal placement with that z axis.
		const Vector x = c.along_x ? Vector{ 0, 0, 1 } : Vector{ 1, 0, 0 };
		const Vector y{ c.z.y * x.z - c.z.z * x.y, c.z.z * x.x - c.z.x * x.z, c.z.x * x.y - c.z.y * x.x };
		sun_object->localMatrix.v1 = x;
		sun_object->localMatrix.v2 = y;
		sun_object->localMatrix.v3 = c.z;
		// The host's document as the user renders it: evaluated at its time.
		fakehost::evaluateDocument(document, nullptr, true, true, true, fakehost::BUILDFLAGS_EXTERNALRENDERER);
		Reference<ImageMapFloat> picture = render(std::string("sun") + (c.along_x ? "x" : "z") + std::to_string(c.shadow_side), 16);
		ASSERT_TRUE(picture.nonNull());
		const double shadow = patch(*picture, c.along_x, c.shadow_side), lit = patch(*picture, c.along_x, -c.shadow_side);
		EXPECT_GT(lit, 2 * shadow) << "lit " << lit << ", shadow " << shadow;
	}
}

} // namespace
