/*
 * Builds a closed box of six quads straight into a host document, then hangs a lamp in it and
 * places the view camera. build() makes three materials first, and wall() turns four corners into
 * a polygon object whose texture tag points at one of them. The tags get plain pointers, so the
 * document's own material list is what keeps the materials alive.
 */
#include "exporters/cveltra/programs/RoomFixture.h"

#include "exporters/cveltra/fakehost/Evaluation.h"
#include "exporters/cveltra/fakehost/HostMaterials.h"
#include "exporters/cveltra/fakehost/Lights.h"

#include <memory>
#include <string>

namespace room
{

namespace
{

using fakehost::Vector;

// The albedo colour of the plug-in material (channel 18000's RGB colour).
constexpr int32_t ALBEDO_COLOUR = 6114;
// The plug-in material's type parameter, its external-file type and the file parameter.
constexpr int32_t MATERIAL_TYPE = 6024;
constexpr int64_t MATERIAL_TYPE_EXTERNAL = 6337;
constexpr int32_t MATERIAL_FILE = 6340;
// Walls reach this far past the room's edges so that no ray slips out between two of them.
constexpr double OVERLAP = 20;

// One quad with its material.
void wall(fakehost::Document& document, const std::string& name, const Vector (&corners)[4], fakehost::Material* material)
{
	auto object = fakehost::makeObject(fakehost::OBJECT_POLYGON, name);
	for(const Vector& c : corners)
		object->points.push_back(c);
	object->polygons = { { 0, 1, 2, 3 } };
	object->addTag(fakehost::TAG_TEXTURE)->material = material;
	document.addObject(object);
}

} // namespace

bool build(fakehost::Document& document, const std::string& left_wall_file)
{
	fakehost::Material* white = document.createMaterial(PLUGIN_MATERIAL, "White");
	fakehost::Material* red = document.createMaterial(PLUGIN_MATERIAL, "Red");
	// A missing material ends the build before any wall or light is added and before the camera is
	// moved.
	if(!white || !red)
		return false;
	red->data.set(ALBEDO_COLOUR, Vector{ 0.9, 0.08, 0.08 });
	// With no file the wall stays plain red. A file name is passed on as given; nothing here
	// resolves it against a folder.
	if(!left_wall_file.empty())
	{
		red->data.set(MATERIAL_TYPE, (int64_t)MATERIAL_TYPE_EXTERNAL);
		red->data.set(MATERIAL_FILE, fakehost::Filename{ left_wall_file });
	}
	// Made outside createMaterial(), so the back pointer and the list entry are set by hand. The
	// list entry keeps the material alive after this local pointer goes.
	std::shared_ptr<fakehost::Material> green = fakehost::makeStandardMaterial("Green");
	green->data.set(fakehost::STANDARD_COLOR, Vector{ 0.08, 0.9, 0.08 });
	green->document = &document;
	document.materials.push_back(green);

	// With the header's sizes: x from -320 to 320, y from -20 to 420, z from -520 to 520. Each
	// wall stays in its own plane and only its edges overshoot.
	const double x0 = -HALF_WIDTH - OVERLAP, x1 = HALF_WIDTH + OVERLAP, y0 = -OVERLAP, y1 = HEIGHT + OVERLAP, z0 = -HALF_DEPTH - OVERLAP,
				 z1 = HALF_DEPTH + OVERLAP;
	wall(document, "Floor", { { x0, 0, z0 }, { x0, 0, z1 }, { x1, 0, z1 }, { x1, 0, z0 } }, white);
	wall(document, "Ceiling", { { x0, HEIGHT, z0 }, { x1, HEIGHT, z0 }, { x1, HEIGHT, z1 }, { x0, HEIGHT, z1 } }, white);
	wall(document, "Back wall", { { x0, y0, HALF_DEPTH }, { x1, y0, HALF_DEPTH }, { x1, y1, HALF_DEPTH }, { x0, y1, HALF_DEPTH } }, white);
	wall(document, "Front wall", { { x0, y0, -HALF_DEPTH }, { x0, y1, -HALF_DEPTH }, { x1, y1, -HALF_DEPTH }, { x1, y0, -HALF_DEPTH } }, white);
	wall(document, "Left wall", { { -HALF_WIDTH, y0, z0 }, { -HALF_WIDTH, y1, z0 }, { -HALF_WIDTH, y1, z1 }, { -HALF_WIDTH, y0, z1 } }, red);
	wall(document, "Right wall", { { HALF_WIDTH, y0, z0 }, { HALF_WIDTH, y0, z1 }, { HALF_WIDTH, y1, z1 }, { HALF_WIDTH, y1, z0 } },
		green.get());

	// A square area light just below the ceiling, its z axis pointing down.
	auto lamp = fakehost::makeObject(fakehost::OBJECT_LIGHT, "Ceiling light");
	lamp->data.set(fakehost::LIGHT_TYPE, (int64_t)fakehost::LIGHT_TYPE_AREA);
	lamp->data.set(fakehost::LIGHT_AREA_SHAPE, (int64_t)1);
	lamp->data.set(fakehost::LIGHT_AREA_SIZE_X, 150.0);
	lamp->data.set(fakehost::LIGHT_AREA_SIZE_Y, 150.0);
	// At y = 390, 10 units under the ceiling plane, so the two surfaces do not coincide.
	lamp->localMatrix.off = { 0, HEIGHT - 10, 0 };
	lamp->localMatrix.v1 = { 1, 0, 0 };
	lamp->localMatrix.v2 = { 0, 0, 1 };
	lamp->localMatrix.v3 = { 0, -1, 0 };
	document.addObject(lamp);

	// Held by reference, so the next lines change the camera itself. The reset drops any earlier
	// rotation before the position is set.
	fakehost::Matrix& camera = fakehost::activeViewCamera(document)->localMatrix;
	camera = fakehost::Matrix();
	camera.off = { CAMERA_X, CAMERA_Y, CAMERA_Z };
	return true;
}

} // namespace room
