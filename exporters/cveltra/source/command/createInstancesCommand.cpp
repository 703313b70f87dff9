/*
 * Creates linked instance objects from the object selection and holds the change announcement that
 * other commands share. Instances are inserted, filled and recorded inside one undo step. The
 * announcement is made after that step is closed.
 */
#include "exporters/cveltra/source/command/createInstancesCommand.h"

#include "exporters/cveltra/fakehost/ObjectPlugins.h"
#include "exporters/cveltra/fakehost/ObjectUndo.h"
#include "exporters/cveltra/fakehost/Selection.h"
#include "exporters/cveltra/source/command/newVeltraMat.h"
#include "exporters/cveltra/source/object/VeltraInstance.h"

void announceDocumentChange(fakehost::Document& document)
{
	fakehost::sendDocumentMessage(document, MSG_DOCUMENT_MATERIAL_CHANGED, nullptr);
	document.parameters.set(DOCUMENT_CHANGED_PARAMETER, (int64_t)1);
	fakehost::eventAdd();
}

bool CreateInstancesCommand::execute(fakehost::Document& document)
{
	fakehost::AtomArray selected = fakehost::selectionAtoms(document);
	selected.filterInstanceOf(fakehost::TYPE_BASE_OBJECT);
	fakehost::startUndo(document);
	for(const fakehost::Atom& atom : selected.atoms)
	{
		fakehost::BaseObject* source = atom.object;
		std::shared_ptr<fakehost::BaseObject> instance = fakehost::makePluginObject(VELTRA_INSTANCE_ID);
		// An instance the host cannot make is skipped; the other objects still get theirs.
		if(!instance)
			continue;
		// The link names the source by its marker, not by pointer.
		instance->data.set(VeltraInstanceParam::LINK, fakehost::Link{ source->marker });
		fakehost::insertObjectAfter(document, instance, source);
		// Beside the source, under the same parent: its local matrix gives its global one.
		instance->globalMatrix = source->globalMatrix;
		instance->localMatrix = source->localMatrix;
		instance->name = source->name;
		fakehost::addUndo(document, fakehost::UNDOTYPE_NEW_NODE, instance.get());
	}
	// Tested on the selection, not on what was created: selected objects whose instances failed do
	// not lead to this fallback.
	if(selected.atoms.empty())
		if(std::shared_ptr<fakehost::BaseObject> instance = fakehost::makePluginObject(VELTRA_INSTANCE_ID))
		{
			fakehost::insertObjectAfter(document, instance, nullptr);
			fakehost::setActiveObject(document, instance.get());
			fakehost::addUndo(document, fakehost::UNDOTYPE_NEW_NODE, instance.get());
		}
	fakehost::endUndo(document);
	announceDocumentChange(document);
	return true;
}
