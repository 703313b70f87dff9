// The external material: its block, asset enumeration and rollout, and its export, which loads
// material files written here (.vlm and packed .pvlm) through the SDK library into the scene's
// root: the last node when it is a material, one copy of the nodes however often it builds,
// the fallback for a missing file or one ending in another kind of node, false for a file that
// fails to load, and nothing unpacked outside the cache.

#include "exporters/max/source/materials/VM_External.h"

#include "exporters/max/source/testsupport/MaterialTestSupport.h"
#include "exporters/max/source/testsupport/PluginTestSetup.h"

#include "exporters/max/source/sessions/VM_Session.h"
#include "exporters/max/source/plugin/VM_Strings.h"
#include "exporters/max/source/testsupport/ConsoleRender.h"
#include "exporters/max/source/testsupport/SessionRender.h"

#include "exporters/max/fakehost/AutoParamDlg.h"
#include "exporters/max/fakehost/fixtures/HostSceneFixture.h"

#include "core/FileUtils.h"
#include "core/TestUtils.h"
#include "scene_io/MaterialIO.h"
#include "sdk/Medium.h"
#include "sdk/SceneNodeMedium.h"
#include "sdk/SceneNodeVisitContext.h"

#include <gtest/gtest.h>

#include <minizip/zip.h>
#include <zlib.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

using namespace VeltraMax;
using namespace VeltraMax::MaterialTesting;
using namespace MaxSDK;

namespace
{

Veltra::WavelengthDependentParamRef glow() { return new Veltra::ConstantWavelengthDependentParam(new Veltra::UniformSpectrum(5.0)); }

// Writes material files from a source graph of their own.
class Fixtures
{
public:
	Fixtures() : source(new Veltra::SceneNodeRoot()) {}

	Veltra::SceneNodeRef add(const Veltra::MaterialRef& m, const char* name)
	{
		Veltra::SceneNodeRef node = new Veltra::SceneNodeMaterial(m);
		node->setName(name);
		source->addNode(node);
		return node;
	}
	// A blend of a red diffuse and a glowing one: three materials, the blend last.
	Veltra::SceneNodeRef blendOfGlow()
	{
		Veltra::SceneNodeRef red = add(new Veltra::DiffuseMaterial(), "red");
		Reference<Veltra::DiffuseMaterial> lamp = new Veltra::DiffuseMaterial();
		lamp->emission = glow();
		Veltra::SceneNodeRef lamp_node = add(lamp, "lamp");
		Reference<Veltra::BlendMaterial> blend = new Veltra::BlendMaterial();
		blend->a_mat_uid = (int32_t)red->getUID().value();
		blend->b_mat_uid = (int32_t)lamp_node->getUID().value();
		return add(blend, "mix");
	}

	// Writes the material with what it references (bound first) to file.
	void save(const Veltra::SceneNodeRef& material, const std::string& file)
	{
		SceneNodeVisitContext bind(SceneNodeVisitContext::Kind_BindReferences);
		source->traverse(bind);
		MaterialIO::saveMaterialFile(file, material, 0);
	}

	Reference<Veltra::SceneNodeRoot> source;
};

// A zip archive whose one entry climbs out of the extraction folder.
void writeEscapingArchive(const std::string& path)
{
	zipFile zf = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
	ASSERT_NE(nullptr, zf);
	zip_fileinfo zi;
	std::memset(&zi, 0, sizeof(zi));
	const std::string data = "<scenedata></scenedata>\n";
	ASSERT_EQ(ZIP_OK, zipOpenNewFileInZip64(zf, "../escaped.vlm", &zi, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, Z_DEFAULT_COMPRESSION, 0));
	ASSERT_EQ(ZIP_OK, zipWriteInFileInZip(zf, data.data(), (unsigned)data.size()));
	ASSERT_EQ(ZIP_OK, zipCloseFileInZip(zf));
	ASSERT_EQ(ZIP_OK, zipClose(zf, nullptr));
}

// Records what an enumeration hands it.
class Collector : public IEnumAuxAssetsCallback
{
public:
	void RecordAsset(const AssetManagement::AssetUser& asset) override { recorded.push_back(asset.GetFileName().ToUTF8()); }
	void DeclareAsset(IAssetAccessor& accessor) override
	{
		declared.push_back(accessor.GetAsset().GetFileName().ToUTF8());
		types.push_back(accessor.GetAssetType());
	}
	std::vector<std::string> recorded, declared;
	std::vector<int> types;
};

class ExternalTest : public PluginMaterialTest
{
protected:
	void SetUp() override
	{
		PluginMaterialTest::SetUp();
		ASSERT_TRUE(preparePluginEnvironment(tmp));
		// The environment's reset drops the test map's class; it is not needed here.
		scene.context = VM_Plugin_Instance::instance()->getContext();
	}

