/*
 * Sets up the renderer and keeps its scene content ready for drawing. Construction touches only
 * CPU state; initialise() then loads the GL entry points, builds meshes, programs, targets and sky
 * maps in dependency order, and sets the flag that draw() checks. Objects added afterwards get
 * their derived matrices and bounds, and a program for each material, from a cache of phong
 * variants that grows on demand. A variant that fails to build is replaced by the plain one made
 * during initialisation, so adding objects must wait until that has succeeded.
 */
#include "qt/opengl/OpenGLEngine.h"

#include "qt/opengl/BuiltinMeshes.h"
#include "qt/opengl/GLEntryPoints.h"

#include "graphics/ImFormatExcep.h"
#include "graphics/ImageCodecs.h"
#include "graphics/ImageMap.h"

#include "core/ConPrint.h"
#include "core/Exception.h"
#include "core/TaskManager.h"

#include <algorithm>

OpenGLEngine::OpenGLEngine(const OpenGLEngineSettings& settings_)
	: settings(settings_), sun_direction(normalise(Vec4f(0.2f, 0.2f, 1.f, 0.f)))
{
	// The active scene is also a member of the scene set, because clear() walks the set and not
	// this pointer.
	active_scene = new OpenGLScene();
	scenes.insert(active_scene);
	prepared_textures = new PreparedTextureTable();
}

OpenGLEngine::~OpenGLEngine()
{
	// Its threads may still be compressing for someone: they end before anything else goes.
	compression_task_manager.reset();
}

namespace
{

OpenGLMeshDataRef uploadBuiltinMesh(const BuiltinMeshArrays& arrays)
{
	OpenGLMeshDataRef mesh = new OpenGLMeshData();
	mesh->buildFromArrays(arrays.positions, arrays.normals, arrays.uvs, arrays.indices);
	return mesh;
}

// Both stages get the same prelude, so their defines cannot disagree. The program name is separate
// from the file stem because the two depth programs are built from the same files.
OpenGLProgramRef buildProgram(const std::string& shaders_dir, const std::string& name, const std::string& file_stem,
	const std::string& prelude)
{
	OpenGLShaderRef fragment_shader = new OpenGLShader(shaders_dir + "/" + file_stem + "_frag_shader.glsl", prelude, GL_FRAGMENT_SHADER);
	OpenGLShaderRef vertex_shader = new OpenGLShader(shaders_dir + "/" + file_stem + "_vert_shader.glsl", prelude, GL_VERTEX_SHADER);
	return new OpenGLProgram(name, vertex_shader, fragment_shader);
}

// An image the sky maps are made of: only float maps will do.
Reference<Map2D> loadFloatImage(const std::string& path, const std::string& wrong_type_message)
{
	Reference<Map2D> image;
	try
	{
		image = ImageCodecs::loadImage("", path);
	}
	catch(ImFormatExcep& e)
	{
		// Decoder errors become the one exception type that initialise() catches, so a bad sky
		// file is reported like a bad shader.
		throw Veltra::Exception(e.what());
	}
	if(!image.isType<ImageMapFloat>())
		throw Veltra::Exception(wrong_type_message);
	return image;
}

} // namespace

void OpenGLEngine::noteTextureExtensions(const std::vector<std::string>& names)
{
	// The flags start from false on each call, so the result depends on this list alone and not on
	// an earlier one.
	has_srgb_texture_ext = false;
	has_s3tc_texture_ext = false;
	anisotropy_enabled = false;
	for(const std::string& name : names)
	{
		if(name == "GL_EXT_texture_sRGB")
			has_srgb_texture_ext = true;
		else if(name == "GL_EXT_texture_compression_s3tc")
			has_s3tc_texture_ext = true;
		else if(name == "GL_EXT_texture_filter_anisotropic" || name == "GL_ARB_texture_filter_anisotropic")
			anisotropy_enabled = true;
	}
}

