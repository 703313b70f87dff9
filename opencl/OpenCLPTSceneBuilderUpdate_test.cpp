// Scene edits during a GPU render: which edits rewrite records in place and which need new
// programs, through a scene root with changed nodes.

#include "opencl/OpenCLPTSceneBuilder.h"

#include "opencl/GPUSceneTestUtils.h"
#include "render/camera/Aperture.h"
#include "render/camera/CameraTestUtils.h"
#include "render/camera/IsotropicEnvEmitter.h"
#include "render/camera/ThinLensCamera.h"
#include "render/geometry/Distribution1D.h"
#include "render/materials/OrenNayar.h"
#include "render/shading/TextureMatParameters.h"
#include "render/spectral/SpectrumKinds.h"
#include "render/world/OpenCLProgramStore.h"
#include "render/world/WorldBuildTestUtils.h"
#include "graphics/ImageMap.h"
#include "sdk/SceneNodeBackgroundSettings.h"
#include "sdk/SceneNodeCamera.h"
#include "sdk/SceneNodeMaterial.h"
#include "opencl/MaterialProgramTestUtils.h"
#include "core/FileUtils.h"
#include "core/Matrix3f.h"
#include "core/TestUtils.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

using namespace WorldBuildTestUtils;
using namespace GPUSceneTest;

namespace
{

// An integer cast to a device id: device(1) and device(2) serve as two distinct keys for the
// program store, with no OpenCL device behind them.
OpenCLDeviceID device(uintptr_t i) { return reinterpret_cast<OpenCLDeviceID>(i); }

// The flag is false here and true for the passable material 3, which gives the two kernel types.
// Two calls with the same uid and another albedo stand for a colour edit: same type, same record
// size, other bytes.
Reference<Material> diffuse(uint32_t uid, float albedo) { return gpuMaterial(uid, false, albedo); }

// Still a Diffuse, so its kernel type is already among the built ones; what it adds is a texture
// to register. An untextured type's programs therefore go on serving it.
Reference<Material> texturedDiffuse(uint32_t uid)
{
	Reference<ImageMapUInt8> map = new ImageMapUInt8(4, 4, 3);
	TextureSampler s(map, new UVTexCoordGenerator(1, 0, 0, 1, 0, 0), 0.25f, 0.5f, 0.125f, 0, 1.f);
	s.buildGammaTable();
	Reference<SpectrumMatParameter> albedo =
		new TextureSpectrumMatParameter<UVTexCoordGenerator>(UVTexCoordGenerator(1, 0, 0, 1, 0, 0), s, Colour4f(1, 1, 1, 1));
	Reference<Material> m = new Diffuse(albedo, nullptr, nullptr, nullptr, nullptr, nullptr, 0, false, MaterialSharedSettings());
	m->uid = uid;
	return m;
}

// No object of the fixture's world uses this type, so its code key is unknown to the builder after
// SetUp. Putting it in, under an old uid or a new one, forces new programs.
Reference<Material> orenNayar(uint32_t uid)
{
	Reference<Material> m = new OrenNayar(MaterialTest::uniform(0.5f), MaterialTest::scalar(0.3f), nullptr, nullptr, nullptr, nullptr, nullptr, 0,
		MaterialSharedSettings());
	m->uid = uid;
	return m;
}

// A world of two squares: A with diffuse materials 1 and 2, B with the passable material 3 and
// material 2. A emits. One scene node per material, none changed.
class SceneUpdateTest : public GPUSceneBuilderTest
{
public:
	using GPUSceneBuilderTest::settings;

