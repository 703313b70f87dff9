#pragma once

#include "core/Reference.h"
#include "sdk/InterfaceBase.h"
#include "sdk/SceneNode.h"
#include "sdk/VeltraString.h"
#include "sdk/VeltraVector.h"

namespace Veltra
{

// Made by the factory under "MaterialSerialisationDLLAPI": lets a host load a material file
// (".vlm" or packed ".pvlm") and merge its nodes into a scene graph under fresh UIDs.
// Failures are thrown as VeltraException carrying the reader's text.
class MaterialSerialisationDLLAPI : public InterfaceBase
{
public:
	MaterialSerialisationDLLAPI();
	~MaterialSerialisationDLLAPI() override;

	// Appends the document's nodes in document order, unregistered, with the file's UIDs.
	virtual void loadMaterial(const String& path, Vector<SceneNodeRef>& nodes_out);

	// Loads as loadMaterial, then, holding the root's mutex: shifts every UID and UID
	// reference of the loaded nodes by the root's next UID (unassigned UIDs stay unassigned),
	// registers each node (one change-counter step per node) and binds the references of the
	// whole graph. Nodes registered before a failure stay registered.
	virtual void loadMaterialIntoScene(const String& path, const Reference<SceneNodeRoot>& root, Vector<SceneNodeRef>& nodes_out);

	// Directory whose "unpacked_materials" folder receives packed materials; empty (the
	// default) unpacks below the temporary directory.
	String unpackBaseDir;
};

} // namespace Veltra
