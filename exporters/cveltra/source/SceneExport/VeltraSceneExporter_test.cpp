/*
 * Builds small documents in the fake host, exports them and checks which objects reach a
 * converter, with which matrices and identities, and which keyframes, files and console lines come
 * out. The fixture holds the document and the helpers that fill it; RecordingExporter lists the
 * converted objects as visits, in walk order. MotionBlurTest adds a moving and a still sphere to
 * check how overlapping exposures share evaluations. Later tests cover a break, a failed
 * finalisation and stepping a document to a frame.
 */
#include "exporters/cveltra/source/SceneExport/VeltraSceneExporter.h"

#include "exporters/cveltra/source/HostHelpers.h"
#include "exporters/cveltra/source/SceneExport/ExportMetadata.h"
#include "exporters/cveltra/source/SceneExport/ExportRenderQueue.h"
#include "exporters/cveltra/source/testsupport/ExportFixture.h"
#include "core/PCG32.h"
#include "core/TestUtils.h"
#include "scene_io/SceneParser.h"
#include "sdk/SceneNodeCamera.h"
#include "sdk/SceneNodeMetaData.h"
#include "sdk/SceneNodeModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

using fakehost::BaseObject;
using fakehost::makeObject;

namespace
{

// Objects of these two types have no converter and make no node; they matter through their
// children and caches.
constexpr int32_t OBJECT_NULL = 5140;
constexpr int32_t OBJECT_CLONER = 1018544;

class VeltraSceneExporterTest : public testing::Test
{
protected:
	// The fake host keeps its console and its run record outside the fixture, so what an earlier
	// test left there would falsify the counts and lines checked here.
	void SetUp() override
	{
		fakehost::state().reset();
		fakehost::hierarchyRuns() = fakehost::HierarchyRunRecord();
	}

	// The parent keeps the object alive, so the returned pointer is valid as long as the object
	// stays in the document.
	static BaseObject* add(BaseObject* parent, int32_t type, const std::string& name, const fakehost::Matrix& local = fakehost::Matrix())
	{
		auto o = makeObject(type, name);
		o->localMatrix = local;
		return parent->addChild(o);
	}
	BaseObject* addTop(int32_t type, const std::string& name, const fakehost::Matrix& local = fakehost::Matrix())
	{
		auto o = makeObject(type, name);
		o->localMatrix = local;
		return document.addObject(o);
	}
	// A generator with a cache root holding spheres with those unique indices.
	BaseObject* addGenerator(const std::string& name, const std::vector<int32_t>& indices, bool unique_index_flag)
	{
		BaseObject* generator = addTop(OBJECT_CLONER, name);
		// The walk passes this flag on to the cache, where it makes the clones' own indices count
		// in place of their positions.
		if(unique_index_flag)
			generator->info = fakehost::OBJECT_INFO_UNIQUE_INDEX;
		BaseObject* root = generator->setCache(makeObject(OBJECT_NULL, name + " cache"));
		// The clones are children of the cache root and not its siblings, since only children are
		// numbered in an identity.
		for(int32_t index : indices)
			add(root, fakehost::OBJECT_SPHERE, name + " clone " + std::to_string(index))->uniqueIndex = index;
		return generator;
	}
	// The target may be null, for links that can be set only once both objects exist or that point
	// to the instance itself.
	static BaseObject* addInstance(BaseObject* parent_or_null, fakehost::Document& doc, const std::string& name, const BaseObject* target,
		const fakehost::Matrix& local = fakehost::Matrix())
	{
		auto o = makeObject(fakehost::OBJECT_INSTANCE, name);
		o->localMatrix = local;
		o->data.set(fakehost::INSTANCE_LINK, fakehost::linkTo(target));
		// With this switch on, the walk follows the link itself; tests that want the host's copies
		// turn it off again.
		o->data.setBool(fakehost::INSTANCE_RENDER, true);
		return parent_or_null ? parent_or_null->addChild(o) : doc.addObject(o);
	}

	// One frame at document frame 0, returned in memory.
	Reference<Veltra::SceneNodeRoot> exportFrame(RecordingExporter& exporter)
	{
		// No render queue is given, so the export ends with the first finished frame and returns
		// its root.
		return exporter.exportScene(&document, 0, 0, 25, false, false, 1, "", "", 64, 48, false, false, nullptr, nullptr, -1);
	}

	static std::vector<std::string> names(const RecordingExporter& e)
	{
		std::vector<std::string> out;
		for(const auto& v : e.visits)
			out.push_back(v.name);
		return out;
	}

