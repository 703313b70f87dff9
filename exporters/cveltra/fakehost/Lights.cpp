/*
 * Reads light and primitive parameters from an object's container, with defaults for absent
 * values, and turns primitives into polygon meshes. sendModelingCommand checks the request, makes
 * an empty polygon object and hands it through a MeshBuilder to the tessellator for the type.
 * Tessellators add points first, then faces that refer to them by index, and leave the winding to
 * MeshBuilder. Discs, planes and cylinders are built along +y and turned afterwards. The shared
 * primitiveScript state can refuse allocations and commands, and counts documents and commands.
 */
#include "exporters/cveltra/fakehost/Lights.h"

#include "exporters/cveltra/fakehost/Evaluation.h"
#include "exporters/cveltra/fakehost/Geometry.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace fakehost
{

PrimitiveHostScript& primitiveScript()
{
	static PrimitiveHostScript script;
	return script;
}


std::shared_ptr<BaseObject> allocPrimitive(int32_t type)
{
	if(primitiveScript().refusePrimitives)
		return nullptr;
	switch(type)
	{
	case OBJECT_CUBE: return makeObject(type, "Cube");
	case OBJECT_DISC: return makeObject(type, "Disc");
	case OBJECT_CYLINDER: return makeObject(type, "Cylinder");
	case OBJECT_SPHERE: return makeObject(type, "Sphere");
	case OBJECT_PLANE: return makeObject(type, "Plane");
	default: return nullptr;
	}
}


std::unique_ptr<Document> allocDocument()
{
	if(primitiveScript().refuseDocuments)
		return nullptr;
	++primitiveScript().documentsAllocated;
	return std::make_unique<Document>();
}


int64_t lightInt(const BaseObject& light, int32_t id)
{
	return light.data.getInt(id, id == LIGHT_AREA_SHAPE ? 1 : 0);
}


double lightReal(const BaseObject& light, int32_t id)
{
	const bool size = id == LIGHT_AREA_SIZE_X || id == LIGHT_AREA_SIZE_Y || id == LIGHT_AREA_SIZE_Z;
	return light.data.getReal(id, size ? 200.0 : 0.0);
}

namespace
{

constexpr double PI = 3.14159265358979323846;

// Builds a polygon object face by face. Faces are turned so that their normal (Geometry.h's
// faceNormal, as the host's plane primitive has it) points along the outward hint.
struct MeshBuilder
{
	BaseObject& object;

	int32_t point(const Vector& p)
	{
		object.points.push_back(p);
		return (int32_t)object.points.size() - 1;
	}
	void face(int32_t a, int32_t b, int32_t c, int32_t d, const Vector& outward)
	{
		std::array<int32_t, 4> polygon{ a, b, c, d };
		// The corners must already be in object.points, since the normal is computed from them.
		const Vector n = faceNormal(object, polygon);
		// A negative dot product means the face looks inward, so its corners are reversed while a
		// stays first. A triangle needs its own form: reversing a, b, c, c as a quad would give a,
		// c, c, b, whose last two indices differ and no longer mark a triangle.
		if(n.x * outward.x + n.y * outward.y + n.z * outward.z < 0)
			polygon = c == d ? std::array<int32_t, 4>{ a, c, b, b } : std::array<int32_t, 4>{ a, d, c, b };
		object.polygons.push_back(polygon);
	}
	void triangle(int32_t a, int32_t b, int32_t c, const Vector& outward) { face(a, b, c, c, outward); }
};

int32_t segments(const Container& data, int32_t id, int32_t fallback, int32_t minimum)
{
	// Raises small or negative counts to the minimum, which also keeps divisions by a segment
	// count away from zero.
	return (int32_t)std::max<int64_t>(minimum, data.getInt(id, fallback));
}

Vector centroid(const BaseObject& object, const std::array<int32_t, 4>& polygon)
{
	// A repeated last index marks a triangle; counting it twice would pull the centre towards that
	// corner.
	const int corners = polygon[2] == polygon[3] ? 3 : 4;
	Vector c{ 0, 0, 0 };
	for(int k = 0; k < corners; ++k)
	{
		const Vector& p = object.points[(size_t)polygon[k]];
		c.x += p.x / corners;
		c.y += p.y / corners;
		c.z += p.z / corners;
	}
	return c;
}

// A disc in the XZ plane facing +y.
void tessellateDisc(const Container& data, MeshBuilder& m)
{
	const double inner = std::max(0.0, data.getReal(DISC_INNER_RADIUS, 0));
	const double outer = data.getReal(DISC_OUTER_RADIUS, 100);
	const int32_t rings = segments(data, DISC_RING_SEGMENTS, 1, 1);
	const int32_t n = segments(data, DISC_ROTATION_SEGMENTS, 36, 3);
	const Vector up{ 0, 1, 0 };
	std::vector<int32_t> previous;
	int32_t centre = -1;
	for(int32_t k = 0; k <= rings; ++k)
	{
		// Radii run evenly from inner to outer: 50 to 100 in two rings gives 50, 75 and 100. With
		// inner 0 the first step is a single centre point, which the next ring surrounds with a
		// fan of triangles.
		const double r = inner + (outer - inner) * k / rings;
		std::vector<int32_t> ring;
		if(r <= 0)
		{
			centre = m.point({ 0, 0, 0 });
			continue;
		}
		for(int32_t i = 0; i < n; ++i)
			ring.push_back(m.point({ r * std::sin(2 * PI * i / n), 0, r * std::cos(2 * PI * i / n) }));
		// The first ring of a disc with a hole has nothing inside it to join, so it only supplies
		// points.
		for(int32_t i = 0; i < n && (centre >= 0 || !previous.empty()); ++i)
		{
			const int32_t j = (i + 1) % n;
			if(previous.empty())
				m.triangle(centre, ring[(size_t)i], ring[(size_t)j], up);
			else
				m.face(previous[(size_t)i], ring[(size_t)i], ring[(size_t)j], previous[(size_t)j], up);
		}
		previous = ring;
		centre = -1;
	}
}

// A plane in the XZ plane facing +y: width along x, height along z.
void tessellatePlane(const Container& data, MeshBuilder& m)
{
	const double w = data.getReal(PLANE_WIDTH, 400), h = data.getReal(PLANE_HEIGHT, 400);
	const int32_t nw = segments(data, PLANE_WIDTH_SEGMENTS, 1, 1), nh = segments(data, PLANE_HEIGHT_SEGMENTS, 1, 1);
	const size_t first = m.object.points.size();
	for(int32_t j = 0; j <= nh; ++j)
		for(int32_t i = 0; i <= nw; ++i)
			m.point({ -w / 2 + w * i / nw, 0, h / 2 - h * j / nh });
	// Points lie row by row, nw + 1 to a row, so with nw = 2 the point at (1, 1) is first + 4.
	auto at = [&](int32_t i, int32_t j) { return (int32_t)(first + (size_t)(j * (nw + 1) + i)); };
	for(int32_t j = 0; j < nh; ++j)
		for(int32_t i = 0; i < nw; ++i)
			m.face(at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1), { 0, 1, 0 });
}

// A sphere about the origin, poles on the y axis; the hemisphere keeps the rings above the
// equator.
void tessellateSphere(const Container& data, MeshBuilder& m)
{
	const double r = data.getReal(SPHERE_RADIUS, 100);
	const int32_t n = segments(data, SPHERE_SEGMENTS, 24, 4);
	const bool hemisphere = data.getInt(SPHERE_TYPE, 0) == SPHERE_TYPE_HEMISPHERE;
	const int32_t rings = n / 2; // latitude steps from pole to pole
	// With 24 segments there are 12 latitude steps of 15 degrees, and a hemisphere takes 6 of
	// them. Its step is computed separately because the ring count may be odd: 6 segments give 3
	// rings, so the hemisphere has one step of 90 degrees and still ends on the equator.
	const int32_t last_ring = hemisphere ? std::max(1, rings / 2) : rings;
	const double step = hemisphere ? PI / 2 / last_ring : PI / rings;
	const int32_t top = m.point({ 0, r, 0 });
	std::vector<int32_t> previous;
	for(int32_t k = 1; k <= last_ring; ++k)
	{
		const double theta = step * k;
		// At least 4 segments means at least 2 rings, so previous is filled by the time the lower
		// pole is reached.
		if(!hemisphere && k == rings)
		{
			const int32_t bottom = m.point({ 0, -r, 0 });
			for(int32_t i = 0; i < n; ++i)
				m.triangle(previous[(size_t)i], bottom, previous[(size_t)((i + 1) % n)], { 0, -1, 0 });
			break;
		}
		std::vector<int32_t> ring;
		for(int32_t i = 0; i < n; ++i)
		{
			const double phi = 2 * PI * i / n;
			ring.push_back(m.point({ r * std::sin(theta) * std::sin(phi), r * std::cos(theta), r * std::sin(theta) * std::cos(phi) }));
		}
		for(int32_t i = 0; i < n; ++i)
		{
			const int32_t j = (i + 1) % n;
			if(previous.empty())
				m.triangle(top, ring[(size_t)i], ring[(size_t)j], { 0, 1, 0 });
			else
			{
				// The sphere is centred on the origin, so a quad's centroid doubles as its outward
				// direction.
				const std::array<int32_t, 4> quad{ previous[(size_t)i], ring[(size_t)i], ring[(size_t)j], previous[(size_t)j] };
				m.face(quad[0], quad[1], quad[2], quad[3], centroid(m.object, quad));
			}
		}
		previous = ring;
	}
}

// A cylinder's mantle about the y axis, from -height/2 to height/2.
void tessellateCylinder(const Container& data, MeshBuilder& m)
{
	const double r = data.getReal(CYLINDER_RADIUS, 50), h = data.getReal(CYLINDER_HEIGHT, 200);
	const int32_t n = segments(data, CYLINDER_ROTATION_SEGMENTS, 36, 3);
	std::vector<int32_t> low, high;
	for(int32_t i = 0; i < n; ++i)
	{
		const double phi = 2 * PI * i / n;
		low.push_back(m.point({ r * std::sin(phi), -h / 2, r * std::cos(phi) }));
		high.push_back(m.point({ r * std::sin(phi), h / 2, r * std::cos(phi) }));
	}
	for(int32_t i = 0; i < n; ++i)
	{
		const int32_t j = (i + 1) % n;
		// The hint points at the middle of the side: with 36 segments the first side spans 0 to 10
		// degrees and its hint is at 5.
		const double phi = 2 * PI * (i + 0.5) / n;
		m.face(low[(size_t)i], low[(size_t)j], high[(size_t)j], high[(size_t)i], { std::sin(phi), 0, std::cos(phi) });
	}
}

// A box about the origin.
void tessellateCube(const Container& data, MeshBuilder& m)
{
	// A missing size and one that is not a vector both fall back to 200 each way.
	const Value* v = data.find(CUBE_SIZE);
	const Vector* given = v ? std::get_if<Vector>(v) : nullptr;
	const Vector s = given ? *given : Vector{ 200, 200, 200 };
	// The bits of i pick the side on x, y and z: corner 5 (binary 101) is at +x, -y, +z for a
	// positive size.
	for(int i = 0; i < 8; ++i)
		m.point({ (i & 1 ? 0.5 : -0.5) * s.x, (i & 2 ? 0.5 : -0.5) * s.y, (i & 4 ? 0.5 : -0.5) * s.z });
	// Corners go round each face's edge, for the sides -z, +z, -y, +y, -x, +x; listing them
	// crosswise would fold the quad.
	const int32_t faces[6][4] = { { 0, 1, 3, 2 }, { 4, 6, 7, 5 }, { 0, 4, 5, 1 }, { 2, 3, 7, 6 }, { 0, 2, 6, 4 }, { 1, 5, 7, 3 } };
	for(const auto& f : faces)
	{
		const std::array<int32_t, 4> quad{ f[0], f[1], f[2], f[3] };
		m.face(f[0], f[1], f[2], f[3], centroid(m.object, quad));
	}
}

// The orientation's turn of the +y-facing shape (proper rotations only).
Vector orient(const Vector& p, int64_t orientation)
{
	// Case 0 sends (0, 1, 0) to (1, 0, 0), so +y becomes +x. As no case mirrors, the faces'
	// winding stays right after the turn.
	switch(orientation)
	{
	case 0: return { p.y, -p.x, p.z };
	case 1: return { -p.y, p.x, p.z };
	case 3: return { p.x, -p.y, -p.z };
	case 4: return { p.x, -p.z, p.y };
	case 5: return { p.x, p.z, -p.y };
	default: return p;
	}
}

} // namespace


