/*
 * Writes scene graphs into temporary directories and judges the result by what is on disk. Most
 * tests take the graph from buildScene, pass it through writeToXMLFile and read the file back as
 * text. They cover the exact text against a stored golden file, the form of the paths, and
 * failures, where a file holding "previous" must stay as it was. The last test splits the write
 * into serialiseToXML and SerialisedScene::write, edits the graph in between, and expects the same
 * output as the direct write.
 */
#include "sdk/SceneNode.h"
#include "sdk/SceneNodeBackgroundSettings.h"
#include "sdk/SceneNodeCamera.h"
#include "sdk/SceneNodeCurve1D.h"
#include "sdk/SceneNodeDisplacedQuad.h"
#include "sdk/SceneNodeMaterial.h"
#include "sdk/SceneNodeMedium.h"
#include "sdk/SceneNodeMesh.h"
#include "sdk/SceneNodeMetaData.h"
#include "sdk/SceneNodeModel.h"
#include "sdk/SceneNodeParametricSurface.h"
#include "sdk/SceneNodeRenderSettings.h"
#include "sdk/SceneNodeScatter.h"
#include "sdk/SceneNodeVisitContext.h"
#include "sdk/XMLWriteUtils.h"

#include "core/TestUtils.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <cmath>
#include <sstream>
#include <string>

using namespace Veltra;

namespace
{

// Returns the bytes unchanged, since binary mode leaves line endings alone. A file that cannot be
// opened gives an empty string rather than an error, so a caller that needs the file to exist has
// to check for that.
std::string readFile(const std::string& path)
{
	std::ifstream f(path, std::ios::binary);
	std::stringstream ss;
	ss << f.rdbuf();
	return ss.str();
}

// Keeps the latest fraction and the number of calls. The writer reports once per entry of the UID
// table, null entries included, after counting that entry: with 4 entries it reports 0.25, 0.5,
// 0.75 and 1.
class RecordingProgress : public WriteProgressListener
{
public:
	virtual void setWriteProgress(double fraction) override { last = fraction; ++calls; }
	double last = 0;
	int calls = 0;
};

// One node of every kind, with references between them, as an exporter would build it.
Reference<SceneNodeRoot> buildScene(const std::string& dir)
{
	Reference<SceneNodeRoot> root = new SceneNodeRoot();

	SceneNodeRenderSettingsRef settings = SceneNodeRenderSettings::getDefaults();
	settings->width.set(640);
	settings->height.set(480);
	settings->halt_samples_per_pixel.set(64);
	settings->render_regions.push_back(RenderRegion{10, 20, 30, 40});
	settings->setNumLayers(1);
	root->addNode(settings);

	SceneNodeCameraRef camera = new SceneNodeCamera();
	camera->aperture_shape = new ApertureGenerated(6, 0.1, 0.5, 0.25);
	KeyFrame k;
	k.pos[0] = 1; k.pos[1] = -2; k.pos[2] = 1.5;
	k.angle = 0.5;
	camera->keyframes.push_back(k);
	root->addNode(camera);

	SceneNodeMediumRef medium = new SceneNodeMedium();
	medium->setName("Water");
	root->addNode(medium);

	SceneNodeMaterialRef red = new SceneNodeMaterial();
	red->setName("Red");
	// The cast is unchecked: it relies on a newly made SceneNodeMaterial holding a
	// DiffuseMaterial.
	static_cast<DiffuseMaterial*>(red->material.getPointer())->albedo =
		new ConstantWavelengthDependentParam(new RGBSpectrum(0.8, 0.1, 0.1, 2.2));
	red->material->mask_name = "reds";
	root->addNode(red);

	Reference<SpecularMaterial> glass_mat = new SpecularMaterial();
	glass_mat->internal_medium = medium;
	SceneNodeMaterialRef glass = new SceneNodeMaterial(glass_mat);
	glass->setName("Glass");
	root->addNode(glass);

	Reference<BlendMaterial> blend_mat = new BlendMaterial();
	// Blend refers to two other material nodes, and the model further down refers to blend in its
	// material slot, its emission scale and its IES profile, so the golden text covers one node
	// being referred to from several places.
	blend_mat->a_mat = red;
	blend_mat->b_mat = glass;
	blend_mat->layer = 3;
	SceneNodeMaterialRef blend = new SceneNodeMaterial(blend_mat);
	blend->setName("Blend");
	root->addNode(blend);

	MeshRef mesh = new Mesh();
	mesh->addMaterialUsed("body");
	const Mesh::Vec3f p[3] = { {0, 0, 0}, {1, 0, 0}, {0, 1, 0} };
	for(const auto& v : p)
		mesh->addVertex(v, Mesh::Vec3f{0, 0, 1});
	const uint32_t tri[3] = {0, 1, 2}, uv[3] = {0, 0, 0};
	mesh->addTriangle(tri, uv, 0);
	SceneNodeMeshRef mesh_node = new SceneNodeMesh();
	mesh_node->setName("Triangle");
	mesh_node->mesh = mesh;
	mesh_node->max_num_subdivisions = 2;
	root->addNode(mesh_node);

	SceneNodeModelRef model = new SceneNodeModel();
	model->setName("Triangle object");
	model->rotation = new AxisRotation(0, 0, 1, 0.25);
	model->geometry = mesh_node;
	model->setMaterial(0, blend);
	KeyFrame place;
	place.pos[0] = 3;
	model->keyframes.push_back(place);
	EmissionScaleRef scale = new EmissionScale(EmissionScale::Measure_LuminousFlux, 1500);
	scale->material = blend;
	model->emission_scales.push_back(scale);
	// The profile is only named; no file is created for it. Its path lies below dir, so the tests
	// can see how a path inside the scene's directory is written, both relative and absolute.
	model->ies_profiles.push_back(new IESProfile(String(dir + "/profiles/spot.ies"), blend));
	model->mask_name = "hero";
	root->addNode(model);

	SceneNodeParametricSurfaceRef surface = new SceneNodeParametricSurface();
	surface->shader = "def surface(vec2 uv) vec3 : vec3(uv.x, uv.y, 0.0)";
	surface->num_u = 16;
	surface->num_v = 8;
	root->addNode(surface);

	ShaderInfoRef quad_shader = new ShaderInfo();
	quad_shader->shader = "def displacement(vec2 uv) real : 0.1";
	SceneNodeDisplacedQuadRef quad = new SceneNodeDisplacedQuad(quad_shader, 2.0f, 0.5f);
	root->addNode(quad);

	SceneNodeBackgroundSettingsRef background = new SceneNodeBackgroundSettings();
	Reference<SunSkyMaterial> sky = new SunSkyMaterial();
	sky->name = "Sky";
	background->background_material = sky;
	root->addNode(background);

	SceneNodeMetaDataRef meta = new SceneNodeMetaData();
	meta->exporter = "Veltra tests";
	// The ampersand has to be escaped in XML, so this note exercises the escaping of text.
	meta->note = "a & b";
	root->addNode(meta);

	SceneNodeCurve1DRef curve = new SceneNodeCurve1D(Vector<float>{0.f, 0.5f, 1.f}, Vector<float>{1.f, 0.25f, 0.f});
	curve->setName("falloff");
	root->addNode(curve);

	root->addNode(new SceneNodeScatter());
	return root;
}

} // namespace


