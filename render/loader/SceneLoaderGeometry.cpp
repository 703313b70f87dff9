/*
 * Turns the scene's geometry nodes into objects the renderer can trace: meshes, parametric
 * surfaces sampled on a grid through a compiled VSL shader, and displaced quads. getOrLoadGeometry
 * is the way in; it answers from the loader's caches by UID and otherwise hands the node to the
 * loader for its type. Mesh nodes with the same mesh object and equal subdivision settings share
 * one RayMesh through mesh_share_cache. A null result means that the node is to be left out, while
 * a failed load throws SceneLoaderExcep. removeCachedNode has to run when a node is replaced under
 * the same UID, or the old geometry would be returned.
 */
#include "render/loader/SceneLoader.h"

#include "render/shading/ShaderLimits.h"
#include "render/loader/ParametricSurfaceShader.h"
#include "render/geometry/Medium.h"
#include "render/geometry/RayMesh.h"
#include "render/materials/Material.h"
#include "render/shading/DisplacedQuad.h"
#include "render/shading/ShaderCodeRewriting.h"
#include "render/shading/ShaderVectorTypes.h"
#include "render/shading/VSLExternalFunctions.h"
#include "sdk/Mesh.h"
#include "sdk/SceneNode.h"
#include "sdk/SceneNodeDisplacedQuad.h"
#include "sdk/SceneNodeMesh.h"
#include "sdk/ShaderInfo.h"
#include "sdk/SceneNodeParametricSurface.h"
#include "sorvel/BaseException.h"
#include "sorvel/SourceBuffer.h"
#include "sorvel/VirtualMachine.h"
#include "core/Exception.h"
#include "core/FileUtils.h"
#include "core/PrintOutput.h"
#include "core/Vec4f.h"

#include <xxhash.h>

#include <algorithm>
#include <cmath>
#include <iterator>

using Veltra::SceneLoaderExcep;

namespace
{

// Call shape of the compiled eval: the result comes back through the first pointer, and the
// environment follows the arguments written in the shader. It must match eval_entry_sig, because
// the reinterpret_cast in eval leaves the C++ compiler nothing to check.
typedef void (*SurfaceEntry)(float* out, const float* uv, int32_t surface, const ShaderEnv* env);

// More vertices than this would exhaust memory long before the mesh is usable.
const uint64_t MAX_PARAMETRIC_SURFACE_VERTICES = 1ull << 26;

// Throws when a confined scene's mesh node names a file outside the scene's directory and
// data/. The load pass has read the file already; refusing it here keeps its content out of
// the render.
void checkMeshPathAllowed(const FileUtils::ScenePathRules& rules, const std::string& path)
{
	if(!rules.confined || path.empty())
		return;
	try
	{
		const std::string os_path = FileUtils::toOSPath(path);
		// A relative path is left to resolveScenePath, whose result is not needed: returning
		// without an exception means that the path is allowed.
		if(os_path[0] != '/')
		{
			FileUtils::resolveScenePath(rules, path);
			return;
		}
		const std::string canonical = FileUtils::fileExists(os_path) ? FileUtils::getCanonicalOSPath(os_path) : os_path;
		// A directory that is unset or missing is passed over, so that the other one can still
		// allow the path.
		for(const std::string* dir : { &rules.scene_dir, &rules.data_dir })
			if(!dir->empty() && FileUtils::fileExists(*dir) && FileUtils::isInsideDirectory(FileUtils::getCanonicalOSPath(*dir), canonical))
				return;
	}
	catch(FileUtils::FileUtilsExcep&)
	{
	}
	// Reached both when no directory matches and when a lookup throws, so a path that cannot be
	// checked is refused with the same message.
	throw SceneLoaderExcep("Refusing to read '" + path + "': it lies outside the scene's directory and data/.");
}

} // namespace