bool sendModelingCommand(int32_t command, Document& document, BaseObject* object, std::vector<std::shared_ptr<BaseObject>>& result)
{
	// Cleared first so that every refusal below leaves the result empty.
	result.clear();
	++primitiveScript().modelingCommands;
	if(command != MCOMMAND_MAKEEDITABLE || !object || primitiveScript().refuseModelingCommand)
		return false;
	// Only the document's own list is searched, so a child object is refused.
	if(std::none_of(document.objects.begin(), document.objects.end(), [&](const std::shared_ptr<BaseObject>& o) { return o.get() == object; }))
		return false;
	std::shared_ptr<BaseObject> polygons = makeObject(OBJECT_POLYGON, object->name);
	polygons->localMatrix = object->localMatrix;
	polygons->globalMatrix = object->globalMatrix;
	MeshBuilder m{ *polygons };
	const Container& d = object->data;
	switch(object->type)
	{
	case OBJECT_DISC: tessellateDisc(d, m); break;
	case OBJECT_PLANE: tessellatePlane(d, m); break;
	case OBJECT_SPHERE: tessellateSphere(d, m); break;
	case OBJECT_CYLINDER: tessellateCylinder(d, m); break;
	case OBJECT_CUBE: tessellateCube(d, m); break;
	default: return false;
	}
	// Spheres and cubes skip the turn; for the others a missing orientation reads as 2, which
	// orient leaves unchanged.
	if(object->type != OBJECT_SPHERE && object->type != OBJECT_CUBE)
	{
		const int64_t orientation = d.getInt(PRIMITIVE_ORIENTATION, 2);
		for(Vector& p : polygons->points)
			p = orient(p, orientation);
	}
	result.push_back(polygons);
	return true;
}


double polygonArea(const BaseObject& object)
{
	auto triangle = [&](int32_t a, int32_t b, int32_t c) {
		const Vector &p = object.points[(size_t)a], &q = object.points[(size_t)b], &r = object.points[(size_t)c];
		const Vector u{ q.x - p.x, q.y - p.y, q.z - p.z }, v{ r.x - p.x, r.y - p.y, r.z - p.z };
		const Vector n{ u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x };
		return 0.5 * std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
	};
	double area = 0;
	// Quads are split along the diagonal from corner 0 to corner 2: a 400 by 400 plane gives 80000
	// + 80000 = 160000. For a triangle the second half is left out.
	for(const auto& p : object.polygons)
		area += triangle(p[0], p[1], p[2]) + (p[2] == p[3] ? 0.0 : triangle(p[0], p[2], p[3]));
	return area;
}

} // namespace fakehost