	fakehost::Document document;
};

// Each object here stands for one rule of the walk, and the expected list shows in one sequence
// what was converted and in which order.
TEST_F(VeltraSceneExporterTest, WalkFollowsChildrenCachesAndInstances)
{
	BaseObject* group = addTop(OBJECT_NULL, "Group", translation(10, 0, 0));
	BaseObject* a = add(group, fakehost::OBJECT_SPHERE, "A", translation(1, 0, 0));
	add(a, fakehost::OBJECT_SPHERE, "A child", translation(0, 0, 2));
	add(group, fakehost::OBJECT_SPHERE, "B");
	addInstance(nullptr, document, "Instance", a, translation(0, 50, 0));

	// Without its render-instance switch an instance is the host's generator: the evaluation
	// gives it a copy of its target, placed at the instance, as its cache.
	BaseObject* off = addInstance(nullptr, document, "Instance off", a, translation(0, 0, 70));
	off->data.setBool(fakehost::INSTANCE_RENDER, false);
	// The self link and the ancestor link below give no target. An instance with its switch on is
	// not exported itself either, so neither adds a visit.
	BaseObject* self = addInstance(nullptr, document, "Self instance", nullptr);
	self->data.set(fakehost::INSTANCE_LINK, fakehost::linkTo(self));
	BaseObject* parent = addTop(OBJECT_NULL, "Parent");
	addInstance(parent, document, "Ancestor instance", parent);
	BaseObject* disabled_instance = addInstance(nullptr, document, "Disabled instance", a);
	disabled_instance->enabled = false;
	// A disabled instance is not followed, but its cache is walked like that of any other object;
	// the instance itself is then dropped as disabled.
	disabled_instance->setCache(makeObject(fakehost::OBJECT_SPHERE, "Disabled instance cache"));

	BaseObject* hidden = addTop(fakehost::OBJECT_SPHERE, "Hidden");
	hidden->renderMode = 1;
	add(hidden, fakehost::OBJECT_SPHERE, "Hidden child");
	// The render mode is inherited: "Hidden child" goes with its parent, while the mode set here
	// brings this child back.
	add(hidden, fakehost::OBJECT_SPHERE, "Shown child")->renderMode = 0;
	fakehost::Matrix flat;
	// One axis of length 0 makes the determinant 0, below the limit of 1e-11, so the sphere is
	// left out.
	flat.v2 = { 0, 0, 0 };
	addTop(fakehost::OBJECT_SPHERE, "Flat", flat);
	BaseObject* control = addTop(fakehost::OBJECT_SPHERE, "Control");
	control->bits = fakehost::OBJECT_BIT_CONTROL;
	// The control object is not converted, but its cache is.
	control->setCache(makeObject(fakehost::OBJECT_SPHERE, "Control cache"));
	BaseObject* deformed = addTop(fakehost::OBJECT_SPHERE, "Deformed");
	deformed->setCache(makeObject(fakehost::OBJECT_SPHERE, "Generated"));
	// With both caches present only the deform cache is entered, so "Generated" is missing from
	// the expected list.
	fakehost::setDeformCache(*deformed, makeObject(fakehost::OBJECT_SPHERE, "Deform cache"));
	auto layer = std::make_shared<fakehost::Layer>();
	layer->render = false;
	addTop(fakehost::OBJECT_SPHERE, "On a hidden layer")->layer = layer;
	addTop(fakehost::OBJECT_SPHERE, "Disabled")->enabled = false;

	RecordingExporter exporter(fakehost::BUILDFLAGS_EXTERNALRENDERER, false, nullptr);
	Reference<Veltra::SceneNodeRoot> root = exportFrame(exporter);
	ASSERT_TRUE(root.nonNull());
	// An object with a cache shares the identity of its cache's top object, so once that made a
	// node the object adds keyframes to it instead of making a second one ("Instance off",
	// "Deformed"); a generator of a type without a converter contributes through its cache alone.
	const std::vector<std::string> expected = { "A child", "A", "B", "Group", "A child", "A", "A child", "A", "Parent",
		"Disabled instance cache", "Shown child", "Control cache", "Deform cache" };
	// Children come before their parent, hence "A child", "A", "B", "Group". The next two pairs
	// are A seen through "Instance" and through the copy in the cache of "Instance off".
	EXPECT_EQ(names(exporter), expected);

	// The target keeps the instance's matrix; its child applies its own below it.
	const auto& v = exporter.visits;
	// 10 from the group and 1 from A.
	EXPECT_EQ(v[1].global.off, (fakehost::Vector{ 11, 0, 0 }));
	// A's own offset of 1 is replaced by the instance's matrix and not added to it; the child's
	// offset of 2 along z still applies below.
	EXPECT_EQ(v[5].global.off, (fakehost::Vector{ 0, 50, 0 }));
	EXPECT_EQ(v[4].global.off, (fakehost::Vector{ 0, 50, 2 }));
	EXPECT_EQ(v[7].global.off, (fakehost::Vector{ 0, 0, 70 }));
	EXPECT_EQ(v[6].global.off, (fakehost::Vector{ 0, 0, 72 }));
	// Two ways to one object: two identities, so two nodes.
	EXPECT_NE(v[1].identity, v[5].identity);
	// The difference goes down to the children, because their identities are seeded with that of
	// the object above them.
	EXPECT_NE(v[0].identity, v[4].identity);

	// One walk per document frame, through the host's run with the exporter's flags.
	EXPECT_EQ(fakehost::hierarchyRuns().runs, 1);
	EXPECT_EQ(fakehost::hierarchyRuns().buildFlags, fakehost::BUILDFLAGS_EXTERNALRENDERER);
	// Do returns false at its first call, which ends the host's run there.
	EXPECT_EQ(fakehost::hierarchyRuns().visits, 1); // the host's run only delivers the start data
	EXPECT_TRUE(fakehost::hierarchyRuns().spline);
	EXPECT_EQ(fakehost::hierarchyRuns().lod, 1.0);
	EXPECT_FALSE(fakehost::hierarchyRuns().useLod);
}

// Instances without their switch render through the copies the evaluation makes, placed at the
// instance: also one of an instance that comes later in the document; two linking each other end.
TEST_F(VeltraSceneExporterTest, PlainInstancesRenderThroughTheirCopies)
{
	BaseObject* outer = addInstance(nullptr, document, "Outer", nullptr, translation(0, 0, 100));
	BaseObject* inner = addInstance(nullptr, document, "Inner", nullptr, translation(50, 0, 0));
	BaseObject* ball = addTop(fakehost::OBJECT_SPHERE, "Ball", translation(0, 7, 0));
	// Outer links to an instance that stands after it, so its copy is right only if Inner's own
	// copy is resolved as well.
	outer->data.set(fakehost::INSTANCE_LINK, fakehost::linkTo(inner));
	inner->data.set(fakehost::INSTANCE_LINK, fakehost::linkTo(ball));
	BaseObject* ping = addInstance(nullptr, document, "Ping", nullptr);
	BaseObject* pong = addInstance(nullptr, document, "Pong", ping);
	// Ping and Pong link to each other, so making copies has to stop by itself; neither
	// contributes a ball.
	ping->data.set(fakehost::INSTANCE_LINK, fakehost::linkTo(pong));
	for(BaseObject* o : { outer, inner, ping, pong })
		o->data.setBool(fakehost::INSTANCE_RENDER, false);

	RecordingExporter exporter(fakehost::BUILDFLAGS_EXTERNALRENDERER, false, nullptr);
	ASSERT_TRUE(exportFrame(exporter).nonNull());
	std::multiset<std::vector<double>> balls;
	for(const auto& v : exporter.visits)
		if(v.name == "Ball")
			balls.insert({ v.global.off.x, v.global.off.y, v.global.off.z });
	// Seen through Outer, the ball stands at Outer's place, through Inner at Inner's, and once at
	// its own. A multiset is compared so that a ball exported twice at one place would show.
	EXPECT_EQ(balls, (std::multiset<std::vector<double>>{ { 0, 0, 100 }, { 50, 0, 0 }, { 0, 7, 0 } }));
}

// A second exporter on the same document stands for a later walk: keyframes find their node only
// if the identities come out the same again.
TEST_F(VeltraSceneExporterTest, IdentitiesRepeatAcrossWalksAndDifferWithin)
{
	BaseObject* group = addTop(OBJECT_NULL, "Group");
	BaseObject* a = add(group, fakehost::OBJECT_SPHERE, "A");
	// The same name on purpose: siblings are told apart by their place and not by their name.
	add(group, fakehost::OBJECT_SPHERE, "A");
	addInstance(nullptr, document, "Instance 1", a);
	addInstance(nullptr, document, "Instance 2", a);
	addGenerator("Cloner", { 1, 2, 3 }, true);

	RecordingExporter first(fakehost::BUILDFLAGS_EXTERNALRENDERER, false, nullptr), second(fakehost::BUILDFLAGS_EXTERNALRENDERER, false, nullptr);
	exportFrame(first);
	exportFrame(second);
	// Two spheres and their group, one visit through each of the two instances, three clones, the
	// cache root and the cloner: 3 + 2 + 3 + 2 = 10. Seven of them are spheres.
	ASSERT_EQ(first.visits.size(), 10u);
	ASSERT_EQ(second.visits.size(), first.visits.size());
	std::set<uint64_t> distinct;
	size_t spheres = 0;
	for(size_t i = 0; i < first.visits.size(); ++i)
	{
		// The walk order is fixed, so equal indices in the two lists stand for the same object.
		EXPECT_EQ(first.visits[i].identity, second.visits[i].identity) << first.visits[i].name;
		if(first.visits[i].object->type == fakehost::OBJECT_SPHERE)
		{
			distinct.insert(first.visits[i].identity);
			++spheres;
		}
	}
	EXPECT_EQ(spheres, 7u);
	EXPECT_EQ(distinct.size(), spheres);
}

TEST_F(VeltraSceneExporterTest, UniqueIndicesKeepIdentitiesWhenClonesVanish)
{
	// Each call builds the scene anew with the cloner as the first top object, so only the flag
	// and the indices can change an identity.
	auto identities = [&](bool flag, const std::vector<int32_t>& indices) {
		fakehost::state().reset();
		document.objects.clear();
		addGenerator("Cloner", indices, flag);
		RecordingExporter exporter(fakehost::BUILDFLAGS_EXTERNALRENDERER, false, nullptr);
		exportFrame(exporter);
		std::map<std::string, uint64_t> out;
		for(const auto& v : exporter.visits)
			out[v.name] = v.identity;
		return out;
	};
	auto all = identities(true, { 5, 6, 7 });
	auto fewer = identities(true, { 6, 7 });
	// Clone 6 moves from second to first place, but its index 6 is what is hashed.
	EXPECT_EQ(all["Cloner clone 6"], fewer["Cloner clone 6"]);
	EXPECT_EQ(all["Cloner clone 7"], fewer["Cloner clone 7"]);
	// Told apart by position, the clones after the one gone change identity.
	auto by_position = identities(false, { 5, 6, 7 });
	auto by_position_fewer = identities(false, { 6, 7 });
	EXPECT_NE(by_position["Cloner clone 6"], by_position_fewer["Cloner clone 6"]);
	EXPECT_EQ(by_position["Cloner clone 6"], by_position_fewer["Cloner clone 7"]); // second place both times

	// Deeper than three levels below the cache root, the sibling number counts again.
	fakehost::state().reset();
	document.objects.clear();
	BaseObject* generator = addGenerator("Deep", {}, true);
	BaseObject* level = generator->cache.get();
	// Four nested levels put "deep" five levels below the cache root. Each of them has an index of
	// its own, and these stay the same in both exports.
	for(int depth = 1; depth <= 4; ++depth)
	{
		level = add(level, OBJECT_NULL, "level " + std::to_string(depth));
		level->uniqueIndex = 40 + depth;
	}
	BaseObject* deep = add(level, fakehost::OBJECT_SPHERE, "deep");
	deep->uniqueIndex = 99;
	RecordingExporter exporter(fakehost::BUILDFLAGS_EXTERNALRENDERER, false, nullptr);
	exportFrame(exporter);
	// Only this index changes. "deep" is an only child, so its sibling number is 1 both times and
	// its identity must not change.
	deep->uniqueIndex = 98;
	RecordingExporter again(fakehost::BUILDFLAGS_EXTERNALRENDERER, false, nullptr);
	exportFrame(again);
	ASSERT_FALSE(exporter.visits.empty());
	// The deepest object is visited first, since children come before their parents.
	EXPECT_EQ(exporter.visits.front().name, "deep");
	EXPECT_EQ(exporter.visits.front().identity, again.visits.front().identity);
}

TEST_F(VeltraSceneExporterTest, TenThousandObjectsShareNoIdentity)
{
	// The fixed seed gives the same scene at every run, so a failure can be repeated.
	PCG32 rng(5);
	std::vector<BaseObject*> leaves;
	int objects = 0;
	size_t sphere_paths = 0; // each sphere, and each instance of one, should make a node of its own
	// Groups of spheres, generators with clones by unique index and by position, and instances
	// of earlier leaves, nested a few levels deep.
	std::function<void(BaseObject*, int)> fill = [&](BaseObject* parent, int depth) {
		const int count = 2 + (int)(rng.nextUInt() % 5);
		for(int i = 0; i < count && objects < 10000; ++i)
		{
			// One kind in six is an instance and one a generator; the rest are spheres. While
			// there are no leaves to link to, kind 0 makes a sphere too, which gets no children
			// and is not kept as a leaf.
			const uint32_t kind = rng.nextUInt() % 6;
			std::shared_ptr<BaseObject> o;
			if(kind == 0 && !leaves.empty())
			{
				o = makeObject(fakehost::OBJECT_INSTANCE, "instance");
				o->data.set(fakehost::INSTANCE_LINK, fakehost::linkTo(leaves[rng.nextUInt() % leaves.size()]));
				o->data.setBool(fakehost::INSTANCE_RENDER, true);
				++sphere_paths;
			}
			else if(kind == 1)
			{
				o = makeObject(OBJECT_CLONER, "generator");
				o->info = rng.nextUInt() % 2 ? fakehost::OBJECT_INFO_UNIQUE_INDEX : 0;
				auto cache_root = makeObject(OBJECT_NULL, "cache");
				o->setCache(cache_root);
				const int clones = 1 + (int)(rng.nextUInt() % 8);
				// The indices run 1, 4, 7 and so on: all above 0, as the walk ignores others, and
				// different from the positions 1, 2, 3.
				for(int c = 0; c < clones; ++c)
					cache_root->addChild(makeObject(fakehost::OBJECT_SPHERE, "clone"))->uniqueIndex = 3 * c + 1;
				// The clones and their cache root; the generator itself is counted below with the
				// other kinds.
				objects += clones + 1;
				sphere_paths += clones;
			}
			else
			{
				o = makeObject(fakehost::OBJECT_SPHERE, "sphere");
				++sphere_paths;
			}
			++objects;
			BaseObject* added = parent ? parent->addChild(o) : document.addObject(o);
			// About one sphere in three gets children, down to a limited depth. Only spheres
			// without children become leaves, so an instance of a leaf always adds exactly one
			// sphere to the expected number.
			if(kind >= 2 && depth < 4 && rng.nextUInt() % 3 == 0)
				fill(added, depth + 1);
			else if(kind >= 2)
				leaves.push_back(added);
		}
	};
	while(objects < 10000)
		fill(nullptr, 0);

	// A sphere whose identity another node already holds would make no node of its own.
	RecordingExporter exporter(fakehost::BUILDFLAGS_EXTERNALRENDERER, false, nullptr);
	exportFrame(exporter);
	std::set<uint64_t> distinct;
	for(const auto& v : exporter.visits)
		if(v.object->type == fakehost::OBJECT_SPHERE)
			distinct.insert(v.identity);
	EXPECT_GE(objects, 10000);
	EXPECT_GT(sphere_paths, 8000u);
	// A shared identity makes this count too small. Among about ten thousand 64-bit values a
	// chance collision has odds of around 3 in 10^12, so a mismatch points to how the identities
	// are built.
	EXPECT_EQ(distinct.size(), sphere_paths);
}

// A sphere moving along x at a constant speed (host units per second) and one standing still.
class MotionBlurTest : public VeltraSceneExporterTest
{
protected:
	static constexpr double SPEED = 100;

