/*
 * Plants bad input in a document: boxes with one broken point, and a material pointing at a given
 * texture or material file. The two entry points are independent and both are driven by Options,
 * where an empty list or string leaves the scene as it was.
 */
#include "exporters/cveltra/programs/FaultFixture.h"

#include "exporters/cveltra/fakehost/Evaluation.h"
#include "exporters/cveltra/fakehost/ShaderData.h"

#include <cmath>
#include <limits>
#include <memory>

namespace faults
{

namespace
{

// The plug-in material's albedo channel: its shader link; its material file.
constexpr int32_t ALBEDO_SHADER_LINK = 6118;
constexpr int32_t MATERIAL_FILE = 6340;

} // namespace

bool knownObject(const std::string& kind)
{
	return kind == "nan-point" || kind == "far-point";
}

void addObjects(fakehost::Document& document, const Options& options)
{
	for(const std::string& kind : options.objects)
	{
		std::shared_ptr<fakehost::BaseObject> box = fakehost::makeObject(fakehost::OBJECT_POLYGON, "Broken box");
		// Bits 0, 1 and 2 of i choose the signs of x, y and z, so corner 5 is (40, -40, 40). The
		// polygons below index this order; point 0 belongs to three of them.
		for(int i = 0; i < 8; ++i)
			box->points.push_back({ i & 1 ? 40.0 : -40.0, i & 2 ? 40.0 : -40.0, i & 4 ? 40.0 : -40.0 });
		box->polygons = { { 0, 1, 3, 2 }, { 4, 6, 7, 5 }, { 0, 4, 5, 1 }, { 2, 3, 7, 6 }, { 0, 2, 6, 4 }, { 1, 5, 7, 3 } };
		// Any kind other than "nan-point" gets the far point, so names should pass knownObject
		// first.
		if(kind == "nan-point")
			box->points[0].x = std::numeric_limits<double>::quiet_NaN();
		else
			box->points[0].x = 1e20;
		box->localMatrix.off = { 150, 0, 400 };
		document.addObject(box);
	}
}

void applyToMaterial(fakehost::Material& material, const Options& options)
{
	if(!options.texture.empty())
	{
		// The shader goes into the material first, since the link needs the pointer that
		// insertShader returns.
		fakehost::Shader* bitmap = material.insertShader(fakehost::makeShader(fakehost::SHADER_BITMAP));
		bitmap->data.set(fakehost::SHADER_BITMAP_FILE, fakehost::Filename{ options.texture });
		material.data.set(ALBEDO_SHADER_LINK, fakehost::linkTo(bitmap));
	}
	if(!options.materialFile.empty())
		material.data.set(MATERIAL_FILE, fakehost::Filename{ options.materialFile });
}

} // namespace faults
