/*
 * Checks what the engine holds after start-up: extension flags, builtin geometry, sky lighting,
 * programs, textures and framebuffers. The first five tests make no GL context and exercise plain
 * functions or image files; the later ones create a context first, then call makeEngine and the
 * initialise helper, and read the engine's fields or query the GL. Initialisation reports a
 * failure through initialised_ok and init_error_message, so those are looked at before anything
 * that depends on success. Data files come from the directory beside the executable, and tests
 * that need damaged files work on a temporary copy of it.
 */
#include "qt/opengl/OpenGLEngine.h"

#include "qt/opengl/BuiltinMeshes.h"
#include "qt/opengl/GLEntryPoints.h"
#include "qt/opengl/SkyMaps.h"
#include "qt/opengl/testsupport/GLTestContext.h"

#include "graphics/EXRCodec.h"
#include "graphics/ImageCodecs.h"
#include "graphics/ImageMap.h"
#include "core/FileUtils.h"
#include "core/TestUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace
{

// The project's data directory beside the test program: shaders and the generated sky maps.
std::string dataDirectory()
{
	// Resolved from the running executable through Linux's /proc, so the tests do not depend on
	// the current working directory.
	return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "data").string();
}

// A writable copy of the data directory, to change one file at a time.
std::string copyDataDirectory(const TestUtils::TempDir& dir)
{
	// The parent has to exist first, because copying a directory creates just the last part of the
	// target path. Without the recursive option only the files directly inside shaders and gl_data
	// are copied, so a nested directory would be missing from the copy.
	const std::string copy = dir.path() + "/data";
	std::filesystem::create_directory(copy);
	std::filesystem::copy(dataDirectory() + "/shaders", copy + "/shaders");
	std::filesystem::copy(dataDirectory() + "/gl_data", copy + "/gl_data");
	return copy;
}

// Writes an image whose samples all equal value. The input is float for either depth; depth alone
// picks the sample type stored in the file, which is what the failure cases vary.
void writeFloatExr(const std::string& path, int w, int h, int channels, float value, EXRCodec::BitDepth depth)
{
	// The cast comes first so that the whole product is computed in size_t rather than int.
	std::vector<float> pixels((size_t)w * h * channels, value);
	EXRCodec::SaveOptions options;
	options.bit_depth = depth;
	EXRCodec::write(pixels.data(), w, h, channels, true, path, "", options);
}

// Shadows are the one setting the tests vary; texture compression stays on so that both modes
// start from the same configuration.
OpenGLEngineRef makeEngine(bool shadows)
{
	OpenGLEngineSettings settings;
	settings.shadows_enabled = shadows;
	settings.texture_compression_enabled = true;
	return new OpenGLEngine(settings);
}

// Initialises with stdout captured; returns what was printed.
std::string initialise(OpenGLEngine& engine, const std::string& data_dir)
{
	// Capture has to begin before the call and end after it, since gtest allows one stdout capture
	// at a time. A caller gets the text even when initialisation fails, because the failure is
	// reported in the engine's fields.
	testing::internal::CaptureStdout();
	engine.initialise(data_dir, nullptr);
	return testing::internal::GetCapturedStdout();
}

// Sums the batches, so the result is the number of indices that would be drawn, not the size of
// the index buffer.
uint32_t indexCount(const OpenGLMeshDataRef& mesh)
{
	uint32_t n = 0;
	for(const DrawBatch& b : mesh->batches)
		n += b.index_count;
	return n;
}

int64_t vertexCount(const OpenGLMeshDataRef& mesh)
{
	// Holds for meshes with 32 bytes per vertex: the cube's 24 vertices take 768 bytes, and 768 /
	// 32 = 24. A different vertex layout would need a new divisor here.
	return (int64_t)mesh->vertex_buffer->size_bytes / 32;
}

// Reads back the text the driver was given, so the tests can compare what was really compiled,
// defines included.
std::string shaderSource(uint32_t shader)
{
	GLint length = 0;
	glGetShaderiv(shader, GL_SHADER_SOURCE_LENGTH, &length);
	// The reported length counts the terminating null and is 0 for a shader without source.
	// Keeping at least one char makes the later subtraction valid in both cases.
	std::string s((size_t)std::max(length, 1), '\0');
	glGetShaderSource(shader, length, nullptr, s.data());
	// Drops the terminating null: a length of 10 leaves 9 characters, a length of 0 leaves an
	// empty string.
	s.resize(std::max(length, 1) - 1);
	return s;
}

} // namespace

