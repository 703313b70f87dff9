/*
 * Looks up the new path for an old one, turning a missing entry into an exception that names it.
 */
#include "sdk/PathMapping.h"

#include "sdk/VeltraException.h"

Veltra::String PathMapping::getNewPath(const PathMapping& mapping, const Veltra::String& old_path)
{
	const_iterator it = mapping.find(old_path);
	if(it == mapping.end())
		throw Veltra::VeltraException("While updating dependencies: Missing mapping for old path '" + old_path + "'.");
	return it->second;
}
