// Geometry export: mesh nodes shared between equal objects within a frame, converted meshes
// kept across exports in the process-wide cache, the keys that decide both, spheres, and the
// emission data of the plug-in's materials.

#include "exporters/cveltra/source/SceneExport/ExportGeometry.h"

#include "exporters/cveltra/fakehost/Evaluation.h"
#include "exporters/cveltra/fakehost/Geometry.h"
#include "exporters/cveltra/source/HostStrings.h"
#include "exporters/cveltra/source/SceneExport/ExportFrame.h"
#include "exporters/cveltra/source/SceneExport/ExportObjectData.h"
#include "exporters/cveltra/source/SceneExport/ExportSceneSettings.h"
#include "exporters/cveltra/source/SceneExport/MeshCache.h"
#include "exporters/cveltra/source/SceneExport/MeshConversion.h"
#include "exporters/cveltra/source/SceneExport/VeltraSceneExporter.h"
#include "exporters/cveltra/source/tag/myexitportal.h"
#include "exporters/cveltra/source/tag/mysubdivision.h"
#include "core/PCG32.h"
#include "core/TestUtils.h"
#include "sdk/EmissionScale.h"
#include "sdk/IESProfile.h"
#include "sdk/Material.h"
#include "sdk/SceneNodeModel.h"
#include "sdk/SceneNodeSphere.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <thread>

using fakehost::BaseObject;
using fakehost::Vector;

namespace
{

// Checks geometry export at three depths: whole documents run through VeltraSceneExporter, direct
// calls of the key, mesh node, sphere and model functions on a frame made by hand, and the mesh
// cache on its own. The whole-document tests judge an export by the nodes in the returned scene
// root and by the counters printed to the fake host's console. The mesh key decides whether a
// converted mesh can be taken from the cache, the node key whether two objects share a mesh node
// within a frame. Fake host state and mesh cache are shared by the whole process, so the fixture
// clears both before a test starts.
std::shared_ptr<BaseObject> box(const std::string& name, double size = 100)
{
	auto o = fakehost::makeObject(fakehost::OBJECT_POLYGON, name);
	// The bits of i pick the signs: bit 0 for x, bit 1 for y, bit 2 for z. With size 100, point 0
	// is (-100, -100, -100), point 3 is (100, 100, -100) and point 7 is (100, 100, 100), so the
	// box is 2 * size wide. The broken point cases below rely on these positions.
	for(int i = 0; i < 8; ++i)
		o->points.push_back({ i & 1 ? size : -size, i & 2 ? size : -size, i & 4 ? size : -size });
	// Neighbouring corners of a quad differ in one bit of their index, so the outline runs round
	// the face without crossing. For example 0, 1, 3, 2 is the face at z = -size. The count of six
	// comes back in the UVW variation and in the message about the failed conversion.
	o->polygons = { { 0, 1, 3, 2 }, { 4, 6, 7, 5 }, { 0, 4, 5, 1 }, { 2, 3, 7, 6 }, { 0, 2, 6, 4 }, { 1, 5, 7, 3 } };
	return o;
}

fakehost::Matrix moved(double x, double y, double z)
{
	fakehost::Matrix m;
	m.off = { x, y, z };
	return m;
}

// Lets every entry of the process-wide cache age out.
void emptyMeshCache()
{
	// Four is the smallest number that is enough: an entry used in the current generation outlives
	// the purges of that generation and of the next two, and goes in the fourth.
	for(int i = 0; i < 4; ++i)
		globalMeshCache().purge();
	ASSERT_EQ(globalMeshCache().size(), 0u);
}

// Keeps the nodes whose dynamic type is T or derived from it. Callers index the result, so the
// order must be fixed: models[0] is the object that was added first.
template <class T>
std::vector<Reference<T>> nodesOf(Veltra::SceneNodeRoot& root)
{
	// In the order they were added (by UID).
	std::map<uint32_t, Reference<T>> found;
	for(auto it = root.getUIDTable().begin(); it != root.getUIDTable().end(); ++it)
		if(T* t = dynamic_cast<T*>(it->second.getPointer()))
			found[t->getUID().value()] = Reference<T>(t);
	std::vector<Reference<T>> list;
	for(const auto& [uid, node] : found)
		list.push_back(node);
	return list;
}

class GeometryExportTest : public testing::Test
{
protected:
	// Runs before each test of the fixture. Without it a mesh left in the cache by an earlier test
	// would turn an expected conversion into a re-use and shift the counters.
	void SetUp() override
	{
		fakehost::state().reset();
		emptyMeshCache();
	}

	// One frame of the document exported in memory, verbose; the mesh counters it printed.
	struct Counts
	{
		// A value of -1 means that the matching console line was not printed, which keeps it apart
		// from a printed 0.
		int instances = -1, reused = -1, unique = -1, removed = -1;
	};
	Reference<Veltra::SceneNodeRoot> exportOnce(fakehost::Document& document, Counts* counts = nullptr)
	{
		// The counters and the messages that tests read afterwards must come from this export
		// alone; lines of an earlier one would be matched too.
		fakehost::state().console.clear();
		VeltraSceneExporter exporter(fakehost::BUILDFLAGS_EXTERNALRENDERER, true, nullptr);
		Reference<Veltra::SceneNodeRoot> root =
			exporter.exportScene(&document, 0, 0, 25, false, false, 1, dir.file("scene.vls"), "", 32, 24, false, false, nullptr, nullptr, -1);
		// sscanf writes a number only when the literal text before it matches, so a console line
		// fills at most one field. A Counts object that is passed in again keeps its former value
		// for a line that does not appear this time.
		if(counts)
			for(const std::string& line : fakehost::state().console)
			{
				std::sscanf(line.c_str(), "Instances: %d", &counts->instances);
				std::sscanf(line.c_str(), "Re-used meshes: %d", &counts->reused);
				std::sscanf(line.c_str(), "Unique meshes: %d", &counts->unique);
				std::sscanf(line.c_str(), "Removed %d meshes from cache.", &counts->removed);
			}
		return root;
	}

