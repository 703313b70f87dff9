#include "qt/opengl/OpenGLEngine.h"

#include "qt/opengl/GLEntryPoints.h"
#include "qt/opengl/testsupport/GLTestContext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace
{

std::string dataDirectory()
{
	return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "data").string();
}

// The test window's default framebuffer is 100 x 100.
const int size = 100;

// A context drawing into a shown window whose pixels can be read back.
#define DRAW_TEST_CONTEXT(ctx) \
	GLTestContext ctx(3, 3, size); \
	if(!ctx.ok()) \
		GTEST_SKIP() << ctx.failure(); \
	ASSERT_EQ(gl3wInit(), 0)

struct Pixel
{
	int r, g, b;
};

Pixel readPixel(int x, int y)
{
	uint8_t p[4] = {0, 0, 0, 0};
	glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
	return Pixel{p[0], p[1], p[2]};
}

// An initialised engine looking from the origin along +y (z up), 100 x 100, a 90-degree-ish
// view: half the sensor width over the lens distance is 0.5.
OpenGLEngineRef makeEngine(bool shadows)
{
	OpenGLEngineSettings settings;
	settings.shadows_enabled = shadows;
	OpenGLEngineRef engine = new OpenGLEngine(settings);
	testing::internal::CaptureStdout();
	engine->initialise(dataDirectory(), nullptr);
	testing::internal::GetCapturedStdout();
	engine->viewport_width = size;
	engine->viewport_height = size;
	engine->active_scene->setPerspectiveView(Matrix4f::identity(), 0.036f, 0.036f, 1.f, 0, 0, 1.f);
	engine->active_scene->background_colour = Colour3f(0, 0, 0);
	// The environment: the view program without a texture, so the pass is skipped.
	engine->setEnvMat(OpenGLMaterial());
	return engine;
}

// A rectangle facing the camera at forward distance y, covering x0..x1 and z0..z1.
OpenGLSceneObjectRef makeWall(OpenGLEngine& engine, float y, float x0, float x1, float z0, float z1, const OpenGLProgramRef& program)
{
	OpenGLSceneObjectRef ob = new OpenGLSceneObject();
	const float m[16] = {x1 - x0, 0, 0, 0, 0, 0, z1 - z0, 0, 0, 1, 0, 0, x0, y, z0, 1};
	ob->object_to_world = Matrix4f(m);
	ob->mesh = engine.builtin_quad_mesh;
	OpenGLMaterial material;
	material.program = program;
	ob->materials.push_back(material);
	return ob;
}

// The window pixel at the centre of the camera-space point (x, y forward, z).
int pixelX(float x, float y) { return (int)std::floor((x / y / 0.5f + 1) * 0.5f * size); }

// Eye distance of a depth value, for the main projection with far = 1000.
double distanceOfDepth(double d)
{
	const double f = 1000, n = f * 0.00002;
	const double z = 2 * d - 1;
	return 2 * n * f / (f + n - z * (f - n));
}

double depthOfDistance(double D)
{
	const double f = 1000, n = f * 0.00002;
	const double z = (f + n) / (f - n) - 2 * f * n / ((f - n) * D);
	return (z + 1) / 2;
}

void expectFinalState()
{
	GLint i = -1;
	glGetIntegerv(GL_FRAMEBUFFER_BINDING, &i);
	EXPECT_EQ(i, 0);
	glGetIntegerv(GL_CURRENT_PROGRAM, &i);
	EXPECT_EQ(i, 0);
	glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &i);
	EXPECT_EQ(i, 0);
	GLboolean mask = GL_FALSE;
	glGetBooleanv(GL_DEPTH_WRITEMASK, &mask);
	EXPECT_EQ(mask, GL_TRUE);
	EXPECT_FALSE(glIsEnabled(GL_BLEND));
	EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
	EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
	GLint mode[2] = {0, 0};
	glGetIntegerv(GL_POLYGON_MODE, mode);
	EXPECT_EQ(mode[0], GL_FILL);
	glGetIntegerv(GL_DEPTH_FUNC, &i);
	EXPECT_EQ(i, GL_LESS);
	EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

} // namespace

TEST(OpenGLEngineDrawTest, UninitialisedEngineDrawsNothing)
{
	DRAW_TEST_CONTEXT(ctx);
	OpenGLEngineRef engine = new OpenGLEngine(OpenGLEngineSettings());
	glViewport(0, 0, size, size);
	glClearColor(0.2f, 0.4f, 0.6f, 1.f);
	glClear(GL_COLOR_BUFFER_BIT);
	engine->draw_calls = 7;
	engine->indices_drawn = 9;
	engine->draw();
	EXPECT_EQ(engine->draw_calls, 7u);
	EXPECT_EQ(engine->indices_drawn, 9u);
	EXPECT_EQ(engine->frame_counter, 0u);
	const Pixel p = readPixel(50, 50);
	EXPECT_NEAR(p.r, 51, 1);
	EXPECT_NEAR(p.g, 102, 1);
	EXPECT_NEAR(p.b, 153, 1);
}