	VM_External* makeExternal(const char* name, const std::string& file)
	{
		VM_External* m = make<VM_External>(7, name);
		if(m && !file.empty())
			m->pblock->SetValue(external_filename, 0, file.c_str());
		return m;
	}
	// The root's registered nodes of that name.
	int countNamed(const char* name)
	{
		int n = 0;
		for(const auto& entry : scene.getRootNode()->getUIDTable())
			n += entry.second->getName().str() == name;
		return n;
	}

	TestUtils::TempDir tmp{ "veltramax_external" };
	Fixtures fixtures;
};

} // namespace

// A new material has an empty file, emits nothing, has neither sub-materials nor maps, and a
// missing file exports as the fallback.
TEST_F(ExternalTest, NewMaterialExportsTheFallback)
{
	VM_External* m = makeExternal("External", "");
	ASSERT_NE(m, nullptr);
	EXPECT_STREQ(m->pblock->GetStr(external_filename), "");
	EXPECT_TRUE(m->getFileAsset().IsEmpty());
	EXPECT_FALSE(m->isEmitter());
	EXPECT_EQ(m->NumSubMtls(), 0);
	EXPECT_EQ(m->NumSubTexmaps(), 0);
	EXPECT_EQ(m->GetDiffuse().g, 0.f);
	EXPECT_EQ(m->ClassID(), Class_ID(0x13E42A38, 0x0DF45BC3));
	Veltra::SceneNodeMaterialRef node = new Veltra::SceneNodeMaterial();
	EXPECT_TRUE(m->buildMaterial(node, scene));
	EXPECT_EQ(node.getPointer(), scene.getInvalidMaterial().getPointer());

	m->pblock->SetValue(external_filename, 0, tmp.file("none.vlm").c_str());
	node = new Veltra::SceneNodeMaterial();
	EXPECT_TRUE(m->buildMaterial(node, scene));
	EXPECT_EQ(node.getPointer(), scene.getInvalidMaterial().getPointer());
}

// A plain and a packed file load their nodes into the root above its UIDs, the last material in
// the node; building again leaves one copy; deleting the file gives the fallback and takes the
// nodes out of the root.
TEST_F(ExternalTest, LoadsTheFilesNodesOnce)
{
	const Veltra::SceneNodeRef top = fixtures.blendOfGlow();
	for(const char* ext : { "vlm", "pvlm" })
	{
		SCOPED_TRACE(ext);
		const std::string file = tmp.file(std::string("mix.") + ext);
		fixtures.save(top, file);
		TestUtils::ScopedEnv env("TMPDIR", tmp.path().c_str());
		VM_External* m = makeExternal("Mix", file);
		const uint32_t next = scene.getRootNode()->next_uid;
		for(int round = 0; round < 2; ++round)
		{
			Veltra::SceneNodeMaterialRef node = new Veltra::SceneNodeMaterial();
			ASSERT_TRUE(m->buildMaterial(node, scene));
			ASSERT_EQ(m->loadedNodes().size(), 3u);
			EXPECT_EQ(node.getPointer(), m->loadedNodes().back().getPointer());
			EXPECT_EQ(node->getName().str(), "mix");
			EXPECT_EQ(node->material->getType(), Veltra::Material::MaterialType_Blend);
			EXPECT_EQ(countNamed("red"), 1);
			EXPECT_EQ(countNamed("lamp"), 1);
			EXPECT_EQ(countNamed("mix"), 1);
			for(const Veltra::SceneNodeRef& n : m->loadedNodes())
				EXPECT_GE(n->getUID().value(), next);
		}
		// The blend's own emission does not count, but the glowing diffuse it holds does.
		EXPECT_TRUE(m->isEmitter());

		std::filesystem::remove(file);
		Veltra::SceneNodeMaterialRef node = new Veltra::SceneNodeMaterial();
		EXPECT_TRUE(m->buildMaterial(node, scene));
		EXPECT_EQ(node.getPointer(), scene.getInvalidMaterial().getPointer());
		EXPECT_EQ(countNamed("mix"), 0);
		EXPECT_EQ(countNamed("lamp"), 0);
		EXPECT_FALSE(m->isEmitter());
	}
}