	TestUtils::TempDir dir{ "cveltra_geometry" };
};

// The two boxes differ in name and position, and neither goes into the keys. The first object is
// converted (unique 1), the second takes the node made for the first (instance 1), and nothing
// comes from the cache (re-used 0).
TEST_F(GeometryExportTest, EqualObjectsShareOneMeshNodeAcrossExports)
{
	fakehost::Document document;
	document.addObject(box("A"))->localMatrix = moved(-300, 0, 1000);
	document.addObject(box("B"))->localMatrix = moved(300, 0, 1000);
	Counts first;
	Reference<Veltra::SceneNodeRoot> root = exportOnce(document, &first);
	ASSERT_TRUE(root.nonNull());
	EXPECT_EQ(first.unique, 1);
	EXPECT_EQ(first.instances, 1);
	EXPECT_EQ(first.reused, 0);
	const auto meshes = nodesOf<Veltra::SceneNodeMesh>(*root);
	const auto models = nodesOf<Veltra::SceneNodeModel>(*root);
	ASSERT_EQ(meshes.size(), 1u);
	ASSERT_EQ(models.size(), 2u);
	for(const auto& m : models)
	{
		EXPECT_EQ(m->geometry.getPointer(), meshes[0].getPointer());
		ASSERT_EQ(m->materials.size(), 1u);
		EXPECT_EQ(m->materials[0]->getName().str(), "default");
	}
	EXPECT_EQ(models[0]->getName().str(), "A");
	EXPECT_EQ(models[1]->getName().str(), "B");

	// The mesh now comes from the cache, so unique drops to 0 and re-used rises to 1. The second
	// box still counts as an instance, because node sharing is worked out anew in each frame.
	Counts second;
	Reference<Veltra::SceneNodeRoot> again = exportOnce(document, &second);
	EXPECT_EQ(second.unique, 0);
	EXPECT_EQ(second.reused, 1);
	EXPECT_EQ(second.instances, 1);
	// Compares the converted mesh inside the nodes, not the nodes. The first root is still held
	// here, so equal pointers cannot come from an address that was freed and used again.
	EXPECT_EQ(nodesOf<Veltra::SceneNodeMesh>(*again)[0]->mesh.getPointer(), meshes[0]->mesh.getPointer());
}

// View-dependent subdivision needs a node per object, but the converted mesh can still be shared.
// Three equal boxes therefore give one conversion, two cache hits within the same export, no
// instance and three nodes around one mesh.
TEST_F(GeometryExportTest, ViewDependentSubdivisionNeverSharesANode)
{
	fakehost::Document document;
	for(const char* name : { "A", "B", "C" })
	{
		fakehost::Tag* tag = document.addObject(box(name))->addTag(SUBDIVISION_TAG_ID);
		tag->data.set(SUBDIVISION_LEVELS, (int64_t)2);
		tag->data.setBool(SUBDIVISION_VIEW_DEPENDENT, true);
	}
	Counts counts;
	Reference<Veltra::SceneNodeRoot> root = exportOnce(document, &counts);
	EXPECT_EQ(counts.unique, 1);
	EXPECT_EQ(counts.reused, 2);
	EXPECT_EQ(counts.instances, 0);
	const auto meshes = nodesOf<Veltra::SceneNodeMesh>(*root);
	ASSERT_EQ(meshes.size(), 3u);
	for(const auto& m : meshes)
	{
		EXPECT_EQ(m->mesh.getPointer(), meshes[0]->mesh.getPointer()); // one conversion
		EXPECT_TRUE(m->view_dependent_subdivision);
		EXPECT_EQ(m->max_num_subdivisions, 2);
	}
}

TEST_F(GeometryExportTest, UnusedMeshesLeaveTheCacheAfterThePurgeWindow)
{
	fakehost::Document with, without;
	with.addObject(box("Kept"));
	without.addObject(box("Other", 50));
	// The two values lie on either side of the limit. After 2 idle exports the mesh is still found
	// in generation n + 3, which also means that an export looks up its meshes before it purges.
	// After 3 idle exports the purge of n + 3 has removed it.
	for(int idle : { 2, 3 })
	{
		SCOPED_TRACE(idle);
		// Starts the second round from nothing. Otherwise the box exported at the end of the first
		// round would still be cached and the conversion asserted below would not take place.
		emptyMeshCache();
		Counts counts;
		exportOnce(with, &counts);
		ASSERT_EQ(counts.unique, 1);
		// Summed over the idle exports, since the removal is expected in one of them and the
		// counter is overwritten by the next. The other box is used in every idle export, so it
		// does not add to the sum.
		int removed = 0;
		for(int i = 0; i < idle; ++i)
		{
			exportOnce(without, &counts);
			removed += counts.removed;
		}
		exportOnce(with, &counts);
		// Used in generation n, the mesh stays through the purges of n + 1 and n + 2 and goes at n + 3.
		EXPECT_EQ(counts.unique, idle == 3 ? 1 : 0);
		EXPECT_EQ(counts.reused, idle == 3 ? 0 : 1);
		EXPECT_EQ(removed, idle == 3 ? 1 : 0);
	}
}

// Uses a cache of its own, so the generations start at 0 and nothing else touches them. A purge
// handles the current generation and then moves on to the next.
TEST(MeshCacheTest, GenerationsOfThePurge)
{
	MeshCache cache;
	Reference<Veltra::Mesh> a = new Veltra::Mesh(), b = new Veltra::Mesh();
	cache.insert(a, 1); // used in generation 0
	// Inserting under a key that is taken changes nothing: the first mesh stays, as the find below
	// shows. Two exports that convert the same object at once thus end up with one entry.
	cache.insert(b, 1); // the entry there stays
	EXPECT_EQ(cache.find(1).getPointer(), a.getPointer());
	EXPECT_TRUE(cache.find(2).isNull());
	EXPECT_EQ(cache.purge(), 0); // in 0
	EXPECT_EQ(cache.purge(), 0); // in 1
	EXPECT_EQ(cache.purge(), 0); // in 2
	// A find counts as a use and restarts the age of the entry. Its last use moves from 0 to 3, so
	// it now goes in the purge of generation 6 instead of 3.
	EXPECT_EQ(cache.find(1).getPointer(), a.getPointer()); // used again in 3
	EXPECT_EQ(cache.purge(), 0); // in 3
	EXPECT_EQ(cache.purge(), 0); // 4
	EXPECT_EQ(cache.purge(), 0); // 5
	EXPECT_EQ(cache.purge(), 1); // 6
	EXPECT_EQ(cache.size(), 0u);
}

TEST_F(GeometryExportTest, WhatChangesTheMeshAndTheNodeKeys)
{
	// A box with a phong tag and a flat texture tag; each variation made on a fresh copy.
	auto base = [] {
		std::shared_ptr<BaseObject> o = box("Box");
		fakehost::Tag* phong = o->addTag(fakehost::TAG_PHONG);
		phong->data.setBool(fakehost::PHONG_ANGLE_LIMIT, true);
		phong->data.set(fakehost::PHONG_ANGLE, 0.5);
		fakehost::Tag* t = o->addTag(fakehost::TAG_TEXTURE);
		t->data.set(fakehost::TEXTURE_PROJECTION, (int64_t)fakehost::PROJECTION_FLAT);
		return o;
	};
	// mesh is the key of the converted mesh in the cache, node the key for sharing a mesh node
	// within a frame. The second is built from the first, so a change of mesh also shows up in
	// node.
	struct Keys
	{
		uint64_t mesh, node;
	};
	// The texture tags become the slots in tag order. The memo is new on each call, so a point
	// changed since the last call is seen. Emitter state and unit scale are arguments because they
	// are not stored on the object.
	auto keys = [](const BaseObject& o, bool emitter = false, double scale = 0.01, const fakehost::Matrix& global = fakehost::Matrix()) {
		std::map<const BaseObject*, uint64_t> memo;
		std::vector<fakehost::Tag*> slots;
		for(const auto& t : o.tags)
			if(t->type == fakehost::TAG_TEXTURE)
				slots.push_back(t.get());
		const uint64_t mesh = computeMeshKey(&o, emitter, scale, slots, global, fakehost::Matrix(), memo);
		return Keys{ mesh, computeInstanceKey(&o, mesh) };
	};
	std::shared_ptr<BaseObject> reference = base();
	const Keys k0 = keys(*reference);
	// Keys equal for equal objects anywhere (no address or run-dependent value goes in).
	for(int i = 0; i < 3; ++i)
	{
		// Shifts the heap a little differently each round, with 1, 11 and 21 pointers to one box.
		// The reference object is still alive as well, so the copy cannot have its address, and a
		// key that took in an address would differ.
		std::vector<std::shared_ptr<BaseObject>> noise(10 * i + 1, box("noise"));
		std::shared_ptr<BaseObject> copy = base();
		EXPECT_EQ(keys(*copy).mesh, k0.mesh);
		EXPECT_EQ(keys(*copy).node, k0.mesh); // no subdivision tag: the mesh key
	}
	auto tagOf = [](BaseObject& o, int32_t type) { return o.findTag(type); };
	// One row changes one thing against the base object. Rows with an empty change function vary
	// an argument of the key instead, the emitter flag or the unit scale.
	struct Variation
	{
		const char* what;
		std::function<void(BaseObject&)> change;
		bool emitter;
		double scale;
		bool newMesh; // else only (or not even) a new node key
		bool newNode;
	};
	const std::vector<Variation> variations = {
		{ "a moved point", [](BaseObject& o) { o.points[3].y += 1e-3; }, false, 0.01, true, true },
		{ "phong angle", [&](BaseObject& o) { tagOf(o, fakehost::TAG_PHONG)->data.set(fakehost::PHONG_ANGLE, 0.6); }, false, 0.01, true, true },
		{ "phong edge breaks", [&](BaseObject& o) { tagOf(o, fakehost::TAG_PHONG)->data.setBool(fakehost::PHONG_USE_EDGE_BREAKS, true); }, false,
			0.01, true, true },
		{ "projection", [&](BaseObject& o) { tagOf(o, fakehost::TAG_TEXTURE)->data.set(fakehost::TEXTURE_PROJECTION, (int64_t)fakehost::PROJECTION_CUBIC); },
			false, 0.01, true, true },
		{ "texture offset", [&](BaseObject& o) { tagOf(o, fakehost::TAG_TEXTURE)->data.set(fakehost::TEXTURE_OFFSET_U, 0.25); }, false, 0.01, true, true },
		{ "texture matrix", [&](BaseObject& o) { tagOf(o, fakehost::TAG_TEXTURE)->matrix.off.x = 3; }, false, 0.01, true, true },
		{ "UVW data", [](BaseObject& o) { o.addTag(fakehost::TAG_UVW)->uvw.resize(6); }, false, 0.01, true, true },
		{ "unit scale", [](BaseObject&) {}, false, 0.001, true, true },
		{ "emitter", [](BaseObject&) {}, true, 0.01, true, true },
		{ "subdivision settings",
			[](BaseObject& o) {
				// Subdivision is a setting of the node and leaves the converted mesh as it is. Two
				// boxes that differ only here share one conversion but get separate nodes, hence a
				// new node key with the old mesh key.
				fakehost::Tag* t = o.addTag(SUBDIVISION_TAG_ID);
				t->data.set(SUBDIVISION_LEVELS, (int64_t)2);
				t->data.set(SUBDIVISION_CURVATURE_THRESHOLD, 0.2);
			},
			false, 0.01, false, true },
		{ "subdivision tag at level 0", [](BaseObject& o) { o.addTag(SUBDIVISION_TAG_ID)->data.set(SUBDIVISION_LEVELS, (int64_t)0); }, false, 0.01,
			false, false },
		{ "object name", [](BaseObject& o) { o.name = "Other"; }, false, 0.01, false, false },
	};
	for(const Variation& v : variations)
	{
		SCOPED_TRACE(v.what);
		std::shared_ptr<BaseObject> o = base();
		v.change(*o);
		const Keys k = keys(*o, v.emitter, v.scale);
		// Compares whether the key changed with whether it should, so a row fails both for a
		// change that is missed and for one that costs a needless conversion.
		EXPECT_EQ(k.mesh != k0.mesh, v.newMesh);
		EXPECT_EQ(k.node != k0.node, v.newNode);
	}
	// Each subdivision setting the node key holds.
	std::set<uint64_t> node_keys;
	// Round 0 is the starting point and each later round alters one setting: 1 the levels, 2 the
	// curvature threshold, 3 the displacement error, 4 the smoothing switch, 5 the number of
	// smoothings.
	for(int i = 0; i < 6; ++i)
	{
		std::shared_ptr<BaseObject> o = base();
		fakehost::Tag* t = o->addTag(SUBDIVISION_TAG_ID);
		t->data.set(SUBDIVISION_LEVELS, (int64_t)(i == 1 ? 3 : 2));
		t->data.set(SUBDIVISION_CURVATURE_THRESHOLD, i == 2 ? 0.3 : 0.1);
		t->data.set(SUBDIVISION_DISPLACEMENT_ERROR, i == 3 ? 0.5 : 0.0);
		t->data.setBool(SUBDIVISION_SMOOTHING, i == 4);
		t->data.set(SUBDIVISION_SMOOTHINGS, (int64_t)(i == 5 ? 2 : 1));
		const Keys k = keys(*o);
		EXPECT_EQ(k.mesh, k0.mesh);
		// The set drops duplicates. If one of the settings were left out of the node key, its
		// round would repeat the key of round 0 and the size would be 5 instead of 6.
		node_keys.insert(k.node);
	}
	EXPECT_EQ(node_keys.size(), 6u);
	// The texture projection counts relative to the object: moving object and texture owner
	// together keeps the key.
	fakehost::Matrix both = moved(50, 20, -10);
	std::map<const BaseObject*, uint64_t> memo;
	std::vector<fakehost::Tag*> slots = { reference->findTag(fakehost::TAG_TEXTURE) };
	// Both matrices hold the same offset (50, 20, -10), so relative to each other they are the
	// identity, as they were for k0. In the second call one stays at the origin, the flat
	// projection lands elsewhere on the box, and the key must differ.
	EXPECT_EQ(computeMeshKey(reference.get(), false, 0.01, slots, both, both, memo), k0.mesh);
	memo.clear();
	EXPECT_NE(computeMeshKey(reference.get(), false, 0.01, slots, both, fakehost::Matrix(), memo), k0.mesh);
}

// The memo holds the geometry part of the key per object, so an object met several times in one
// walk is hashed once. It is keyed by address, so it must be dropped once an object changes or
// goes away.
TEST_F(GeometryExportTest, GeometryHashIsKeptForTheWalk)
{
	std::shared_ptr<BaseObject> o = box("Box");
	std::map<const BaseObject*, uint64_t> memo;
	// A null slot stands for a surface without a texture tag.
	const uint64_t k = computeMeshKey(o.get(), false, 0.01, { nullptr }, fakehost::Matrix(), fakehost::Matrix(), memo);
	ASSERT_EQ(memo.size(), 1u);
	o->points[0].x = 5; // not seen while the memo holds the object
	EXPECT_EQ(computeMeshKey(o.get(), false, 0.01, { nullptr }, fakehost::Matrix(), fakehost::Matrix(), memo), k);
	memo.clear();
	EXPECT_NE(computeMeshKey(o.get(), false, 0.01, { nullptr }, fakehost::Matrix(), fakehost::Matrix(), memo), k);
}

TEST_F(GeometryExportTest, FailedConversionIsSkippedAndNotCached)
{
	fakehost::Document document;
	BaseObject* o = document.addObject(box("Textured"));
	o->addTag(fakehost::TAG_TEXTURE)->data.set(fakehost::TEXTURE_PROJECTION, (int64_t)fakehost::PROJECTION_CUBIC);
	// A cubic projection needs UVW coordinates that the object does not have, so the conversion
	// asks the host for a temporary tag. Refusing it is how the conversion is made to fail.
	fakehost::state().refuseTemporaryTags = true;
	Counts counts;
	Reference<Veltra::SceneNodeRoot> root = exportOnce(document, &counts);
	ASSERT_TRUE(root.nonNull());
	EXPECT_TRUE(nodesOf<Veltra::SceneNodeModel>(*root).empty());
	EXPECT_TRUE(nodesOf<Veltra::SceneNodeMesh>(*root).empty());
	EXPECT_EQ(globalMeshCache().size(), 0u);
	const std::vector<std::string>& console = fakehost::state().console;
	EXPECT_NE(std::find(console.begin(), console.end(),
				  "Could not convert 'Textured': the host could not make a UVW tag for its 6 polygons. The object is skipped."),
		console.end());
	fakehost::state().refuseTemporaryTags = false;
	// The same document with the host working again. A count of 1 shows that the failed attempt
	// left nothing behind under this key that would stand in for a conversion.
	root = exportOnce(document, &counts);
	EXPECT_EQ(counts.unique, 1);
	EXPECT_EQ(nodesOf<Veltra::SceneNodeModel>(*root).size(), 1u);
}

// A point that is not a number, or that the object's matrix places outside the scene extent (a
// document without render settings: a host unit is a metre), skips that object with a console
// line naming it; the rest of the scene is exported, nothing is cached for it and nothing is
// thrown.
TEST_F(GeometryExportTest, BrokenPointsSkipTheObjectAndNameIt)
{
	// The expected line is matched as a whole, including the index of the reported point and the
	// printed numbers. For the far point, z is 100 + 1000 = 1100. In the far matrix case the
	// points lie too far out because of the matrix, and the message names point 0.
	struct Case
	{
		const char* what;
		Vector point;
		fakehost::Matrix matrix;
		const char* line;
	};
	const double nan = std::numeric_limits<double>::quiet_NaN();
	const Case cases[] = {
		{ "not a number", { nan, 100, 100 }, moved(0, 0, 1000),
			"Object 'Broken' is skipped: its point 7 is not a finite number (nan, 100, 100); correct or delete that point." },
		{ "infinite", { 100, -INFINITY, 100 }, moved(0, 0, 1000),
			"Object 'Broken' is skipped: its point 7 is not a finite number (100, -inf, 100); correct or delete that point." },
		{ "far point", { 1e20, 100, 100 }, moved(0, 0, 1000),
			"Object 'Broken' is skipped: its point 7 (1e+20, 100, 100) is placed at (1e+20, 100, 1100) m, outside the supported scene extent "
			"(coordinates within +-1e15 m); move or scale it." },
		{ "far matrix", { 100, 100, 100 }, moved(0, 0, 2e17),
			"Object 'Broken' is skipped: its point 0 (-100, -100, -100) is placed at (-100, -100, 2e+17) m, outside the supported scene extent "
			"(coordinates within +-1e15 m); move or scale it." },
	};
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		// Lets the cache size below count this case alone: one entry, for the good box.
		emptyMeshCache();
		fakehost::Document document;
		document.addObject(box("Good"))->localMatrix = moved(-300, 0, 1000);
		BaseObject* broken = document.addObject(box("Broken"));
		// In the far matrix case this writes the value that point 7 already has, so the broken box
		// equals the good one and has the same mesh key. The object must still be skipped, so the
		// placement has to be checked per object, even when a converted mesh is at hand.
		broken->points[7] = c.point;
		broken->localMatrix = c.matrix;
		Reference<Veltra::SceneNodeRoot> root;
		ASSERT_NO_THROW(root = exportOnce(document));
		ASSERT_TRUE(root.nonNull());
		const auto models = nodesOf<Veltra::SceneNodeModel>(*root);
		ASSERT_EQ(models.size(), 1u);
		EXPECT_EQ(models[0]->getName().str(), "Good");
		EXPECT_EQ(nodesOf<Veltra::SceneNodeMesh>(*root).size(), 1u);
		EXPECT_EQ(globalMeshCache().size(), 1u);
		const std::vector<std::string>& console = fakehost::state().console;
		// Counts the line instead of searching for it, so a message printed twice also fails. A
		// failure shows the whole console.
		EXPECT_EQ(std::count(console.begin(), console.end(), c.line), 1) << testing::PrintToString(console);
	}
}