// Compiles source together with the VSL standard library and looks up the two entry points. eval
// must exist and return vec3; evalVertexColour may be absent, which leaves vertex_colour_entry
// null, but when present it must return vec3 as well. A language error is rethrown as
// Veltra::Exception with its position in the text.
ParametricSurfaceShader::ParametricSurfaceShader(const std::string& data_dir, const std::string& source)
:	eval_entry(nullptr), vertex_colour_entry(nullptr)
{
	using namespace Sorvel;
	const TypeRef env_type = new OpaqueType();
	const TypeRef vec2 = makeVec2Type();
	const TypeRef vec3 = makeVec3Type();
	// The two-argument signatures are the form written in the shader and serve only the error
	// messages. The function rewriter adds the environment argument, so the lookups use the
	// three-argument ones.
	const FunctionSignature eval_sig("eval", { vec2, new Int() });
	const FunctionSignature colour_sig("evalVertexColour", { vec2, new Int() });
	const FunctionSignature eval_entry_sig("eval", { vec2, new Int(), env_type });
	const FunctionSignature colour_entry_sig("evalVertexColour", { vec2, new Int(), env_type });

	VMArgs args;
	setSceneShaderLimits(args);
	args.real_is_double = false;
	args.floating_point_literals_default_to_double = false;
	args.function_rewriters.push_back(new AddEnvArgFunctionRewriter());
	addVSLExternalFunctions(args.external_functions, env_type);
	args.entry_point_sigs = { eval_entry_sig, colour_entry_sig };
	try
	{
		addVSLStdLibSourceBuffers(args.source_buffers, data_dir);
		args.source_buffers.push_back(new SourceBuffer("buffer", source));
		vm = std::make_unique<VirtualMachine>(args);

		const FunctionDefinitionRef eval_def = vm->findMatchingFunction(eval_entry_sig);
		if(eval_def.isNull())
			throw Veltra::Exception("Failed to find function '" + eval_sig.toString() + "'");
		// Equality is tested by order: two types are the same when neither is less than the other.
		if(eval_def->returnType()->lessThan(*vec3) || vec3->lessThan(*eval_def->returnType()))
			throw Veltra::Exception(eval_sig.toString() + "  must return vec3.");
		eval_entry = vm->getNativeFunctionPointer(eval_entry_sig);

		const FunctionDefinitionRef colour_def = vm->findMatchingFunction(colour_entry_sig);
		if(colour_def.nonNull())
		{
			if(colour_def->returnType()->lessThan(*vec3) || vec3->lessThan(*colour_def->returnType()))
				throw Veltra::Exception(colour_sig.toString() + "  must return vec3.");
			vertex_colour_entry = vm->getNativeFunctionPointer(colour_entry_sig);
		}
	}
	catch(BaseException& e)
	{
		throw Veltra::Exception(e.messageWithPosition());
	}
	env.mean_curvature_fallback = 1.f;
	env.time = 1.f;
}


ParametricSurfaceShader::~ParametricSurfaceShader() {}


void ParametricSurfaceShader::eval(float u, float v, int surface_index, float out[3]) const
{
	const float uv[2] = { u, v };
	float r[4] = { 0, 0, 0, 0 }; // vec3 carries a spare fourth lane
	reinterpret_cast<SurfaceEntry>(eval_entry)(r, uv, surface_index, &env);
	out[0] = r[0];
	out[1] = r[1];
	out[2] = r[2];
}


// Hashes the settings that shape a RayMesh, as the second half of MeshShareKey. Fields go in one
// at a time, 35 bytes in all, so struct padding never reaches the hash, and bools are first
// reduced to a 0 or 1 byte. A setting that loadMesh starts passing to RayMesh must be added here
// too, or nodes that differ in it would share one mesh. The node must be a SceneNodeMesh, as the
// cast is unchecked.
uint64_t meshSubdivisionHash(const Veltra::SceneNode& node)
{
	const Veltra::SceneNodeMesh& m = static_cast<const Veltra::SceneNodeMesh&>(node);
	XXH64_state_t* state = XXH64_createState();
	XXH64_reset(state, 0);
	const uint8_t normal_smoothing = m.normal_smoothing ? 1 : 0;
	const uint8_t subdivision_smoothing = m.subdivision_smoothing ? 1 : 0;
	const uint8_t view_dependent = m.view_dependent_subdivision ? 1 : 0;
	XXH64_update(state, &normal_smoothing, 1);
	XXH64_update(state, &m.max_num_subdivisions, 4);
	XXH64_update(state, &m.subdivide_pixel_threshold, 8);
	XXH64_update(state, &subdivision_smoothing, 1);
	XXH64_update(state, &m.subdivide_curvature_threshold, 8);
	XXH64_update(state, &view_dependent, 1);
	XXH64_update(state, &m.displacement_error_threshold, 8);
	XXH64_update(state, &m.num_smoothings, 4);
	const uint64_t h = XXH64_digest(state);
	XXH64_freeState(state);
	return h;
}


