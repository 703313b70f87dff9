/*
 * Derives polygon data the host would supply: selection ranges, face normals and smoothed corner
 * normals, along with new UVW tags and sphere primitives. Corner normals build on the face
 * normals, gathered first for the whole object together with a list of the polygons meeting at
 * each point. Point indices outside the object are tolerated: they read as the origin and join no
 * neighbours.
 */
#include "exporters/cveltra/fakehost/Geometry.h"

#include "exporters/cveltra/fakehost/Evaluation.h"

#include <algorithm>
#include <cmath>

namespace fakehost
{

Tag* addPolygonSelection(BaseObject& object, const std::string& name, const std::vector<int32_t>& polygons)
{
	Tag* tag = object.addTag(TAG_POLYGON_SELECTION, name);
	tag->selected = polygons;
	return tag;
}


std::vector<std::pair<int32_t, int32_t>> selectionRanges(const Tag& selection_tag)
{
	// Works on a sorted copy without duplicates, so the tag keeps its order: {5, 3, 4, 4, 9} gives
	// (3, 5) and (9, 9). Negative indices are dropped.
	std::vector<int32_t> sorted = selection_tag.selected;
	std::sort(sorted.begin(), sorted.end());
	sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
	std::vector<std::pair<int32_t, int32_t>> ranges;
	for(int32_t index : sorted)
	{
		if(index < 0)
			continue;
		if(!ranges.empty() && ranges.back().second + 1 == index)
			ranges.back().second = index;
		else
			ranges.push_back({ index, index });
	}
	return ranges;
}


Vector faceNormal(const BaseObject& object, const std::array<int32_t, 4>& polygon)
{
	auto point = [&](int32_t index) {
		return index >= 0 && (size_t)index < object.points.size() ? object.points[(size_t)index] : Vector{};
	};
	// Newell's normal over the polygon's distinct corners.
	const int corners = polygon[2] == polygon[3] ? 3 : 4;
	// A triangle repeats its third corner in the fourth slot. For the unit square (0,0,0),
	// (1,0,0), (1,1,0), (0,1,0) the sum is (0, 0, 2), twice the area along the normal, and is then
	// scaled to length 1.
	Vector n{ 0, 0, 0 };
	for(int k = 0; k < corners; ++k)
	{
		const Vector p = point(polygon[k]), q = point(polygon[(k + 1) % corners]);
		n.x += (p.y - q.y) * (p.z + q.z);
		n.y += (p.z - q.z) * (p.x + q.x);
		n.z += (p.x - q.x) * (p.y + q.y);
	}
	const double len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
	return len > 0 ? Vector{ n.x / len, n.y / len, n.z / len } : Vector{ 0, 0, 0 };
}


std::vector<std::array<Normal32, 4>> phongNormals(const BaseObject& object)
{
	const Tag* phong = object.findTag(TAG_PHONG);
	if(!phong)
		return {};
	const bool limit = phong->data.getBool(PHONG_ANGLE_LIMIT, false);
	// Angles are compared by cosine, so a larger value means a smaller angle; 80 degrees applies
	// when the tag holds no angle.
	const double cos_limit = std::cos(phong->data.getReal(PHONG_ANGLE, 80.0 * M_PI / 180.0));

	std::vector<Vector> face(object.polygons.size());
	std::vector<std::vector<size_t>> around(object.points.size()); // polygons at each point
	for(size_t i = 0; i < object.polygons.size(); ++i)
	{
		face[i] = faceNormal(object, object.polygons[i]);
		for(int k = 0; k < 4; ++k)
		{
			const int32_t p = object.polygons[i][k];
			// Polygons are entered in index order, so looking at the last entry is enough to keep
			// a triangle's repeated corner from entering it twice.
			if(p >= 0 && (size_t)p < around.size() && (around[(size_t)p].empty() || around[(size_t)p].back() != i))
				around[(size_t)p].push_back(i);
		}
	}

	std::vector<std::array<Normal32, 4>> normals(object.polygons.size());
	for(size_t i = 0; i < object.polygons.size(); ++i)
		for(int k = 0; k < 4; ++k)
		{
			const int32_t p = object.polygons[i][k];
			// The polygon's own normal starts the sum and is skipped in the neighbour loop, so it
			// counts once even at a corner with a bad index.
			Vector sum = face[i];
			if(p >= 0 && (size_t)p < around.size())
				for(size_t j : around[(size_t)p])
				{
					if(j == i)
						continue;
					const double c = face[i].x * face[j].x + face[i].y * face[j].y + face[i].z * face[j].z;
					if(!limit || c >= cos_limit)
					{
						sum.x += face[j].x;
						sum.y += face[j].y;
						sum.z += face[j].z;
					}
				}
			const double len = std::sqrt(sum.x * sum.x + sum.y * sum.y + sum.z * sum.z);
			// Normals that cancel out leave the corner at zero instead of dividing by zero.
			if(len > 0)
				normals[i][k] = Normal32{ (float)(sum.x / len), (float)(sum.y / len), (float)(sum.z / len) };
		}
	return normals;
}


std::shared_ptr<Tag> makeUVWTag(int32_t polygon_count)
{
	if(state().refuseTemporaryTags || polygon_count < 0)
		return nullptr;
	auto tag = std::make_shared<Tag>();
	tag->type = TAG_UVW;
	tag->uvw.assign((size_t)polygon_count, std::array<Vector, 4>{});
	return tag;
}


std::shared_ptr<BaseObject> makeSpherePrimitive(const std::string& name, double radius)
{
	std::shared_ptr<BaseObject> sphere = makeObject(OBJECT_SPHERE, name);
	sphere->data.set(SPHERE_RADIUS, radius);
	return sphere;
}


Filename documentDirectory(const Document& document)
{
	return Filename{ document.path };
}

} // namespace fakehost