TEST(SceneWriter, WholeSceneMatchesGoldenText)
{
	TestUtils::TempDir dir{"veltra_scene_writer_test"};
	Reference<SceneNodeRoot> root = buildScene(dir.path());
	const std::string scene_path = dir.path() + "/house.vls";
	RecordingProgress progress;
	root->writeToXMLFile(scene_path, false, &progress);

	const std::filesystem::path golden_path = std::filesystem::path(VELTRA_SOURCE_DIR) / "sdk" / "testdata" / "scene_writer_golden.vls";
	// With the variable set, the new output replaces the golden file before it is read, so the
	// comparison below passes whatever was written. A change in the output is only caught by a run
	// without it.
	if(std::getenv("VELTRA_UPDATE_GOLDEN"))
		std::filesystem::copy_file(scene_path, golden_path, std::filesystem::copy_options::overwrite_existing);
	const std::string golden = readFile(golden_path.string());
	// A missing golden file reads as empty and stops the test here, before a comparison that would
	// only print the whole scene as a difference.
	ASSERT_FALSE(golden.empty());
	EXPECT_EQ(golden, readFile(scene_path));

	// Exact comparison is fine here: the last report divides the entry count by itself, which
	// gives exactly 1.
	EXPECT_EQ(1.0, progress.last);
	EXPECT_EQ((int)root->getUIDTable().size(), progress.calls);

	// The mesh went into house_meshes beside the scene, and nothing else was left there.
	int num_files = 0;
	for(auto& e : std::filesystem::directory_iterator(dir.path() + "/house_meshes"))
	{
		EXPECT_EQ(".vlmesh", e.path().extension().string());
		++num_files;
	}
	EXPECT_EQ(1, num_files);
	num_files = 0;
	// The iterator does not descend, so house_meshes counts as one entry however many files it
	// holds.
	for(auto& e : std::filesystem::directory_iterator(dir.path()))
	{
		(void)e;
		++num_files;
	}
	EXPECT_EQ(2, num_files); // house.vls and house_meshes
}

