#include "qt/opengl/OpenGLEngine.h"

#include "qt/opengl/GLEntryPoints.h"

#include "core/ConPrint.h"
#include "core/Exception.h"
#include "core/TaskManager.h"

#include <algorithm>

OpenGLEngine::OpenGLEngine(const OpenGLEngineSettings& settings_)
	: settings(settings_), sun_direction(normalise(Vec4f(0.2f, 0.2f, 1.f, 0.f)))
{
	active_scene = new OpenGLScene();
	scenes.insert(active_scene);
	prepared_textures = new PreparedTextureTable();
}

OpenGLEngine::~OpenGLEngine()
{
	// Its threads may still be compressing for someone: they end before anything else goes.
	compression_task_manager.reset();
}

void OpenGLEngine::addObject(const OpenGLSceneObjectRef& object)
{
	// A flat transform has no inverse: it then serves as its own normal matrix.
	const Matrix4f& m = object->object_to_world;
	if(!m.getUpperLeftInverseTranspose(object->normal_matrix))
		object->normal_matrix = m;

	// The eight corners of the transformed object-space box.
	const Vec4f lo = object->mesh->bounds_min, hi = object->mesh->bounds_max;
	const Vec4f p = m.mul(Vec4f(lo.x, lo.y, lo.z, 1.f));
	const Vec4f e[3] = {m.mul(Vec4f(hi.x - lo.x, 0, 0, 0)), m.mul(Vec4f(0, hi.y - lo.y, 0, 0)), m.mul(Vec4f(0, 0, hi.z - lo.z, 0))};
	Vec4f bmin = p, bmax = p;
	for(int c = 1; c < 8; ++c)
	{
		Vec4f corner = p;
		for(int axis = 0; axis < 3; ++axis)
			if(c & (1 << axis))
				corner += e[axis];
		bmin = Vec4f(std::min(bmin.x, corner.x), std::min(bmin.y, corner.y), std::min(bmin.z, corner.z), 1.f);
		bmax = Vec4f(std::max(bmax.x, corner.x), std::max(bmax.y, corner.y), std::max(bmax.z, corner.z), 1.f);
	}
	object->world_bounds_min = Vec4f(bmin.x, bmin.y, bmin.z, 1.f);
	object->world_bounds_max = Vec4f(bmax.x, bmax.y, bmax.z, 1.f);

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
	overlay->material.program = overlay_program;
}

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
	OpenGLMaterial& env = active_scene->environment_object->materials[0];
	env = material;
	if(!env.program)
		env.program = env_program;
}

void OpenGLEngine::setEnvMapTransform(const float* r)
{
	OpenGLSceneObject& env = *active_scene->environment_object;
	const float columns[16] = {r[0], r[3], r[6], 0, r[1], r[4], r[7], 0, r[2], r[5], r[8], 0, 0, 0, 0, 1};
	env.object_to_world = Matrix4f(columns);
	Matrix4f normal_matrix;
	if(env.object_to_world.getUpperLeftInverseTranspose(normal_matrix))
		env.normal_matrix = normal_matrix;
}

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
	PhongProgramEntry& entry = phong_programs[key];
	if(entry.program)
		return entry.program;

	const auto flag = [](bool b) { return b ? "1\n" : "0\n"; };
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
	program->built_as_phong_variant = true;
	program->sets_phong_uniforms = true;
	lookUpPhongUniformLocations(*program, settings.shadows_enabled, program->phong_uniforms);
	entry.program = program;
	return program;
}