	void SetUp() override
	{
		VeltraSceneExporterTest::SetUp();
		BaseObject* mover = addTop(fakehost::OBJECT_SPHERE, "Mover");
		// The motion takes the time in seconds: at frame 2 of 25 per second, 0.08 s, the sphere
		// stands at x = 8.
		mover->motion = [](double t) { return translation(SPEED * t, 0, 0); };
		addTop(fakehost::OBJECT_SPHERE, "Still", translation(0, 5, 0));
	}
	// The exposure is the inverse of the shutter speed, so 12.5 gives 0.08 s. The tag goes on the
	// view camera active at the call.
	void setShutterSpeed(double speed)
	{
		fakehost::activeViewCamera(document)->addTag(TAG_CAMERA)->data.set(CAMERA_TAG_SHUTTER_SPEED, speed);
	}
	std::vector<fakehost::Time> evaluatedTimes() const
	{
		std::vector<fakehost::Time> out;
		for(const auto& e : document.evaluations)
			out.push_back(e.time);
		return out;
	}
	// The pointer belongs to the root and is valid only as long as that lives; null when no sphere
	// has the name.
	static const Veltra::SceneNodeSphere* findSphere(Veltra::SceneNodeRoot& root, const std::string& name)
	{
		for(const auto& [uid, node] : root.getUIDTable())
			if(node.nonNull() && node->getNodeType() == Veltra::SceneNodeType_Sphere && node->getName().str() == name)
				return static_cast<const Veltra::SceneNodeSphere*>(node.getPointer());
		return nullptr;
	}

