#pragma once

// The frame every material-kind loader of SceneLoader shares (internal to render/loader).

#include "render/loader/SceneLoader.h"
#include "render/loader/SceneLoaderMaterials.h"
#include "render/materials/Material.h"
#include "render/spectral/MatParameter.h"
#include "sdk/Material.h"

#include <string>

using Veltra::SceneLoaderExcep;

// The description of the kind a loader builds. Throws "Invalid material." for an empty one.
template <class Kind>
const Kind& descriptionOf(const Reference<Veltra::Material>& description)
{
	if(description.isNull())
		throw SceneLoaderExcep("Invalid material.");
	const Kind* kind = dynamic_cast<const Kind*>(description.getPointer());
	if(!kind)
		throw SceneLoaderExcep("Internal error: material '" + description->name.str() + "' of type " + std::to_string(description->getType()) +
			" given to the loader of another kind.");
	return *kind;
}

// Runs the building of one material. A MaterialExcep of the render material or a
// SceneLoaderExcep of a parameter, a check or a medium comes out wrapped with the material's
// name and kind; exceptions of other classes pass unchanged.
template <class Build>
Reference<Material> guardedLoad(const std::string& name, const char* kind_word, Build build)
{
	try
	{
		return build();
	}
	catch(MaterialExcep& e)
	{
		throw SceneLoaderExcep(materialLoadErrorMessage(name, kind_word, e.what()));
	}
	catch(SceneLoaderExcep& e)
	{
		throw SceneLoaderExcep(materialLoadErrorMessage(name, kind_word, e.what()));
	}
}

// The slots every single-layer kind but the null material reads, in their loading order.
struct CommonSlots
{
	Reference<Vec3MatParameter> normal_map;
	Reference<SpectrumMatParameter> emission;
	Reference<SpectrumMatParameter> base_emission;
	Reference<DisplaceMatParameter> displacement;
	Reference<DisplaceMatParameter> bump;
};

inline CommonSlots loadCommonSlots(SceneLoader& loader, SceneLoadContext& context, const std::string& name, const Veltra::Material& m)
{
	CommonSlots s;
	s.normal_map = loader.loadVec3Param(context, name, m.normal_map, m.shared_shader_info, "normal_map");
	s.emission = loader.loadSpectrumParam(context, name, m.emission, m.shared_shader_info, "emission");
	s.base_emission = loader.loadSpectrumParam(context, name, m.base_emission, m.shared_shader_info, "base_emission");
	s.displacement = loader.loadDisplacementParam(context, name, m.displacement, m.shared_shader_info, "displacement");
	s.bump = loader.loadDisplacementParam(context, name, m.bump, m.shared_shader_info, "bump");
	return s;
}

