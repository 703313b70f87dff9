#include "qt/opengl/OpenGLEngine.h"

#include "qt/opengl/BuiltinMeshes.h"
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

	// An environment material without a program (as after clear) binds the sphere and counts
	// one call without drawing.
	engine->clear();
	engine->draw();
	EXPECT_EQ(engine->draw_calls, 1u);
	EXPECT_EQ(engine->indices_drawn, 30000u);
	EXPECT_EQ(readPixel(50, 50).r, 0);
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

namespace
{

// A camera at (0, 0, 3) looking along +y, tilted down by 40 degrees.
Matrix4f tiltedWorldToCamera(float& cos_a, float& sin_a)
{
	const float a = 40.f * 3.14159265f / 180.f;
	cos_a = std::cos(a);
	sin_a = std::sin(a);
	// Rows: right (1,0,0), forward (0, cos, -sin), up (0, sin, cos); translation -R c.
	const Vec4f c(0, 0, 3, 1);
	const float m[16] = {1, 0, 0, 0, 0, cos_a, sin_a, 0, 0, -sin_a, cos_a, 0, 0, -(-sin_a * c.z), -(cos_a * c.z), 1};
	return Matrix4f(m);
}

Pixel pixelOfWorldPoint(const Matrix4f& world_to_camera, const Vec4f& p)
{
	const Vec4f q = world_to_camera.mul(p);
	const int x = (int)std::floor((q.x / q.y / 0.5f + 1) * 0.5f * size);
	const int y = (int)std::floor((q.z / q.y / 0.5f + 1) * 0.5f * size);
	return readPixel(x, y);
}

OpenGLSceneObjectRef makeBox(OpenGLEngine& engine, float x0, float y0, float z0, float x1, float y1, float z1)
{
	OpenGLSceneObjectRef ob = new OpenGLSceneObject();
	const float m[16] = {x1 - x0, 0, 0, 0, 0, y1 - y0, 0, 0, 0, 0, z1 - z0, 0, x0, y0, z0, 1};
	ob->object_to_world = Matrix4f(m);
	ob->mesh = engine.builtin_cube_mesh;
	ob->materials.push_back(OpenGLMaterial());
	return ob;
}

} // namespace

TEST(OpenGLEngineDrawTest, BoxShadowsTheFloorUnderTheSun)
{
	DRAW_TEST_CONTEXT(ctx);
	OpenGLEngineRef engine = makeEngine(true);
	ASSERT_TRUE(engine->initialised_ok) << engine->init_error_message;
	float c, s;
	const Matrix4f w2c = tiltedWorldToCamera(c, s);
	engine->active_scene->setPerspectiveView(w2c, 0.036f, 0.036f, 1.f, 0, 0, 1.f);
	// A floor at z = -2 and a tall box on it; the sun is the default (0.2, 0.2, 1) direction.
	engine->addObject(makeBox(*engine, -20, -5, -3, 20, 40, -2));
	engine->addObject(makeBox(*engine, -0.5f, 4, -2, 0.5f, 5, 3));
	engine->draw();
	expectFinalState();

	const auto brightness = [&](float x, float y) {
		const Pixel p = pixelOfWorldPoint(w2c, Vec4f(x, y, -2, 1));
		return p.r + p.g + p.b;
	};
	// (-0.6, 3.5) sees the sun through the box; (1.5, 3.5) and (-1.5, 2.5) see it freely.
	const int shadowed = brightness(-0.6f, 3.5f), open1 = brightness(1.5f, 3.5f), open2 = brightness(-1.5f, 2.5f);
	EXPECT_LT(shadowed, 0.8 * open1) << shadowed << " " << open1;
	EXPECT_NEAR(open1, open2, 0.1 * open1);
	EXPECT_GT(shadowed, 0);

	// Without the box the same floor point is lit.
	OpenGLEngineRef unshadowed = makeEngine(true);
	unshadowed->active_scene->setPerspectiveView(w2c, 0.036f, 0.036f, 1.f, 0, 0, 1.f);
	unshadowed->addObject(makeBox(*unshadowed, -20, -5, -3, 20, 40, -2));
	unshadowed->draw();
	EXPECT_NEAR(brightness(-0.6f, 3.5f), open1, 0.1 * open1);
}