	TestUtils::TempDir dir{ "cveltra_export" };
};

TEST_F(MotionBlurTest, OverlappingExposuresWrittenAsNumberedScenes)
{
	setShutterSpeed(12.5); // 0.08 s: two frame steps at 25 frames per second
	const double scale = getSceneScale(nullptr);
	RecordingExporter exporter(fakehost::BUILDFLAGS_EXTERNALRENDERER, false, nullptr);
	ExportRenderQueue queue;
	ExportProgress progress;
	Reference<Veltra::SceneNodeRoot> result = exporter.exportScene(&document, 0, 3, 25, true, false, 1, dir.file("shot.vls"), dir.file("out"),
		64, 48, false, true, &queue, &progress, -1);
	EXPECT_TRUE(result.isNull());
	EXPECT_TRUE(exporter.openFrames.empty());

	// Each document frame evaluated and walked once, in order, serving every open frame.
	std::vector<fakehost::Time> expected_times;
	// Frame 3 is the last to open and its exposure ends at frame 5, so six document frames serve
	// four output frames. Exported one by one, these would need twelve evaluations.
	for(int f = 0; f <= 5; ++f)
		expected_times.push_back(fakehost::timeOfFrame(f, 25));
	EXPECT_EQ(evaluatedTimes(), expected_times);
	EXPECT_EQ(fakehost::hierarchyRuns().runs, 6);
	for(const auto& e : document.evaluations)
		EXPECT_EQ(e.buildFlags, fakehost::BUILDFLAGS_EXTERNALRENDERER);
	EXPECT_EQ(progress.busy, 1);
	// Current and total end equal because the total was raised along with the end of the last
	// exposure.
	EXPECT_EQ(progress.current, 5);
	EXPECT_EQ(progress.total, 5);

	ASSERT_EQ(queue.items.size(), 4u);
	for(int f = 0; f < 4; ++f)
	{
		char name[64];
		std::snprintf(name, sizeof(name), "shot_frame%06d", f);
		SCOPED_TRACE(name);
		EXPECT_EQ(queue.items[f].sceneFile, dir.file(std::string(name) + ".vls"));
		// "shot_frame" has 10 characters, so what follows them are the six digits, which the
		// output file shares with the scene file.
		EXPECT_EQ(queue.items[f].outputFile, dir.file("out_frame") + std::string(name + 10));

		// The scene is read back from disk, so the checks cover what was written and not just the
		// graph in memory.
		SceneParser parser;
		Reference<Veltra::SceneNodeRoot> scene = parser.parseSceneFile(dir.path(), queue.items[f].sceneFile);
		ASSERT_TRUE(scene.nonNull());
		Reference<Veltra::SceneNodeMetaData> meta = scene->getMetaData();
		ASSERT_TRUE(meta.nonNull());
		EXPECT_EQ(meta->exporter.str(), EXPORTER_NAME);
		EXPECT_EQ(meta->platform.str(), "Linux x86-64");

		const Veltra::SceneNodeSphere* mover = findSphere(*scene, "Mover");
		ASSERT_NE(mover, nullptr);
		ASSERT_EQ(mover->keyframes.size(), 3u);
		const double fractions[] = { 0, 0.5, 1 };
		for(int k = 0; k < 3; ++k)
		{
			EXPECT_DOUBLE_EQ(mover->keyframes[k].time, fractions[k]);
			// Output frame 2 at half its exposure is 0.08 + 0.04 = 0.12 s, where the mover is 12
			// host units along x, times the scene scale.
			const double seconds = f / 25.0 + fractions[k] * 0.08;
			EXPECT_NEAR(mover->keyframes[k].pos[0], scale * SPEED * seconds, 1e-6 * std::max(1.0, scale * SPEED));
			EXPECT_EQ(mover->keyframes[k].pos[1], 0);
		}
		const Veltra::SceneNodeSphere* still = findSphere(*scene, "Still");
		ASSERT_NE(still, nullptr);
		// It was placed in three document frames, but an unchanged placement leaves a single
		// keyframe.
		EXPECT_EQ(still->keyframes.size(), 1u);
		ASSERT_TRUE(scene->getCamera().nonNull());
		EXPECT_EQ(scene->getCamera()->keyframes.size(), 1u); // the editor camera does not move
	}
}

TEST_F(MotionBlurTest, ViewCameraPlacedByTheWalk)
{
	// The view's camera sits below a moving rig: the walk gives it the global matrix, once for
	// each open frame and document frame.
	BaseObject* rig = addTop(OBJECT_NULL, "Rig");
	rig->motion = [](double t) { return translation(0, SPEED * t, 0); };
	BaseObject* camera = add(rig, fakehost::OBJECT_CAMERA, "Camera", translation(0, 0, -7));
	document.viewCamera = camera;
	camera->addTag(TAG_CAMERA)->data.set(CAMERA_TAG_SHUTTER_SPEED, 12.5);
	RecordingExporter exporter(fakehost::BUILDFLAGS_INTERNALRENDERER, false, nullptr);
	// Starting at frame 1 shows that keyframe times count from the frame's own start while
	// positions follow the document's time: frames 1, 2 and 3 give the times 0, 0.5 and 1.
	Reference<Veltra::SceneNodeRoot> root =
		exporter.exportScene(&document, 1, 1, 25, true, false, 1, "", "", 64, 48, false, false, nullptr, nullptr, -1);
	ASSERT_TRUE(root.nonNull());
	ASSERT_TRUE(root->getCamera().nonNull());
	const auto& keyframes = root->getCamera()->keyframes;
	ASSERT_EQ(keyframes.size(), 3u);
	const double s = getSceneScale(nullptr);
	for(int k = 0; k < 3; ++k)
	{
		EXPECT_DOUBLE_EQ(keyframes[k].time, 0.5 * k);
		EXPECT_NEAR(keyframes[k].pos[1], -7 * s, 1e-12); // host z
		// For the middle keyframe, k = 1, the rig is at 100 * 2 / 25 = 8 host units.
		EXPECT_NEAR(keyframes[k].pos[2], s * SPEED * (1 + k) / 25.0, 1e-9); // host y, moving with the rig
	}
	for(const auto& v : exporter.visits)
		EXPECT_NE(v.object, camera); // no converter gets the camera
}

TEST_F(MotionBlurTest, ExposureEndingBetweenDocumentFrames)
{
	// 0.05 s at 25 frames per second: evaluated at frames 0, 1 and 2, fractions 0, 0.8, 1.6.
	RecordingExporter exporter(fakehost::BUILDFLAGS_INTERNALRENDERER, false, nullptr);
	Reference<Veltra::SceneNodeRoot> root =
		exporter.exportScene(&document, 0, 0, 25, true, false, 1, "", "", 64, 48, true, false, nullptr, nullptr, -1);
	ASSERT_TRUE(root.nonNull());
	// The exposure ends at 1.25 frames, which is rounded up to frame 2.
	EXPECT_EQ(document.evaluations.size(), 3u);
	const Veltra::SceneNodeSphere* mover = findSphere(*root, "Mover");
	ASSERT_NE(mover, nullptr);
	ASSERT_EQ(mover->keyframes.size(), 3u);
	EXPECT_DOUBLE_EQ(mover->keyframes[1].time, 0.8);
	// The keyframe past the end of the exposure is kept, so the motion from 0.8 to 1 still lies
	// between two keyframes.
	EXPECT_DOUBLE_EQ(mover->keyframes[2].time, 1.6);
	EXPECT_NEAR(mover->keyframes[2].pos[0], getSceneScale(nullptr) * SPEED * 2 / 25.0, 1e-9);
	EXPECT_EQ(document.evaluations.back().buildFlags, fakehost::BUILDFLAGS_INTERNALRENDERER);
}

TEST_F(MotionBlurTest, FirstFrameReturnedAndTheOthersLetGo)
{
	setShutterSpeed(12.5);
	RecordingExporter exporter(fakehost::BUILDFLAGS_INTERNALRENDERER, false, nullptr);
	Reference<Veltra::SceneNodeRoot> root =
		exporter.exportScene(&document, 0, 3, 25, true, false, 1, "", "", 64, 48, false, false, nullptr, nullptr, -1);
	ASSERT_TRUE(root.nonNull());
	EXPECT_TRUE(root->isFinalised());
	// Frame 0 is finished at document frame 2. By then frames 1 and 2 are open as well, and
	// letting them go gives the one console line.
	EXPECT_EQ(document.evaluations.size(), 3u); // the export ends with the first frame
	EXPECT_EQ(fakehost::state().console, std::vector<std::string>{ "Warning. Leaking memory." });
	EXPECT_TRUE(exporter.openFrames.empty());
	EXPECT_FALSE(exporter.keptFrame);

	RecordingExporter keeping(fakehost::BUILDFLAGS_INTERNALRENDERER, false, nullptr);
	keeping.keepLastFrame = true;
	root = keeping.exportScene(&document, 0, 0, 25, false, false, 1, "", "", 64, 48, false, false, nullptr, nullptr, -1);
	ASSERT_TRUE(keeping.keptFrame);
	// The kept frame and the caller share one root and not two copies of it.
	EXPECT_EQ(keeping.keptFrame->sceneRoot.getPointer(), root.getPointer());
}

TEST_F(MotionBlurTest, VerboseLinesOfOneFrame)
{
	// A stopped clock makes all the elapsed times come out as 0.000 s.
	fakehost::state().fixedTimer = 1000;
	setShutterSpeed(10); // 0.1 s, limited to the 0.08 s between frames two steps apart
	RecordingExporter exporter(fakehost::BUILDFLAGS_EXTERNALRENDERER, true, nullptr);
	ExportRenderQueue queue;
	EXPECT_TRUE(exporter.exportScene(&document, 0, 0, 25, false, true, 2, dir.file("one.vls"), "", 64, 48, false, false, &queue, nullptr, -1)
					.isNull());
	// The first entry is a placeholder: for the separator line only the length is checked.
	const std::vector<std::string> expected = { std::string(), "Starting export...", "Exporting materials, objects and lights...",
		"Creating frame.", "Limiting exposure to time between frames.", "Removed 0 meshes from cache.", "Finalising frame.", "Instances: 0",
		"Re-used meshes: 0", "Unique meshes: 0", "Total mesh objects: 0", "Saved scene to: " + dir.file("one.vls"), "Saving time: 0.000 s",
		"Processing time: 0.000 s" };
	std::vector<std::string> console = fakehost::state().console;
	ASSERT_EQ(console.size(), expected.size());
	EXPECT_EQ(console[0].size(), 127u);
	for(size_t i = 1; i < expected.size(); ++i)
		EXPECT_EQ(console[i], expected[i]);
	// Motion blur is off, so the exposure changes the text but adds no document frame.
	EXPECT_EQ(document.evaluations.size(), 1u);
	ASSERT_EQ(queue.items.size(), 1u);
	EXPECT_TRUE(std::filesystem::exists(dir.file("one.vls")));
	EXPECT_TRUE(std::filesystem::is_directory(dir.file("textures.one")));
	EXPECT_EQ(queue.items[0].outputFile, "");
}

TEST_F(MotionBlurTest, BreakAndFinaliseFailureWriteNoScene)
{
	fakehost::Thread thread;
	// The export asks once before each document frame: the first question lets frame 0 through,
	// the second stops the export before frame 1.
	thread.breakTest = [&] { return thread.tests >= 2; }; // after the first document frame
	RecordingExporter cancelled(fakehost::BUILDFLAGS_EXTERNALRENDERER, false, &thread);
	ExportRenderQueue queue;
	EXPECT_TRUE(cancelled.exportScene(&document, 0, 3, 25, true, false, 1, dir.file("c.vls"), "", 64, 48, false, true, &queue, nullptr, -1)
					.isNull());
	EXPECT_EQ(document.evaluations.size(), 1u);
	EXPECT_TRUE(cancelled.openFrames.empty());
	EXPECT_TRUE(fakehost::state().console.empty());

	RecordingExporter failing(fakehost::BUILDFLAGS_EXTERNALRENDERER, false, nullptr);
	failing.makeNode = [](ExportFrame&) {
		Reference<Veltra::SceneNodeModel> model = new Veltra::SceneNodeModel();
		// An id that leads to no node makes resolvePaths throw, which is the failure wanted here.
		model->geometry_uid = Veltra::SceneNodeUID(123456); // no such node
		return Veltra::SceneNodeRef(model);
	};
	EXPECT_TRUE(failing.exportScene(&document, 0, 0, 25, false, false, 1, dir.file("f.vls"), "", 64, 48, false, false, &queue, nullptr, -1)
					.isNull());
	ASSERT_EQ(fakehost::state().console.size(), 1u);
	EXPECT_EQ(fakehost::state().console[0].rfind("Error finalising scene: ", 0), 0u) << fakehost::state().console[0];
	EXPECT_NE(fakehost::state().console[0].find("123456"), std::string::npos);
	// Neither run got as far as writing: the first was cut off with its frames still open, and the
	// second failed while finalising, which comes before the write and the queue.
	EXPECT_TRUE(queue.items.empty());
	for(const auto& entry : std::filesystem::directory_iterator(dir.path()))
		EXPECT_NE(entry.path().extension(), ".vls") << entry.path();
	EXPECT_TRUE(exportFrame(failing).isNull()); // in memory too
}

TEST_F(VeltraSceneExporterTest, SteppingTheDocumentToAFrame)
{
	document.time = fakehost::timeOfFrame(2, 25);
	RecordingExporter exporter(fakehost::BUILDFLAGS_EXTERNALRENDERER, false, nullptr);
	ExportProgress progress;
	progress.busy = 1;
	exporter.stepDocumentToFrame(&document, 5, 25, &progress);
	std::vector<fakehost::Time> times;
	for(const auto& e : document.evaluations)
		times.push_back(e.time);
	// Once at the current time, then each frame up to the end in order.
	const std::vector<fakehost::Time> expected = { fakehost::timeOfFrame(2, 25), fakehost::timeOfFrame(2, 25), fakehost::timeOfFrame(3, 25),
		fakehost::timeOfFrame(4, 25), fakehost::timeOfFrame(5, 25) };
	EXPECT_EQ(times, expected);
	EXPECT_EQ(progress.busy, 0);
	EXPECT_EQ(progress.total, 3);
	EXPECT_EQ(progress.current, 3);
	EXPECT_EQ(document.time, fakehost::timeOfFrame(5, 25));

	// A break stops it; the progress shows how far it came.
	fakehost::Thread thread;
	// Two questions pass, for frames 0 and 1, and the third stops the loop. With the evaluation
	// before the loop that makes three, and the progress stays at 1 of 10.
	thread.breakTest = [&] { return thread.tests > 2; };
	RecordingExporter breaking(fakehost::BUILDFLAGS_EXTERNALRENDERER, false, &thread);
	document.evaluations.clear();
	document.time = fakehost::Time();
	breaking.stepDocumentToFrame(&document, 10, 25, &progress);
	EXPECT_EQ(document.evaluations.size(), 3u);
	EXPECT_EQ(progress.current, 1);
	EXPECT_EQ(progress.total, 10);
	EXPECT_EQ(document.time, fakehost::timeOfFrame(1, 25));

	// An end before the current frame: one evaluation, a negative total.
	document.evaluations.clear();
	document.time = fakehost::timeOfFrame(8, 25);
	exporter.stepDocumentToFrame(&document, 4, 25, &progress);
	EXPECT_EQ(document.evaluations.size(), 1u);
	// 4 - 8; the loop has no pass, so only the evaluation at the current time takes place.
	EXPECT_EQ(progress.total, -4);
}

} // namespace
