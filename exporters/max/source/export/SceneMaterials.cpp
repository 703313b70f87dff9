// The export scene's material lookups, media, and the spectra and material parameters it
// builds from host maps and constants.

#include "exporters/max/source/export/Scene.h"

#include "exporters/max/fakehost/Materials.h"
#include "exporters/max/source/renderer/VM_LogWindow.h"
#include "exporters/max/source/maps/VM_Texture.h"

#include "sdk/Rotation.h"
#include "sdk/TexCoordGenerator.h"

#include <fstream>
#include <set>

namespace VeltraMax
{

namespace
{

// A null material counts as not multi, so callers may pass one unchecked. The other branches then
// treat the material as a single one.
bool isMultiMaterial(MaxSDK::Mtl* material) { return material && material->ClassID() == MaxSDK::MULTI_CLASS_ID; }

// Null means either no map or a map that does not offer the plug-in interface. Callers test only
// the pointer and go on to host bitmaps or constants.
VM_Texmap_Interface* pluginMap(MaxSDK::Texmap* map)
{
	return map ? static_cast<VM_Texmap_Interface*>(map->GetInterface((MaxSDK::ULONG)VM_TEXMAP_INTERFACE_ID)) : nullptr;
}

Veltra::SpectrumRef rgbSpectrum(const MaxSDK::Color& colour, double gamma)
{
	return new Veltra::RGBSpectrum((double)colour.r, (double)colour.g, (double)colour.b, gamma);
}

// The image texture of map for a parameter of any kind: the plug-in map first (when the amount
// is not 0), then a host bitmap, then the constant.
template <class Param, class FromMap, class FromTexture, class FromConstant>
void buildParam(Scene& scene, Param& param, MaxSDK::Texmap* map, float amount, FromMap from_map, FromTexture from_texture,
	FromConstant from_constant)
{
	// An amount of 0 skips the plug-in map. makeBitmapTexture below also stops at amount 0, so the
	// parameter ends up as the constant.
	if(VM_Texmap_Interface* plugin = pluginMap(map); plugin && amount != 0.f)
	{
		// A plug-in map may produce nothing. The constant then takes its place, so param is set on
		// each path through here.
		param = from_map(*plugin);
		if(param.isNull())
			param = from_constant();
		return;
	}
	const BitmapTexture bitmap = scene.makeBitmapTexture(map, amount);
	param = bitmap.kind == BitmapTexture::MADE ? from_texture(bitmap.texture) : from_constant();
}

} // namespace

// For a host bitmap this is the name stored in the map, not the path resolved on disk that
// makeBitmapTexture uses. Null maps and maps of other classes give an empty string.
std::string Scene::getTexmapFileName(MaxSDK::Texmap* map)
{
	if(!map)
		return std::string();
	if(map->ClassID() == MaxSDK::BMTEX_CLASS_ID)
		if(MaxSDK::BitmapTex* bitmap = dynamic_cast<MaxSDK::BitmapTex*>(map))
			return MaxSDK::MSTR(bitmap->GetMapName()).ToUTF8();
	if(map->ClassID() == VM_TEXTURE_CLASS_ID)
		if(VM_Texmap_Interface* plugin = pluginMap(map))
			return plugin->getFileName();
	return std::string();
}

// Builds the material on the first request for its handle and answers later requests from
// materialMap. Callers never get a null node: a null material or one whose update left no node
// yields invalidMaterial.
Veltra::SceneNodeMaterialRef Scene::getMaterial(MaxSDK::Mtl* material)
{
	if(!material)
		return invalidMaterial;
	// The entry is in the map before update runs. A request for the same handle made during that
	// update finds it and does not start a second build; it gets the node set so far, or
	// invalidMaterial.
	const auto inserted = materialMap.try_emplace(material->GetHandle());
	Scene_Material& entry = inserted.first->second;
	if(inserted.second)
		entry.update(*this, material);
	return entry.node.isNull() ? invalidMaterial : entry.node;
}

// Looks up nodes and builds none, so materials must already be in materialMap with a node, as
// getMaterial leaves them. For a multi-material the list position equals the sub-material slot.
MaterialList Scene::getMtlMaterials(MaxSDK::Mtl* material)
{
	if(!material)
		return MaterialList{ invalidMaterial };
	const auto exported = [&](MaxSDK::Mtl* m) -> Veltra::SceneNodeMaterialRef {
		if(!m)
			return Veltra::SceneNodeMaterialRef();
		const auto it = materialMap.find(m->GetHandle());
		return it == materialMap.end() ? Veltra::SceneNodeMaterialRef() : it->second.node;
	};
	MaterialList list;
	if(isMultiMaterial(material))
	{
		for(int i = 0; i < material->NumSubMtls(); ++i)
		{
			Veltra::SceneNodeMaterialRef node = exported(material->GetSubMtl(i));
			// An empty slot and a sub-material without a node both get the placeholder, never a
			// gap. Slots A, null, B give A, invalidMaterial, B, which keeps B at index 2.
			if(node.isNull())
			{
				VM_LogWindow::print("WARNING: Invalid sub-material definition #%d for material: %s", i, material->GetName().ToUTF8().c_str());
				node = invalidMaterial;
			}
			list.push_back(node);
		}
		return list;
	}
	Veltra::SceneNodeMaterialRef node = exported(material);
	if(node.isNull())
	{
		VM_LogWindow::print("WARNING: Invalid material definition: %s", material->GetName().ToUTF8().c_str());
		node = invalidMaterial;
	}
	list.push_back(node);
	return list;
}

// The per-object counterpart of getMtlMaterials: the same lookup and slot order, but warnings name
// the object, and an object without a material falls back to its wire colour.
MaterialList Scene::getNodeMaterials(MaxSDK::INode* node)
{
	if(!node)
		return MaterialList{ invalidMaterial };
	MaxSDK::Mtl* material = getNodeMaterial(node);
	const auto exported = [&](MaxSDK::Mtl* m) -> Veltra::SceneNodeMaterialRef {
		if(!m)
			return Veltra::SceneNodeMaterialRef();
		const auto it = materialMap.find(m->GetHandle());
		return it == materialMap.end() ? Veltra::SceneNodeMaterialRef() : it->second.node;
	};
	if(!material)
	{
		// Also a pure lookup: a wire colour that getColourMaterial has not yet built gives
		// invalidMaterial, without a warning.
		const auto it = wireMaterialMap.find(node->GetWireColor());
		return MaterialList{ it == wireMaterialMap.end() || it->second.node.isNull() ? invalidMaterial : it->second.node };
	}
	MaterialList list;
	if(isMultiMaterial(material))
	{
		for(int i = 0; i < material->NumSubMtls(); ++i)
		{
			Veltra::SceneNodeMaterialRef sub = exported(material->GetSubMtl(i));
			if(sub.isNull())
			{
				VM_LogWindow::print("WARNING: Invalid sub-material definition #%d for object: %s", i, node->GetName());
				sub = invalidMaterial;
			}
			list.push_back(sub);
		}
		return list;
	}
	Veltra::SceneNodeMaterialRef own = exported(material);
	if(own.isNull())
	{
		VM_LogWindow::print("WARNING: Material definition not found for object: %s", node->GetName());
		own = invalidMaterial;
	}
	list.push_back(own);
	return list;
}

// Nodes without a material share one entry per wire colour, built on first use. The node is
// returned as update left it, with no switch to invalidMaterial as in getMaterial.
Veltra::SceneNodeMaterialRef Scene::getColourMaterial(MaxSDK::DWORD wire_colour)
{
	const auto inserted = wireMaterialMap.try_emplace(wire_colour);
	Scene_WireMaterial& entry = inserted.first->second;
	if(inserted.second)
		entry.update(*this, wire_colour);
	return entry.node;
}

MaterialList Scene::getColourMaterials(MaxSDK::DWORD wire_colour) { return MaterialList{ getColourMaterial(wire_colour) }; }

// Collects only materials already in materialMap that are flagged as emitting and have a node. The
// result can be empty, and its positions do not correspond to sub-material slots as those of
// getNodeMaterials do.
MaterialList Scene::getNodeEmitterMaterials(MaxSDK::INode* node)
{
	MaterialList list;
	MaxSDK::Mtl* material = node ? getNodeMaterial(node) : nullptr;
	if(!material)
		return list;
	const auto addEmitting = [&](MaxSDK::AnimHandle handle) {
		const auto it = materialMap.find(handle);
		if(it != materialMap.end() && it->second.emitter && !it->second.node.isNull())
			list.push_back(it->second.node);
	};
	if(isMultiMaterial(material))
	{
		// Each emitting sub-material once, however many slots use it, in handle order.
		std::set<MaxSDK::AnimHandle> handles;
		for(int i = 0; i < material->NumSubMtls(); ++i)
			if(MaxSDK::Mtl* sub = material->GetSubMtl(i))
				handles.insert(sub->GetHandle());
		for(MaxSDK::AnimHandle handle : handles)
			addEmitting(handle);
	}
	else
		addEmitting(material->GetHandle());
	return list;
}

Veltra::SceneNodeMediumRef Scene::getMedium(MaxSDK::Animatable* anim)
{
	if(!anim)
		return Veltra::SceneNodeMediumRef();
	// The first request for a handle adds the entry. Unlike the material lookups, create is called
	// on every request, also for an entry that already exists.
	Scene_Medium& entry = mediumMap[anim->GetHandle()];
	entry.create(*this);
	return entry.node;
}

// The cast selects the Animatable overload; without it this function would call itself without
// end.
Veltra::SceneNodeMediumRef Scene::getMedium(MaxSDK::Mtl* material) { return getMedium(static_cast<MaxSDK::Animatable*>(material)); }

// The result has kind MADE only when a readable file was found. NOT_A_BITMAP marks maps of another
// class; a null map, amount 0 or a file problem leaves the initial kind, and only the file
// problems are logged.
BitmapTexture Scene::makeBitmapTexture(MaxSDK::Texmap* map, float amount)
{
	BitmapTexture result;
	if(!map || amount == 0.f)
		return result;
	MaxSDK::BitmapTex* bitmap = map->ClassID() == MaxSDK::BMTEX_CLASS_ID ? dynamic_cast<MaxSDK::BitmapTex*>(map) : nullptr;
	if(!bitmap)
	{
		result.kind = BitmapTexture::NOT_A_BITMAP;
		return result;
	}
	const std::string file = MaxSDK::MSTR(bitmap->GetMapName()).ToUTF8();
	const MaxSDK::MSTR path = MaxSDK::IFileResolutionManager::GetInstance()->GetFullFilePath(
		MaxSDK::MSTR(bitmap->GetMapName()), MaxSDK::AssetManagement::kBitmapAsset);
	// Text such as "map 'Wood' of material 'Floor'", kept per file so that describeBitmapUses can
	// tell who uses it.
	const std::string uses = "map '" + map->GetName().ToUTF8() + "'" +
		(materialInBuild ? " of material '" + materialInBuild->GetName().ToUTF8() + "'" : std::string());
	const auto warn = [&](const std::string& what) { warnFileUse("Bitmap", map, what, "its slot renders in the flat colour instead"); };
	if(file.empty())
	{
		warn("no bitmap file is set");
		return result;
	}
	if(path.isNull())
	{
		warn("the file '" + file + "' cannot be found");
		return result;
	}
	char first_byte;
	// Reading one byte, not just opening, also rejects a file that exists but is empty.
	if(!std::ifstream(path.ToUTF8(), std::ios::binary).read(&first_byte, 1))
	{
		warn("the file '" + path.ToUTF8() + "' cannot be read");
		return result;
	}
	// Keyed by the resolved path, so maps that reach the same file share one comma-separated list.
	// A use already in the text is not added again.
	std::string& users = bitmapUses[path.ToUTF8()];
	if(users.find(uses) == std::string::npos)
		users += (users.empty() ? "" : ", ") + uses;
	result.kind = BitmapTexture::MADE;
	result.texture.path = path.ToUTF8();
	result.texture.a = 0.0;
	result.texture.b = amount;
	result.texture.c = 0.0;
	result.texture.uv_set_index = uvSetIndexOfMapChannel(bitmap->GetMapChannel());
	MaxSDK::UVGen* uv_gen = bitmap->GetTheUVGen();
	// Only an environment slot gets spherical coordinates. A bitmap without a UV generator goes to
	// the UV branch.
	if(uv_gen && uv_gen->GetSlotType() == MaxSDK::MAPSLOT_ENVIRON)
		result.texture.tex_coord_generation = new Veltra::SphericalTexCoordGenerator(new Veltra::MatrixRotation());
	else
	{
		// Identity matrix and zero offset: the UVs of the chosen set pass through unchanged.
		const double matrix[4] = { 1.0, 0.0, 0.0, 1.0 };
		const double translation[2] = { 0.0, 0.0 };
		result.texture.tex_coord_generation = new Veltra::UVTexCoordGenerator(matrix, translation);
	}
	return result;
}

// Composes lines such as "WARNING: Bitmap map 'Wood' of material 'Floor': no bitmap file is set;
// ...". A null owner leaves the name out.
void Scene::warnFileUse(const std::string& kind, MaxSDK::MtlBase* owner, const std::string& what, const std::string& outcome)
{
	// An owner that is the material being built, or that is not a texture map, is named as a
	// material.
	const bool is_map = owner && owner != materialInBuild && dynamic_cast<MaxSDK::Texmap*>(owner);
	std::string whose;
	if(is_map)
		whose = " map '" + owner->GetName().ToUTF8() + "'" + (materialInBuild ? " of material '" + materialInBuild->GetName().ToUTF8() + "'" : std::string());
	else if(owner)
		whose = " material '" + owner->GetName().ToUTF8() + "'";
	const std::string line = "WARNING: " + kind + whose + ": " + what + "; " + outcome + ".";
	// The set lets an identical line through once, however many slots hit the same problem.
	// Printing through "%s" keeps percent signs in names from being read as format codes.
	if(fileWarnings.insert(line).second)
		VM_LogWindow::print("%s", line.c_str());
}

// Finds the first recorded path that occurs in the message between single quotes. The quotes keep
// 'b.png' from matching inside 'dir/b.png'.
std::string Scene::describeBitmapUses(const std::string& message) const
{
	for(const auto& [path, uses] : bitmapUses)
		if(message.find("'" + path + "'") != std::string::npos)
			return uses;
	return std::string();
}

// Returns the previous material so that a nested build can put it back when done. Warnings and
// recorded bitmap uses take the material name from here.
MaxSDK::Mtl* Scene::setMaterialInBuild(MaxSDK::Mtl* material)
{
	MaxSDK::Mtl* outer = materialInBuild;
	materialInBuild = material;
	return outer;
}

// Succeeds in all cases because buildParam ends in the constant. The owner matters only to plug-in
// maps, which receive it.
bool Scene::makeWavelengthIndependentParam(Veltra::MaterialRef& owner, Veltra::WavelengthIndependentParamRef& param, MaxSDK::Texmap* map,
	float value, float amount)
{
	buildParam(
		*this, param, map, amount, [&](VM_Texmap_Interface& m) { return m.makeWavelengthIndependentParam(owner, *this); },
		[](const Veltra::Texture& t) { return Veltra::WavelengthIndependentParamRef(new Veltra::TextureWavelengthIndependentParam(t)); },
		[&] { return Veltra::WavelengthIndependentParamRef(new Veltra::ConstantWavelengthIndependentParam((double)value)); });
	return true;
}

bool Scene::makeWavelengthDependentParam(Veltra::MaterialRef& owner, Veltra::WavelengthDependentParamRef& param, MaxSDK::Texmap* map,
	const MaxSDK::Color& colour, float amount)
{
	buildParam(
		*this, param, map, amount, [&](VM_Texmap_Interface& m) { return m.makeWavelengthDependentParam(owner, *this); },
		[](const Veltra::Texture& t) { return Veltra::WavelengthDependentParamRef(new Veltra::TextureWavelengthDependentParam(t)); },
		[&] { return Veltra::WavelengthDependentParamRef(new Veltra::ConstantWavelengthDependentParam(rgbSpectrum(colour, gamma))); });
	return true;
}

bool Scene::makeDisplacementParam(Veltra::MaterialRef& owner, Veltra::DisplacementParamRef& param, MaxSDK::Texmap* map, float value,
	float amount)
{
	buildParam(
		*this, param, map, amount, [&](VM_Texmap_Interface& m) { return m.makeDisplacementParam(owner, *this); },
		[](const Veltra::Texture& t) { return Veltra::DisplacementParamRef(new Veltra::TextureDisplacementParam(t)); },
		[&] { return Veltra::DisplacementParamRef(new Veltra::ConstantDisplacementParam((double)value)); });
	return true;
}

// There is no constant to fall back on. A true result with a null param means no usable bitmap;
// false means that a plug-in map was asked and gave nothing.
bool Scene::makeVec3Param(Veltra::MaterialRef& owner, Veltra::Vec3ParamRef& param, MaxSDK::Texmap* map, float amount)
{
	if(VM_Texmap_Interface* plugin = pluginMap(map); plugin && amount != 0.f)
	{
		param = plugin->makeVec3Param(owner, *this);
		return !param.isNull();
	}
	const BitmapTexture bitmap = makeBitmapTexture(map, amount);
	param = bitmap.kind == BitmapTexture::MADE ? Veltra::Vec3ParamRef(new Veltra::TextureVec3Param(bitmap.texture)) : Veltra::Vec3ParamRef();
	return true;
}

// Host bitmaps are not used for volumes: only a plug-in map with a non-zero amount is asked, and
// everything else becomes the constant colour.
bool Scene::makeVolumeParam(Veltra::VolumeParamRef& param, MaxSDK::Texmap* map, const MaxSDK::Color& colour, float amount)
{
	if(VM_Texmap_Interface* plugin = pluginMap(map); plugin && amount != 0.f)
		param = plugin->makeVolumeParam(*this);
	else
		param = Veltra::VolumeParamRef();
	if(param.isNull())
		param = new Veltra::ConstantVolumeParam(rgbSpectrum(colour, gamma));
	return true;
}

// A plug-in map that yields no spectrum makes this return false with spectrum null; value is not
// substituted. Maps without the plug-in interface are ignored and value is used.
bool Scene::makeScalarSpectrum(Veltra::SpectrumRef& spectrum, MaxSDK::Texmap* map, float value)
{
	if(VM_Texmap_Interface* plugin = pluginMap(map))
	{
		spectrum = plugin->getSpectrum(*this);
		return !spectrum.isNull();
	}
	spectrum = new Veltra::UniformSpectrum((double)value);
	return true;
}

// Same rule as makeScalarSpectrum: the colour, with the scene's gamma, is used only when there is
// no plug-in map.
bool Scene::makeColourSpectrum(Veltra::SpectrumRef& spectrum, MaxSDK::Texmap* map, const MaxSDK::Color& colour)
{
	if(VM_Texmap_Interface* plugin = pluginMap(map))
	{
		spectrum = plugin->getSpectrum(*this);
		return !spectrum.isNull();
	}
	spectrum = rgbSpectrum(colour, gamma);
	return true;
}

// Acts only on nodes that already have an entry in nodeMap; no entry is created for an unknown
// handle. Lifting an exclusion just passes the flag on and exports nothing here.
void Scene::setNodeExcluded(MaxSDK::AnimHandle handle, bool excluded)
{
	if(handle == 0)
		return;
	const auto it = nodeMap.find(handle);
	if(it == nodeMap.end())
		return;
	// What this pass already exported of the node leaves the scene now, not a pass later.
	if(excluded)
		it->second.removeNodes(*this);
	it->second.setExcluded(excluded);
}

} // namespace VeltraMax