TEST(OpenGLEngineDrawTest, StaticBandsRedrawInRotation)
{
	DRAW_TEST_CONTEXT(ctx);
	OpenGLEngineRef engine = makeEngine(true);
	ASSERT_TRUE(engine->initialised_ok);
	engine->addObject(makeBox(*engine, -20, -5, -3, 20, 40, -2));
	ShadowMapping& sm = *engine->shadow_maps;
	GLuint fb = 0;
	glGenFramebuffers(1, &fb);
	const int band_h = sm.static_h / 3;
	for(uint64_t frame = 0; frame < 16; ++frame)
	{
		// Mark every band, draw, and see which band lost its mark.
		glBindFramebuffer(GL_FRAMEBUFFER, fb);
		glFramebufferTexture(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, sm.static_depth_tex->gl_name, 0);
		glDrawBuffer(GL_NONE);
		glReadBuffer(GL_NONE);
		glDepthMask(GL_TRUE);
		glClearDepth(0.25);
		glClear(GL_DEPTH_BUFFER_BIT);
		glClearDepth(1.0);
		float mark = 0; // the mark as stored
		glReadPixels(7, 3, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &mark);
		glBindFramebuffer(GL_FRAMEBUFFER, 0);

		ASSERT_EQ(engine->frame_counter, frame);
		engine->draw();

		glBindFramebuffer(GL_FRAMEBUFFER, fb);
		for(int band = 0; band < 3; ++band)
		{
			float d = 0;
			glReadPixels(7, band * band_h + 3, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &d);
			const bool redrawn = frame % 16 == (uint64_t)(4 * band);
			EXPECT_EQ(d != mark, redrawn) << "frame " << frame << " band " << band << " depth " << d;
		}
		glBindFramebuffer(GL_FRAMEBUFFER, 0);
	}
	glDeleteFramebuffers(1, &fb);
	expectFinalState();
}

TEST(OpenGLEngineDrawTest, TransparentObjectBlendsOverWhatIsBehind)
{
	DRAW_TEST_CONTEXT(ctx);
	OpenGLEngineRef engine = makeEngine(false);
	ASSERT_TRUE(engine->initialised_ok);
	engine->addObject(makeWall(*engine, 10, -20, 20, -20, 20, engine->outline_program));
	OpenGLSceneObjectRef glass = makeWall(*engine, 5, -10, 0, -10, 10, OpenGLProgramRef());
	glass->materials[0].transparent = true;
	glass->materials[0].alpha = 0.5f;
	glass->materials[0].albedo_colour = Colour3f(0, 0, 1);
	engine->addObject(glass);
	EXPECT_EQ(glass->materials[0].program, engine->transparent_program);
	engine->draw();
	// One opaque call for the back wall, one transparent call for the glass.
	EXPECT_EQ(engine->draw_calls, 2u);
	const Pixel behind = readPixel(90, 50), through = readPixel(10, 50);
	EXPECT_NEAR(behind.r, 204, 1);
	// Through the glass: the grey is still there, mixed with the glass's own colour.
	EXPECT_GT(through.r, 20);
	EXPECT_LT(through.r, 200);
	EXPECT_NE(through.b, through.r);
	// The glass writes no depth: picking finds the wall behind it.
	EXPECT_NEAR(engine->getLinearDepthAtPixel(10, 50), 10.f, 0.1f);
	expectFinalState();
}

TEST(OpenGLEngineDrawTest, InstancesDrawCopiesInOneCall)
{
	DRAW_TEST_CONTEXT(ctx);
	OpenGLEngineRef engine = makeEngine(false);
	ASSERT_TRUE(engine->initialised_ok);
	// Three unit quads facing the camera at distance 5, moved to x = -2, 0 and 2 (minus 0.5).
	std::vector<float> matrices;
	for(const float x : {-2.f, 0.f, 2.f})
	{
		const float m[16] = {0.5f, 0, 0, 0, 0, 0, 0.5f, 0, 0, 1, 0, 0, x - 0.25f, 5, -0.25f, 1};
		matrices.insert(matrices.end(), m, m + 16);
	}
	OpenGLMeshDataRef mesh = new OpenGLMeshData();
	mesh->instance_matrix_buffer = new GLBuffer(matrices.data(), matrices.size() * 4, GL_ARRAY_BUFFER);
	const BuiltinMeshArrays quad = makeUnitQuadArrays();
	mesh->buildFromArrays(quad.positions, quad.normals, quad.uvs, quad.indices);
	OpenGLSceneObjectRef ob = new OpenGLSceneObject();
	ob->mesh = mesh;
	ob->materials.push_back(OpenGLMaterial());
	// The object's own box must reach the copies for culling: place it over all of them.
	mesh->bounds_min = Vec4f(-3, 4, -1, 1);
	mesh->bounds_max = Vec4f(3, 6, 1, 1);
	engine->addObject(ob);
	ASSERT_TRUE(ob->materials[0].program);
	engine->draw();
	EXPECT_EQ(engine->draw_calls, 1u);
	EXPECT_EQ(engine->indices_drawn, 6u);
	for(const float x : {-2.f, 0.f, 2.f})
	{
		const Pixel p = readPixel(pixelX(x, 5), 50);
		EXPECT_GT(p.r + p.g + p.b, 0) << x;
	}
	for(const float x : {-1.f, 1.f})
	{
		const Pixel p = readPixel(pixelX(x, 5), 50);
		EXPECT_EQ(p.r + p.g + p.b, 0) << x;
	}
	expectFinalState();
}
