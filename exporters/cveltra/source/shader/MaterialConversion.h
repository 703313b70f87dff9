#pragma once

// Host materials into the scene: the lookup every converter reaches materials through, the
// background material, and the shader records the host-side rendering of the material samples.
// The conversions themselves are members of CustomVeltraMaterial.

#include "exporters/cveltra/fakehost/ShaderData.h"
#include "exporters/cveltra/source/shader/CustomVeltraMaterial.h"
#include "sdk/Material.h"
#include "sdk/SceneNodeMaterial.h"

#include <cstdint>

class ExportFrame;

// A host shader (may be null) with the a, b and c of its channel.
struct ShaderRecord
{
	fakehost::Shader* shader = nullptr;
	double a = 0;
	double b = 0;
	double c = 0;

	// The shader's colour for the sample, each component v mapped to a v^2 + b v + c; black
	// without a shader. Only reads the record (the host's render threads call it at once).
	fakehost::Vector sample(const fakehost::ChannelSample& sample) const;
};

// The frame's node for a host material: the one the frame's material map holds, else the
// material converted now (a plug-in material directly, any other through a temporary plug-in
// material that takes over its settings and leaves the document again). Null without frame,
// material or document, or when the host cannot make the temporary material.
Veltra::SceneNodeMaterialRef getMaterialNode(const fakehost::Material* material, ExportFrame& frame);
// A plug-in material converted anew as the scene's background ("background_material"); null for
// other host materials, or without frame, material or document.
Veltra::MaterialRef getBackgroundMaterialNode(const fakehost::Material* material, ExportFrame& frame);

// The material parameters the conversion reads beside the channels.
enum MaterialConversionId : int32_t
{
	MATERIAL_BLEND_A_LINK = 6259,
	MATERIAL_BLEND_B_LINK = 6269,
	MATERIAL_STEP_BLEND = 6261,
	MATERIAL_SHADOW_CATCHER = 6333,
	MATERIAL_OWN_LOOK_IN_CLAY = 6334,
	MATERIAL_MASK_NAME = 6351,
	MATERIAL_LIGHT_LAYER = 6090,
	MATERIAL_EMISSION_SAMPLING_FACTOR = 6348,
	MATERIAL_BACKFACE_EMIT = 6328,
	MATERIAL_HAS_MEDIUM = 6010,
	MATERIAL_SPECULAR_TRANSPARENT = 6049,
	MATERIAL_ARCH_GLASS = 6335,
	MATERIAL_SINGLE_FACE = 6341,
	MATERIAL_PRIVATE_DATA = 6329,
	MATERIAL_COATING_SUBSTRATE = 6306,
	MATERIAL_COATING_IOR = 6304,
	MATERIAL_COATING_INTERFERENCE = 6305,
	MATERIAL_THIN_FRONT = 6325,
	MATERIAL_THIN_BACK = 6326,
	MATERIAL_THIN_IOR = 6327
};

// The blend channel's record as the implicit blend reads it (its constant included).
ScalarChannelParamIds implicitBlendIds();
