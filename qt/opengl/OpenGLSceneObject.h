#pragma once

#include "qt/opengl/OpenGLMeshData.h"
#include "qt/opengl/OpenGLProgram.h"
#include "qt/opengl/OpenGLTexture.h"

#include "graphics/Colour3f.h"

#include "core/Matrix2f.h"
#include "core/Matrix4f.h"

#include <functional>
#include <string>
#include <vector>

// How one batch of a mesh is drawn. Copies share the textures and the program.
struct OpenGLMaterial
{
	Colour3f albedo_colour = Colour3f(0.85f, 0.85f, 0.85f); // sRGB-encoded
	float alpha = 1.f;
	bool transparent = false; // drawn in the transparent pass; casts no shadow
	bool gen_planar_uvs = false;
	OpenGLTextureRef albedo_texture;
	OpenGLTextureRef lightmap_texture;
	OpenGLProgramRef program;
	Matrix2f texture_transform = Matrix2f::identity(); // uv' = transform * uv + offset
	float texture_offset[2] = {0, 0};
	float roughness = 0.5f;
	float fresnel_scale = 0.5f;
	float metallic_frac = 0.f;
	std::string albedo_texture_path; // kept for the owner
	uint32_t material_uid = 0; // the scene's material node it stands for; 0 for none
	std::string lightmap_path;
};

// A drawable object: a mesh placed in the world with one material per batch material index.
class alignas(16) OpenGLSceneObject : public ThreadSafeRefCounted
{
public:
	Matrix4f object_to_world = Matrix4f::identity();
	Matrix4f normal_matrix = Matrix4f::identity(); // set by the engine's addObject
	Vec4f world_bounds_min = Vec4f(0, 0, 0, 1);
	Vec4f world_bounds_max = Vec4f(0, 0, 0, 1);
	OpenGLMeshDataRef mesh;
	std::vector<OpenGLMaterial> materials;
	bool draw_as_lines = false;
	float line_width = 1.f;
};

typedef Reference<OpenGLSceneObject> OpenGLSceneObjectRef;

// A 2-D element drawn last; object_to_world maps its mesh straight to clip space.
class alignas(16) OverlayObject : public ThreadSafeRefCounted
{
public:
	OverlayObject() { material.albedo_colour = Colour3f(1, 1, 1); }

	Matrix4f object_to_world = Matrix4f::identity();
	OpenGLMeshDataRef mesh;
	OpenGLMaterial material;
};

typedef Reference<OverlayObject> OverlayObjectRef;

// Hashes a reference by the identity of what it refers to, for sets of objects.
struct ReferenceHash
{
	template <class T>
	size_t operator()(const Reference<T>& r) const { return std::hash<const T*>()(r.getPointer()); }
};