TEST(OpenGLEngineInitTest, ExtensionNamesMatchWhole)
{
	// No context exists here, so the flags have to follow from the list passed in, without asking
	// the GL.
	OpenGLEngineRef engine = makeEngine(false);
	// Names that only begin with a wanted one set nothing.
	engine->noteTextureExtensions({"GL_EXT_texture_sRGB_decode", "GL_EXT_texture_compression_s3tc_srgb",
		"GL_EXT_texture_filter_anisotropic2", "GL_EXT_texture_sRG"});
	// The last name above is one letter short of a wanted one, so a comparison that accepts a mere
	// prefix fails in either direction.
	EXPECT_FALSE(engine->has_srgb_texture_ext);
	EXPECT_FALSE(engine->has_s3tc_texture_ext);
	EXPECT_FALSE(engine->anisotropy_enabled);

	// An unknown name among the wanted ones is ignored, and the order of the list does not matter.
	engine->noteTextureExtensions({"GL_ARB_foo", "GL_EXT_texture_sRGB", "GL_EXT_texture_compression_s3tc"});
	EXPECT_TRUE(engine->has_srgb_texture_ext);
	EXPECT_TRUE(engine->has_s3tc_texture_ext);
	EXPECT_FALSE(engine->anisotropy_enabled);
	// Either spelling is enough on its own to enable anisotropic filtering.
	for(const char* name : {"GL_EXT_texture_filter_anisotropic", "GL_ARB_texture_filter_anisotropic"})
	{
		engine->noteTextureExtensions({name});
		EXPECT_TRUE(engine->anisotropy_enabled) << name;
		EXPECT_FALSE(engine->has_srgb_texture_ext); // every call starts afresh
	}
}

TEST(OpenGLEngineInitTest, SphereVerticesLieOnTheUnitSphere)
{
	const BuiltinMeshArrays m = makeUnitSphereArrays();
	// 100 steps around times 50 steps down give 5000 quads. Each has four vertices of its own and
	// two triangles, hence 20000 vertices and 30000 indices, with no vertex shared between quads.
	ASSERT_EQ(m.positions.size(), 20000u);
	ASSERT_EQ(m.indices.size(), 30000u);
	ASSERT_EQ(m.normals.size(), m.positions.size());
	ASSERT_EQ(m.uvs.size(), m.positions.size());
	for(size_t i = 0; i < m.positions.size(); ++i)
	{
		const Vec3f& p = m.positions[i];
		// The UVs are the spherical angles in radians, not values in 0..1: x is the angle around z
		// and y the angle down from +z. The position is rebuilt from them below.
		const float phi = m.uvs[i].x, theta = m.uvs[i].y;
		ASSERT_NEAR(p.x * p.x + p.y * p.y + p.z * p.z, 1.f, 1e-5f) << i;
		// Compared exactly: on a unit sphere about the origin the normal is the position itself,
		// so no rounding difference is allowed.
		ASSERT_EQ(m.normals[i].x, p.x);
		ASSERT_EQ(m.normals[i].y, p.y);
		ASSERT_EQ(m.normals[i].z, p.z);
		ASSERT_NEAR(p.x, std::cos(phi) * std::sin(theta), 1e-5f) << i;
		ASSERT_NEAR(p.y, std::sin(phi) * std::sin(theta), 1e-5f) << i;
		ASSERT_NEAR(p.z, std::cos(theta), 1e-5f) << i;
		ASSERT_GE(theta, 0.f);
		// Slightly above pi, so the bottom ring passes despite float rounding.
		ASSERT_LE(theta, 3.1416f);
	}
	// The first quad: both first corners at the +z pole, then one step around and down.
	const float s = std::sin(6.2831853f / 100), c = std::cos(6.2831853f / 100);
	// The step down, pi / 50, equals the step around, 2 pi / 100, so one sine and cosine pair
	// serves both angles. Corner 2 is one step along each, giving (s * c, s * s, c); corner 3 has
	// gone down only, giving (s, 0, c).
	const Vec3f expected[4] = {Vec3f(0, 0, 1), Vec3f(0, 0, 1), Vec3f(s * c, s * s, c), Vec3f(s, 0, c)};
	for(int k = 0; k < 4; ++k)
	{
		EXPECT_NEAR(m.positions[k].x, expected[k].x, 1e-6f) << k;
		EXPECT_NEAR(m.positions[k].y, expected[k].y, 1e-6f) << k;
		EXPECT_NEAR(m.positions[k].z, expected[k].z, 1e-6f) << k;
	}
	// The last ring reaches the -z pole.
	EXPECT_NEAR(m.positions[4 * 49 + 2].z, -1.f, 1e-6f);
	// Quads run down from pole to pole before moving around, which is why vertex 4 * 49 + 2 = 198,
	// in the 50th quad, was expected at -z. Each quad is split along its 0-2 diagonal, and the
	// next one starts at vertex 4.
	const std::vector<uint32_t> first = {0, 1, 2, 0, 2, 3};
	EXPECT_EQ(std::vector<uint32_t>(m.indices.begin(), m.indices.begin() + 6), first);
	EXPECT_EQ(m.indices[6], 4u);
}