Reference<Geometry> SceneLoader::getOrLoadGeometry(Veltra::SceneNode* node, SceneLoadContext& context)
{
	if(!node)
		throw SceneLoaderExcep("Invalid geometry reference.");
	const uint32_t uid = node->getUID().value();
	const auto it = geometry_by_uid.find(uid);
	if(it != geometry_by_uid.end())
		return it->second;
	if(ignored_geometry_uids.count(uid))
		return Reference<Geometry>();

	switch(node->getNodeType())
	{
	case Veltra::SceneNodeType_Mesh: return loadMesh(node, context);
	case Veltra::SceneNodeType_ParametricSurface: return loadParametricSurface(node, context);
	case Veltra::SceneNodeType_DisplacedQuad: return loadDisplacedQuad(node, context);
	default: throw SceneLoaderExcep("Invalid geometry reference.");
	}
}


void SceneLoader::removeCachedNode(Veltra::SceneNode& node)
{
	const uint32_t uid = node.getUID().value();
	materials_by_uid.erase(uid);
	media_by_uid.erase(uid);
	// The shared mesh built for the UID goes too: a node replaced by another of the same UID
	// holds a different mesh, whose key would not find it.
	const auto cached = geometry_by_uid.find(uid);
	// Must come before the UID entry is erased, since the scan compares with the geometry that
	// entry holds. Other nodes that share the mesh keep it through their own UID entries; a later
	// node with the same key builds a new one.
	if(cached != geometry_by_uid.end())
		for(auto it = mesh_share_cache.begin(); it != mesh_share_cache.end();)
			it = it->second.getPointer() == cached->second.getPointer() ? mesh_share_cache.erase(it) : std::next(it);
	geometry_by_uid.erase(uid);
	ignored_geometry_uids.erase(uid);
	if(node.getNodeType() == Veltra::SceneNodeType_Mesh)
	{
		const Veltra::SceneNodeMesh& mesh_node = static_cast<const Veltra::SceneNodeMesh&>(node);
		// An ignored mesh has a share entry but none in geometry_by_uid, so the scan above misses
		// it; the node's present key finds it.
		if(mesh_node.mesh.nonNull())
			mesh_share_cache.erase(MeshShareKey{ mesh_node.mesh.getPointer(), meshSubdivisionHash(mesh_node) });
	}
}