TEST_F(GeometryExportTest, ObjectsWithoutPolygonsMakeNothing)
{
	fakehost::Document document;
	auto empty = fakehost::makeObject(fakehost::OBJECT_POLYGON, "Empty");
	// There is a point but no polygon, so it is the missing polygons that keep the object out. The
	// count of 0 also shows that the counter line is printed when nothing was converted.
	empty->points = { { 0, 0, 0 } };
	document.addObject(empty);
	Counts counts;
	Reference<Veltra::SceneNodeRoot> root = exportOnce(document, &counts);
	EXPECT_TRUE(nodesOf<Veltra::SceneNodeModel>(*root).empty());
	EXPECT_EQ(counts.unique, 0);
}

TEST_F(GeometryExportTest, FourConcurrentExportsShareTheCache)
{
	// Each thread its own documents: the same box everywhere, and one box of its own.
	constexpr int THREADS = 4, ROUNDS = 6;
	std::vector<std::unique_ptr<fakehost::Document>> documents;
	for(int t = 0; t < THREADS; ++t)
	{
		documents.push_back(std::make_unique<fakehost::Document>());
		documents.back()->addObject(box("Shared"));
		// Sizes 10 to 13 give each thread a mesh of its own, next to the box of size 100 that they
		// have in common. Each export must therefore yield two models and two mesh nodes.
		documents.back()->addObject(box("Own", 10.0 + t))->localMatrix = moved(0, 300, 0);
		fakehost::activeViewCamera(*documents.back()); // the editor camera, made before the threads
	}
	// Each thread writes to its own element, so no lock is needed. The main thread reads the
	// vector after the joins, which make the writes visible.
	std::vector<int> failures(THREADS, 0);
	std::vector<std::thread> threads;
	for(int t = 0; t < THREADS; ++t)
		threads.emplace_back([&, t] {
			// Several rounds per thread let the lookups, insertions and purges of different
			// threads overlap. Documents and exporters are not shared; the cache is.
			for(int round = 0; round < ROUNDS; ++round)
			{
				VeltraSceneExporter exporter(fakehost::BUILDFLAGS_EXTERNALRENDERER, false, nullptr);
				Reference<Veltra::SceneNodeRoot> root = exporter.exportScene(
					documents[(size_t)t].get(), 0, 0, 25, false, false, 1, dir.file("t" + std::to_string(t) + ".vls"), "", 8, 8, false, false, nullptr, nullptr, -1);
				if(root.isNull() || nodesOf<Veltra::SceneNodeModel>(*root).size() != 2 || nodesOf<Veltra::SceneNodeMesh>(*root).size() != 2)
					++failures[(size_t)t];
			}
		});
	for(std::thread& t : threads)
		t.join();
	EXPECT_EQ(failures, std::vector<int>(THREADS, 0));
	// The other threads' purges may have let a thread's own mesh age out in between; what is
	// left is at most one entry per distinct mesh.
	EXPECT_LE(globalMeshCache().size(), 1u + THREADS);
	EXPECT_GE(globalMeshCache().size(), 1u);
}