TEST(OpenGLEngineInitTest, CubeFacesPointOutwardWithTheirCornerUVs)
{
	const BuiltinMeshArrays m = makeUnitCubeArrays();
	// Corners are repeated for each face because normals and UVs differ between faces: 6 * 4 = 24
	// vertices and 6 * 6 = 36 indices.
	ASSERT_EQ(m.positions.size(), 24u);
	ASSERT_EQ(m.indices.size(), 36u);
	// Per face (-x, +x, -y, +y, -z, +z): the UVs of its four corners.
	const float face_uvs[6][8] = {{1, 0, 1, 1, 0, 1, 0, 0}, {0, 0, 1, 0, 1, 1, 0, 1}, {0, 0, 1, 0, 1, 1, 0, 1},
		{1, 0, 1, 1, 0, 1, 0, 0}, {0, 0, 1, 0, 1, 1, 0, 1}, {0, 0, 1, 0, 1, 1, 0, 1}};
	for(int f = 0; f < 6; ++f)
	{
		// Face number to axis and side: face 3 gives axis 1 and side 1, the +y face at y = 1. The
		// cube spans 0 to 1, so side is also the coordinate of the face, and side * 2 - 1 is the
		// sign of its normal.
		const int axis = f / 2;
		const float side = (f % 2) ? 1.f : 0.f;
		for(int k = 0; k < 4; ++k)
		{
			const int v = 4 * f + k;
			const float p[3] = {m.positions[v].x, m.positions[v].y, m.positions[v].z};
			const float n[3] = {m.normals[v].x, m.normals[v].y, m.normals[v].z};
			EXPECT_EQ(p[axis], side) << "face " << f << " corner " << k;
			// The normal points from the cube's centre through the face.
			for(int a = 0; a < 3; ++a)
				EXPECT_EQ(n[a], a == axis ? (side * 2 - 1) : 0.f) << "face " << f;
			EXPECT_EQ(m.uvs[v].x, face_uvs[f][2 * k]) << "face " << f << " corner " << k;
			EXPECT_EQ(m.uvs[v].y, face_uvs[f][2 * k + 1]) << "face " << f << " corner " << k;
		}
		// Both triangles wind counter-clockwise seen from outside.
		for(int t = 0; t < 2; ++t)
		{
			const Vec3f& a = m.positions[m.indices[6 * f + 3 * t]];
			const Vec3f& b = m.positions[m.indices[6 * f + 3 * t + 1]];
			const Vec3f& c = m.positions[m.indices[6 * f + 3 * t + 2]];
			const Vec3f e1(b.x - a.x, b.y - a.y, b.z - a.z), e2(c.x - a.x, c.y - a.y, c.z - a.z);
			const Vec3f cr(e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x);
			// The cross product of the edges points towards the viewer who sees a
			// counter-clockwise triangle. Only its component along the face's axis matters, and
			// multiplying by the normal's sign makes the check the same for both sides: on -x the
			// component must be negative.
			const float out = axis == 0 ? cr.x : axis == 1 ? cr.y : cr.z;
			EXPECT_GT(out * (side * 2 - 1), 0.f) << "face " << f << " triangle " << t;
		}
	}
	EXPECT_EQ(makeLineArrays().indices, std::vector<uint32_t>({0, 1}));
	EXPECT_EQ(makeUnitQuadArrays().indices, std::vector<uint32_t>({0, 1, 2, 0, 2, 3}));
}