Reference<Geometry> SceneLoader::loadMesh(Veltra::SceneNode* node, SceneLoadContext& context)
{
	if(!node || node->getNodeType() != Veltra::SceneNodeType_Mesh)
		throw SceneLoaderExcep("Invalid mesh node.");
	const Veltra::SceneNodeMesh& mesh_node = static_cast<const Veltra::SceneNodeMesh&>(*node);
	const std::string name = mesh_node.getName().str();

	if(mesh_node.mesh.isNull())
	{
		context.print_output->print("WARNING: Mesh node '" + name + "' does not contain mesh data, ignoring it.");
		return Reference<Geometry>();
	}
	// Comes before the share lookup, so that a node with a refused path fails even when its mesh
	// was already built for another node.
	checkMeshPathAllowed(context.path_rules, mesh_node.path.str());
	const Veltra::Mesh& mesh = *mesh_node.mesh;

	const MeshShareKey key{ &mesh, meshSubdivisionHash(mesh_node) };
	Reference<RayMesh> ray_mesh;
	const auto shared = mesh_share_cache.find(key);
	if(shared != mesh_share_cache.end())
		ray_mesh = shared->second;
	else
	{
		// Negative counts become 0 before the cast, where -1 would turn into 4294967295. The name
		// is that of the first node; nodes that share the mesh later do not change it.
		ray_mesh = new RayMesh(name, mesh_node.normal_smoothing, (unsigned int)std::max(0, mesh_node.max_num_subdivisions),
			mesh_node.subdivide_pixel_threshold, mesh_node.subdivision_smoothing, mesh_node.subdivide_curvature_threshold,
			mesh_node.view_dependent_subdivision, mesh_node.displacement_error_threshold);
		ray_mesh->num_smoothings = (unsigned int)std::max(0, mesh_node.num_smoothings);
		mesh_share_cache[key] = ray_mesh;
		try
		{
			ray_mesh->setFromMesh(mesh, context.task_manager);
		}
		catch(Veltra::Exception& e)
		{
			throw SceneLoaderExcep(e.what());
		}
		if(ray_mesh->num_dropped_without_normal > 0)
		{
			const std::string file = mesh_node.path.str().empty() ? std::string() : " (file '" + mesh_node.path.str() + "')";
			context.print_output->print("WARNING: Mesh '" + name + "'" + file + ": left out " + std::to_string(ray_mesh->num_dropped_without_normal) +
				" triangle(s) whose corners are not finite or lie too far apart for a finite surface normal.");
		}
	}

	if(!ray_mesh->triangles.empty() || !ray_mesh->quads.empty())
	{
		geometry_by_uid.emplace(node->getUID().value(), ray_mesh); // an existing entry stays
		return ray_mesh;
	}
	ignored_geometry_uids.insert(node->getUID().value());
	context.print_output->print("WARNING: Mesh '" + name + "' had zero triangles/quads, ignoring it.");
	return Reference<Geometry>();
}


