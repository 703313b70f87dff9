#pragma once

// Material files (".vlm") and packed material archives (".pvlm") read into SDK scene nodes: for
// the material file import, and merged into a scene being exported for external materials.
// Every failure is a Veltra::VeltraException with one of these texts, followed by the file's
// name part: "Could not load materials from file: ", "Failed to extract pvlm file: ", "Pvlm
// file does not contain an vlm file: ", or "Failed to parse material: " and the parser's text.

#include "exporters/cveltra/fakehost/Host.h"
#include "core/Reference.h"
#include "sdk/SceneNode.h"
#include "sdk/VeltraVector.h"
#include "sdk_client/VeltraContext.h"

// Appends the material file's nodes to nodes in file order, unregistered, with the file's UIDs.
// An archive is unpacked below base_directory first. Relative paths in the file resolve against
// its own directory, then the context's SDK directory. Nodes read before a parse error stay.
void loadMaterialFile(const Reference<Veltra::VeltraContext>& context, const fakehost::Filename& base_directory,
	const fakehost::Filename& file, Veltra::Vector<Veltra::SceneNodeRef>& nodes);

// Unpacks the archive into a new folder below base_directory, named after the archive's file name
// (extension included), "_" and the host's running number, and returns the first ".vlm" file at
// the folder's top level. The folder stays after use. Every entry is checked first: a name that
// is absolute, names a drive or has a ".." component, or an entry that is no plain file or
// folder, refuses the archive before the host is asked to unpack anything.
fakehost::Filename extractPackedMaterial(const fakehost::Filename& archive, const fakehost::Filename& base_directory);

// loadMaterialFile, then the nodes merged into the scene under fresh UIDs above the scene's,
// holding the root's mutex (Veltra::importNodesIntoScene). A failed load leaves the scene as it
// was.
void importMaterialFile(const Reference<Veltra::VeltraContext>& context, const fakehost::Filename& base_directory,
	const fakehost::Filename& file, Veltra::Vector<Veltra::SceneNodeRef>& nodes, const Reference<Veltra::SceneNodeRoot>& root);