TEST(OpenGLEngineInitTest, UniformSkyGivesFacesOfItsRadiance)
{
	ImageMapFloatRef sky = makeLatLongSkyMap([](const Vec3f&, float rgb[3]) {
		rgb[0] = 2.f;
		rgb[1] = 0.5f;
		rgb[2] = 0.25f;
	}, 256, 128);
	ImageMapFloatRef faces[6];
	// A cosine-weighted average of a constant is that constant, so the faces must hold 2, 0.5 and
	// 0.25 themselves, not values scaled by pi. The tolerances are 1% of each.
	makeCosineCubeFaces(*sky, 8, faces);
	for(int f = 0; f < 6; ++f)
		for(int y = 0; y < 8; ++y)
			for(int x = 0; x < 8; ++x)
			{
				const float* p = faces[f]->getPixel(x, y);
				ASSERT_NEAR(p[0], 2.f, 0.02f) << f << " " << x << " " << y;
				ASSERT_NEAR(p[1], 0.5f, 0.005f);
				ASSERT_NEAR(p[2], 0.25f, 0.0025f);
			}

	// Light from the upper hemisphere only: a cosine lobe about a direction of elevation e
	// takes (1 + sin e) / 2 of it, so every face texel has its own known value.
	ImageMapFloatRef upper = makeLatLongSkyMap([](const Vec3f& d, float rgb[3]) { rgb[0] = rgb[1] = rgb[2] = d.z > 0 ? 1.f : 0.f; },
		256, 128);
	makeCosineCubeFaces(*upper, 4, faces);
	for(int f = 0; f < 6; ++f)
		for(int y = 0; y < 4; ++y)
			for(int x = 0; x < 4; ++x)
			{
				// The formula needs a unit direction, where z is the sine of the elevation: z = 1
				// expects 1, z = 0 expects 0.5 and z = -1 expects 0.
				const Vec3f n = cubeFaceDirection(f, x, y, 4);
				EXPECT_NEAR(faces[f]->getPixel(x, y)[0], (1 + n.z) / 2, 0.01f) << f << " " << x << " " << y;
			}
	// The face directions follow the GL's selection: the centre of face f is its axis.
	const Vec3f axes[6] = {Vec3f(1, 0, 0), Vec3f(-1, 0, 0), Vec3f(0, 1, 0), Vec3f(0, -1, 0), Vec3f(0, 0, 1), Vec3f(0, 0, -1)};
	for(int f = 0; f < 6; ++f)
	{
		// Texel (0, 0) lies towards -s and -t: for +Z that is -x and +y.
		const Vec3f c = cubeFaceDirection(f, 0, 0, 1);
		// With a single texel per face, its centre is the centre of the face, so the direction
		// must equal the axis exactly.
		EXPECT_EQ(c.x, axes[f].x);
		EXPECT_EQ(c.y, axes[f].y);
		EXPECT_EQ(c.z, axes[f].z);
	}
	const Vec3f corner = cubeFaceDirection(4, 0, 0, 2);
	EXPECT_LT(corner.x, 0.f);
	EXPECT_GT(corner.y, 0.f);
}