TEST_F(GeometryExportTest, MeshNodeTakesTheSubdivisionTag)
{
	fakehost::Document document;
	ExportFrame frame(&document, dir.file("s.vls"), 0, 0, 8, 8, -1, false, false);
	std::shared_ptr<BaseObject> o = box("Box");
	Reference<Veltra::Mesh> mesh = new Veltra::Mesh();
	Veltra::SceneNodeMeshRef plain = makeMeshNode(o.get(), mesh, frame);
	EXPECT_FALSE(plain->normal_smoothing);
	const Veltra::SceneNodeMeshRef defaults = new Veltra::SceneNodeMesh();
	// Compared with a newly made node instead of a written number, so a changed default in the SDK
	// does not break the test.
	EXPECT_EQ(plain->max_num_subdivisions, defaults->max_num_subdivisions);
	o->addTag(fakehost::TAG_PHONG);
	fakehost::Tag* t = o->addTag(SUBDIVISION_TAG_ID);
	// The numeric settings all differ, so two fields swapped in makeMeshNode would show up. The
	// fractions 2.5, 0.25 and 0.125 are exact in binary, which allows comparison without a
	// tolerance.
	t->data.set(SUBDIVISION_LEVELS, (int64_t)4);
	t->data.set(SUBDIVISION_PIXEL_THRESHOLD, 2.5);
	t->data.set(SUBDIVISION_CURVATURE_THRESHOLD, 0.25);
	t->data.set(SUBDIVISION_DISPLACEMENT_ERROR, 0.125);
	t->data.setBool(SUBDIVISION_SMOOTHING, true);
	t->data.set(SUBDIVISION_SMOOTHINGS, (int64_t)3);
	t->data.setBool(SUBDIVISION_VIEW_DEPENDENT, true);
	Veltra::SceneNodeMeshRef node = makeMeshNode(o.get(), mesh, frame);
	EXPECT_TRUE(node->normal_smoothing);
	EXPECT_EQ(node->max_num_subdivisions, 4);
	EXPECT_EQ(node->subdivide_pixel_threshold, 2.5);
	EXPECT_EQ(node->subdivide_curvature_threshold, 0.25);
	EXPECT_EQ(node->displacement_error_threshold, 0.125);
	EXPECT_TRUE(node->subdivision_smoothing);
	EXPECT_EQ(node->num_smoothings, 3);
	EXPECT_TRUE(node->view_dependent_subdivision);
	EXPECT_TRUE(hasViewDependentSubdivision(o.get()));
	// At level 0 there is nothing to subdivide, so the view-dependent switch, still on, has no
	// effect.
	t->data.set(SUBDIVISION_LEVELS, (int64_t)0);
	EXPECT_FALSE(hasViewDependentSubdivision(o.get()));
	// makeMeshNode adds its node to the frame's scene root, so the two made here are found there.
	// The node made for the defaults is not among them.
	EXPECT_EQ(nodesOf<Veltra::SceneNodeMesh>(*frame.sceneRoot).size(), 2u);
}