TEST(OpenGLEngineDrawTest, WallCoversItsPixelsAtItsDepthAndIsCounted)
{
	DRAW_TEST_CONTEXT(ctx);
	OpenGLEngineRef engine = makeEngine(false);
	ASSERT_TRUE(engine->initialised_ok) << engine->init_error_message;
	// A flat grey wall at forward distance 5 over the left half of the view (x from -10 to 0),
	// and one behind the camera, which culling removes.
	OpenGLSceneObjectRef wall = makeWall(*engine, 5, -10, 0, -10, 10, engine->outline_program);
	engine->addObject(wall);
	engine->addObject(makeWall(*engine, -5, -10, 10, -10, 10, engine->outline_program));
	engine->draw();
	EXPECT_EQ(engine->draw_calls, 1u);
	EXPECT_EQ(engine->indices_drawn, 6u);
	EXPECT_EQ(engine->frame_counter, 1u);

	for(int y : {5, 50, 95})
	{
		const Pixel left = readPixel(10, y), right = readPixel(90, y);
		EXPECT_NEAR(left.r, 204, 1) << y; // the outline program's 0.8 grey
		EXPECT_EQ(right.r, 0) << y;
		// Picking: the eye-space distance of the wall is 5 for every pixel on it.
		EXPECT_NEAR(engine->getLinearDepthAtPixel(10, y), 5.f, 0.05f) << y;
		EXPECT_NEAR(engine->getLinearDepthAtPixel(90, y), 1000.f, 1.f) << y;
	}
	// The wall's edge is the view's centre line.
	EXPECT_NEAR(readPixel(48, 50).r, 204, 1);
	EXPECT_EQ(readPixel(51, 50).r, 0);
	expectFinalState();
}

TEST(OpenGLEngineDrawTest, PickingRoundTripsTheProjectionsDepth)
{
	DRAW_TEST_CONTEXT(ctx);
	OpenGLEngineRef engine = makeEngine(false);
	ASSERT_TRUE(engine->initialised_ok);
	GLint depth_bits = 24;
	glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_DEPTH, GL_FRAMEBUFFER_ATTACHMENT_DEPTH_SIZE, &depth_bits);
	const double step = std::ldexp(1.0, -std::min(depth_bits, 24));
	for(const double D : {0.02, 0.05, 0.5, 1.0, 5.0, 20.0, 100.0, 400.0, 1000.0})
	{
		const double d = depthOfDistance(D);
		glDepthMask(GL_TRUE);
		glClearDepth(d);
		glClear(GL_DEPTH_BUFFER_BIT);
		const double tolerance = std::fabs(distanceOfDepth(std::min(1.0, d + step)) - distanceOfDepth(std::max(0.0, d - step))) + 1e-5 * D;
		EXPECT_NEAR(engine->getLinearDepthAtPixel(3, 7), D, tolerance) << D;
	}
	glClearDepth(1.0);
	EXPECT_NEAR(distanceOfDepth(0.0), 0.02, 1e-9);
}

TEST(OpenGLEngineDrawTest, OverlaysDrawInOrderOfTheirZTranslation)
{
	DRAW_TEST_CONTEXT(ctx);
	OpenGLEngineRef engine = makeEngine(false);
	ASSERT_TRUE(engine->initialised_ok);
	for(const bool red_first : {false, true})
	{
		engine->active_scene->overlays.clear();
		OverlayObjectRef o[2];
		for(int i = 0; i < 2; ++i)
		{
			o[i] = new OverlayObject();
			o[i]->mesh = engine->builtin_quad_mesh;
			// Over the whole of clip space, at z translation -0.5 (red) or +0.5 (green).
			const float m[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, -1, -1, i == 0 ? -0.5f : 0.5f, 1};
			o[i]->object_to_world = Matrix4f(m);
			o[i]->material.albedo_colour = i == 0 ? Colour3f(1, 0, 0) : Colour3f(0, 1, 0);
		}
		engine->addOverlayObject(o[red_first ? 0 : 1]);
		engine->addOverlayObject(o[red_first ? 1 : 0]);
		engine->draw();
		const Pixel p = readPixel(50, 50);
		EXPECT_EQ(p.r, 0) << red_first;
		EXPECT_EQ(p.g, 255) << red_first;
	}
	expectFinalState();
}

