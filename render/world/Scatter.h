#pragma once

#include "core/RefCounted.h"
#include "core/Reference.h"

#include <cstdint>
#include <vector>

class PrintOutput;
class RenderObject;
class World;

// Procedural scattering of objects over a surface, expanded by the world build into render
// objects (each carrying the scatter's UID as its owner-scatter UID).
class Scatter : public RefCounted
{
public:
	Scatter() : uid(-1) {}
	virtual ~Scatter() {}

	// Appends the generated objects to objects_out; the world supplies the camera frustum and
	// the surfaces scattered over.
	virtual void generateObjects(World& world, PrintOutput& print_output, std::vector<Reference<RenderObject>>& objects_out) = 0;

	int32_t uid;
};