	// The order matters: the world must be complete, environment and emitter included, before
	// build() records its state, because the tests check what an update changes relative to that
	// build. The type names are read from the finished materials and then name the stored
	// programs.
	void SetUp() override
	{
		world.addObject(meshObject(square(), Matrix3f::identity(), { pose(Vec4f(0, 0, 0, 0)) }, { diffuse(1, 0.5f), diffuse(2, 0.5f) }, 10));
		world.addObject(meshObject(square(), Matrix3f::identity(), { pose(Vec4f(3, 0, 0, 0)) }, { gpuMaterial(3, true), diffuse(2, 0.5f) }, 11));
		Reference<RenderObject::EmitterInfo> info = new RenderObject::EmitterInfo();
		info->total_sampling_weight = 1;
		const float weights[2] = { 1, 1 };
		info->light_distribution.reset(new Distribution1D());
		info->light_distribution->build(weights, 2);
		// Object 0 is the one emitter, so the built light list has one entry. The emitter tests
		// either take it away or add a second.
		world.objects[0]->emitter_info = info;
		world.setBackgroundEmitter(new IsotropicEnvEmitter(new UniformSpectrum(1.f), 0));
		b = build(world);
		// These keys must also name the stored programs: an in-place edit invalidates specialised
		// programs by the material's code key.
		diffuse_type = world.objects[0]->getMaterial(0)->getSorvelCodeKey();
		null_type = world.objects[1]->getMaterial(0)->getSorvelCodeKey();
		// With equal keys, invalidating one type would hit all four specialised programs and the
		// tests could not tell the types apart.
		ASSERT_NE(diffuse_type, null_type);

		// The node uid must equal the material's uid, since the update looks for the material by
		// the node's uid. Material 5 is not in the world yet; its node is there for the tests that
		// bring it in.
		for(uint32_t uid : { 1, 2, 3, 5 })
			addNode(new Veltra::SceneNodeMaterial(), uid);
		camera_node = addNode(new Veltra::SceneNodeCamera(), 20);
		background_node = addNode(new Veltra::SceneNodeBackgroundSettings(), 21);
		// Each test starts with no changed nodes, so an update visits just what the test marks.
		root.clearChangedNodes();

		// Specialised programs of both types on two devices.
		store.resize(2);
		for(int i = 0; i < 2; ++i)
		{
			const std::string& name = i == 0 ? diffuse_type : null_type;
			// The program pointer is null throughout: the tests ask whether entries exist and are
			// valid, and never run one.
			store.setGenericProgram((size_t)i, device(1), new OpenCLStoredProgram(name, nullptr), false, false);
			for(uintptr_t d : { 1, 2 })
			{
				OpenCLStoredProgramRef p = new OpenCLStoredProgram(name, nullptr);
				store.setSpecialisedProgram((size_t)i, device(d), p);
				// Held here too, so that a test can still ask a program whether it is valid
				// whatever the store does with its own reference.
				specialised.push_back(p);
			}
		}
		store.setMainProgram(0, device(1), new OpenCLStoredProgram("main", nullptr));
	}

	Veltra::SceneNode* addNode(Veltra::SceneNode* node, uint32_t uid)
	{
		node->setUID(Veltra::SceneNodeUID(uid));
		root.addNode(node);
		return node;
	}

	// The update skips a node whose Changed bit is not set, so extra flags such as the mask name
	// one must be combined with it.
	void markChanged(uint32_t uid, uint32_t flags = Veltra::SceneNodeDirtyFlag_Changed)
	{
		root.getNodeForUID(Veltra::SceneNodeUID(uid))->setDirtyFlags(flags);
	}

	// Returns true when the programs were dropped and must be built again, false when everything
	// was updated in place. With flags 0 neither the geometry nor the emitter branch runs.
	bool update(uint32_t world_update_flags = 0)
	{
		return b->updateForSceneChanges(print, root, world.objects, store, world_update_flags);
	}

	// The record of a material written by the builder as it is now.
	std::vector<uint8_t> recordOf(const Material& m)
	{
		BufferOutStream out;
		b->writeMaterialRecord(m, print, out);
		return out.buf;
	}

	// Returns a copy, so bytes taken before an edit can be compared with those after it.
	std::vector<uint8_t> storedRecord(uint32_t uid)
	{
		const MaterialSlot& slot = b->materialSlots.at(uid);
		return std::vector<uint8_t>(b->materialData.buf.begin() + slot.dataOffset, b->materialData.buf.begin() + slot.dataOffset + slot.dataSize);
	}

	// Shared by the causes that end in a rebuild, whichever branch they take: each clears the
	// store, and the builder must then match a new one made from the same edited world, with
	// nothing left over or appended twice.
	void expectFullRebuild()
	{
		EXPECT_EQ(0u, store.numEntries());
		EXPECT_TRUE(store.getMainProgram(0, device(1)).isNull());
		// The material data now is what a fresh build makes of the edited world.
		const auto fresh = build(world);
		EXPECT_EQ(fresh->materialData.buf, b->materialData.buf);
		EXPECT_EQ(fresh->materialTypes.size(), b->materialTypes.size());
		EXPECT_EQ(fresh->materialRefs.size(), b->materialRefs.size());
	}

	// Changes the world alone. The builder learns of it when the material's node is marked and
	// update() runs.
	void setMaterial(size_t object, size_t slot, const Reference<Material>& m)
	{
		world.objects[object]->setMaterial(world.background_emitter.getPointer(), slot, m, tasks);
	}