TEST_F(GeometryExportTest, SphereRadiusFollowsPrimitiveUnitsAndMatrix)
{
	fakehost::Document document;
	ExportFrame frame(&document, dir.file("s.vls"), 0, 0, 8, 8, -1, false, false);
	makeDefaultMaterials(frame);
	// A fixed seed gives the same rotations on every run.
	PCG32 rng(7);
	auto rotated = [&](double sx, double sy, double sz) {
		// An orthonormal frame from a random rotation, each axis scaled.
		const double a = 2 * M_PI * rng.unitRandom(), b = M_PI * rng.unitRandom();
		fakehost::Matrix m;
		// Without the scales the three axes have length 1 and are perpendicular to each other, so
		// v1 ends up exactly sx long up to rounding, whatever the angles.
		m.v1 = { std::cos(a) * std::sin(b) * sx, std::sin(a) * std::sin(b) * sx, std::cos(b) * sx };
		m.v2 = { -std::sin(a) * sy, std::cos(a) * sy, 0 };
		m.v3 = { -std::cos(a) * std::cos(b) * sz, -std::sin(a) * std::cos(b) * sz, std::sin(b) * sz };
		m.off = { 10, 20, 30 };
		return m;
	};
	struct Case
	{
		// The expected radius is radius * unit * length of v1. A radius of 50 at 0.01 with an x
		// scale of 3 gives 1.5; with scales 0.5, 7 and 9 it gives 0.25, since y and z are not
		// looked at.
		double radius, unit;
		fakehost::Matrix m;
		double expected;
	};
	fakehost::Matrix doubled;
	doubled.v1 = { 2, 0, 0 };
	const std::vector<Case> cases = {
		{ 100, 0.01, fakehost::Matrix(), 1 },
		{ 100, 0.01, doubled, 2 },
		{ 100, 1, doubled, 200 },
		{ 3, 0.001, rotated(1, 1, 1), 0.003 },
		{ 50, 0.01, rotated(3, 1, 1), 1.5 },
		{ 50, 0.01, rotated(0.5, 7, 9), 0.25 }, // only the x axis counts
		{ 1, 1000, rotated(1, 1, 1), 1000 },
	};
	for(const Case& c : cases)
	{
		frame.unitScale = c.unit;
		ExportObjectData r;
		// The matrix reaches the exporter through the level record, so the sphere object itself
		// stays unmoved.
		r.globalMatrix = c.m;
		std::shared_ptr<BaseObject> s = fakehost::makeSpherePrimitive("Ball", c.radius);
		Reference<Veltra::SceneNodeSphere> node = exportSphere(s.get(), false, r, frame);
		// The tolerance grows with the expected value, which runs from 0.003 to 1000; a fixed one
		// would be too loose at one end or too strict at the other.
		EXPECT_NEAR(node->radius, c.expected, 1e-12 * c.expected) << c.radius << " " << c.unit;
		ASSERT_EQ(node->keyframes.size(), 1u);
		EXPECT_NEAR(node->keyframes[0].pos[0], c.unit * c.m.off.x, 1e-12);
		EXPECT_EQ(node->material.getPointer(), frame.defaultMaterial.getPointer());
	}
	// A host sphere without a radius parameter counts as radius 1.
	std::shared_ptr<BaseObject> bare = fakehost::makeObject(fakehost::OBJECT_SPHERE, "Bare");
	// Makes sure that a default of 100 is there to be removed. With it the radius would be 1;
	// without it 1 * 0.01 = 0.01 is expected.
	EXPECT_EQ(bare->data.getReal(fakehost::SPHERE_RADIUS), 100.0);
	bare->data.entries.clear();
	// The last case left the frame at a unit scale of 1000.
	frame.unitScale = 0.01;
	EXPECT_NEAR(exportSphere(bare.get(), false, ExportObjectData(), frame)->radius, 0.01, 1e-15);
}

