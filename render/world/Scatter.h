#pragma once

#include "render/world/ScatterShaderEvaluator.h"
#include "core/Matrix3f.h"
#include "core/RefCounted.h"
#include "core/Reference.h"

#include <cstdint>
#include <string>
#include <vector>

class Geometry;
class Material;
class PrintOutput;
class RenderObject;
class World;
namespace Veltra { class SceneNode; }


// One kind of object a scatter places: the geometry and materials its copies get, a linear
// transform applied to each copy first, and its relative frequency.
struct ScatterPrototype
{
	// Out of line: Geometry and Material are only declared here.
	ScatterPrototype();
	ScatterPrototype(const ScatterPrototype& other);
	ScatterPrototype& operator=(const ScatterPrototype& other);
	~ScatterPrototype();

	Reference<Geometry> geometry;
	std::vector<Reference<Material>> materials;
	Matrix3f transform; // row-major
	double weight;
};


// Procedural placement of prototype copies over the surface of a target object (grass on a
// terrain, stones on a floor), expanded by the world build into render objects. Runs on the
// world-build thread; one scatter is never run concurrently with itself (its evaluator's
// environment record is shared state).
class Scatter : public RefCounted
{
public:
	Scatter();
	virtual ~Scatter();

	// Appends one render object per accepted point to objects_out (ids 10000 + candidate index,
	// owner-scatter id scatterId) and prints the count line. Errors are printed ("Error while
	// doing scattering: ...") and end this scatter; objects already made stay in the list.
	virtual void scatter(World& world, PrintOutput& print_output, std::vector<Reference<RenderObject>>& objects_out);

	std::string name;
	double density;        // copies per unit area (>= 0)
	int32_t seed;
	bool view_culling;     // only points inside the camera's clipping planes
	bool orient_normal;    // copies stand along the surface normal instead of +z
	double scale_std_dev;  // of the uniform scale factor
	double height_std_dev; // of the extra vertical factor
	double evenness;       // in [0, 1]: 0 random, above 0 a minimum spacing
	double z_offset;       // added to every copy's world z
	std::vector<ScatterPrototype> prototypes;
	int32_t scatterId;     // the scene node's; -1 when unset
	Reference<Veltra::SceneNode> target_node; // may be null
	Reference<RenderObject> target_object;    // resolved from target_node by each scatter() call
	std::vector<uint32_t> material_ids;       // empty, or the material id whose objects are targets
	Reference<ScatterShaderEvaluator> evaluator; // may be null
};
