#pragma once

#include "sdk/HashMap.h"
#include "sdk/VeltraString.h"

// Old-path to new-path table of a visit context (string keys, FNV-1a buckets).
class PathMapping : public HashMap<Veltra::String, Veltra::String>
{
public:
	// A copy of the mapped path. Throws Veltra::VeltraException "While updating dependencies:
	// Missing mapping for old path '<path>'." when the path has none.
	static Veltra::String getNewPath(const PathMapping& mapping, const Veltra::String& old_path);
};