TEST_F(GeometryExportTest, SphereMaterialFromTheLastUnrestrictedTextureTag)
{
	fakehost::Document document;
	ExportFrame frame(&document, dir.file("s.vls"), 0, 0, 8, 8, -1, false, false);
	makeDefaultMaterials(frame);
	frame.lightMaterial = new Veltra::SceneNodeMaterial(new Veltra::DiffuseMaterial());
	fakehost::Material first, second, restricted;
	Veltra::SceneNodeMaterialRef second_node = new Veltra::SceneNodeMaterial(new Veltra::DiffuseMaterial());
	// Only this material has a converted node. The first and the restricted one are missing from
	// the map, so choosing either of them would give the default material and be noticed.
	frame.materialMap[&second] = { second_node, second_node };
	std::shared_ptr<BaseObject> s = fakehost::makeSpherePrimitive("Ball");
	s->addTag(fakehost::TAG_TEXTURE)->material = &first;
	s->addTag(fakehost::TAG_TEXTURE)->material = &second;
	fakehost::Tag* r = s->addTag(fakehost::TAG_TEXTURE);
	r->material = &restricted;
	// A restriction ties the tag to a polygon selection, and a sphere node has a single material
	// and no polygons. The tag is passed over although it comes last.
	r->data.set(fakehost::TEXTURE_RESTRICTION, std::string("S"));
	EXPECT_EQ(exportSphere(s.get(), false, ExportObjectData(), frame)->material.getPointer(), second_node.getPointer());
	// For an emitter the light material is taken, whatever the texture tags say.
	EXPECT_EQ(exportSphere(s.get(), true, ExportObjectData(), frame)->material.getPointer(), frame.lightMaterial.getPointer());
	s->tags.erase(s->tags.begin() + 1); // the first is not converted: the default stands in
	EXPECT_EQ(exportSphere(s.get(), false, ExportObjectData(), frame)->material.getPointer(), frame.defaultMaterial.getPointer());
}