// Samples the shader on a grid of num_u by num_v points, takes normals from differences, and joins
// neighbours into two triangles per cell. 3 by 2 gives 6 vertices and (3 - 1) * (2 - 1) * 2 = 4
// triangles. The cast is unchecked and relies on getOrLoadGeometry having tested the type.
Reference<Geometry> SceneLoader::loadParametricSurface(Veltra::SceneNode* node, SceneLoadContext& context)
{
	const Veltra::SceneNodeParametricSurface& surface = static_cast<const Veltra::SceneNodeParametricSurface&>(*node);
	const std::string name = surface.getName().str();
	const int num_surfaces = 1; // the node describes one surface
	const int64_t n_u = surface.num_u, n_v = surface.num_v;

	// u = j / (n_u - 1) needs two samples per direction; fewer would place NaN vertices.
	if(n_u < 2 || n_v < 2)
		throw SceneLoaderExcep("Error while loading parametric surface: '" + name + "' needs num_u and num_v of at least 2 (has " +
			std::to_string(n_u) + " and " + std::to_string(n_v) + ").");
	// The 64-bit product cannot overflow for 32-bit counts, and the limit of 67108864 keeps the
	// 32-bit vertex indices below in range.
	if((uint64_t)n_u * (uint64_t)n_v * (uint64_t)num_surfaces > MAX_PARAMETRIC_SURFACE_VERTICES)
		throw SceneLoaderExcep("Error while loading parametric surface: '" + name + "' asks for " + std::to_string(n_u * n_v * num_surfaces) +
			" vertices, more than the limit of " + std::to_string(MAX_PARAMETRIC_SURFACE_VERTICES) + ".");

	Reference<RayMesh> mesh = new RayMesh(name, /*normal_smoothing=*/true, 0, 0.0, /*subdivision_smoothing=*/true, 0.0, false, 0.0);
	try
	{
		if(mesh->num_uv_sets == 0)
			mesh->num_uv_sets = 1;
		const uint32_t num_sets = mesh->num_uv_sets;

		const ParametricSurfaceShader shader(context.data_dir, surface.shader.str());

		const float step = 5e-6f;
		for(int f = 0; f < num_surfaces; ++f)
		{
			const uint32_t base = (uint32_t)mesh->vertices.size();
			for(int64_t i = 0; i < n_v; ++i)
				for(int64_t j = 0; j < n_u; ++j)
				{
					const float u = (float)j / (float)(n_u - 1);
					const float v = (float)i / (float)(n_v - 1);
					float p[3], pu1[3], pu0[3], pv1[3], pv0[3];
					shader.eval(u, v, f, p);
					// Central differences, with the sample points held inside [1e-6, 0.999999]. At
					// u = 0 they are 5e-6 and 1e-6, and at u = 1 they are 0.999999 and 0.999995,
					// so each difference is divided by the actual gap, there about 4e-6, and not
					// by twice the step.
					const float u_plus = std::min(u + step, 0.999999f), u_minus = std::max(u - step, 1e-6f);
					const float v_plus = std::min(v + step, 0.999999f), v_minus = std::max(v - step, 1e-6f);
					shader.eval(u_plus, v, f, pu1);
					shader.eval(u_minus, v, f, pu0);
					shader.eval(u, v_plus, f, pv1);
					shader.eval(u, v_minus, f, pv0);
					const Vec4f dp_du = (Vec4f(pu1[0], pu1[1], pu1[2], 0) - Vec4f(pu0[0], pu0[1], pu0[2], 0)) * (1.f / (u_plus - u_minus));
					const Vec4f dp_dv = (Vec4f(pv1[0], pv1[1], pv1[2], 0) - Vec4f(pv0[0], pv0[1], pv0[2], 0)) * (1.f / (v_plus - v_minus));
					const Vec4f n = normalise(crossProduct(dp_du, dp_dv));

					RayMeshVertex vert;
					for(int c = 0; c < 3; ++c)
					{
						vert.pos[c] = p[c];
						vert.normal[c] = n[c];
					}
					mesh->vertices.push_back(vert);
					mesh->vert_curvature.push_back(0.f);
					mesh->vertex_normals_provided = true;
					mesh->uvs.push_back(Vec2f(u, v));
					for(uint32_t s = 1; s < num_sets; ++s)
						mesh->uvs.push_back(Vec2f(0, 0));
				}

			for(int64_t i = 0; i + 1 < n_u; ++i)
				for(int64_t j = 0; j + 1 < n_v; ++j)
				{
					// i now runs along u and j along v, the other way round from the loops above.
					// For 3 by 2, the first cell has a = 0 and b = 3, giving triangles (0, 1, 4)
					// and (0, 4, 3). Both wind from u to v, so they face the same way as dp_du x
					// dp_dv.
					const uint32_t a = base + (uint32_t)(i + j * n_u);
					const uint32_t b = base + (uint32_t)(i + (j + 1) * n_u);
					const unsigned int t0[3] = { a, a + 1, b + 1 };
					const unsigned int t1[3] = { a, b + 1, b };
					mesh->addTriangle(t0, t0);
					mesh->addTriangle(t1, t1);
				}
		}
	}
	catch(Veltra::Exception& e)
	{
		throw SceneLoaderExcep("Error while loading parametric surface: " + e.what());
	}

	// Only a finished mesh is cached; any throw above leaves the UID free, so a later reference
	// tries again.
	geometry_by_uid.emplace(node->getUID().value(), mesh);
	return mesh;
}


Reference<Geometry> SceneLoader::loadDisplacedQuad(Veltra::SceneNode* node, SceneLoadContext& context)
{
	if(!node || node->getNodeType() != Veltra::SceneNodeType_DisplacedQuad)
		throw SceneLoaderExcep("Invalid geometry reference.");
	const Veltra::SceneNodeDisplacedQuad& quad = static_cast<const Veltra::SceneNodeDisplacedQuad&>(*node);
	const std::string code = quad.shader.nonNull() ? quad.shader->shader.str() : std::string();
	// Not cached by UID: every reference builds (and compiles) its own quad.
	try
	{
		return new DisplacedQuad(quad.x_span, quad.y_span, nullptr, code, context.data_dir);
	}
	catch(Veltra::Exception& e)
	{
		throw SceneLoaderExcep(e.what());
	}
}