TEST(OpenGLEngineInitTest, ShippedSkyMapsAreFloatImagesOfOneSize)
{
	const std::string dir = dataDirectory() + "/gl_data";
	Reference<Map2D> faces[6];
	double up = 0, down = 0;
	for(int i = 0; i < 6; ++i)
	{
		faces[i] = ImageCodecs::loadImage("", dir + "/diffuse_sky_no_sun_" + std::to_string(i) + ".exr");
		// Asserted rather than expected, since the faces are downcast to this type further down.
		ASSERT_TRUE(faces[i].isType<ImageMapFloat>()) << i;
		EXPECT_EQ(faces[i]->channelCount(), 3u);
		EXPECT_EQ(faces[i]->mapWidth(), faces[0]->mapWidth());
		EXPECT_EQ(faces[i]->mapHeight(), faces[0]->mapHeight());
	}
	// Faces 4 and 5 are +Z and -Z, the order tested for the cube directions above. Their green
	// sums stand for the light from above and below.
	const ImageMapFloat& top = *faces[4].downcast<ImageMapFloat>();
	const ImageMapFloat& bottom = *faces[5].downcast<ImageMapFloat>();
	for(size_t y = 0; y < top.mapHeight(); ++y)
		for(size_t x = 0; x < top.mapWidth(); ++x)
		{
			up += top.getPixel(x, y)[1];
			down += bottom.getPixel(x, y)[1];
		}
	// The sky must be clearly brighter than the ground, yet the ground must not be black. This
	// also catches two swapped faces.
	EXPECT_GT(up, 2 * down);
	EXPECT_GT(down, 0);
	// A clear sky is blue: more blue than red on the upward face.
	EXPECT_GT(top.getPixel(top.mapWidth() / 2, top.mapHeight() / 2)[2], top.getPixel(top.mapWidth() / 2, top.mapHeight() / 2)[0]);

	Reference<Map2D> specular = ImageCodecs::loadImage("", dir + "/specular_refl_sky_no_sun_combined.exr");
	ASSERT_TRUE(specular.isType<ImageMapFloat>());
	EXPECT_EQ(specular->channelCount(), 3u);
	EXPECT_EQ(specular->mapWidth(), 2 * specular->mapHeight());
}