void OpenGLEngine::initialise(const std::string& data_dir, TextureServer* texture_server)
{
	data_directory = data_dir;
	shared_texture_server = texture_server;

	// This has to come before any other GL call, because those calls go through the entry points
	// it loads.
	if(gl3wInit() != 0)
	{
		conPrint("gl3wInit failed.");
		initialised_ok = false;
		init_error_message = "gl3wInit failed.";
		return;
	}

	// glGetString returns null on failure, and building a std::string from null is undefined,
	// hence the check in the next line.
	const GLubyte* version = glGetString(GL_VERSION);
	conPrint("OpenGL version: " + std::string(version ? (const char*)version : ""));

	// A core profile no longer offers the extensions as one long string, so they are counted and
	// fetched by index.
	GLint num_extensions = 0;
	glGetIntegerv(GL_NUM_EXTENSIONS, &num_extensions);
	std::vector<std::string> extension_names;
	for(GLint i = 0; i < num_extensions; ++i)
	{
		const GLubyte* name = glGetStringi(GL_EXTENSIONS, (GLuint)i);
		if(name)
			extension_names.push_back((const char*)name);
	}
	noteTextureExtensions(extension_names);

	// A driver without anisotropic filtering would refuse the query and the parameter alike.
	max_texture_anisotropy = 0;
	if(anisotropy_enabled)
		glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY, &max_texture_anisotropy);

	// The DXT compressor keeps static tables: nothing to prepare before textures are.

	const Colour3f& bg = active_scene->background_colour;
	glClearColor(bg.r, bg.g, bg.b, 1.f);
	glEnable(GL_DEPTH_TEST);
	glDisable(GL_CULL_FACE);

	try
	{
		builtin_sphere_mesh = uploadBuiltinMesh(makeUnitSphereArrays());
		builtin_line_mesh = uploadBuiltinMesh(makeLineArrays());
		builtin_cube_mesh = uploadBuiltinMesh(makeUnitCubeArrays());
		builtin_quad_mesh = uploadBuiltinMesh(makeUnitQuadArrays());
		// The environment object comes with the scene but without this mesh, and draw() skips an
		// environment that has none.
		active_scene->environment_object->mesh = builtin_sphere_mesh;

		// The prelude goes into every shader built below, so it must be set before the first
		// program.
		shader_define_prelude = makeShaderDefinePrelude(settings.shadows_enabled);

		// Built directly and not through getPhongProgramOrFallback(): a failure here must end
		// initialisation, since there would be no fallback to return.
		fallback_phong_program = getOrBuildPhongProgram(PhongProgramKey());

		const std::string dir = shadersDirectory();
		transparent_program = buildProgram(dir, "transparent", "transparent", shader_define_prelude);
		transparent_colour_location = transparent_program->getUniformLocation("colour");
		transparent_have_shading_normals_location = transparent_program->getUniformLocation("have_shading_normals");
		transparent_sundir_cs_location = transparent_program->getUniformLocation("sundir_cs");
		transparent_specular_env_tex_location = transparent_program->getUniformLocation("specular_env_tex");
		transparent_campos_ws_location = transparent_program->getUniformLocation("campos_ws");

		env_program = buildProgram(dir, "env", "env", shader_define_prelude);
		env_diffuse_colour_location = env_program->getUniformLocation("diffuse_colour");
		env_have_texture_location = env_program->getUniformLocation("have_texture");
		env_diffuse_tex_location = env_program->getUniformLocation("diffuse_tex");
		env_texture_matrix_location = env_program->getUniformLocation("texture_matrix");
		env_sundir_cs_location = env_program->getUniformLocation("sundir_cs");

		overlay_program = buildProgram(dir, "overlay", "overlay", shader_define_prelude);
		overlay_diffuse_colour_location = overlay_program->getUniformLocation("diffuse_colour");
		overlay_have_texture_location = overlay_program->getUniformLocation("have_texture");
		overlay_diffuse_tex_location = overlay_program->getUniformLocation("diffuse_tex");
		overlay_texture_matrix_location = overlay_program->getUniformLocation("texture_matrix");

		outline_program = buildProgram(dir, "outline", "outline", shader_define_prelude);

		edge_extract_program = buildProgram(dir, "edge_extract", "edge_extract", shader_define_prelude);
		edge_extract_tex_location = edge_extract_program->getUniformLocation("tex");
		edge_extract_col_location = edge_extract_program->getUniformLocation("col");

		if(settings.shadows_enabled)
		{
			// One pair of depth files gives two programs: the plain one for opaque casters, and
			// one with ALPHA_TEST set for casters whose texture has alpha. Their uniform locations
			// are looked up separately, since each linked program has its own.
			depth_pass_material.program = buildProgram(dir, "depth", "depth", shader_define_prelude + "#define ALPHA_TEST 0\n");
			depth_proj_view_model_matrix_location = depth_pass_material.program->getUniformLocation("proj_view_model_matrix");

			alpha_tested_depth_pass_material.program =
				buildProgram(dir, "depth with alpha test", "depth", shader_define_prelude + "#define ALPHA_TEST 1\n");
			depth_diffuse_tex_location = alpha_tested_depth_pass_material.program->getUniformLocation("diffuse_tex");
			depth_texture_matrix_location = alpha_tested_depth_pass_material.program->getUniformLocation("texture_matrix");
			depth_alpha_proj_view_model_matrix_location =
				alpha_tested_depth_pass_material.program->getUniformLocation("proj_view_model_matrix");

			shadow_maps = new ShadowMapping();
			shadow_maps->createTargets();

			far_quad_overlay = new OverlayObject();
			// Column-major, so the z translation is the fifteenth number. drawFullViewportQuad()
			// writes a new matrix before each draw, so this one is only a starting value.
			const float translation[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -0.9999f, 1};
			far_quad_overlay->object_to_world = Matrix4f(translation);
			far_quad_overlay->material.albedo_colour = Colour3f(1.0f, 0.5f, 0.2f);
			far_quad_overlay->material.program = overlay_program;
			far_quad_overlay->mesh = builtin_quad_mesh;
		}

		outline_fill_framebuffer = new FrameBuffer();
		outline_edges_framebuffer = new FrameBuffer();
		outline_fill_material.program = outline_program;
		outline_edges_material.albedo_colour = Colour3f(0.2f, 0.2f, 0.9f);
		// The edges are drawn as a textured overlay. The texture is missing until
		// resizeOutlineTargets() makes it for the first selected object.
		outline_edges_material.program = overlay_program;
		outline_composite_mesh = builtin_quad_mesh;

		const std::string sky_dir = data_directory + "/gl_data";
		Reference<Map2D> faces[6];
		for(int i = 0; i < 6; ++i)
			faces[i] = loadFloatImage(sky_dir + "/diffuse_sky_no_sun_" + std::to_string(i) + ".exr", "cosine env map Must be ImageMapFloat");
		diffuse_sky_cube_map = makeFloatCubeMap(faces);

		const std::string specular_path = sky_dir + "/specular_refl_sky_no_sun_combined.exr";
		Reference<Map2D> specular = loadFloatImage(specular_path, "specular env map Must be ImageMapFloat");
		// The texture is also recorded in texture_table under its path. clear() drops that entry,
		// while the reference held here keeps the sky alive.
		specular_sky_texture = textureForImage(specular_path, specular, OpenGLTexture::Filtering_Bilinear);
	}
	catch(Veltra::Exception& e)
	{
		conPrint(e.what());
		init_error_message = e.what();
		initialised_ok = false;
		return;
	}

	// Reached only when every step above succeeded, so draw() never runs with a half-built set of
	// programs.
	initialised_ok = true;
}

