/*
 * Copies a material's container and shader links into an entry of the open undo step, so it has to
 * be called before the settings are changed.
 */
#include "exporters/cveltra/fakehost/MaterialUndo.h"

namespace fakehost
{

bool addMaterialChangeUndo(Document& document, Material* material)
{
	DocumentHistory& h = history(document);
	if(!h.open || !material)
		return false;
	Container data = material->data;
	std::map<int32_t, Shader*> links = material->links;
	h.current.nodes.push_back(DocumentHistory::Step::NodeEntry{ (UndoType)UNDOTYPE_CHANGE_MATERIAL, material,
		[material, data = std::move(data), links = std::move(links)]() {
			material->data = data;
			material->links = links;
		} });
	return true;
}

} // namespace fakehost
