#pragma once

// Geometry in the stand-in host: polygon selections, the phong tag and the corner normals the
// host gives with it, UVW tags made for a number of polygons (which the host may refuse), the
// sphere primitive and the document's directory.

#include "exporters/cveltra/fakehost/Host.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace fakehost
{

// Polygon-selection tags: the indices of the selected polygons in Tag::selected.
constexpr int32_t TAG_POLYGON_SELECTION = 5673;
// A texture tag's selection restriction: the name of a polygon-selection tag (text).
constexpr int32_t TEXTURE_RESTRICTION = 1006;

// The phong tag: angle limit (Boolean), angle (radians), use edge breaks (Boolean).
constexpr int32_t TAG_PHONG = 5612;
constexpr int32_t PHONG_ANGLE_LIMIT = 1001;
constexpr int32_t PHONG_ANGLE = 1002;
constexpr int32_t PHONG_USE_EDGE_BREAKS = 1003;

// The sphere primitive's radius (host units; 100 for a new sphere).
constexpr int32_t SPHERE_RADIUS = 1110;

// The document's directory (a file name; empty while the document was never saved).
constexpr int32_t DOCUMENT_DIRECTORY = 1012;

// A corner normal in single precision, as the host hands them out.
struct Normal32
{
	float x = 0, y = 0, z = 0;
};

// A polygon-selection tag on the object, selecting those polygons.
Tag* addPolygonSelection(BaseObject& object, const std::string& name, const std::vector<int32_t>& polygons);

// The selection as ranges of consecutive polygon indices (first, last), in increasing order.
std::vector<std::pair<int32_t, int32_t>> selectionRanges(const Tag& selection_tag);

// The host's phong normals of a polygon object, four a polygon (corners a, b, c, d): at each
// corner the normalised mean of the face normals of the polygons around that point whose face
// normal lies within the phong angle of the polygon's own (every one without the angle limit);
// a polygon's own face normal always counts. This host keeps no edge selections, so the tag's
// edge-break switch changes nothing. Empty when the object carries no phong tag.
std::vector<std::array<Normal32, 4>> phongNormals(const BaseObject& object);

// A face normal of a polygon (unit length; zero for a degenerate polygon).
Vector faceNormal(const BaseObject& object, const std::array<int32_t, 4>& polygon);

// A new UVW tag, on no object, with one set of zero corners for each of the polygons; null when
// the host refuses it (HostState::refuseTemporaryTags).
std::shared_ptr<Tag> makeUVWTag(int32_t polygon_count);

// A sphere primitive of that radius, as the host makes it.
std::shared_ptr<BaseObject> makeSpherePrimitive(const std::string& name, double radius = 100);

// The document's directory (document parameter 1012).
Filename documentDirectory(const Document& document);

} // namespace fakehost