void OpenGLEngine::updateTransformDependents(OpenGLSceneObject& object)
{
	// A flat transform has no inverse: it then serves as its own normal matrix.
	const Matrix4f& m = object.object_to_world;
	if(!m.getUpperLeftInverseTranspose(object.normal_matrix))
		object.normal_matrix = m;

	// The eight corners of the transformed object-space box.
	const Vec4f lo = object.mesh->bounds_min, hi = object.mesh->bounds_max;
	const Vec4f p = m.mul(Vec4f(lo.x, lo.y, lo.z, 1.f));
	// The three edge vectors have w = 0, which leaves the translation out; it is already contained
	// in the corner p.
	const Vec4f e[3] = {m.mul(Vec4f(hi.x - lo.x, 0, 0, 0)), m.mul(Vec4f(0, hi.y - lo.y, 0, 0)), m.mul(Vec4f(0, 0, hi.z - lo.z, 0))};
	Vec4f bmin = p, bmax = p;
	// Each bit of c adds one edge: c = 5, binary 101, adds the x and z edges to p. Corner 0 is p
	// itself, which the bounds start from.
	for(int c = 1; c < 8; ++c)
	{
		Vec4f corner = p;
		for(int axis = 0; axis < 3; ++axis)
			if(c & (1 << axis))
				corner += e[axis];
		bmin = Vec4f(std::min(bmin.x, corner.x), std::min(bmin.y, corner.y), std::min(bmin.z, corner.z), 1.f);
		bmax = Vec4f(std::max(bmax.x, corner.x), std::max(bmax.y, corner.y), std::max(bmax.z, corner.z), 1.f);
	}
	object.world_bounds_min = Vec4f(bmin.x, bmin.y, bmin.z, 1.f);
	object.world_bounds_max = Vec4f(bmax.x, bmax.y, bmax.z, 1.f);
}

