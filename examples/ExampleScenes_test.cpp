// Renders each example scene small from the built console program and checks what can be
// reasoned about from the scene: where its objects, shadows and patterns fall follows from the
// scene file's camera and geometry.

#include "console/ConsoleTestUtils.h"

#include "scene_io/SceneParser.h"
#include "scene_io/VliTestUtils.h"
#include "graphics/Colour3f.h"
#include "graphics/ImageMap.h"
#include "graphics/PNGCodec.h"
#include "sdk/SceneNode.h"
#include "sdk/SceneNodeCamera.h"

#include <cmath>

namespace
{

const std::string examples_dir = VELTRA_SOURCE_DIR "/examples";

// The scene's thin-lens camera as a pinhole: where a world point lands in the image.
struct View
{
	View(const std::string& scene_path, int width, int height)
	{
		SceneParser parser;
		Reference<Veltra::SceneNodeRoot> root = parser.parseSceneFile(scene_path, { FileUtils::getDirectory(scene_path) }, "");
		const Reference<Veltra::SceneNodeCamera> camera = root->getCamera();
		EXPECT_TRUE(camera.nonNull());
		camera->getCameraVectors(pos, forwards, up);
		// Camera space is x right, y forwards, z up: right = forwards x up.
		right[0] = forwards[1] * up[2] - forwards[2] * up[1];
		right[1] = forwards[2] * up[0] - forwards[0] * up[2];
		right[2] = forwards[0] * up[1] - forwards[1] * up[0];
		focal_over_width = camera->lens_sensor_dist / camera->sensor_width;
		aspect = (double)width / height;
	}

	// Image fractions (x from the left, y from the top) of a world point in front of the camera.
	void project(const double p[3], double& x_out, double& y_out) const
	{
		double x = 0, y = 0, z = 0;
		for(int i = 0; i < 3; ++i)
		{
			x += (p[i] - pos[i]) * right[i];
			y += (p[i] - pos[i]) * forwards[i];
			z += (p[i] - pos[i]) * up[i];
		}
		x_out = 0.5 + x / y * focal_over_width;
		y_out = 0.5 - z / y * focal_over_width * aspect;
	}

	double pos[3], forwards[3], up[3], right[3];
	double focal_over_width, aspect;
};

class ExampleScenes : public ConsoleProgram
{
protected:
	// Renders the example small on two threads (or as asked); the render must succeed.
	std::unique_ptr<Vli> render(const std::string& scene, int width, int height, int spp, const std::string& threads = "2")
	{
		const std::string name = FileUtils::getFilename(scene);
		const std::string vli = tmp.file(name + ".vli");
		const RunResult r = run({ scene, "-vlio", vli, "-o", tmp.file(name + ".png"), "-t", threads, "--settings",
			"<width>" + std::to_string(width) + "</width><height>" + std::to_string(height) + "</height><halt_samples_per_pixel>" +
			std::to_string(spp) + "</halt_samples_per_pixel>" });
		EXPECT_EQ(r.status, 0) << r.out << r.err;
		if(r.status != 0)
			return nullptr;
		std::unique_ptr<Vli> image(new Vli(vli));
		EXPECT_TRUE(image->allFinite());
		return image;
	}

	// An example rendered small, with its camera.
	struct Example
	{
		std::unique_ptr<Vli> image;
		View view;

		// Mean linear RGB of a small square of the image around where the world point p lands.
		void around(const double p[3], double half_size, double rgb[3]) const
		{
			double x, y;
			view.project(p, x, y);
			EXPECT_TRUE(x - half_size >= 0 && x + half_size <= 1 && y - half_size >= 0 && y + half_size <= 1) << x << ", " << y;
			image->meanRGB(x - half_size, x + half_size, y - half_size, y + half_size, rgb);
		}
	};

	Example renderExample(const std::string& name, int width, int height, int spp)
	{
		const std::string scene = examples_dir + "/" + name;
		return Example{ render(scene, width, height, spp), View(scene, width, height) };
	}

	static std::string text(const double rgb[3])
	{
		return "(" + std::to_string(rgb[0]) + ", " + std::to_string(rgb[1]) + ", " + std::to_string(rgb[2]) + ")";
	}
};

} // namespace