TEST(SceneWriter, AbsolutePathsAreJoinedToTheSceneDirectory)
{
	TestUtils::TempDir dir{"veltra_scene_writer_test"};
	Reference<SceneNodeRoot> root = buildScene(dir.path());
	root->writeToXMLFile(dir.path() + "/house.vls", true, nullptr);
	const std::string text = readFile(dir.path() + "/house.vls");
	// The match stops at the "mesh_" prefix, so the rest of the exported file's name is left open.
	// The profile's path below is matched up to its closing tag.
	EXPECT_NE(std::string::npos, text.find("<path>" + dir.path() + "/house_meshes/mesh_"));
	EXPECT_NE(std::string::npos, text.find("<path>" + dir.path() + "/profiles/spot.ies</path>"));
}

TEST(SceneWriter, RelativeScenePathRefersToExportsFromTheSceneDirectory)
{
	// A scene path relative to the current directory, with a directory part.
	TestUtils::TempDir dir{"veltra_scene_writer_test"};
	const std::string relative_dir = std::filesystem::relative(dir.path()).string();
	// Guards the premise: with an absolute path the writer would skip joining the working
	// directory, and the test would pass without reaching that branch.
	ASSERT_NE('/', relative_dir[0]);
	Reference<SceneNodeRoot> root = buildScene(dir.path());
	root->writeToXMLFile(relative_dir + "/house.vls", false, nullptr);

	const std::string text = readFile(dir.path() + "/house.vls");
	const size_t start = text.find("<path>house_meshes/mesh_");
	ASSERT_NE(std::string::npos, start) << text;
	const size_t end = text.find("</path>", start);
	// "<path>" is 6 characters long. With the tag at 100 and the closing tag at 130, this takes
	// the 24 characters from 106 on.
	const std::string mesh_file = text.substr(start + 6, end - start - 6);
	// The stored path is looked up from the scene's directory, not the working directory, which
	// shows what it is relative to.
	EXPECT_TRUE(std::filesystem::exists(dir.path() + "/" + mesh_file)) << mesh_file;
}

TEST(SceneWriter, FailedWriteKeepsThePreviousFile)
{
	TestUtils::TempDir dir{"veltra_scene_writer_test"};
	const std::string scene_path = dir.path() + "/keep.vls";
	{
		// The inner scope closes the stream, so "previous" is on disk before the write starts.
		std::ofstream f(scene_path);
		f << "previous";
	}
	Reference<SceneNodeRoot> root = new SceneNodeRoot();
	Reference<SumMaterial> sum = new SumMaterial();
	// Two materials with one weight is the mismatch expected to make the write throw. The document
	// is built in memory before the scene file is touched, so an error while building it leaves
	// the old content. Any exception type is accepted.
	sum->mats.resize(2);
	sum->weights.resize(1);
	root->addNode(new SceneNodeMaterial(sum));
	EXPECT_ANY_THROW(root->writeToXMLFile(scene_path, false, nullptr));
	EXPECT_EQ("previous", readFile(scene_path));
}