TEST(OpenGLEngineInitTest, InitialisesInBothModes)
{
	VELTRA_GL_TEST_CONTEXT(ctx);
	// Both modes run in one context, each with a fresh engine, so the second must initialise
	// whatever GL state the first has left behind.
	for(const bool shadows : {false, true})
	{
		SCOPED_TRACE(shadows ? "shadows" : "no shadows");
		OpenGLEngineRef engine = makeEngine(shadows);
		const std::string printed = initialise(*engine, dataDirectory());
		ASSERT_TRUE(engine->initialised_ok) << engine->init_error_message;
		EXPECT_TRUE(engine->init_error_message.empty());
		EXPECT_NE(printed.find("OpenGL version: "), std::string::npos) << printed;
		// sRGB and S3TC support are required of the test driver, while anisotropic filtering is
		// optional and its limit is checked only when present.
		EXPECT_TRUE(engine->has_srgb_texture_ext);
		EXPECT_TRUE(engine->has_s3tc_texture_ext);
		if(engine->anisotropy_enabled)
		{
			EXPECT_GE(engine->max_texture_anisotropy, 1.f);
		}
		EXPECT_EQ(engine->shader_define_prelude, OpenGLEngine::makeShaderDefinePrelude(shadows));

		EXPECT_EQ(vertexCount(engine->builtin_sphere_mesh), 20000);
		EXPECT_EQ(indexCount(engine->builtin_sphere_mesh), 30000u);
		EXPECT_EQ(vertexCount(engine->builtin_line_mesh), 2);
		EXPECT_EQ(indexCount(engine->builtin_line_mesh), 2u);
		EXPECT_EQ(vertexCount(engine->builtin_cube_mesh), 24);
		EXPECT_EQ(indexCount(engine->builtin_cube_mesh), 36u);
		EXPECT_EQ(vertexCount(engine->builtin_quad_mesh), 4);
		EXPECT_EQ(indexCount(engine->builtin_quad_mesh), 6u);
		// Compared by reference: the environment object shares the builtin sphere rather than
		// holding a copy.
		EXPECT_EQ(engine->active_scene->environment_object->mesh, engine->builtin_sphere_mesh);

		ASSERT_TRUE(engine->fallback_phong_program);
		// The fallback is the very program registered under the default key, not a second build of
		// it.
		EXPECT_EQ(engine->phong_programs[PhongProgramKey()].program, engine->fallback_phong_program);
		for(const OpenGLProgramRef& p : {engine->transparent_program, engine->env_program, engine->overlay_program,
				engine->outline_program, engine->edge_extract_program})
			ASSERT_TRUE(p);
		EXPECT_EQ(engine->transparent_program->program_name, "transparent");
		EXPECT_EQ(engine->edge_extract_program->program_name, "edge_extract");
		// The GL gives location -1 for a uniform that is not active in the program, so 0 or more
		// shows that the name was found.
		EXPECT_GE(engine->edge_extract_col_location, 0);
		EXPECT_GE(engine->overlay_diffuse_colour_location, 0);

		// The outline resources exist in both modes.
		ASSERT_TRUE(engine->outline_fill_framebuffer);
		ASSERT_TRUE(engine->outline_edges_framebuffer);
		EXPECT_NE(engine->outline_fill_framebuffer->gl_name, engine->outline_edges_framebuffer->gl_name);
		EXPECT_EQ(engine->outline_fill_material.program, engine->outline_program);
		EXPECT_EQ(engine->outline_edges_material.program, engine->overlay_program);
		EXPECT_EQ(engine->outline_edges_material.albedo_colour.b, 0.9f);
		EXPECT_EQ(engine->outline_composite_mesh, engine->builtin_quad_mesh);

		ASSERT_TRUE(engine->diffuse_sky_cube_map);
		ASSERT_TRUE(engine->specular_sky_texture);
		const std::string specular_path = dataDirectory() + "/gl_data/specular_refl_sky_no_sun_combined.exr";
		// Tested before the lookup, because indexing a standard map with a missing key would
		// insert an empty entry.
		ASSERT_EQ(engine->texture_table.count(specular_path), 1u);
		EXPECT_EQ(engine->texture_table[specular_path], engine->specular_sky_texture);

		if(!shadows)
		{
			// Without shadows these members must stay null, and the checks that dereference them
			// further down are skipped.
			EXPECT_FALSE(engine->depth_pass_material.program);
			EXPECT_FALSE(engine->alpha_tested_depth_pass_material.program);
			EXPECT_FALSE(engine->shadow_maps);
			EXPECT_FALSE(engine->far_quad_overlay);
			continue;
		}

		// The two depth programs differ in their ALPHA_TEST line alone.
		ASSERT_TRUE(engine->depth_pass_material.program);
		ASSERT_TRUE(engine->alpha_tested_depth_pass_material.program);
		EXPECT_EQ(engine->depth_pass_material.program->program_name, "depth");
		EXPECT_EQ(engine->alpha_tested_depth_pass_material.program->program_name, "depth with alpha test");
		for(const bool vertex : {false, true})
		{
			// Takes the vertex or the fragment shader of a material's program, so one comparison
			// covers both stages.
			const auto shader_of = [&](const OpenGLMaterial& m) {
				return shaderSource((vertex ? m.program->vertex_shader : m.program->fragment_shader)->gl_shader_name);
			};
			std::string a = shader_of(engine->depth_pass_material), b = shader_of(engine->alpha_tested_depth_pass_material);
			const size_t pa = a.find("#define ALPHA_TEST 0\n"), pb = b.find("#define ALPHA_TEST 1\n");
			ASSERT_NE(pa, std::string::npos);
			ASSERT_NE(pb, std::string::npos);
			// Each define line is 21 characters long including its newline. With it removed, the
			// remaining sources must match exactly.
			EXPECT_EQ(a.erase(pa, 21), b.erase(pb, 21));
		}
		EXPECT_GE(engine->depth_proj_view_model_matrix_location, 0);
		EXPECT_GE(engine->depth_alpha_proj_view_model_matrix_location, 0);

		// The shadow targets, as the GL reports them.
		ASSERT_TRUE(engine->shadow_maps);
		// The heights are 2 and 3 times the width of 2048, in step with the 2 dynamic and 3 static
		// depth textures the shader prelude counts when shadows are on.
		const struct
		{
			OpenGLTextureRef tex;
			int w, h;
		} targets[] = {{engine->shadow_maps->dynamic_depth_tex, 2048, 4096}, {engine->shadow_maps->static_depth_tex, 2048, 6144}};
		for(const auto& t : targets)
		{
			// The queries below act on the texture bound to this target, so the binding has to
			// come first.
			glBindTexture(GL_TEXTURE_2D, t.tex->gl_name);
			GLint w = 0, h = 0, internal = 0, depth_bits = 0, min_filter = 0, mag_filter = 0, max_level = 0;
			glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
			glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
			glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &internal);
			glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_DEPTH_SIZE, &depth_bits);
			glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &min_filter);
			glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &mag_filter);
			// Despite its name, max_level receives the width of mipmap level 1, which the GL
			// reports as 0 when that level was never specified.
			glGetTexLevelParameteriv(GL_TEXTURE_2D, 1, GL_TEXTURE_WIDTH, &max_level);
			EXPECT_EQ(w, t.w);
			EXPECT_EQ(h, t.h);
			// Pins the unsized depth format. The driver picks the precision for it, so the bit
			// count is only required to be above 0.
			EXPECT_EQ(internal, GL_DEPTH_COMPONENT);
			EXPECT_GT(depth_bits, 0);
			EXPECT_EQ(min_filter, GL_NEAREST);
			EXPECT_EQ(mag_filter, GL_NEAREST);
			EXPECT_EQ(max_level, 0); // no mipmap level 1
		}
		EXPECT_NE(engine->shadow_maps->dynamic_frame_buffer->gl_name, engine->shadow_maps->static_frame_buffer->gl_name);

		ASSERT_TRUE(engine->far_quad_overlay);
		EXPECT_EQ(engine->far_quad_overlay->mesh, engine->builtin_quad_mesh);
		EXPECT_EQ(engine->far_quad_overlay->material.program, engine->overlay_program);
		EXPECT_EQ(engine->far_quad_overlay->object_to_world.e[14], -0.9999f);
	}
}