	World world;
	std::unique_ptr<OpenCLPTSceneBuilder> b;
	Veltra::SceneNodeRoot root;
	Veltra::SceneNode* camera_node = nullptr;
	Veltra::SceneNode* background_node = nullptr;
	OpenCLProgramStore store;
	std::vector<OpenCLStoredProgramRef> specialised; // diffuse on devices 1, 2; then the passable type
	std::string diffuse_type, null_type;
};

} // namespace


TEST_F(SceneUpdateTest, ColourEditOverwritesTheRecordInPlace)
{
	const std::vector<uint8_t> before = storedRecord(1);
	const size_t data_size = b->materialData.buf.size();
	// A copy, not a reference: the update writes to the slot itself, and the old offset is needed
	// afterwards.
	const MaterialSlot slot = b->materialSlots.at(1);
	setMaterial(0, 0, diffuse(1, 0.8f));
	markChanged(1);
	EXPECT_FALSE(update());

	EXPECT_EQ(data_size, b->materialData.buf.size());
	EXPECT_EQ(slot.dataOffset, b->materialSlots.at(1).dataOffset);
	EXPECT_EQ(recordOf(*world.objects[0]->getMaterial(0)), storedRecord(1));
	EXPECT_NE(before, storedRecord(1));
	// Only the diffuse type's specialised programs fall back to the generic ones.
	EXPECT_FALSE(specialised[0]->isValid());
	EXPECT_FALSE(specialised[1]->isValid());
	EXPECT_TRUE(specialised[2]->isValid());
	EXPECT_TRUE(specialised[3]->isValid());
	EXPECT_EQ(2u, store.numEntries());
	EXPECT_FALSE(b->backgroundChanged);
}


struct RebuildCause
{
	const char* name;
	// A plain function pointer, so the lambdas capture nothing and reach the world, builder and
	// settings through the fixture, whose members are public for this.
	void (*edit)(SceneUpdateTest& t);
	uint32_t world_update_flags;
};

class RebuildCauseTest : public SceneUpdateTest, public testing::WithParamInterface<RebuildCause>
{};

// The causes stop at different points. OrenNayar under uid 1 finds a slot but no kernel type;
// under uid 5 it is appended first, and the rebuild follows because the type count grew from 2 to
// 3. The channel switches are compared before any node is visited, so those edits mark none.
// LastEmitterOff passes flag 2: the rebuilt light list goes from one entry to none.
const RebuildCause REBUILD_CAUSES[] = {
	{ "KernelTypeChanged", [](SceneUpdateTest& t) { t.setMaterial(0, 0, orenNayar(1)); t.markChanged(1); }, 0 },
	// Every diffuse record has one size: the stored one is made shorter, as if written smaller.
	{ "RecordGrown", [](SceneUpdateTest& t) { t.b->materialSlots.at(1).dataSize -= 4; t.setMaterial(0, 0, diffuse(1, 0.8f)); t.markChanged(1); }, 0 },
	{ "NewType", [](SceneUpdateTest& t) { t.setMaterial(0, 1, orenNayar(5)); t.markChanged(5); }, 0 },
	{ "OtherEnvironmentKind", [](SceneUpdateTest& t) { t.world.setBackgroundEmitter(nullptr); t.markChanged(21); }, 0 },
	{ "AuxChannelSwitchedOn", [](SceneUpdateTest& t) { t.settings.depth_channel = true; }, 0 },
	{ "LightingChannelSwitchedOn", [](SceneUpdateTest& t) { t.settings.direct_lighting_channel = true; }, 0 },
	{ "MaskNameChanged", [](SceneUpdateTest& t) { t.markChanged(2, Veltra::SceneNodeDirtyFlag_Changed | Veltra::SceneNodeDirtyFlag_MaskNameChanged); }, 0 },
	{ "LastEmitterOff", [](SceneUpdateTest& t) { t.world.objects[0]->emitter_info->total_sampling_weight = 0; }, 2 },
};

TEST_P(RebuildCauseTest, EmptiesTheStoreAndRebuildsTheMaterials)
{
	GetParam().edit(*this);
	EXPECT_TRUE(update(GetParam().world_update_flags));
	expectFullRebuild();
}

// The cause's name becomes part of the test's name, so it must be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Causes, RebuildCauseTest, testing::ValuesIn(REBUILD_CAUSES),
	[](const testing::TestParamInfo<RebuildCause>& info) { return std::string(info.param.name); });


// Compares raw bytes, padding included. The size check comes first because element 0 of an empty
// array must not be touched.
template<class Array>
bool sameBytes(const Array& a, const Array& b)
{
	return a.size() == b.size() && (a.size() == 0 || std::memcmp(&a[0], &b[0], a.size() * sizeof(a[0])) == 0);
}