// Which loaded materials count as emitting: by kind, the composites never.
TEST_F(ExternalTest, EmitterByKind)
{
	struct Case
	{
		const char* name;
		Veltra::MaterialRef material;
		bool emits;
	};
	Reference<Veltra::DiffuseMaterial> dull = new Veltra::DiffuseMaterial();
	Reference<Veltra::DiffuseMaterial> bright = new Veltra::DiffuseMaterial();
	bright->emission = glow();
	Reference<Veltra::PhongMaterial> phong = new Veltra::PhongMaterial();
	phong->emission = glow();
	// A blend of two plain diffuse materials, itself with an emission.
	Reference<Veltra::BlendMaterial> blend = new Veltra::BlendMaterial();
	blend->emission = glow();
	blend->a_mat_uid = (int32_t)fixtures.add(new Veltra::DiffuseMaterial(), "a")->getUID().value();
	blend->b_mat_uid = (int32_t)fixtures.add(new Veltra::DiffuseMaterial(), "b")->getUID().value();
	Reference<Veltra::ExitPortalMaterial> portal = new Veltra::ExitPortalMaterial();
	portal->emission = glow();
	Reference<Veltra::OrenNayarMaterial> oren = new Veltra::OrenNayarMaterial();
	oren->emission = glow();
	const Case cases[] = { { "dull", dull, false }, { "bright", bright, true }, { "phong", phong, true }, { "blend", blend, false },
		{ "portal", portal, false }, { "oren", oren, false } };
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		const Veltra::SceneNodeRef node = fixtures.add(c.material, c.name);
		const std::string file = tmp.file(std::string(c.name) + ".vlm");
		fixtures.save(node, file);
		VM_External* m = makeExternal(c.name, file);
		EXPECT_FALSE(m->isEmitter());
		Veltra::SceneNodeMaterialRef out = new Veltra::SceneNodeMaterial();
		ASSERT_TRUE(m->buildMaterial(out, scene));
		EXPECT_EQ(m->isEmitter(), c.emits);
	}
}

// A file whose last node is a medium gives the fallback and keeps its nodes in the root; a
// malformed file answers false, leaves the node as it was and the root's lock free for another
// thread; an escaping archive answers false and writes nothing outside the cache.
TEST_F(ExternalTest, FailuresAndFallbacks)
{
	Veltra::SceneNodeRef red = fixtures.add(new Veltra::DiffuseMaterial(), "red");
	Reference<Veltra::SceneNodeMedium> medium = new Veltra::SceneNodeMedium(new Veltra::BasicMedium());
	medium->setName("water");
	fixtures.source->addNode(medium);
	const std::string medium_last = tmp.file("medium_last.vlm");
	MaterialIO::writeMaterialDocument(medium_last, { red, medium }, 0, false);
	VM_External* m = makeExternal("MediumLast", medium_last);
	Veltra::SceneNodeMaterialRef node = new Veltra::SceneNodeMaterial();
	ASSERT_TRUE(m->buildMaterial(node, scene));
	EXPECT_EQ(node.getPointer(), scene.getInvalidMaterial().getPointer());
	EXPECT_EQ(m->loadedNodes().size(), 2u);
	EXPECT_EQ(countNamed("red"), 1);
	EXPECT_EQ(countNamed("water"), 1);

	const std::string malformed = tmp.file("malformed.vlm");
	std::ofstream(malformed) << "<scenedata><material><name>broken</name>";
	VM_External* bad = makeExternal("Malformed", malformed);
	Veltra::SceneNodeMaterialRef kept = new Veltra::SceneNodeMaterial();
	const Veltra::SceneNodeMaterial* before = kept.getPointer();
	EXPECT_FALSE(bad->buildMaterial(kept, scene));
	EXPECT_EQ(kept.getPointer(), before);
	std::atomic<bool> entered{ false };
	std::thread other([&] {
		if(scene.getRootNode()->mutex.tryAcquire())
		{
			entered = true;
			scene.getRootNode()->mutex.release();
		}
	});
	other.join();
	EXPECT_TRUE(entered);

	const std::string escaping = tmp.file("src/escaping.pvlm");
	FileUtils::createDirsForPath(escaping);
	writeEscapingArchive(escaping);
	const std::string cache = tmp.file("cache");
	FileUtils::createDir(cache);
	TestUtils::ScopedEnv env("TMPDIR", cache.c_str());
	VM_External* packed = makeExternal("Escaping", escaping);
	Veltra::SceneNodeMaterialRef out = new Veltra::SceneNodeMaterial();
	EXPECT_FALSE(packed->buildMaterial(out, scene));
	for(const auto& e : std::filesystem::recursive_directory_iterator(tmp.path()))
		EXPECT_NE(e.path().filename().string(), "escaped.vlm") << e.path();
}