// A node holding a number that is not finite (a position, a curve's value, the white point)
// stops the write with an error naming the node and the element; the file keeps what it held.
TEST(SceneWriter, NumbersThatAreNotFiniteStopTheWriteNamingTheNode)
{
	TestUtils::TempDir dir{"veltra_scene_writer_test"};
	const std::string scene_path = dir.path() + "/keep.vls";
	const double inf = std::numeric_limits<double>::infinity();
	const struct
	{
		const char* node;
		const char* element;
		// A plain function pointer, so the lambdas below must stay without captures; the bad
		// number reaches them as the argument.
		SceneNodeRef (*make)(double bad);
	} cases[] = {
		{ "Box", "<pos>", [](double bad) -> SceneNodeRef {
			 SceneNodeModelRef model = new SceneNodeModel();
			 model->setName("Box");
			 KeyFrame k;
			 k.pos[0] = bad;
			 model->keyframes.push_back(k);
			 return model;
		 } },
		{ "Curve", "<values>", [](double bad) -> SceneNodeRef {
			 Vector<float> knots, values;
			 knots.push_back(0.f);
			 // Infinity and NaN survive the narrowing to float, so the curve holds the same kind
			 // of bad value as the other cases.
			 values.push_back((float)bad);
			 SceneNodeRef curve = new SceneNodeCurve1D(knots, values);
			 curve->setName("Curve");
			 return curve;
		 } },
		{ "Settings", "<white_point>", [](double bad) -> SceneNodeRef {
			 SceneNodeRenderSettingsRef settings = SceneNodeRenderSettings::getDefaults();
			 settings->setName("Settings");
			 settings->setWhitePoint(0.3, bad);
			 return settings;
		 } },
	};
	for(const auto& c : cases)
		for(const double bad : { inf, -inf, std::nan("") })
		{
			SCOPED_TRACE(std::string(c.node) + " " + std::to_string(bad));
			{
				// Restored for each of the nine runs, three nodes by three values, so that one
				// run's result cannot hide or cause a failure in the next.
				std::ofstream f(scene_path);
				f << "previous";
			}
			Reference<SceneNodeRoot> root = new SceneNodeRoot();
			root->addNode(c.make(bad));
			try
			{
				root->writeToXMLFile(scene_path, false, nullptr);
				// Reached only when nothing was thrown; the message then shows what was written.
				ADD_FAILURE() << readFile(scene_path);
			}
			catch(const VeltraException& e)
			{
				// The writer puts the node's name in front of the number error's own text, so the
				// first case must contain "node 'Box': <pos> would hold ".
				EXPECT_NE(e.what().find(std::string("node '") + c.node + "': " + c.element + " would hold "), std::string::npos) << e.what();
			}
			EXPECT_EQ("previous", readFile(scene_path));
		}
}

// The copy made under the scene's lock writes nothing; written later it gives the file a direct
// write gives, with the mesh the scene held when it was copied, even after the node dropped it.
TEST(SceneWriter, ASerialisedSceneIsWrittenLaterAsTheDirectWriteWouldBe)
{
	TestUtils::TempDir dir{"veltra_scene_writer_test"};
	Reference<SceneNodeRoot> root = buildScene(dir.path());
	// Both scenes are called house.vls but lie in separate directories, so their relative paths
	// come out alike and the texts can be compared byte for byte.
	std::filesystem::create_directories(dir.path() + "/direct");
	std::filesystem::create_directories(dir.path() + "/later");
	root->writeToXMLFile(dir.path() + "/direct/house.vls", false, nullptr);

	SerialisedScene scene;
	root->serialiseToXML(dir.path() + "/later/house.vls", false, nullptr, scene);
	// Serialising only fills the text and the list of export steps, so the directory must still be
	// empty.
	EXPECT_TRUE(std::filesystem::is_empty(dir.path() + "/later"));
	ASSERT_EQ(1u, scene.exports.size()); // the mesh

	// An edit after the copy: the node lets go of its mesh and is renamed.
	for(auto& entry : root->getUIDTable())
		if(entry.second.nonNull() && entry.second->getNodeType() == SceneNodeType_Mesh)
		{
			// From here the export step can only succeed if it holds the mesh itself instead of
			// reading it through the node.
			static_cast<SceneNodeMesh*>(entry.second.getPointer())->mesh = MeshRef();
			// The text was already built, so the new name must not appear in the later file.
			entry.second->setName("Renamed");
		}

	// Runs the export steps first and the scene file last.
	scene.write();
	EXPECT_EQ(readFile(dir.path() + "/direct/house.vls"), readFile(dir.path() + "/later/house.vls"));
	std::vector<std::string> direct_meshes, later_meshes;
	for(auto& e : std::filesystem::directory_iterator(dir.path() + "/direct/house_meshes"))
		direct_meshes.push_back(readFile(e.path().string()));
	for(auto& e : std::filesystem::directory_iterator(dir.path() + "/later/house_meshes"))
		later_meshes.push_back(readFile(e.path().string()));
	// Checked before the comparison, because two empty lists would also be equal. With a single
	// file, the unspecified order of directory iteration does not matter either.
	ASSERT_EQ(1u, later_meshes.size());
	EXPECT_EQ(direct_meshes, later_meshes);
}