TEST_F(GeometryExportTest, EmissionScalesAndIESProfilesOfMaterials)
{
	// Emission scale and IES profile have separate switches, so a row can expect one without the
	// other. A relative file is joined to the document's directory, stays as it is when the
	// document has none, and an absolute file is left alone. An unmatched measure, here 6099,
	// comes out as luminous flux.
	struct Case
	{
		const char* what;
		bool scale_on;
		int64_t measure;
		int32_t expected_measure; // -1: no emission scale
		bool ies_on;
		std::string file;
		std::string document_dir;
		std::string expected_path; // empty: no profile
	};
	const std::vector<Case> cases = {
		{ "flux, relative IES in a saved document", true, 6084, Veltra::EmissionScale::Measure_LuminousFlux, true, "ies/lamp.ies", "/projects/room",
			"/projects/room/ies/lamp.ies" },
		{ "intensity, relative IES in an unsaved document", true, 6085, Veltra::EmissionScale::Measure_LuminousIntensity, true, "lamp.ies", "",
			"lamp.ies" },
		{ "luminance, absolute IES", true, 6086, Veltra::EmissionScale::Measure_Luminance, true, "/lib/ies/a.ies", "/projects/room", "/lib/ies/a.ies" },
		{ "emittance, IES off", true, 6087, Veltra::EmissionScale::Measure_LuminousEmittance, false, "a.ies", "/d", "" },
		{ "another measure", true, 6099, Veltra::EmissionScale::Measure_LuminousFlux, true, "", "/d", "" },
		{ "scale off", false, 6085, -1, true, "b.ies", "/d", "/d/b.ies" },
	};
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		fakehost::Document document;
		document.path = c.document_dir;
		ExportFrame frame(&document, dir.file("e.vls"), 0, 0, 8, 8, -1, false, false);
		makeDefaultMaterials(frame);
		fakehost::Material material, unconverted;
		// Both materials carry the same emission data, but only the first gets an entry in the
		// frame's map. The second must add neither a scale nor a profile, so the counts below stay
		// at 1.
		for(fakehost::Material* m : { &material, &unconverted })
		{
			m->data.setBool(MATERIAL_EMISSION_SCALE_ON, c.scale_on);
			m->data.set(MATERIAL_EMISSION_SCALE_MEASURE, c.measure);
			m->data.set(MATERIAL_EMISSION_SCALE_VALUE, 42.5);
			m->data.setBool(MATERIAL_IES_ON, c.ies_on);
			m->data.set(MATERIAL_IES_FILE, fakehost::Filename{ c.file });
		}
		Veltra::SceneNodeMaterialRef node = new Veltra::SceneNodeMaterial(new Veltra::DiffuseMaterial());
		frame.materialMap[&material] = { node, node };

		std::shared_ptr<BaseObject> o = box("Lamp");
		// The names match the restrictions set further down, so the restricted tags refer to
		// selections that exist, with polygon 0 for S and polygon 1 for T.
		fakehost::addPolygonSelection(*o, "S", { 0 });
		fakehost::addPolygonSelection(*o, "T", { 1 });
		fakehost::Tag* a = o->addTag(fakehost::TAG_TEXTURE);
		a->material = &material;
		fakehost::Tag* b = o->addTag(fakehost::TAG_TEXTURE); // the same material again: counted once
		b->material = &material;
		b->data.set(fakehost::TEXTURE_RESTRICTION, std::string("S"));
		fakehost::Tag* u = o->addTag(fakehost::TAG_TEXTURE);
		u->material = &unconverted;
		u->data.set(fakehost::TEXTURE_RESTRICTION, std::string("T"));
		const std::vector<fakehost::Tag*> slots = getMaterialSlots(o.get(), ExportObjectData());
		ASSERT_EQ(slots.size(), 3u);
		VeltraSceneExporter exporter(fakehost::BUILDFLAGS_EXTERNALRENDERER, false, nullptr);
		Reference<Veltra::SceneNodeModel> model(dynamic_cast<Veltra::SceneNodeModel*>(
			exporter.makeModel(o.get(), new Veltra::SceneNodeMesh(), fakehost::Matrix(), MODEL_SURFACE, nullptr, slots, ExportObjectData(), frame).getPointer()));
		ASSERT_TRUE(model.nonNull());
		ASSERT_EQ(model->materials.size(), 3u);
		// The materials run from the last tag to the first: the unconverted one, added last, is at
		// index 0 and gets the default.
		EXPECT_EQ(model->materials[0].getPointer(), frame.defaultMaterial.getPointer()); // not converted
		EXPECT_EQ(model->materials[1].getPointer(), node.getPointer());
		EXPECT_EQ(model->materials[2].getPointer(), node.getPointer());
		if(c.expected_measure < 0)
			EXPECT_EQ(model->emission_scales.size(), 0u);
		else
		{
			// Two slots use this material, but one scale is expected, tied to the material node
			// and not to a slot.
			ASSERT_EQ(model->emission_scales.size(), 1u);
			EXPECT_EQ(model->emission_scales[0]->measure, c.expected_measure);
			EXPECT_EQ(model->emission_scales[0]->value, 42.5);
			EXPECT_EQ(model->emission_scales[0]->material.getPointer(), node.getPointer());
		}
		if(c.expected_path.empty())
			EXPECT_EQ(model->ies_profiles.size(), 0u);
		else
		{
			ASSERT_EQ(model->ies_profiles.size(), 1u);
			EXPECT_EQ(model->ies_profiles[0]->path.str(), c.expected_path);
			EXPECT_EQ(model->ies_profiles[0]->getMaterial().getPointer(), node.getPointer());
		}
	}
}