// Enumeration declares the file once while visited objects are skipped, or records it as an
// input asset; an unset file is skipped.
TEST_F(ExternalTest, AssetEnumeration)
{
	VM_External* m = makeExternal("Enumerated", "/materials/brick.vlm");
	m->ClearAFlag(A_WORK1);
	Collector declared;
	for(int i = 0; i < 2; ++i)
		m->EnumAuxFiles(declared, FILE_ENUM_CHECK_AWORK1 | FILE_ENUM_ACCESSOR_INTERFACE);
	EXPECT_EQ(declared.declared, std::vector<std::string>{ "/materials/brick.vlm" });
	EXPECT_EQ(declared.types, std::vector<int>{ 7 });
	EXPECT_TRUE(declared.recorded.empty());

	Collector recorded;
	m->EnumAuxFiles(recorded, 0);
	EXPECT_EQ(recorded.recorded, std::vector<std::string>{ "/materials/brick.vlm" });
	EXPECT_TRUE(recorded.declared.empty());

	// The accessor moves the file.
	VM_External_Filename_Accessor accessor(m);
	EXPECT_TRUE(accessor.SetAsset(AssetManagement::IAssetManager::GetInstance()->GetAsset(MSTR("/moved/brick.vlm"), EXTERNAL_ASSET_TYPE)));
	EXPECT_STREQ(m->pblock->GetStr(external_filename), "/moved/brick.vlm");

	VM_External* unset = makeExternal("Unset", "");
	Collector none;
	unset->EnumAuxFiles(none, FILE_ENUM_ACCESSOR_INTERFACE);
	unset->EnumAuxFiles(none, 0);
	EXPECT_TRUE(none.declared.empty());
	EXPECT_TRUE(none.recorded.empty());
}

// The rollout's edit box shows the file, disabled; a new file updates it and the next file
// dialog's start file. A clone refers to the same file and has loaded nothing.
TEST_F(ExternalTest, RolloutAndClone)
{
	VM_External* m = makeExternal("Shown", "/materials/a.vlm");
	ParamDlg* dlg = m->CreateParamDlg(nullptr, nullptr);
	ASSERT_NE(dlg, nullptr);
	auto* automatic = dynamic_cast<IAutoMParamDlg*>(dlg);
	ASSERT_NE(automatic, nullptr);
	ASSERT_EQ(automatic->GetMaps().size(), 1u);
	IParamMap2* map = automatic->GetMaps()[0];
	EXPECT_EQ(map->GetDialogID(), 147);
	EXPECT_EQ(map->GetTitle(), "Parameters");
	UIControl* box = map->control(EXTERNAL_EDIT_BOX);
	ASSERT_NE(box, nullptr);
	EXPECT_FALSE(box->enabled);
	EXPECT_EQ(box->text, "/materials/a.vlm");

	m->pblock->SetValue(external_filename, 0, "/materials/b.pvlm");
	EXPECT_EQ(map->control(EXTERNAL_EDIT_BOX)->text, "/materials/b.pvlm");
	const ParamDef* file_def = externalParamBlockDesc()->GetParamDef(external_filename);
	EXPECT_EQ(file_def->init_file.ToUTF8(), "/materials/b.pvlm");
	EXPECT_EQ(file_def->file_types.ToUTF8(), "Veltra External Material (*.vlm)|*.vlm|Packed Veltra External Material (*.pvlm)|*.pvlm|");
	EXPECT_EQ(file_def->asset_type, 7);
	dlg->DeleteThis();

	RemapDir remap;
	VM_External* copy = keeper.keep(static_cast<VM_External*>(m->Clone(remap)));
	ASSERT_NE(copy, nullptr);
	EXPECT_NE(copy->pblock, m->pblock);
	EXPECT_STREQ(copy->pblock->GetStr(external_filename), "/materials/b.pvlm");
	EXPECT_TRUE(copy->loadedNodes().empty());
}

