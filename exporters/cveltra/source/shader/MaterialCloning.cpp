/*
 * Copies a plug-in material and everything its sub-material links reach into a target document.
 * The recursion shares one map from source to copy, so a material reached twice, or through a
 * loop, is copied once. Links are read from the source and rewritten in the copy to name the
 * copied sub-material's marker.
 */
#include "exporters/cveltra/fakehost/DialogGadgets.h"
#include "exporters/cveltra/source/PluginStart.h"
#include "exporters/cveltra/source/shader/CustomVeltraMaterial.h"
#include "exporters/cveltra/source/shader/MaterialPage.h"

#include <variant>

fakehost::Material* CustomVeltraMaterial::cloneWithSubMaterials(fakehost::Document& target, fakehost::AliasTranslation* translation,
	std::map<const fakehost::Material*, fakehost::Material*>& clones) const
{
	if(!node)
		return nullptr;
	std::shared_ptr<fakehost::Material> copy = fakehost::cloneMaterial(*node, translation);
	if(!copy)
		return nullptr;
	copy->document = &target;
	target.materials.push_back(copy);
	fakehost::Material* clone = copy.get();
	// Entered before the links are followed: in a loop from A to B and back, the call for B finds
	// A's copy here instead of recursing without end.
	clones[node] = clone;

	for(int32_t id : subMaterialLinks(node->data))
	{
		const fakehost::Value* v = node->data.find(id);
		const fakehost::Link* link = v ? std::get_if<fakehost::Link>(v) : nullptr;
		const fakehost::Material* linked = link && node->document ? node->document->findMaterial(*link) : nullptr;
		if(!linked)
			continue;
		fakehost::Material* sub = nullptr;
		if(const auto it = clones.find(linked); it != clones.end())
			sub = it->second;
		else if(const auto* plugin = dynamic_cast<const CustomVeltraMaterial*>(linked->object.get()); plugin && linked->type == VELTRA_MATERIAL_ID)
			sub = plugin->cloneWithSubMaterials(target, translation, clones);
		else if(std::shared_ptr<fakehost::Material> plain = fakehost::cloneMaterial(*linked, translation))
		{
			plain->document = &target;
			target.materials.push_back(plain);
			sub = plain.get();
			clones[linked] = sub;
		}
		if(sub)
			clone->data.set(id, fakehost::Link{ sub->marker });
	}
	return clone;
}