// An object moved (the world's geometry flag): the programs go and the object records, their
// transforms, the trees and the triangles are what a fresh build of the edited world makes,
// neither the old placement nor the old arrays twice; the high-quality set waits for its own
// build again.
TEST_F(SceneUpdateTest, MovedObjectBuildsTheSceneAgain)
{
	DontCancelCallback cancel;
	// The high-quality set must exist before the move, or the zero checks at the end would prove
	// nothing.
	b->buildHighQualityBVH(tasks, cancel, print);
	ASSERT_NE(0u, b->hqBvhNodes.size());
	// The same object moved from x = 3 to x = 6. No node is marked: the geometry flag alone takes
	// the update to the full build, before it looks at changed nodes.
	world.objects[1] = meshObject(square(), Matrix3f::identity(), { pose(Vec4f(6, 0, 0, 0)) }, { gpuMaterial(3, true), diffuse(2, 0.5f) }, 11);
	EXPECT_TRUE(update(/*world_update_flags=*/4));
	expectFullRebuild();
	const auto fresh = build(world);
	EXPECT_TRUE(sameBytes(fresh->meshObjects, b->meshObjects));
	EXPECT_TRUE(sameBytes(fresh->transformKeyframes, b->transformKeyframes));
	EXPECT_TRUE(sameBytes(fresh->bvhNodes, b->bvhNodes));
	EXPECT_TRUE(sameBytes(fresh->triangles, b->triangles));
	EXPECT_TRUE(sameBytes(fresh->shadingTriangles, b->shadingTriangles));
	EXPECT_TRUE(sameBytes(fresh->emitterTriangleCDF, b->emitterTriangleCDF));
	EXPECT_EQ(fresh->lightRefs, b->lightRefs);
	EXPECT_EQ(fresh->lightObjectCDF, b->lightObjectCDF);
	// The high-quality set, made for the old placement, waits for its own build again.
	EXPECT_EQ(0u, b->hqBvhNodes.size());
	EXPECT_EQ(0u, b->hqMeshObjects.size());
	EXPECT_EQ(0u, b->hqMeshStackSize);
}


TEST_F(SceneUpdateTest, NewTypeIsAFullRebuildAndSaysSo)
{
	setMaterial(0, 1, orenNayar(5));
	markChanged(5);
	testing::internal::CaptureStdout();
	// Called directly rather than through update(), so the decision and its message are tested
	// without the rebuild that would follow.
	const bool rebuild = b->updateMaterialData(print, root, world.objects, store, 0);
	const std::string out = testing::internal::GetCapturedStdout();
	EXPECT_TRUE(rebuild);
	EXPECT_NE(std::string::npos, out.find("Doing full rebuild...")) << out;
}


TEST_F(SceneUpdateTest, NewlyTexturedMaterialGetsATextureUnitInPlace)
{
	const size_t units = b->textureUnits.size();
	const size_t data_size = b->materialData.buf.size();
	// The material is appended and registers its texture; the update then adds units until there
	// are as many as registered textures, here one more.
	setMaterial(0, 1, texturedDiffuse(5)); // not used before: appended
	markChanged(5);
	testing::internal::CaptureStdout();
	const bool rebuild = update();
	const std::string out = testing::internal::GetCapturedStdout();
	EXPECT_FALSE(rebuild);
	EXPECT_NE(std::string::npos, out.find("Adding new texture unit.")) << out;
	EXPECT_EQ(std::string::npos, out.find("Doing full rebuild...")) << out;
	EXPECT_EQ(units + 1, b->textureUnits.size());
	const MaterialSlot& slot = b->materialSlots.at(5);
	EXPECT_EQ(data_size, slot.dataOffset); // appended
	// A texture does not lengthen the record: it is as long as that of material 1, whose albedo is
	// a constant.
	EXPECT_EQ(b->materialSlots.at(1).dataSize, slot.dataSize);
	EXPECT_EQ(data_size + slot.dataSize, b->materialData.buf.size());
	EXPECT_EQ(2u, store.numEntries());
}


TEST_F(SceneUpdateTest, BackgroundEditKeepingTheKindOnlyMarksIt)
{
	// Another brightness but the same kind of emitter, so the classified flags are equal and no
	// program has to change.
	world.setBackgroundEmitter(new IsotropicEnvEmitter(new UniformSpectrum(2.f), 0));
	markChanged(21);
	EXPECT_FALSE(update());
	EXPECT_TRUE(b->backgroundChanged);
	EXPECT_EQ(2u, store.numEntries());
	for(const OpenCLStoredProgramRef& p : specialised)
		EXPECT_TRUE(p->isValid());
	// The next update clears it.
	root.clearChangedNodes();
	// The update resets the mark at its start. Were the background node still listed as changed,
	// it would be set again at once.
	EXPECT_FALSE(update());
	EXPECT_FALSE(b->backgroundChanged);
}