// A probe shader compiles only when the defines hold the values each mode promises.
TEST(OpenGLEngineInitTest, ProgramsSeeThePreludeDefines)
{
	VELTRA_GL_TEST_CONTEXT(ctx);
	TestUtils::TempDir dir;
	// A mismatched count hits an #error line, which fails the compilation and makes the
	// OpenGLShader constructor throw. With shadows the counts must be 5, 2 and 3; without, all 0.
	// The multiplier is a float, which preprocessor conditions cannot compare, so it is used in
	// main, where compiling requires it to be defined.
	const std::string probe = dir.file("probe.glsl");
	FileUtils::writeEntireFile(probe,
		"#version 330 core\n"
		"#if SHADOW_MAPPING != EXPECT_SHADOW || NUM_DEPTH_TEXTURES != EXPECT_DEPTH * 5\n#error counts\n#endif\n"
		"#if NUM_DYNAMIC_DEPTH_TEXTURES != EXPECT_DEPTH * 2 || NUM_STATIC_DEPTH_TEXTURES != EXPECT_DEPTH * 3\n#error bands\n#endif\n"
		"out vec4 c;\nvoid main() { c = vec4(DEPTH_TEXTURE_SCALE_MULT == EXPECT_MULT ? 1.0 : 0.0); }\n");
	for(const bool shadows : {false, true})
	{
		OpenGLEngineRef engine = makeEngine(shadows);
		initialise(*engine, dataDirectory());
		ASSERT_TRUE(engine->initialised_ok) << engine->init_error_message;
		const std::string expect = shadows ? "#define EXPECT_SHADOW 1\n#define EXPECT_DEPTH 1\n#define EXPECT_MULT 6.0\n"
			: "#define EXPECT_SHADOW 0\n#define EXPECT_DEPTH 0\n#define EXPECT_MULT 1.0\n";
		EXPECT_NO_THROW(OpenGLShader(probe, engine->shader_define_prelude + expect, GL_FRAGMENT_SHADER)) << shadows;
		// The same probe with one value changed, to show that it can fail: EXPECT_SHADOW with
		// shadows on, and EXPECT_DEPTH with shadows off, where 0 != 1 * 5 triggers the first
		// #error.
		const std::string wrong = shadows ? "#define EXPECT_SHADOW 0\n#define EXPECT_DEPTH 1\n#define EXPECT_MULT 6.0\n"
			: "#define EXPECT_SHADOW 0\n#define EXPECT_DEPTH 1\n#define EXPECT_MULT 1.0\n";
		EXPECT_THROW(OpenGLShader(probe, engine->shader_define_prelude + wrong, GL_FRAGMENT_SHADER), Veltra::Exception) << shadows;
	}
}

