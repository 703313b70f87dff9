#pragma once

#include "sdk/SceneNode.h"
#include "sdk/VeltraVector.h"

#include <string>

class SceneParser;
struct ScenePathContext;

// Reads one update document, as a render master's driver writes them: the child elements of
// its first element in order, where a dirty_flags element sets the dirty flags (its text, a
// decimal number of which the low 32 bits count) of the nodes after it, 0 before the first, and
// any other element wraps one scene element, parsed with path_context into a node that gets
// those flags and is appended to nodes_out.
// Throws Veltra::Exception: "Error parsing XML", "doc.first_child() was NULL", the parser's
// errors, or a dirty_flags text that is not a number; nodes appended before the failure stay.
void readNodeUpdateDocument(const std::string& xml, SceneParser& parser, const ScenePathContext& path_context,
	Veltra::Vector<Veltra::SceneNodeRef>& nodes_out);