// The mesh must be set before the call, since its bounds and its vertex and instance data are read
// here. The object's later changes are not followed: after moving it, updateTransformDependents()
// has to run again or culling uses the old box.
void OpenGLEngine::addObject(const OpenGLSceneObjectRef& object)
{
	updateTransformDependents(*object);
	active_scene->objects.insert(object);
	if(object->materials.empty())
		return;

	const bool vert_colours = object->mesh->vert_colours_present;
	const bool instancing = object->mesh->instance_matrix_buffer.nonNull();
	bool any_transparent = false;
	for(OpenGLMaterial& material : object->materials)
	{
		updateMaterialProgram(material, vert_colours, instancing);
		any_transparent = any_transparent || material.transparent;
	}
	// The object then stands in both sets. That draws nothing twice, because the opaque pass skips
	// transparent batches and the transparent pass skips the others.
	if(any_transparent)
		active_scene->transparent_objects.insert(object);
}

void OpenGLEngine::removeObject(const OpenGLSceneObjectRef& object)
{
	active_scene->objects.erase(object);
	active_scene->transparent_objects.erase(object);
	selection.erase(object);
}

void OpenGLEngine::selectObject(const OpenGLSceneObjectRef& object)
{
	selection.insert(object);
}

void OpenGLEngine::deselectObject(const OpenGLSceneObjectRef& object)
{
	selection.erase(object);
}

void OpenGLEngine::addOverlayObject(const OverlayObjectRef& overlay)
{
	active_scene->overlays.insert(overlay);
	// Replaces any program the overlay came with, because draw() sets overlay uniforms through
	// this program's locations. Before initialisation the program is null, and draw() passes over
	// such an overlay.
	overlay->material.program = overlay_program;
}

// Safe to repeat after a material's flags or textures change: a missing program, the transparent
// one and any phong variant are all chosen afresh. The fallback counts as a phong variant too, so
// a material that received it gets another try at its proper one.
void OpenGLEngine::updateMaterialProgram(OpenGLMaterial& material, bool use_vert_colours, bool uses_instancing)
{
	if(material.program && material.program != transparent_program && !material.program->built_as_phong_variant)
		return; // set by other means: never replaced

	if(material.transparent)
		material.program = transparent_program;
	else
		material.program = getPhongProgramOrFallback(PhongProgramKey(
			material.albedo_texture && material.albedo_texture->hasAlpha(), use_vert_colours, uses_instancing,
			material.lightmap_texture.nonNull(), material.gen_planar_uvs));
}

// Catching here keeps one broken variant from stopping the object being added; the material is
// then drawn with the plain variant.
OpenGLProgramRef OpenGLEngine::getPhongProgramOrFallback(const PhongProgramKey& key)
{
	try
	{
		return getOrBuildPhongProgram(key);
	}
	catch(Veltra::Exception& e)
	{
		conPrint("ERROR: " + e.what());
		return fallback_phong_program;
	}
}

void OpenGLEngine::setEnvMat(const OpenGLMaterial& material)
{
	// The environment object must already have a material at index 0, the one draw() uses.
	OpenGLMaterial& env = active_scene->environment_object->materials[0];
	env = material;
	if(!env.program)
		env.program = env_program;
}

