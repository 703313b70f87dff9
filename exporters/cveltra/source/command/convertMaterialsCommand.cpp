/*
 * Replaces host materials by newly allocated plug-in ones in a single undo step. The texture tags
 * of the whole object tree are gathered once; then, for each material, a replacement is inserted,
 * the old one moves to the parking layer, and the replacement reads the old look before the tags
 * are pointed at it. The document message and the host refresh follow once, at the end.
 */
#include "exporters/cveltra/source/command/convertMaterialsCommand.h"

#include "exporters/cveltra/fakehost/Layers.h"
#include "exporters/cveltra/fakehost/Material.h"
#include "exporters/cveltra/fakehost/ObjectUndo.h"
#include "exporters/cveltra/fakehost/TagMessages.h"
#include "exporters/cveltra/source/PluginStart.h"
#include "exporters/cveltra/source/command/newVeltraMat.h"
#include "exporters/cveltra/source/shader/CustomVeltraMaterial.h"

void collectTextureTags(fakehost::BaseObject* first, fakehost::AtomArray& tags)
{
	for(fakehost::BaseObject* object = first; object; object = object->next())
	{
		for(const auto& tag : object->tags)
			if(tag->type == fakehost::TAG_TEXTURE)
				tags.atoms.push_back(fakehost::Atom{ nullptr, tag.get(), nullptr });
		collectTextureTags(object->down(), tags);
	}
}

void retargetTextureTags(fakehost::Document& document, fakehost::AtomArray& tags, fakehost::Material* old_material,
	fakehost::Material* new_material)
{
	for(const fakehost::Atom& atom : tags.atoms)
		if(atom.tag && atom.tag->material == old_material)
		{
			// The entry has to precede the change to hold the old material.
			fakehost::addUndo(document, fakehost::UNDOTYPE_CHANGE_SMALL, atom.tag);
			atom.tag->material = new_material;
			fakehost::sendTagMessage(*atom.tag, MSG_DOCUMENT_MATERIAL_CHANGED, nullptr);
		}
}

bool ConvertMaterialsCommand::execute(fakehost::Document& document)
{
	fakehost::AtomArray materials = fakehost::selectionAtoms(document);
	materials.filterInstanceOf(fakehost::TYPE_BASE_MATERIAL);
	// With no material selected the question is skipped and the whole document is converted;
	// answering no does the same.
	if(materials.atoms.empty() || !fakehost::questionBox("Convert only selected materials?"))
	{
		materials.atoms.clear();
		// A separate list is needed because the conversion loop inserts into the document's
		// materials while it runs.
		for(const auto& m : document.materials)
			materials.atoms.push_back(fakehost::Atom{ nullptr, nullptr, m.get() });
	}
	if(materials.atoms.empty())
		return true;

	fakehost::startUndo(document);
	fakehost::Layer* root = fakehost::layerRoot(document);
	if(!root)
	{
		// The step is already open, so each early exit has to close it.
		fakehost::endUndo(document);
		return false;
	}
	std::shared_ptr<fakehost::Layer> old_layer;
	// A layer left by an earlier run is reused; the first child of that name counts.
	for(const auto& child : root->children)
		if(child->name == OLD_MATERIALS_LAYER_NAME)
		{
			old_layer = child;
			break;
		}
	if(!old_layer)
	{
		old_layer = fakehost::allocLayer();
		if(!old_layer)
		{
			fakehost::endUndo(document);
			return false;
		}
		old_layer->name = OLD_MATERIALS_LAYER_NAME;
		fakehost::insertLayerUnder(*root, old_layer);
		fakehost::addUndo(document, fakehost::UNDOTYPE_NEW_NODE, old_layer.get());
		fakehost::sendLayerMessage(*root, fakehost::MSG_LAYERS_CHANGED);
	}

	fakehost::AtomArray tags;
	collectTextureTags(document.firstObject(), tags);
	for(auto it = materials.atoms.rbegin(); it != materials.atoms.rend(); ++it)
	{
		fakehost::Material* old_material = it->material;
		std::shared_ptr<fakehost::Material> converted = fakehost::allocMaterial(VELTRA_MATERIAL_ID, "Mat", &document);
		if(!converted)
			continue;
		fakehost::insertMaterial(document, converted);
		// Copied before the old material is parked below; afterwards the new one would land on the
		// parking layer too.
		converted->layer = old_material->layer;
		fakehost::addMaterialUndo(document, fakehost::UNDOTYPE_NEW_NODE, converted.get());
		fakehost::addMaterialUndo(document, fakehost::UNDOTYPE_CHANGE_SMALL, old_material);
		old_material->layer = old_layer;
		if(auto* plugin = dynamic_cast<CustomVeltraMaterial*>(converted->object.get()))
		{
			plugin->takeOverHostMaterial(old_material);
			retargetTextureTags(document, tags, old_material, converted.get());
		}
	}
	fakehost::endUndo(document);
	fakehost::sendDocumentMessage(document, MSG_DOCUMENT_MATERIAL_CHANGED, nullptr);
	fakehost::eventAdd();
	return true;
}
