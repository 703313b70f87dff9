/*
 * Turns a texture tag's projection into a stored UVW tag. The enabled check resolves the selection
 * and keeps the tag and object pointers. Execution uses those without looking at the selection
 * again, so it depends on the last check.
 */
#include "exporters/cveltra/source/command/bakeUVWTagCommand.h"

#include "exporters/cveltra/fakehost/Evaluation.h"
#include "exporters/cveltra/fakehost/ObjectUndo.h"
#include "exporters/cveltra/fakehost/Selection.h"
#include "exporters/cveltra/source/HostHelpers.h"
#include "exporters/cveltra/source/PluginStart.h"
#include "exporters/cveltra/source/command/createInstancesCommand.h"

bool findSelectedTextureTag(fakehost::Document& document, SelectedTextureTag& found)
{
	found = SelectedTextureTag();
	fakehost::AtomArray selected = fakehost::selectionAtoms(document);
	const int32_t count = selected.countTypeChecked(fakehost::TAG_TEXTURE, true);
	// A negative count is let through; the filtered list below then decides.
	if(count >= 0 && count != 1)
		return false;
	selected.filterInstanceOf(fakehost::TAG_TEXTURE);
	fakehost::Tag* tag = selected.atoms.empty() ? nullptr : selected.atoms.front().tag;
	if(!tag || !tag->material || tag->material->type != VELTRA_MATERIAL_ID || !tag->object || tag->object->type != fakehost::OBJECT_POLYGON)
		return false;
	found.tag = tag;
	found.object = tag->object;
	found.material = tag->material;
	return true;
}

bool BakeUVWTagCommand::enabled(fakehost::Document& document)
{
	SelectedTextureTag found;
	const bool ok = findSelectedTextureTag(document, found);
	tag = found.tag;
	object = found.object;
	return ok;
}

bool BakeUVWTagCommand::execute(fakehost::Document& document)
{
	if(!tag || !object)
		return false;
	// The UVs are generated before the undo step opens, so a failure leaves neither a tag nor an
	// empty step behind.
	std::shared_ptr<fakehost::Tag> uvw = generateTextureTagUVs(&document, tag, object);
	if(!uvw)
		return false;
	fakehost::startUndo(document);
	fakehost::insertTagAfter(*object, uvw, tag);
	fakehost::addUndo(document, fakehost::UNDOTYPE_NEW_NODE, uvw.get());
	// Recorded before the projection changes, so that undo has the old value to go back to.
	fakehost::addUndo(document, fakehost::UNDOTYPE_CHANGE_SMALL, tag);
	tag->data.set(fakehost::TEXTURE_PROJECTION, (int64_t)fakehost::PROJECTION_UVW);
	fakehost::endUndo(document);
	announceDocumentChange(document);
	return true;
}