TEST_F(GeometryExportTest, ModelKinds)
{
	fakehost::Document document;
	ExportFrame frame(&document, dir.file("k.vls"), 0, 0, 8, 8, -1, false, false);
	makeDefaultMaterials(frame);
	frame.lightMaterial = new Veltra::SceneNodeMaterial(new Veltra::DiffuseMaterial());
	// The path of the default IES profile is built from this directory.
	fakehost::state().pluginDirectory = "/opt/plugin";
	VeltraSceneExporter exporter(fakehost::BUILDFLAGS_EXTERNALRENDERER, false, nullptr);
	std::shared_ptr<BaseObject> o = box("Portal");
	EXPECT_FALSE(isExitPortal(o.get()));
	// The tag alone does not make a portal; its active switch must be on as well.
	fakehost::Tag* portal = o->addTag(EXIT_PORTAL_TAG_ID);
	EXPECT_FALSE(isExitPortal(o.get()));
	portal->data.setBool(EXIT_PORTAL_ACTIVE, true);
	EXPECT_TRUE(isExitPortal(o.get()));
	ExportObjectData r;
	r.invisibleToCamera = true;
	r.maskName = toC4DString(std::string("mask"));
	// Two empty slots are enough here: their number sets the number of materials, while portals
	// and emitters bring their own material.
	const std::vector<fakehost::Tag*> slots = { nullptr, nullptr };
	Veltra::SceneNodeMeshRef mesh = new Veltra::SceneNodeMesh();
	auto model = [&](ModelKind kind, const BaseObject* light) {
		return Reference<Veltra::SceneNodeModel>(
			dynamic_cast<Veltra::SceneNodeModel*>(exporter.makeModel(o.get(), mesh, moved(100, 0, 0), kind, light, slots, r, frame).getPointer()));
	};
	// Two models from one frame show that the portal material is made once and kept in the frame
	// for the next portal.
	Reference<Veltra::SceneNodeModel> p1 = model(MODEL_EXIT_PORTAL, nullptr), p2 = model(MODEL_EXIT_PORTAL, nullptr);
	ASSERT_TRUE(p1.nonNull() && p2.nonNull());
	ASSERT_EQ(p1->materials.size(), 2u);
	EXPECT_EQ(frame.exitPortalMaterial->getName().str(), "Exit Portal");
	for(const auto& p : { p1, p2 })
		for(const auto& m : p->materials)
			EXPECT_EQ(m.getPointer(), frame.exitPortalMaterial.getPointer()); // one node for the frame
	EXPECT_TRUE(p1->invisible_to_camera);
	EXPECT_EQ(p1->mask_name.str(), "mask");
	EXPECT_EQ(p1->geometry.getPointer(), mesh.getPointer());
	ASSERT_EQ(p1->keyframes.size(), 1u);
	EXPECT_NEAR(p1->keyframes[0].pos[0], 100 * frame.unitScale, 1e-12);

	// An emitter model needs its light. Without one makeModel returns null, and the cast passes
	// that on.
	EXPECT_TRUE(model(MODEL_AREA_EMITTER, nullptr).isNull());
	EXPECT_TRUE(model(MODEL_SMALL_EMITTER, nullptr).isNull());
	std::shared_ptr<BaseObject> light = fakehost::makeObject(fakehost::OBJECT_LIGHT, "Lamp");
	Reference<Veltra::SceneNodeModel> area = model(MODEL_AREA_EMITTER, light.get());
	ASSERT_TRUE(area.nonNull());
	EXPECT_EQ(area->materials[1].getPointer(), frame.lightMaterial.getPointer());
	EXPECT_EQ(area->ies_profiles.size(), 0u);
	// A small emitter gets the default profile when its light has no IES setting, while the area
	// emitter above gets none.
	Reference<Veltra::SceneNodeModel> small = model(MODEL_SMALL_EMITTER, light.get());
	ASSERT_EQ(small->ies_profiles.size(), 1u);
	EXPECT_EQ(small->ies_profiles[0]->path.str(), "/opt/plugin/presets/default.ies");
	// With IES switched on in the light's tag the default profile is no longer used. The tag names
	// no file here, so the model ends up without a profile.
	light->addTag(LIGHT_TAG_ID)->data.setBool(LIGHT_TAG_IES_ON, true);
	EXPECT_EQ(model(MODEL_SMALL_EMITTER, light.get())->ies_profiles.size(), 0u);
}

} // namespace