// The block stands on the ground at the origin, 1.5 m tall; the sun lies along (0.7, -0.35,
// 0.62). A ground point whose way to the sun crosses the block is lit by the sky alone.
TEST_F(ExampleScenes, OutdoorSunAndSky)
{
	const Example e = renderExample("outdoor_sun_sky.vls", 120, 80, 16);
	ASSERT_TRUE(e.image);

	// (-1.1, 0.45, 0) reaches the block's face x = -0.5 at y = 0.15, z = 0.53: in its shadow.
	// (1.2, -0.5, 0) looks at the sun past the block's far side.
	const double shadowed[3] = { -1.1, 0.45, 0 }, sunlit[3] = { 1.2, -0.5, 0 };
	double in_shadow[3], in_sun[3], sky[3];
	e.around(shadowed, 0.03, in_shadow);
	e.around(sunlit, 0.03, in_sun);
	e.image->meanRGB(0.3, 0.7, 0.02, 0.15, sky);
	EXPECT_GT(in_sun[1], 3 * in_shadow[1]) << text(in_sun) << " vs " << text(in_shadow);
	EXPECT_GT(in_shadow[1], 0.02 * in_sun[1]) << "the sky lights the shadow";
	EXPECT_GT(sky[2], sky[0]) << "the clear sky is blue " << text(sky);

	// The scene's white balance is daylight's: the sunlit grey ground in front of the camera is
	// grey in the picture (with the default equal-energy white it came out blue, B 14% over R).
	const Reference<Map2D> picture = PNGCodec::read(tmp.file("outdoor_sun_sky.vls.png"));
	const ImageMapUInt8* pixels = dynamic_cast<const ImageMapUInt8*>(picture.getPointer());
	ASSERT_TRUE(pixels);
	double ground[3] = { 0, 0, 0 };
	for(size_t y = pixels->height * 85 / 100; y < pixels->height * 98 / 100; ++y)
		for(size_t x = pixels->width / 10; x < pixels->width * 9 / 10; ++x)
			for(int c = 0; c < 3; ++c)
				ground[c] += pixels->getPixel(x, y)[c];
	for(int c = 0; c < 3; c += 2)
		EXPECT_NEAR(ground[c] / ground[1], 1.0, 0.05) << "channel " << c << " of " << text(ground);
}


// A glass ball holding a medium that absorbs red and blue light (4 per metre) and little green
// (0.2 per metre), on a grey checkerboard, under a white sky.
TEST_F(ExampleScenes, GlassWithAMediumOnATexturedFloor)
{
	const Example e = renderExample("glass_medium.vls", 96, 72, 16);
	ASSERT_TRUE(e.image);

	// Through the ball's middle light crosses about 1 m of the medium: green passes, red and blue
	// are mostly absorbed; the floor and the sky are grey.
	const double centre[3] = { 0, 0, 0.5 }, floor_far_left[3] = { -1.5, 1.5, 0 };
	double ball[3], floor[3];
	e.around(centre, 0.04, ball);
	e.around(floor_far_left, 0.02, floor);
	EXPECT_GT(ball[1], 2 * ball[0]) << text(ball);
	EXPECT_GT(ball[1], 2 * ball[2]) << text(ball);
	EXPECT_LT(floor[1], 1.5 * floor[0]) << text(floor);

	// The texture's squares are 0.5 m a side and alternate between albedos 0.7 and 0.1: two
	// squares sharing a side differ several times over, two sharing a corner agree.
	const double a[3] = { -1.25, 0.25, 0 }, b[3] = { -0.75, 0.25, 0 }, c[3] = { -0.75, -0.25, 0 };
	double sa[3], sb[3], sc[3];
	e.around(a, 0.02, sa);
	e.around(b, 0.02, sb);
	e.around(c, 0.02, sc);
	EXPECT_GT(std::max(sa[1], sb[1]), 3 * std::min(sa[1], sb[1])) << text(sa) << " vs " << text(sb);
	EXPECT_NEAR(sc[1] / sa[1], 1.0, 0.35) << text(sa) << " vs " << text(sc);
}


// The vase comes from a glTF file (+Y up): standing in +Z it is 1.2 m tall around the z axis,
// so the point 0.9 m above its foot shows the vase, and 0.55 m to its side shows the sky. The
// scene's terracotta is used, not the blue base colour inside the file.
TEST_F(ExampleScenes, ImportedModelStandsUpInTheScenesMaterial)
{
	const Example e = renderExample("imported_model.vls", 60, 80, 16);
	ASSERT_TRUE(e.image);

	const double body[3] = { 0, 0, 0.9 }, beside[3] = { 0.55, 0, 0.9 };
	double vase[3], sky[3];
	e.around(body, 0.03, vase);
	e.around(beside, 0.03, sky);
	EXPECT_GT(vase[0], 2 * vase[2]) << text(vase);
	EXPECT_LT(sky[0], 1.6 * sky[2]) << text(sky);
	EXPECT_GT(sky[1], vase[1]) << text(sky) << " vs " << text(vase);
}


