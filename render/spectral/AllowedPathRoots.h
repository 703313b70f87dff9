#pragma once

#include <string>
#include <vector>

// The directories a scene from outside (received over the network, unpacked from an archive)
// may read files from. Paths are compared in canonical form, so "..", symbolic links and
// absolute paths cannot lead out. An empty set places no restriction.
class AllowedPathRoots
{
public:
	AllowedPathRoots() {}
	// Canonicalises each directory; throws Veltra::Exception naming one that cannot be resolved.
	explicit AllowedPathRoots(const std::vector<std::string>& dirs);

	bool empty() const { return dirs.empty(); }

	// True when the canonical path equals a root or lies below one (or there are no roots).
	bool contains(const std::string& canonical_path) const;

	// "Refusing to read '<path>': it lies outside the allowed directories."
	static std::string outsideMessage(const std::string& path);

	std::vector<std::string> dirs; // canonical
};