TEST_F(SceneUpdateTest, EmitterChangeRebuildsTheTablesInPlace)
{
	// Sharing the info gives both objects weight 1, so each is picked with probability 1 / (1 + 1)
	// = 0.5. There were lights before and after, hence no rebuild.
	world.objects[1]->emitter_info = world.objects[0]->emitter_info; // a second emitter of equal power
	EXPECT_FALSE(update(2));
	EXPECT_EQ(2u, b->lightRefs.size());
	EXPECT_EQ(2u, b->updateFlags);
	EXPECT_EQ(0.5f, b->meshObjects[0].emitterProbability);
	EXPECT_EQ(2u, store.numEntries());
}


TEST_F(SceneUpdateTest, CameraLeftWithOneKeyframeDropsTheCameraKeyframes)
{
	const double up[3] = { 0, 0, 1 }, fwd[3] = { 1, 0, 0 };
	const Reference<Aperture> aperture = new CircularAperture(Reference<Map2D>(), tasks);
	auto camera = [&](const std::vector<TransformKeyframe>& keys) {
		return new ThinLensCamera(keys, up, fwd, 0.01, 2, 0.036, 0.024, 0.036, 0.024, 0.05, 0, 0.01, &aperture, "", 0, 0, false);
	};
	world.setCamera(camera(CameraTestUtils::animatedKeyframes()));
	// SetUp's world had no camera, so the builder is made anew to pick up the two keyframes.
	b = build(world);
	ASSERT_EQ(2, b->numCameraKeyframes);
	const uint32_t first = b->firstCameraKeyframe;

	// Still moving: kept.
	markChanged(20);
	EXPECT_FALSE(update());
	EXPECT_EQ(first, b->firstCameraKeyframe);
	EXPECT_EQ(2, b->numCameraKeyframes);

	root.clearChangedNodes();
	// The update counts the keyframes of the world's camera, not the node's: one is fewer than
	// two, so both the first index and the count become 0.
	world.setCamera(camera(CameraTestUtils::staticKeyframes(Vec4f(0, 0, 1, 1))));
	markChanged(20);
	EXPECT_FALSE(update());
	EXPECT_EQ(0u, b->firstCameraKeyframe);
	EXPECT_EQ(0, b->numCameraKeyframes);
}


TEST_F(SceneUpdateTest, BrokenShaderEditIsReportedAndWrittenToErrorsTxt)
{
	MaterialProgramTest::initShaderCompilation();
	// errors.txt goes to the current directory: a folder of the test's own.
	TestUtils::TempDir dir;
	const std::filesystem::path previous_dir = std::filesystem::current_path();
	std::filesystem::current_path(dir.path());

	// Uid 5 has no slot, so the update has to make a kernel type for it and fails on the shader.
	// The shader error passes through updateMaterial unchanged and is reported by
	// updateForSceneChanges, which raises it again as a Veltra::Exception.
	Reference<Material> broken = new Diffuse(new BrokenShaderAlbedo(), nullptr, nullptr, nullptr, nullptr, nullptr, 0, false, MaterialSharedSettings());
	broken->uid = 5;
	setMaterial(0, 1, broken);
	markChanged(5);
	std::string message;
	try
	{
		update();
		ADD_FAILURE() << "no error";
	}
	catch(Veltra::Exception& e)
	{
		message = e.what();
	}
	const std::string written = FileUtils::fileExists("errors.txt") ? FileUtils::readEntireFile("errors.txt") : std::string("(no errors.txt)");
	// The current directory belongs to the whole process, so it is restored before the first
	// ASSERT, which would leave the function on failure, and before the temporary folder goes. The
	// file is read earlier because its path is relative.
	std::filesystem::current_path(previous_dir);

	ASSERT_FALSE(print.lines.empty());
	const std::string jit = "Error while JITTing materials: ";
	// Had writing errors.txt failed, a further line about that would be the last one and the
	// prefix check would fail.
	const std::string& line = print.lines.back();
	ASSERT_EQ(0u, line.rfind(jit, 0)) << line;
	// The file and the raised text are the full text: the printed message and its position.
	EXPECT_EQ(message, written);
	// rfind(text, 0) == 0 means "starts with": the raised text begins with the printed message and
	// may go on with the position.
	EXPECT_EQ(0u, message.rfind(line.substr(jit.size()), 0)) << message;
	EXPECT_NE(std::string::npos, message.find("albedo shader")) << message;
}
