/*
 * Adds a plug-in material to the document inside one undo bracket, then notifies the document and
 * the host before making the material active.
 */
#include "exporters/cveltra/source/command/newVeltraMat.h"

#include "exporters/cveltra/fakehost/HostUndo.h"
#include "exporters/cveltra/source/PluginStart.h"
#include "exporters/cveltra/source/command/CommandRegistration.h"

bool NewMaterialCommand::execute(fakehost::Document& document)
{
	fakehost::startUndo(document);
	std::shared_ptr<fakehost::Material> material = fakehost::allocMaterial(VELTRA_MATERIAL_ID, "Mat", &document);
	if(material)
	{
		fakehost::insertMaterial(document, material);
		fakehost::addUndo(document, fakehost::UNDOTYPE_NEW, material.get());
	}
	fakehost::endUndo(document);
	fakehost::sendDocumentMessage(document, MSG_DOCUMENT_MATERIAL_CHANGED, nullptr);
	fakehost::eventAdd();
	// Tested again because a refused allocation still closes the undo bracket and sends the
	// notifications, but leaves nothing to activate.
	if(material)
		fakehost::setActiveMaterial(document, material.get());
	return true;
}

bool registerNewMaterialCommand()
{
	static NewMaterialCommand command;
	return registerPluginCommand(NEW_MATERIAL_COMMAND_ID, 10024, "materialhelper.tif", "New Veltra Material", (int64_t)1 << 28, &command);
}
