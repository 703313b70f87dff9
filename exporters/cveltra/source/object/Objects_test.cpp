// The instance and section-plane objects in the stand-in host: what they draw into a recording
// view, their sizes, virtual objects and enabling, and what reaches an exported scene.

#include "exporters/cveltra/source/object/VeltraInstance.h"
#include "exporters/cveltra/source/object/VeltraSectionPlane.h"

#include "exporters/cveltra/fakehost/Evaluation.h"
#include "exporters/cveltra/fakehost/ObjectPlugins.h"
#include "exporters/cveltra/source/HostHelpers.h"
#include "exporters/cveltra/source/SceneExport/MeshCache.h"
#include "exporters/cveltra/source/SceneExport/VeltraSceneExporter.h"
#include "exporters/cveltra/source/testsupport/HostCameraRays.h"
#include "core/TestUtils.h"
#include "sdk/SceneNodeMesh.h"
#include "sdk/SceneNodeModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

using fakehost::BaseObject;
using fakehost::Matrix;
using fakehost::Vector;
using namespace VeltraInstanceParam;

namespace
{

Vector place(const Matrix& m, const Vector& p)
{
	return { m.off.x + p.x * m.v1.x + p.y * m.v2.x + p.z * m.v3.x, m.off.y + p.x * m.v1.y + p.y * m.v2.y + p.z * m.v3.y,
		m.off.z + p.x * m.v1.z + p.y * m.v2.z + p.z * m.v3.z };
}

double distance(const Vector& a, const Vector& b)
{
	return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

void expectNear(const Vector& a, const Vector& b, const char* what)
{
	EXPECT_LT(distance(a, b), 1e-9) << what << ": (" << a.x << ", " << a.y << ", " << a.z << ") vs (" << b.x << ", " << b.y << ", " << b.z << ")";
}

void expectMatrix(const Matrix& a, const Matrix& b)
{
	expectNear(a.off, b.off, "offset");
	expectNear(a.v1, b.v1, "x axis");
	expectNear(a.v2, b.v2, "y axis");
	expectNear(a.v3, b.v3, "z axis");
}

// A rotation about the axis (x, y, z) normalised, by the angle, scaled, then moved.
Matrix transform(double angle, Vector axis, double scale, Vector offset)
{
	const double n = std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
	const double x = axis.x / n, y = axis.y / n, z = axis.z / n, c = std::cos(angle), s = std::sin(angle), t = 1 - c;
	Matrix m;
	m.v1 = { scale * (t * x * x + c), scale * (t * x * y + s * z), scale * (t * x * z - s * y) };
	m.v2 = { scale * (t * x * y - s * z), scale * (t * y * y + c), scale * (t * y * z + s * x) };
	m.v3 = { scale * (t * x * z + s * y), scale * (t * y * z - s * x), scale * (t * z * z + c) };
	m.off = offset;
	return m;
}

// A polygon object of one triangle and one quad.
std::shared_ptr<BaseObject> mixedMesh(const std::string& name)
{
	auto o = fakehost::makeObject(fakehost::OBJECT_POLYGON, name);
	o->points = { { 0, 0, 0 }, { 100, 0, 0 }, { 100, 100, 0 }, { 0, 100, 0 }, { 50, 150, 20 } };
	o->polygons = { { 3, 2, 4, 4 }, { 0, 1, 2, 3 } };
	return o;
}

std::shared_ptr<BaseObject> box(const std::string& name, const Vector& lo, const Vector& hi)
{
	return polygonBox(name, lo, hi);
}

class ObjectsTest : public testing::Test
{
protected:
	void SetUp() override
	{
		fakehost::state().reset();
		fakehost::objectHost().reset();
		fakehost::state().pluginDirectory = VELTRA_PLUGIN_SOURCE_DIR;
		fakehost::state().strings = { { 10011, "Veltra Instance" }, { 10026, "Veltra Section Plane" } };
		ASSERT_TRUE(registerInstanceObject());
		ASSERT_TRUE(registerSectionPlaneObject());
	}

	// A new instance of the target (none: an empty link) in the display mode, under the parent
	// (none: at the top level).
	BaseObject* instance(const BaseObject* target, int32_t mode = DISPLAY_SHADED, BaseObject* parent = nullptr)
	{
		std::shared_ptr<BaseObject> o = fakehost::makePluginObject(VELTRA_INSTANCE_ID);
		EXPECT_NE(o, nullptr);
		if(target)
			o->data.set(LINK, fakehost::linkTo(target));
		o->data.set(DISPLAY, (int64_t)mode);
		return parent ? parent->addChild(o) : document.addObject(o);
	}
	void evaluate(int32_t build_flags = 0) { fakehost::evaluateDocument(document, nullptr, false, false, true, build_flags); }
	// The object pass of the object, recorded.
	fakehost::View& drawn(BaseObject* o, int32_t pass = fakehost::DRAWPASS_OBJECT)
	{
		fakehost::DrawHelp help;
		EXPECT_TRUE(fakehost::drawObject(*o, pass, view, help));
		return view;
	}
	// The passes after the object pass draw nothing into the view.
	void expectNothingInLaterPasses(BaseObject* o)
	{
		for(int32_t pass : { fakehost::DRAWPASS_BOX, fakehost::DRAWPASS_HANDLES, fakehost::DRAWPASS_HIGHLIGHTS, fakehost::DRAWPASS_XRAY })
			drawn(o, pass);
		EXPECT_EQ(view.calls, 0);
	}
	static std::multiset<const BaseObject*> objectsOf(const fakehost::View& v)
	{
		std::multiset<const BaseObject*> s;
		for(const auto& d : v.objects)
			s.insert(d.object);
		return s;
	}

	fakehost::Document document;
	fakehost::View view{ &document };
};

TEST_F(ObjectsTest, RegistrationsDefaultsAndDescriptions)
{
	const fakehost::Registration* i = fakehost::findRegistration(fakehost::KIND_OBJECT, VELTRA_INSTANCE_ID);
	const fakehost::Registration* s = fakehost::findRegistration(fakehost::KIND_OBJECT, VELTRA_SECTION_PLANE_ID);
	ASSERT_NE(i, nullptr);
	ASSERT_NE(s, nullptr);
	EXPECT_EQ(i->describe(), [] {
		fakehost::Registration r;
		r.kind = fakehost::KIND_OBJECT;
		r.id = VELTRA_INSTANCE_ID;
		r.name = "Veltra Instance";
		r.info = (1 << 29) + 4;
		r.description = "Oveltrainstance";
		r.icon = "instance.tif";
		r.diskLevel = 0;
		return r.describe();
	}());
	EXPECT_EQ(s->name, "Veltra Section Plane");
	EXPECT_EQ(s->info, 0);
	EXPECT_EQ(s->description, "Oveltrasectionplane");
	EXPECT_EQ(s->icon, "sectionplane.tif");
	EXPECT_EQ(s->diskLevel, 0);

	auto in = fakehost::makePluginObject(VELTRA_INSTANCE_ID);
	auto plane = fakehost::makePluginObject(VELTRA_SECTION_PLANE_ID);
	EXPECT_EQ(in->data.getInt(DISPLAY), DISPLAY_SHADED);
	EXPECT_EQ(in->data.find(LINK), nullptr);
	EXPECT_TRUE(plane->data.getBool(VeltraSectionPlaneParam::ENABLED));
	EXPECT_TRUE(plane->data.getBool(VeltraSectionPlaneParam::FLAG));
	EXPECT_EQ(plane->data.getInt(VeltraSectionPlaneParam::MODE), VeltraSectionPlaneParam::MODE_DEFAULT);
	for(const auto& [o, ids] : { std::pair{ in.get(), std::vector<int32_t>{ 10000, 10011 } },
			 std::pair{ plane.get(), std::vector<int32_t>{ 10016, 10017, 10018, 10021, 10022 } } })
	{
		fakehost::Description d;
		int64_t flags = 0;
		EXPECT_TRUE(o->plugin->getDescription(*o, d, flags));
		EXPECT_EQ(flags & fakehost::DESCFLAGS_LOADED, fakehost::DESCFLAGS_LOADED);
		for(int32_t id : ids)
			EXPECT_NE(d.find(id), nullptr) << id;
	}

	// Without its name the object is not registered, and that counts as done.
	fakehost::state().reset();
	fakehost::state().strings = { { 10011, "" } };
	EXPECT_TRUE(registerInstanceObject());
	EXPECT_TRUE(registerSectionPlaneObject());
	EXPECT_TRUE(fakehost::state().registrations.empty());
	EXPECT_EQ(fakehost::makePluginObject(VELTRA_INSTANCE_ID), nullptr);
}

TEST_F(ObjectsTest, WireframeDrawsEachPolygonsEdgesAtTheInstancesMatrix)
{
	BaseObject* mesh = document.addObject(mixedMesh("Mesh"));
	mesh->localMatrix = transform(0.3, { 1, 0, 0 }, 1, { 5, 6, 7 }); // not used: the instance places it
	BaseObject* in = instance(mesh, DISPLAY_WIREFRAME);
	in->localMatrix = transform(0.7, { 1, 2, 3 }, 2, { 300, -20, 45 });
	evaluate();
	const Vector pen{ 0.1, 0.6, 0.3 };
	view.objectColors[mesh] = pen;
	drawn(in);

	const Matrix& m = in->globalMatrix;
	const auto p = [&](int k) { return place(m, mesh->points[(size_t)k]); };
	// The triangle (3, 2, 4) and the quad (0, 1, 2, 3).
	const std::vector<std::pair<Vector, Vector>> expected = { { p(3), p(2) }, { p(2), p(4) }, { p(4), p(3) }, { p(0), p(1) }, { p(1), p(2) },
		{ p(2), p(3) }, { p(3), p(0) } };
	ASSERT_EQ(view.lines.size(), expected.size());
	for(size_t i = 0; i < expected.size(); ++i)
	{
		expectNear(view.lines[i].a, expected[i].first, "line start");
		expectNear(view.lines[i].b, expected[i].second, "line end");
		expectNear(view.lines[i].pen, pen, "pen");
	}
	EXPECT_TRUE(view.objects.empty());
	EXPECT_EQ(fakehost::objectHost().defaultDraws, 1);
}

TEST_F(ObjectsTest, BoxModeDrawsTheTargetsTwelveBoxEdges)
{
	const Vector lo{ -30, 10, 5 }, hi{ 70, 40, 25 };
	BaseObject* target = document.addObject(box("Box", lo, hi));
	BaseObject* in = instance(target, DISPLAY_BOX);
	in->localMatrix = transform(1.1, { 0, 1, 1 }, 0.5, { -100, 50, 900 });
	evaluate();
	drawn(in);
	ASSERT_EQ(view.lines.size(), 12u);
	// Each edge joins two corners of the placed box that differ along one of its axes; every
	// such pair appears once.
	std::set<std::pair<int, int>> edges;
	const auto corner = [&](const Vector& world) {
		for(int i = 0; i < 8; ++i)
			if(distance(world, place(in->globalMatrix, target->points[(size_t)i])) < 1e-9)
				return i;
		return -1;
	};
	for(const auto& line : view.lines)
	{
		const int a = corner(line.a), b = corner(line.b);
		ASSERT_GE(a, 0);
		ASSERT_GE(b, 0);
		const int d = a ^ b;
		EXPECT_TRUE(d == 1 || d == 2 || d == 4) << a << " " << b;
		edges.insert({ std::min(a, b), std::max(a, b) });
	}
	EXPECT_EQ(edges.size(), 12u);
	Vector c, r;
	fakehost::boundingBox(document, *in, c, r);
	expectNear(c, { 20, 25, 15 }, "the instance's centre");
	expectNear(r, { 50, 15, 10 }, "the instance's radius");
}

TEST_F(ObjectsTest, ShadedModeDrawsTheTargetOnceInGreyInTheObjectPassOnly)
{
	BaseObject* target = document.addObject(mixedMesh("Mesh"));
	BaseObject* in = instance(target);
	in->localMatrix = transform(0.4, { 0, 0, 1 }, 3, { 10, 20, 30 });
	evaluate();
	expectNothingInLaterPasses(in);
	drawn(in);
	ASSERT_EQ(view.objects.size(), 1u);
	const auto& d = view.objects[0];
	EXPECT_EQ(d.object, target);
	EXPECT_EQ(d.flags, 1073741824);
	EXPECT_EQ(d.pass, fakehost::DRAWPASS_OBJECT);
	EXPECT_EQ(d.parent, nullptr);
	expectNear(d.colour, { 0.5, 0.5, 0.5 }, "colour");
	expectMatrix(d.matrix, in->globalMatrix);
	EXPECT_TRUE(view.lines.empty());
	EXPECT_EQ(fakehost::objectHost().defaultDraws, 5); // the host's own drawing follows in every pass

	// An unknown mode draws nothing; neither does a disabled instance or a generator's input.
	view = fakehost::View(&document);
	in->data.set(DISPLAY, (int64_t)10015);
	drawn(in);
	EXPECT_TRUE(view.objects.empty() && view.lines.empty());
	in->data.set(DISPLAY, (int64_t)DISPLAY_SHADED);
	in->enabled = false;
	drawn(in);
	in->enabled = true;
	in->bits = fakehost::OBJECT_BIT_CONTROL;
	drawn(in);
	EXPECT_TRUE(view.objects.empty());
}

TEST_F(ObjectsTest, AnInstanceOfAnInstanceDrawsTheInnerTargetInTheInnerModeAtTheOuterMatrix)
{
	BaseObject* target = document.addObject(mixedMesh("Mesh"));
	BaseObject* inner = instance(target, DISPLAY_SHADED);
	inner->localMatrix = transform(0.9, { 1, 1, 0 }, 1.5, { 400, 0, 0 });
	BaseObject* outer = instance(inner, DISPLAY_WIREFRAME);
	outer->localMatrix = transform(-0.6, { 0, 1, 0 }, 0.8, { -50, 70, 200 });
	evaluate();
	drawn(outer);
	ASSERT_EQ(view.objects.size(), 1u);
	EXPECT_EQ(view.objects[0].object, target);
	expectMatrix(view.objects[0].matrix, outer->globalMatrix);
	EXPECT_TRUE(view.lines.empty());
}

TEST_F(ObjectsTest, ChildrenAndCachesFollowTheirParentsMatrices)
{
	// target -> child1 (-> grandchild), child2; a sibling after the target is not drawn.
	BaseObject* target = document.addObject(mixedMesh("Target"));
	BaseObject* child1 = target->addChild(mixedMesh("Child1"));
	child1->localMatrix = transform(0.5, { 0, 0, 1 }, 1, { 200, 0, 0 });
	BaseObject* grandchild = child1->addChild(mixedMesh("Grandchild"));
	grandchild->localMatrix = transform(0.2, { 1, 0, 0 }, 2, { 0, 300, 0 });
	BaseObject* child2 = target->addChild(mixedMesh("Child2"));
	child2->localMatrix = transform(0, { 0, 0, 1 }, 1, { 0, 0, -50 });
	// A generator whose cache is a polygon object, and a polygon object with a deform cache.
	BaseObject* generator = target->addChild(fakehost::makeObject(5150, "Generator"));
	generator->localMatrix = transform(0, { 0, 0, 1 }, 1, { 0, 40, 0 });
	BaseObject* built = generator->setCache(mixedMesh("Built"));
	built->localMatrix = transform(0.3, { 0, 1, 0 }, 1, { 9, 0, 0 });
	BaseObject* deformed = target->addChild(mixedMesh("Deformed"));
	deformed->localMatrix = transform(0, { 0, 0, 1 }, 1, { 0, 0, 77 });
	BaseObject* deformation = fakehost::setDeformCache(*deformed, mixedMesh("Deformation"));
	deformation->localMatrix = transform(1, { 0, 0, 1 }, 1, { 1000, 0, 0 }); // a deform cache is drawn at its owner's matrix
	document.addObject(mixedMesh("Sibling"));
	BaseObject* in = instance(target);
	in->localMatrix = transform(0.25, { 3, 1, 2 }, 1.2, { 10, 10, 10 });
	evaluate();
	drawn(in);

	const Matrix& m = in->globalMatrix;
	const std::map<const BaseObject*, Matrix> expected = { { target, m }, { child1, m * child1->localMatrix },
		{ grandchild, m * child1->localMatrix * grandchild->localMatrix }, { child2, m * child2->localMatrix },
		{ built, m * generator->localMatrix * built->localMatrix }, { deformation, m * deformed->localMatrix } };
	ASSERT_EQ(view.objects.size(), expected.size());
	for(const auto& d : view.objects)
	{
		auto it = expected.find(d.object);
		ASSERT_NE(it, expected.end()) << d.object->name;
		SCOPED_TRACE(d.object->name);
		expectMatrix(d.matrix, it->second);
	}
}

TEST_F(ObjectsTest, EditorVisibilityOffHidesAnObjectAndItsChildrenUnlessAChildIsOn)
{
	using fakehost::EDITOR_MODE_DEFAULT;
	using fakehost::EDITOR_MODE_OFF;
	using fakehost::EDITOR_MODE_ON;
	// The target T with children A (with child A1) and B.
	BaseObject* t = document.addObject(mixedMesh("T"));
	BaseObject* a = t->addChild(mixedMesh("A"));
	BaseObject* a1 = a->addChild(mixedMesh("A1"));
	BaseObject* b = t->addChild(mixedMesh("B"));
	BaseObject* in = instance(t);
	evaluate();
	struct Case
	{
		int32_t t, a, a1, b;
		std::string drawn;
	};
	const int32_t D = EDITOR_MODE_DEFAULT, OFF = EDITOR_MODE_OFF, ON = EDITOR_MODE_ON;
	const std::vector<Case> cases = {
		{ D, D, D, D, "T A A1 B" },
		{ ON, D, D, D, "T A A1 B" },
		{ OFF, D, D, D, "" },
		{ OFF, ON, D, D, "A A1" },
		{ OFF, ON, OFF, D, "A" },
		{ OFF, D, ON, ON, "A1 B" },
		{ D, OFF, D, D, "T B" },
		{ D, OFF, ON, OFF, "T A1" },
	};
	for(const Case& c : cases)
	{
		t->editorMode = c.t;
		a->editorMode = c.a;
		a1->editorMode = c.a1;
		b->editorMode = c.b;
		view = fakehost::View(&document);
		drawn(in);
		std::string names;
		for(const auto& d : view.objects)
			names += (names.empty() ? "" : " ") + d.object->name;
		EXPECT_EQ(names, c.drawn) << c.t << c.a << c.a1 << c.b;
		// The pen is set for each polygon object reached, drawn or not.
		EXPECT_EQ(view.pens.size(), 4u);
	}
}

TEST_F(ObjectsTest, LinksToItselfItsAncestorsOrEachOtherNeverRecurse)
{
	// Self.
	BaseObject* self = instance(nullptr);
	self->data.set(LINK, fakehost::linkTo(self));
	// The parent, and the grandparent through a generator's cache.
	BaseObject* parent = document.addObject(mixedMesh("Parent"));
	BaseObject* child = instance(parent, DISPLAY_SHADED, parent);
	BaseObject* generator = document.addObject(fakehost::makeObject(5150, "Generator"));
	BaseObject* cached = generator->setCache(mixedMesh("Cached"));
	std::shared_ptr<BaseObject> in_cache = fakehost::makePluginObject(VELTRA_INSTANCE_ID);
	in_cache->data.set(LINK, fakehost::linkTo(generator));
	BaseObject* cache_child = cached->addChild(in_cache);
	// Two instances at each other, and a loop reached from a third.
	BaseObject* a = instance(nullptr);
	BaseObject* b = instance(a);
	a->data.set(LINK, fakehost::linkTo(b));
	BaseObject* c = instance(nullptr, DISPLAY_WIREFRAME);
	BaseObject* d = instance(c);
	BaseObject* e = instance(d);
	c->data.set(LINK, fakehost::linkTo(d));
	(void)e;
	evaluate();

	struct Case
	{
		BaseObject* instance;
		std::multiset<const BaseObject*> drawn;
	};
	for(const Case& k : std::vector<Case>{ { self, {} }, { child, {} }, { cache_child, {} }, { a, {} }, { b, {} }, { e, {} } })
	{
		SCOPED_TRACE(k.instance->name);
		view = fakehost::View(&document);
		drawn(k.instance);
		EXPECT_EQ(objectsOf(view), k.drawn);
		EXPECT_TRUE(view.lines.empty());
		Vector centre{ 1, 1, 1 }, radius{ 1, 1, 1 };
		fakehost::boundingBox(document, *k.instance, centre, radius);
		expectNear(centre, {}, "centre");
		expectNear(radius, {}, "radius");
	}
}

TEST_F(ObjectsTest, AMissingTargetIsAHundredUnitBoxAndDrawsNothing)
{
	fakehost::Document other;
	BaseObject* elsewhere = other.addObject(mixedMesh("Elsewhere"));
	for(const BaseObject* target : { (const BaseObject*)nullptr, (const BaseObject*)elsewhere })
	{
		BaseObject* in = instance(target);
		evaluate();
		view = fakehost::View(&document);
		drawn(in);
		EXPECT_EQ(view.calls, 0);
		Vector centre{ 1, 1, 1 }, radius;
		fakehost::boundingBox(document, *in, centre, radius);
		expectNear(centre, {}, "centre");
		expectNear(radius, { 50, 50, 50 }, "radius");
	}
}

TEST_F(ObjectsTest, VirtualObjectsOnlyForExternalBuildsOfEnabledInstancesWithATarget)
{
	BaseObject* target = document.addObject(box("Box", { 0, 0, 0 }, { 10, 20, 30 }));
	target->localMatrix = transform(0.5, { 1, 0, 0 }, 2, { 100, 0, 0 });
	target->bits = 0x40;
	target->addChild(mixedMesh("Child"))->localMatrix = transform(0, { 0, 0, 1 }, 1, { 0, 5, 0 });
	BaseObject* in = instance(target);
	BaseObject* empty = instance(nullptr);
	struct Case
	{
		int32_t flags;
		bool enabled;
		bool made;
	};
	for(const Case& c : std::vector<Case>{ { 0, true, false }, { 2, true, false }, { 4, true, true }, { 6, true, false }, { 4 | 8, true, true },
			{ 4, false, false }, { 1, true, false } })
	{
		SCOPED_TRACE(c.flags);
		in->enabled = c.enabled;
		std::shared_ptr<BaseObject> v = in->plugin->getVirtualObjects(*in, document, c.flags);
		EXPECT_EQ(v != nullptr, c.made);
		EXPECT_EQ(empty->plugin->getVirtualObjects(*empty, document, c.flags), nullptr);
		if(!v)
			continue;
		EXPECT_EQ(v->type, fakehost::OBJECT_POLYGON);
		EXPECT_NE(v->marker, target->marker);
		EXPECT_EQ(v->bits, 0); // copied without the object bits
		expectMatrix(v->localMatrix, Matrix());
		ASSERT_EQ(v->points.size(), target->points.size());
		for(size_t i = 0; i < v->points.size(); ++i)
			expectNear(v->points[i], target->points[i], "point");
		ASSERT_NE(v->down(), nullptr);
		EXPECT_EQ(v->down()->name, "Child");
	}
	in->enabled = true;
	fakehost::objectHost().refuseClones = true;
	EXPECT_EQ(in->plugin->getVirtualObjects(*in, document, 4), nullptr);
	fakehost::objectHost().refuseClones = false;

	// Builds: the host keeps the copy as the instance's cache, placed at the instance.
	in->localMatrix = transform(0, { 0, 0, 1 }, 1, { 0, 0, 500 });
	evaluate(fakehost::BUILDFLAGS_EXTERNALRENDERER);
	ASSERT_NE(in->cache, nullptr);
	expectMatrix(in->cache->globalMatrix, in->globalMatrix);
	EXPECT_EQ(empty->cache, nullptr);
	evaluate(fakehost::BUILDFLAGS_INTERNALRENDERER);
	EXPECT_EQ(in->cache, nullptr);
}

TEST_F(ObjectsTest, SectionPlaneEnablingAndItsSquare)
{
	using namespace VeltraSectionPlaneParam;
	BaseObject* plane = document.addObject(fakehost::makePluginObject(VELTRA_SECTION_PLANE_ID));
	for(bool on : { true, false })
	{
		plane->data.setBool(ENABLED, on);
		for(int32_t id : { GROUP, MODE, FLAG })
			EXPECT_EQ(fakehost::isObjectParameterEnabled(*plane, id), on) << id;
		for(int32_t id : { ENABLED, ALWAYS_ENABLED_GROUP, 1000, 10019 })
			EXPECT_TRUE(fakehost::isObjectParameterEnabled(*plane, id)) << id;
	}

	plane->localMatrix = transform(0.8, { 2, -1, 3 }, 1.7, { 120, -40, 600 });
	evaluate();
	expectNothingInLaterPasses(plane);
	drawn(plane);
	ASSERT_EQ(view.polygons.size(), 1u);
	const auto& q = view.polygons[0];
	EXPECT_EQ(q.object, plane);
	EXPECT_EQ(q.transparency, -200);
	ASSERT_EQ(q.points.size(), 4u);
	ASSERT_EQ(q.colours.size(), 4u);
	ASSERT_EQ(q.normals.size(), 4u);
	const Matrix& m = plane->globalMatrix;
	const auto dot = [](const Vector& a, const Vector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; };
	const auto length = [&](const Vector& a) { return std::sqrt(dot(a, a)); };
	std::set<std::pair<int, int>> signs;
	for(size_t i = 0; i < 4; ++i)
	{
		// In world space the corner lies in the object's XY plane, 1000 of its units out along
		// its X and Y axes.
		const Vector w = place(q.matrix, q.points[i]);
		const Vector rel{ w.x - m.off.x, w.y - m.off.y, w.z - m.off.z };
		const double along_x = dot(rel, m.v1) / dot(m.v1, m.v1), along_y = dot(rel, m.v2) / dot(m.v2, m.v2);
		EXPECT_NEAR(dot(rel, m.v3) / length(m.v3), 0, 1e-9);
		EXPECT_NEAR(std::fabs(along_x), 1000, 1e-9);
		EXPECT_NEAR(std::fabs(along_y), 1000, 1e-9);
		signs.insert({ along_x > 0, along_y > 0 });
		expectNear(q.colours[i], { 1, 1, 1 }, "colour");
		expectNear(q.normals[i], { 0, 0, 1 }, "normal, in the object's space: its +Z");
	}
	EXPECT_EQ(signs.size(), 4u); // the four corners of the square
	// The corners go round the square.
	for(size_t i = 0; i < 4; ++i)
		EXPECT_NEAR(distance(q.points[i], q.points[(i + 1) % 4]), 2000, 1e-9);
}

// Exported: three instances of one polygon object share its one mesh node in four models, each
// at its instance's placement; a section plane adds nothing.
TEST_F(ObjectsTest, ExportedInstancesShareTheMeshAndSectionPlanesAddNothing)
{
	for(int i = 0; i < 4; ++i)
		globalMeshCache().purge();
	TestUtils::TempDir dir("cveltra_instances");
	BaseObject* target = document.addObject(box("Box", { -50, -50, -50 }, { 50, 50, 50 }));
	target->localMatrix = transform(0, { 0, 0, 1 }, 1, { 0, 0, 1000 });
	std::vector<BaseObject*> instances;
	for(int k = 0; k < 2; ++k)
	{
		instances.push_back(instance(target));
		instances.back()->localMatrix = transform(0.3 * k, { 0, 1, 0 }, 1 + 0.5 * k, { -400.0 + 300 * k, 100.0 * k, 1200 });
	}
	// One instance sits below a moved null, so its global placement is not its local one.
	BaseObject* null = document.addObject(fakehost::makeObject(5140, "Null"));
	null->localMatrix = transform(0, { 0, 0, 1 }, 1, { 0, 250, 0 });
	std::shared_ptr<BaseObject> moved = fakehost::makePluginObject(VELTRA_INSTANCE_ID);
	moved->data.set(LINK, fakehost::linkTo(target));
	instances.push_back(null->addChild(moved));
	instances[2]->localMatrix = transform(0.6, { 0, 1, 0 }, 2, { 200, 200, 1200 });

	const auto exportOnce = [&](const std::string& name) {
		VeltraSceneExporter exporter(fakehost::BUILDFLAGS_EXTERNALRENDERER, false, nullptr);
		return exporter.exportScene(&document, 0, 0, 25, false, false, 1, dir.file(name), "", 32, 24, false, false, nullptr, nullptr, -1);
	};
	Reference<Veltra::SceneNodeRoot> root = exportOnce("instances.vls");
	ASSERT_TRUE(root.nonNull());
	// The build for the external renderer gave the instances their copies; the export does not
	// take them as geometry of their own.
	for(BaseObject* in : instances)
		EXPECT_NE(in->cache, nullptr);
	std::vector<Veltra::SceneNodeMesh*> meshes;
	std::vector<Veltra::SceneNodeModel*> models;
	size_t nodes = 0;
	for(auto it = root->getUIDTable().begin(); it != root->getUIDTable().end(); ++it, ++nodes)
	{
		if(auto* mesh = dynamic_cast<Veltra::SceneNodeMesh*>(it->second.getPointer()))
			meshes.push_back(mesh);
		if(auto* model = dynamic_cast<Veltra::SceneNodeModel*>(it->second.getPointer()))
			models.push_back(model);
	}
	ASSERT_EQ(meshes.size(), 1u);
	ASSERT_EQ(models.size(), 4u);
	// Each placement once: the target's and the three instances', in the renderer's axes
	// (x, z, y) and its units.
	std::vector<Vector> placements = { target->globalMatrix.off };
	for(BaseObject* in : instances)
		placements.push_back(in->globalMatrix.off);
	for(Veltra::SceneNodeModel* model : models)
	{
		EXPECT_EQ(model->geometry.getPointer(), meshes[0]);
		ASSERT_EQ(model->keyframes.size(), 1u);
		const double* p = model->keyframes[0].pos;
		const double unit = getSceneScale(nullptr); // no render settings: the host's base unit
		const Vector host{ p[0] / unit, p[2] / unit, p[1] / unit };
		auto found = std::find_if(placements.begin(), placements.end(), [&](const Vector& v) { return distance(v, host) < 1e-6; });
		ASSERT_NE(found, placements.end()) << host.x << " " << host.y << " " << host.z;
		placements.erase(found);
	}

	// A section plane in the document changes nothing of the scene.
	document.addObject(fakehost::makePluginObject(VELTRA_SECTION_PLANE_ID))->localMatrix = transform(0.2, { 1, 0, 0 }, 1, { 0, 0, 1100 });
	Reference<Veltra::SceneNodeRoot> with_plane = exportOnce("plane.vls");
	ASSERT_TRUE(with_plane.nonNull());
	size_t plane_nodes = 0;
	for(auto it = with_plane->getUIDTable().begin(); it != with_plane->getUIDTable().end(); ++it)
		++plane_nodes;
	EXPECT_EQ(plane_nodes, nodes);
}

} // namespace

namespace
{

// Instances that link each other export and draw what they reach once, and end.
TEST_F(ObjectsTest, InstancesThatLinkEachOtherExportAndDrawWhatTheyReachOnce)
{
	for(int i = 0; i < 4; ++i)
		globalMeshCache().purge();
	TestUtils::TempDir dir("cveltra_instance_loop");
	BaseObject* a = instance(nullptr);
	BaseObject* b = instance(a);
	a->data.set(LINK, fakehost::linkTo(b));
	// c links d, d links c; c also carries a box as its child.
	BaseObject* c = instance(nullptr);
	BaseObject* d = instance(c);
	c->data.set(LINK, fakehost::linkTo(d));
	c->addChild(box("Box", { -1, -1, -1 }, { 1, 1, 1 }));
	VeltraSceneExporter exporter(fakehost::BUILDFLAGS_EXTERNALRENDERER, false, nullptr);
	Reference<Veltra::SceneNodeRoot> root =
		exporter.exportScene(&document, 0, 0, 25, false, false, 1, dir.file("loop.vls"), "", 32, 24, false, false, nullptr, nullptr, -1);
	ASSERT_TRUE(root.nonNull());
	size_t models = 0;
	for(auto it = root->getUIDTable().begin(); it != root->getUIDTable().end(); ++it)
		models += dynamic_cast<Veltra::SceneNodeModel*>(it->second.getPointer()) != nullptr;
	// c's box, for c itself and for d's copy of c; that copy does not follow c's link back to d.
	EXPECT_EQ(models, 2u);

	// Drawn, the box shows once for each of them too.
	evaluate();
	for(BaseObject* in : { c, d })
	{
		view = fakehost::View(&document);
		drawn(in);
		EXPECT_EQ(objectsOf(view), (std::multiset<const BaseObject*>{ c->down() }));
	}
}

} // namespace
