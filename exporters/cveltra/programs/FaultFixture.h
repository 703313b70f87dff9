#pragma once

// The runner's bad input, as an artist's scene may hold it: a polygon object whose point is not
// a number or lies far outside any scene, a texture file that is not there, and a plug-in
// material that cannot be built. Added to the document the runner renders or exports.

#include "exporters/cveltra/fakehost/Host.h"

#include <string>
#include <vector>

namespace faults
{

struct Options
{
	// "nan-point" or "far-point": a box "Broken box" beside the ball with that point 0.
	std::vector<std::string> objects;
	// The ball material's albedo texture (a bitmap shader of this file), and its material file
	// (for the external type).
	std::string texture;
	std::string materialFile;

	bool anyObject() const { return !objects.empty(); }
};

// Whether the kind is one of the objects above.
bool knownObject(const std::string& kind);
// Adds the broken objects to the document.
void addObjects(fakehost::Document& document, const Options& options);
// Gives the material (a plug-in material) the texture and the material file asked for.
void applyToMaterial(fakehost::Material& material, const Options& options);

} // namespace faults