TEST(OpenGLEngineDrawTest, SelectionOutlinesTheSilhouetteOnly)
{
	DRAW_TEST_CONTEXT(ctx);
	OpenGLEngineRef engine = makeEngine(false);
	ASSERT_TRUE(engine->initialised_ok);
	// A wall over the middle of the view: x and z from -1 to 1 at distance 5, pixels 30 to 70.
	OpenGLSceneObjectRef wall = makeWall(*engine, 5, -1, 1, -1, 1, engine->outline_program);
	engine->addObject(wall);
	// Edge pixels show the edge colour tinted by the compositing material's colour.
	const Vec4f e = engine->outline_edges_colour;
	const Colour3f t = engine->outline_edges_material.albedo_colour;
	const float col[3] = {e.x * t.r * 255, e.y * t.g * 255, e.z * t.b * 255};
	const auto isEdge = [&](const Pixel& p) {
		return std::fabs(p.r - col[0]) <= 2 && std::fabs(p.g - col[1]) <= 2 && std::fabs(p.b - col[2]) <= 2;
	};
	const int lo = pixelX(-1, 5), hi = pixelX(1, 5);
	ASSERT_EQ(lo, 30);

	engine->selectObject(wall);
	engine->draw();
	EXPECT_EQ(engine->outline_texture_width, size);
	for(int y : {40, 50, 60})
	{
		for(int x = 0; x < size; ++x)
		{
			const bool near_edge = std::abs(x - lo) <= 2 || std::abs(x - hi) <= 2;
			if(!near_edge)
			{
				EXPECT_FALSE(isEdge(readPixel(x, y))) << x << " " << y;
			}
		}
		EXPECT_TRUE(isEdge(readPixel(lo, y)) || isEdge(readPixel(lo - 1, y))) << y;
		EXPECT_TRUE(isEdge(readPixel(hi, y)) || isEdge(readPixel(hi - 1, y))) << y;
	}
	// Far from the object: no edge rows above or below.
	for(int x = 0; x < size; x += 7)
		EXPECT_FALSE(isEdge(readPixel(x, 90))) << x;
	expectFinalState();

	engine->deselectObject(wall);
	engine->draw();
	for(int y : {40, 50, 60})
		for(int x = 0; x < size; ++x)
			EXPECT_FALSE(isEdge(readPixel(x, y))) << x << " " << y;

	// A tiny window still gets outline textures of at least 16 x 16.
	engine->selectObject(wall);
	engine->viewport_width = engine->viewport_height = 10;
	engine->draw();
	EXPECT_EQ(engine->outline_texture_width, 16);
	EXPECT_EQ(engine->outline_texture_height, 16);
	GLint w = 0;
	glBindTexture(GL_TEXTURE_2D, engine->outline_fill_texture->gl_name);
	glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
	EXPECT_EQ(w, 16);
	glBindTexture(GL_TEXTURE_2D, 0);
}

TEST(OpenGLEngineDrawTest, RangesAndMaterialsAreCountedAsDrawn)
{
	DRAW_TEST_CONTEXT(ctx);
	OpenGLEngineRef engine = makeEngine(false);
	ASSERT_TRUE(engine->initialised_ok);
	OpenGLSceneObjectRef wall = makeWall(*engine, 5, -10, 10, -10, 10, OpenGLProgramRef());
	engine->draw_calls = engine->indices_drawn = 0;
	engine->builtin_quad_mesh->bindForDrawing();
	// A zero-count range adds nothing; a material without a program counts one call.
	engine->drawMeshRange(*wall, Matrix4f::identity(), Matrix4f::identity(), wall->materials[0], engine->outline_program,
		*engine->builtin_quad_mesh, 0, 0);
	EXPECT_EQ(engine->draw_calls, 0u);
	engine->drawMeshRange(*wall, Matrix4f::identity(), Matrix4f::identity(), wall->materials[0], OpenGLProgramRef(),
		*engine->builtin_quad_mesh, 0, 6);
	EXPECT_EQ(engine->draw_calls, 1u);
	EXPECT_EQ(engine->indices_drawn, 6u);
	glBindVertexArray(0);

	// A batch whose material index is out of range: skipped by the colour passes, drawn in
	// wireframe.
	OpenGLSceneObjectRef orphan = makeWall(*engine, 5, -10, 10, -10, 10, engine->outline_program);
	orphan->materials.clear();
	engine->addObject(orphan);
	engine->draw();
	EXPECT_EQ(engine->draw_calls, 0u);
	EXPECT_EQ(readPixel(50, 50).r, 0);
	engine->wireframes_enabled = true;
	engine->draw();
	EXPECT_EQ(engine->draw_calls, 1u);
	engine->wireframes_enabled = false;
	expectFinalState();
}

TEST(OpenGLEngineDrawTest, ShadowPassesRunAndLeaveTheState)
{
	DRAW_TEST_CONTEXT(ctx);
	OpenGLEngineRef engine = makeEngine(true);
	ASSERT_TRUE(engine->initialised_ok) << engine->init_error_message;
	OpenGLSceneObjectRef floor = makeWall(*engine, 5, -10, 10, -10, 10, OpenGLProgramRef());
	floor->materials[0].albedo_colour = Colour3f(0.8f, 0.8f, 0.8f);
	engine->addObject(floor);
	ASSERT_TRUE(floor->materials[0].program);
	for(int frame = 0; frame < 5; ++frame)
	{
		engine->draw();
		expectFinalState();
	}
	EXPECT_EQ(engine->frame_counter, 5u);
	// The wall is lit: not black.
	const Pixel p = readPixel(50, 50);
	EXPECT_GT(p.r + p.g + p.b, 0);
}