namespace
{

constexpr int SIZE = 48;

// Mean red and green of the picture's left and right eighths, middle half of the rows.
struct WallColours
{
	double left[2] = { 0, 0 }, right[2] = { 0, 0 };
};
template <class Pixel>
WallColours wallColours(Pixel pixel)
{
	WallColours w;
	for(int y = SIZE / 4; y < 3 * SIZE / 4; ++y)
		for(int x = 0; x < SIZE / 8; ++x)
			for(int c = 0; c < 2; ++c)
			{
				w.left[c] += pixel(x, y, c);
				w.right[c] += pixel(SIZE - 1 - x, y, c);
			}
	return w;
}

} // namespace

// The room with an emitting external material on a 0.6 m ceiling panel in place of its host
// light renders lit, the red wall on the left and the green one on the right: in this process,
// and exported, through the console program.
TEST_F(ExternalTest, RoomLitByAnExternalPanel)
{
	Reference<Veltra::DiffuseMaterial> panel_material = new Veltra::DiffuseMaterial();
	panel_material->base_emission = new Veltra::ConstantWavelengthDependentParam(new Veltra::RGBSpectrum(4.0, 4.0, 4.0, 1.0));
	const std::string file = tmp.file("panel.vlm");
	fixtures.save(fixtures.add(panel_material, "panel"), file);

	std::unique_ptr<HostScene> room = loadHostScene(VELTRA_MAX_FIXTURES "/room.json");
	state().masterScale = room->masterScale;
	INode* lamp = room->find("Lamp");
	ASSERT_NE(lamp, nullptr);
	// Facing down, 0.6 m square, at the lamp's place under the ceiling.
	PolyObject* panel = new PolyObject();
	const float h = 0.3f;
	const int corners[4] = { panel->mm.NewVert(Point3(-h, -h, 0.f)), panel->mm.NewVert(Point3(-h, h, 0.f)), panel->mm.NewVert(Point3(h, h, 0.f)),
		panel->mm.NewVert(Point3(h, -h, 0.f)) };
	panel->mm.NewFace(4, corners, 1, 0);
	lamp->SetObjectRef(panel);
	lamp->SetMtl(makeExternal("Panel", file));

	const auto exportRoom = [&](RenderOnlySession& session) {
		prepareSession(session, room->root, SIZE, 8);
		session.scene.exportScene(&room->root);
		session.scene.update();
		readyCameraAndToneMapping(session.scene);
	};

	RenderOnlySession session;
	exportRoom(session);
	EXPECT_EQ(session.scene.getEmitterCount(), 1);
	ASSERT_TRUE(session.createImageBuffers(false));
	ASSERT_TRUE(session.createRenderer(false)) << session.renderer->getErrorString().str();
	const std::string failure = renderSession(session, 8.0);
	ASSERT_TRUE(failure.empty()) << failure;
	const Veltra::FloatBuffer& image = *session.floatBuffer;
	ASSERT_EQ(image.pixels.size(), (size_t)SIZE * SIZE * 4);
	const WallColours inside = wallColours([&](int x, int y, int c) { return (double)image.pixels[((size_t)y * SIZE + x) * 4 + c]; });
	EXPECT_GT(inside.left[0], 2 * inside.left[1]) << inside.left[0] << " " << inside.left[1];
	EXPECT_GT(inside.right[1], 2 * inside.right[0]) << inside.right[0] << " " << inside.right[1];
	session.end();

	RenderOnlySession exported;
	exportRoom(exported);
	const ConsolePicture picture = renderWithConsole(*exported.scene.getRootNode(), tmp, "room", SIZE, SIZE);
	ASSERT_FALSE(picture.empty());
	const WallColours outside = wallColours([&](int x, int y, int c) { return picture.channel(x, y, c); });
	EXPECT_GT(outside.left[0], 2 * outside.left[1]) << outside.left[0] << " " << outside.left[1];
	EXPECT_GT(outside.right[1], 2 * outside.right[0]) << outside.right[0] << " " << outside.right[1];
	EXPECT_GT(outside.left[0] / (SIZE * SIZE / 16), 0.02);
	exported.end();

	// The same panel from a file whose material does not emit leaves the room without an
	// emitter: the light was the external material's.
	const std::string dull_file = tmp.file("dull.vlm");
	fixtures.save(fixtures.add(new Veltra::DiffuseMaterial(), "dull"), dull_file);
	static_cast<VM_External*>(lamp->GetMtl())->pblock->SetValue(external_filename, 0, dull_file.c_str());
	RenderOnlySession dark;
	exportRoom(dark);
	EXPECT_EQ(dark.scene.getEmitterCount(), 0);
	dark.end();
}