TEST(OpenGLEngineInitTest, FailuresAreCaughtAndReported)
{
	VELTRA_GL_TEST_CONTEXT(ctx);
	struct Case
	{
		const char* name;
		// Damages one file in the copied data directory before the engine reads it.
		std::function<void(const std::string& data)> change;
		// A substring is enough, as the full message may also carry paths or the driver's log.
		std::string message_part;
		// Whether the phong program exists after the failure. It is true for faults in the
		// transparent shader and the sky images, which pins down that the phong program is built
		// before those are loaded.
		bool phong_built;
	};
	const std::vector<Case> cases = {
		{"missing shader", [](const std::string& d) { std::filesystem::remove(d + "/shaders/transparent_vert_shader.glsl"); },
			"transparent_vert_shader.glsl", true},
		{"half-float specular map",
			[](const std::string& d) {
				// The file is a valid image, but with 16-bit samples it does not load as the float
				// map type, so the type check is what fails. The 4-channel case below uses 32-bit
				// samples to pass that check and reach the one on the channel count.
				writeFloatExr(d + "/gl_data/specular_refl_sky_no_sun_combined.exr", 8, 4, 3, 1.f, EXRCodec::BitDepth_16);
			},
			"specular env map Must be ImageMapFloat", true},
		{"half-float face",
			[](const std::string& d) { writeFloatExr(d + "/gl_data/diffuse_sky_no_sun_2.exr", 4, 4, 3, 1.f, EXRCodec::BitDepth_16); },
			"cosine env map Must be ImageMapFloat", true},
		{"4-channel face",
			[](const std::string& d) { writeFloatExr(d + "/gl_data/diffuse_sky_no_sun_3.exr", 32, 32, 4, 1.f, EXRCodec::BitDepth_32); },
			"Texture has unhandled number of components: 4", true},
		{"missing face", [](const std::string& d) { std::filesystem::remove(d + "/gl_data/diffuse_sky_no_sun_5.exr"); },
			"diffuse_sky_no_sun_5.exr", true},
		{"broken phong shader",
			[](const std::string& d) { FileUtils::writeEntireFile(d + "/shaders/phong_frag_shader.glsl", "#version 330 core\nnot glsl\n"); },
			"Failed to compile shader ", false},
	};
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		// A fresh copy per case keeps one case's damage out of the next, and it lives until the
		// end of the loop body, after initialisation has read it.
		TestUtils::TempDir dir;
		const std::string data = copyDataDirectory(dir);
		c.change(data);
		OpenGLEngineRef engine = makeEngine(false);
		const std::string printed = initialise(*engine, data);
		EXPECT_FALSE(engine->initialised_ok);
		EXPECT_NE(engine->init_error_message.find(c.message_part), std::string::npos) << engine->init_error_message;
		// The message must reach stdout as well as the engine's field.
		EXPECT_NE(printed.find(engine->init_error_message), std::string::npos) << printed;
		EXPECT_EQ(engine->fallback_phong_program.nonNull(), c.phong_built);
	}
}

// Registered a second time with the driver limited to OpenGL 2.1.
TEST(OpenGLEngineInitTest, Version21InitialiseFails)
{
	// getenv returns null when the variable is unset, so that is tested before a string is built
	// from it. In an ordinary run the test is skipped.
	const char* override_version = std::getenv("MESA_GL_VERSION_OVERRIDE");
	if(!override_version || std::string(override_version) != "2.1")
		GTEST_SKIP() << "runs with MESA_GL_VERSION_OVERRIDE=2.1 (ctest entry qt_opengl_OpenGLEngineInit_test_gl21)";
	GLTestContext ctx(0, 0);
	if(!ctx.ok())
		GTEST_SKIP() << ctx.failure();
	OpenGLEngineRef engine = makeEngine(false);
	const std::string printed = initialise(*engine, dataDirectory());
	EXPECT_FALSE(engine->initialised_ok);
	// Matched in full, unlike the messages above, since it has no variable part.
	EXPECT_EQ(engine->init_error_message, "gl3wInit failed.");
	EXPECT_NE(printed.find("gl3wInit failed.\n"), std::string::npos);
	// Initialisation must stop at this failure, before any builtin mesh is made.
	EXPECT_FALSE(engine->builtin_sphere_mesh);
}