// Packing takes the model's buffer with the .gltf: the packed scene, unpacked elsewhere,
// renders as the original does (one thread: the same paths, so the same buffer).
TEST_F(ExampleScenes, PackedImportedModelRendersAsTheOriginal)
{
	const std::string scene = examples_dir + "/imported_model.vls";
	const std::string packed = tmp.file("vase.pvls"), unpacked_dir = tmp.file("elsewhere");
	const RunResult p = run({ "--pack", scene, packed });
	ASSERT_EQ(p.status, 0) << p.out << p.err;
	const RunResult u = run({ "--unpack", packed, unpacked_dir });
	ASSERT_EQ(u.status, 0) << u.out << u.err;
	ASSERT_TRUE(FileUtils::fileExists(unpacked_dir + "/imported_model.vls"));

	const std::unique_ptr<Vli> original = render(scene, 24, 32, 4, "1");
	const std::unique_ptr<Vli> copy = render(unpacked_dir + "/imported_model.vls", 24, 32, 4, "1");
	ASSERT_TRUE(original && copy);
	ASSERT_EQ(original->channels.frontData.size(), copy->channels.frontData.size());
	EXPECT_EQ(original->info.num_samples, copy->info.num_samples);
	double a[3], b[3];
	original->meanRGB(0, 1, 0, 1, a);
	copy->meanRGB(0, 1, 0, 1, b);
	for(int k = 0; k < 3; ++k)
		EXPECT_NEAR(a[k], b[k], 1e-6 * a[k]) << k;
}


// The floor's albedo comes from VSL code: red where floor(4 x) is even, light grey where odd.
TEST_F(ExampleScenes, ShaderMaterialStripes)
{
	const Example e = renderExample("shader_material.vls", 96, 72, 16);
	ASSERT_TRUE(e.image) << "the VSL standard library must be in the program's data directory";

	for(double y : { -1.0, -0.5 })
		for(double x : { 0.125, 0.625 })
		{
			const double red_stripe[3] = { x, y, 0 }, grey_stripe[3] = { x + 0.25, y, 0 };
			double red[3], grey[3];
			e.around(red_stripe, 0.01, red);
			e.around(grey_stripe, 0.01, grey);
			EXPECT_GT(red[0], 4 * red[1]) << x << ", " << y << ": " << text(red);
			EXPECT_GT(grey[1], 0.6 * grey[0]) << x << ", " << y << ": " << text(grey);
		}
}


// One ball per material kind under a white sky; the black-body light (3000 K) is warm, the RGB
// light (2, 8, 20) blue, and both outshine the floor they stand on.
TEST_F(ExampleScenes, MaterialGalleryLights)
{
	const Example e = renderExample("material_gallery.vls", 96, 72, 8);
	ASSERT_TRUE(e.image);

	const double black_body_ball[3] = { -1.5, -1.5, 0.4 }, rgb_ball[3] = { -0.5, -1.5, 0.4 }, floor_between[3] = { -1.0, -2.2, 0 };
	double warm[3], blue[3], floor[3];
	e.around(black_body_ball, 0.02, warm);
	e.around(rgb_ball, 0.02, blue);
	e.around(floor_between, 0.02, floor);
	EXPECT_GT(warm[0], 1.5 * warm[2]) << text(warm);
	EXPECT_GT(blue[2], 3 * blue[0]) << text(blue);
	EXPECT_GT(warm[1], floor[1]) << text(warm) << " vs " << text(floor);
	EXPECT_GT(blue[1], floor[1]) << text(blue) << " vs " << text(floor);
}


// Every scene of the scene-format guide (docs/examples/) renders small to a picture whose middle,
// where each example puts what it shows, is not black.
TEST_F(ExampleScenes, GuideExamplesRender)
{
	const char* const scenes[] = { "first_scene.vls", "area_lights.vls", "ies_light.vls", "metals.vls", "glass.vls",
		"displacement.vls", "texture_mapping.vls", "media.vls", "motion.vls", "blend.vls", "sum.vls", "aperture.vls",
		"section_scatter.vls", "render_settings.vls" };
	const std::string guide_dir = VELTRA_SOURCE_DIR "/docs/examples";
	EXPECT_EQ(FileUtils::listFilesWithExtension(guide_dir, "vls").size(), sizeof(scenes) / sizeof(scenes[0]));
	for(const char* name : scenes)
	{
		SCOPED_TRACE(name);
		const std::string scene = guide_dir + "/" + name;
		ASSERT_TRUE(FileUtils::fileExists(scene));
		const std::string png = tmp.file(std::string(name) + ".png");
		if(std::string(name) == "render_settings.vls")
		{
			// Its render region is in pixels of its own size, and a region render halts by time.
			const RunResult r = run({ scene, "-o", png, "-t", "2", "-halt", "1" });
			ASSERT_EQ(r.status, 0) << r.out << r.err;
		}
		else
			ASSERT_TRUE(render(scene, 64, 48, 4));

		// The displayed picture: mean display value (0 to 1) of the middle fifth each way.
		const Reference<Map2D> picture = PNGCodec::read(png);
		const uint64_t w = picture->mapWidth(), h = picture->mapHeight();
		double sum = 0;
		uint64_t n = 0;
		for(uint64_t y = h * 2 / 5; y < h * 3 / 5; ++y)
			for(uint64_t x = w * 2 / 5; x < w * 3 / 5; ++x, ++n)
			{
				const Colour3f c = picture->pixelColour(x, y);
				sum += (c.r + c.g + c.b) / 3;
			}
		EXPECT_GT(sum / (double)n, 0.15);
	}
}
