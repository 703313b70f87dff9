#pragma once

// Lights and primitives in the stand-in host: the light object's type, area sizes and shape;
// the primitive objects (disc, plane, sphere and hemisphere, cylinder, cube) with their
// parameters; temporary documents; and the modelling command that makes a primitive editable,
// tessellating it into a polygon object with the segment counts it was given.

#include "exporters/cveltra/fakehost/Host.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace fakehost
{

// Light objects (OBJECT_LIGHT): the type (int32: 0 omni, 1 spot, 8 area, others the host's
// further kinds), the area sizes (reals, host units; 200 each by default) and the area shape
// (int32: 0 disc, 1 rectangle, 2 sphere, 3 cylinder, 4 cube, 5 hemisphere; 1 by default).
constexpr int32_t LIGHT_TYPE = 90002;
constexpr int32_t LIGHT_TYPE_OMNI = 0;
constexpr int32_t LIGHT_TYPE_SPOT = 1;
constexpr int32_t LIGHT_TYPE_AREA = 8;
constexpr int32_t LIGHT_AREA_SIZE_X = 100010;
constexpr int32_t LIGHT_AREA_SIZE_Y = 100011;
constexpr int32_t LIGHT_AREA_SIZE_Z = 100012;
constexpr int32_t LIGHT_AREA_SHAPE = 100015;

// Primitive object types.
constexpr int32_t OBJECT_CUBE = 5159;
constexpr int32_t OBJECT_DISC = 5164;
constexpr int32_t OBJECT_CYLINDER = 5170;

// The orientation of the disc, plane and cylinder (int32): the axis their normal or height
// points along, 0 +X, 1 -X, 2 +Y (the default), 3 -Y, 4 +Z, 5 -Z.
constexpr int32_t PRIMITIVE_ORIENTATION = 1300;
// Cube: size (vector, 200 each way).
constexpr int32_t CUBE_SIZE = 1100;
// Sphere (radius SPHERE_RADIUS, Geometry.h): segments (int32, 24), type (int32, 0 standard,
// 5 hemisphere: the half above the equator, open below), render as a perfect sphere (Boolean,
// true).
constexpr int32_t SPHERE_SEGMENTS = 1111;
constexpr int32_t SPHERE_TYPE = 1112;
constexpr int32_t SPHERE_TYPE_HEMISPHERE = 5;
constexpr int32_t SPHERE_PERFECT = 1113;
// Disc: inner radius (0), outer radius (100), ring segments (int32, 1), rotation segments
// (int32, 36).
constexpr int32_t DISC_INNER_RADIUS = 1160;
constexpr int32_t DISC_OUTER_RADIUS = 1161;
constexpr int32_t DISC_RING_SEGMENTS = 1162;
constexpr int32_t DISC_ROTATION_SEGMENTS = 1163;
// Plane: width (along x, 400), height (400), width and height segments (int32, 1 each here).
constexpr int32_t PLANE_WIDTH = 1230;
constexpr int32_t PLANE_HEIGHT = 1231;
constexpr int32_t PLANE_WIDTH_SEGMENTS = 1232;
constexpr int32_t PLANE_HEIGHT_SEGMENTS = 1233;
// Cylinder: radius (50), height (200), rotation segments (int32, 36). This host's cylinder is
// its mantle: it has no caps.
constexpr int32_t CYLINDER_RADIUS = 5000;
constexpr int32_t CYLINDER_HEIGHT = 5005;
constexpr int32_t CYLINDER_ROTATION_SEGMENTS = 5008;

// The modelling command that makes a primitive editable.
constexpr int32_t MCOMMAND_MAKEEDITABLE = 245;

// What tests script: allocations of documents or primitives refused, the modelling command
// refused; and counts of what was allocated and is still alive.
struct PrimitiveHostScript
{
	bool refuseDocuments = false;
	bool refusePrimitives = false;
	bool refuseModelingCommand = false;
	int32_t documentsAllocated = 0;
	int32_t modelingCommands = 0;
	void reset() { *this = PrimitiveHostScript(); }
};
PrimitiveHostScript& primitiveScript();

// A new primitive of that type (one of the types above, or OBJECT_SPHERE, OBJECT_PLANE) with
// empty parameters (the host's defaults apply); null when the host refuses.
std::shared_ptr<BaseObject> allocPrimitive(int32_t type);
// A new, empty document; null when the host refuses.
std::unique_ptr<Document> allocDocument();

// A light object's parameter through the host's parameter interface, with its defaults.
int64_t lightInt(const BaseObject& light, int32_t id);
double lightReal(const BaseObject& light, int32_t id);

// Runs a modelling command on an object of the document. For MCOMMAND_MAKEEDITABLE on a
// primitive: the result holds one new polygon object (not in the document) with the
// primitive's name and local matrix and its tessellation in the primitive's own axes. False
// (result empty) for another command, an object not at the document's top level, a type that is
// no primitive, or when scripted to refuse.
bool sendModelingCommand(int32_t command, Document& document, BaseObject* object, std::vector<std::shared_ptr<BaseObject>>& result);

// The total area of an object's polygons (quads as two triangles), in its own axes.
double polygonArea(const BaseObject& object);

} // namespace fakehost