void OpenGLEngine::setEnvMapTransform(const float* r)
{
	OpenGLSceneObject& env = *active_scene->environment_object;
	// The rows are rearranged into columns: r[1], row 0 and column 1, lands at index 4. The last
	// column carries no translation.
	const float columns[16] = {r[0], r[3], r[6], 0, r[1], r[4], r[7], 0, r[2], r[5], r[8], 0, 0, 0, 0, 1};
	env.object_to_world = Matrix4f(columns);
	Matrix4f normal_matrix;
	// A matrix without an inverse leaves the previous normal matrix in place, unlike
	// updateTransformDependents(), which falls back to the transform itself.
	if(env.object_to_world.getUpperLeftInverseTranspose(normal_matrix))
		env.normal_matrix = normal_matrix;
}

// Dropping the last reference to a texture deletes its GL name, so the context has to be current
// here as well.
void OpenGLEngine::clear()
{
	for(const OpenGLSceneRef& scene : scenes)
		scene->clear();
	selection.clear();
	texture_table.clear();
	prepared_textures->clear();
}

std::string OpenGLEngine::makeShaderDefinePrelude(bool shadow_mapping)
{
	// The counts have to agree with draw(), which renders 2 dynamic and 3 static maps, and with
	// bindPhongUniforms(), which uploads 2 + 3 = 5 matrices. Without shadows the same names are
	// still defined, so shaders can test them by value.
	if(shadow_mapping)
		return "#define SHADOW_MAPPING 1\n"
			"#define NUM_DEPTH_TEXTURES 5\n"
			"#define NUM_DYNAMIC_DEPTH_TEXTURES 2\n"
			"#define NUM_STATIC_DEPTH_TEXTURES 3\n"
			"#define DEPTH_TEXTURE_SCALE_MULT 6\n";
	return "#define SHADOW_MAPPING 0\n"
		"#define NUM_DEPTH_TEXTURES 0\n"
		"#define NUM_DYNAMIC_DEPTH_TEXTURES 0\n"
		"#define NUM_STATIC_DEPTH_TEXTURES 0\n"
		"#define DEPTH_TEXTURE_SCALE_MULT 1.0\n";
}

OpenGLProgramRef OpenGLEngine::getOrBuildPhongProgram(const PhongProgramKey& key)
{
	// operator[] inserts an empty entry for a new key. If a build below throws, the entry stays
	// with a null program, which the test here treats as not built.
	PhongProgramEntry& entry = phong_programs[key];
	if(entry.program)
		return entry.program;

	const auto flag = [](bool b) { return b ? "1\n" : "0\n"; };
	// Each flag becomes a define of 1 or 0, so five flags allow at most 32 variants, each compiled
	// when first asked for.
	const std::string prelude = shader_define_prelude +
		"#define ALPHA_TEST " + flag(key.alpha_test) +
		"#define VERT_COLOURS " + flag(key.vert_colours) +
		"#define INSTANCE_MATRICES " + flag(key.instance_matrices) +
		"#define LIGHTMAPPING " + flag(key.lightmapping) +
		"#define GENERATE_PLANAR_UVS " + flag(key.gen_planar_uvs);

	const std::string dir = shadersDirectory();
	OpenGLShaderRef fragment_shader = new OpenGLShader(dir + "/phong_frag_shader.glsl", prelude, GL_FRAGMENT_SHADER);
	OpenGLShaderRef vertex_shader = new OpenGLShader(dir + "/phong_vert_shader.glsl", prelude, GL_VERTEX_SHADER);
	OpenGLProgramRef program = new OpenGLProgram("phong", vertex_shader, fragment_shader);
	// This mark lets updateMaterialProgram() replace the program later; without it the choice
	// would count as the owner's and stay.
	program->built_as_phong_variant = true;
	program->sets_phong_uniforms = true;
	// Locations are looked up once per variant and kept with the program, since linking may place
	// the same uniform differently in each.
	lookUpPhongUniformLocations(*program, settings.shadows_enabled, program->phong_uniforms);
	// Stored only after everything that can throw, so the cache never hands out a program without
	// its locations.
	entry.program = program;
	return program;
}
