#pragma once

// The renderer's warnings as a host shows them. The renderer's log holds every line it prints
// (start-up, settings, timings); a host passes on the warnings among them to its own console or
// log window, where the user works, with the host's names for the nodes they name by UID.

#include <string>

namespace Veltra
{

class SceneNodeRoot;

// A line of the renderer's log that warns ("WARNING: ...", "Warning: ...").
bool isRendererWarning(const std::string& line);

// The line with each node it names by kind and UID ("sphere 15", "mesh 3", "UID 7") followed by
// the node's name in the scene: "sphere 15 ('Ball')". Unknown UIDs and unnamed nodes stay as
// they are. Reads the root's node table: the caller holds the root's mutex or owns the root.
std::string withNodeNames(const std::string& line, const SceneNodeRoot& root);

} // namespace Veltra
