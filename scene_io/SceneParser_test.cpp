#include "scene_io/SceneParser.h"

#include "scene_io/XMLParseUtils.h"
#include "scene_io/models/MeshFileLoader.h"
#include "sdk/Material.h"
#include "sdk/MaterialParams.h"
#include "sdk/Medium.h"
#include "sdk/Mesh.h"
#include "sdk/Rotation.h"
#include "sdk/SceneNodeCamera.h"
#include "sdk/SceneNodeMaterial.h"
#include "sdk/SceneNodeMedium.h"
#include "sdk/SceneNodeMesh.h"
#include "sdk/SceneNodeMetaData.h"
#include "sdk/SceneNodeModel.h"
#include "sdk/SceneNodeRenderSettings.h"
#include "sdk/SceneNodeScatter.h"
#include "sdk/SceneNodeSectionPlane.h"
#include "sdk/SceneNodeSphere.h"
#include "sdk/SceneNodeTonemapping.h"
#include "sdk/SceneParserExcep.h"
#include "sdk/SDKTestUtils.h"
#include "sdk/VeltraException.h"
#include "sdk/Spectrum.h"
#include "core/FileUtils.h"
#include "core/TestUtils.h"
#include "core/Timer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <random>

using namespace Veltra;

namespace
{

// Google Test builds a new fixture for each test, so the directory, the files in it and the parser
// with its warnings are not carried from one test to the next. Within one test they are shared by
// the successive parses.
class SceneParserTest : public ::testing::Test
{
protected:
	// The program directory lies inside the scene's directory but is a separate search root: a
	// file placed in it is found by its bare name only through the second entry of the search
	// list.
	void SetUp() override
	{
		program_dir = dir + "/program";
		FileUtils::createDir(program_dir);
	}

	// Writes a scene file whose scene element holds body.
	std::string writeScene(const std::string& body, const std::string& name = "scene.vls")
	{
		// With the default name a second call replaces the file of the first one, while the
		// returned path stays the same. A test that needs two scenes side by side has to pass a
		// name.
		const std::string path = dir + "/" + name;
		FileUtils::writeEntireFile(path, "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<scene>\n" + body + "</scene>\n");
		return path;
	}

	// The order of the list is the search order: the scene's directory first, then the program's.
	// The settings text is a run of child elements such as "<width>123</width>", without an
	// enclosing element, and an empty text overrides nothing. Exceptions pass through to the test.
	Reference<SceneNodeRoot> parse(const std::string& path, const std::string& settings = "")
	{
		return parser.parseSceneFile(path, std::vector<std::string>{dir, program_dir}, settings);
	}

	// The first match in the order of the uid table wins, so the result is only well determined
	// when the scene holds a single node of that type. T has to be the class that belongs to the
	// given type, as the two are passed separately.
	template <class T>
	Reference<T> firstOfType(SceneNodeRoot& root, SceneNodeType type)
	{
		for(auto& e : root.getUIDTable())
			if(e.second->getNodeType() == type)
				return e.second.downcast<T>();
		// A null reference means that no node has the type. The callers assert on it before they
		// use the result.
		return Reference<T>();
	}

	// Members are initialised in the order of their declaration, and dir is read from temp_dir, so
	// temp_dir has to stay above it.
	TestUtils::TempDir temp_dir{"veltra_sceneparser"};
	std::string dir = temp_dir.path();
	std::string program_dir;
	SceneParser parser;
};

// The path names a file that is never written. Parsing still succeeds because an external mesh is
// only recorded at this stage, not loaded.
const char* const MESH = "<mesh><uid>1</uid><name>m</name><external><path>m.vlmesh</path></external></mesh>\n";

} // namespace


// Elements left out of the text must read as the values the test lists, which are not always those
// of the class's constructor: autofocus is the example here. Changing a default on the reading
// side therefore changes what existing scene files mean.
TEST_F(SceneParserTest, MissingElementsTakeTheValuesTheWriterLeavesOut)
{
	// MESH is a plain character pointer, so it is turned into a string before a literal can be
	// added to it. Model 2 has neither pos nor keyframe, model 3 has pos alone; the checks below
	// tell the two apart.
	const std::string path = writeScene(std::string(MESH) +
		"<camera><name>c</name></camera>\n"
		"<model2><uid>2</uid><geometry_uid>1</geometry_uid><materials/></model2>\n"
		"<model2><uid>3</uid><geometry_uid>1</geometry_uid><pos>1 2 3</pos></model2>\n");
	Reference<SceneNodeRoot> root = parse(path);

	Reference<SceneNodeCamera> camera = firstOfType<SceneNodeCamera>(*root, SceneNodeType_Camera);
	ASSERT_TRUE(camera.nonNull());
	EXPECT_FALSE(camera->autofocus); // the class default is true
	EXPECT_EQ(SceneNodeCamera::CameraType_ThinLensPerspective, camera->camera_type);

	// Lookups by uid return the base class, and the cast is unchecked: the number has to match the
	// element given that uid in the text above.
	SceneNodeMesh& mesh = static_cast<SceneNodeMesh&>(*root->getNodeForUID(SceneNodeUID(1)));
	EXPECT_TRUE(mesh.normal_smoothing);
	EXPECT_EQ(0.0, mesh.subdivide_pixel_threshold);
	EXPECT_FALSE(mesh.view_dependent_subdivision);
	EXPECT_EQ(2, mesh.num_smoothings);
	EXPECT_TRUE(mesh.subdivision_smoothing);
	EXPECT_EQ(1.0, mesh.scale);
	EXPECT_TRUE(mesh.mesh.isNull()); // external meshes are loaded by a later pass

	// Without a pos the model gets no keyframe at all, yet its rotation is a real identity matrix
	// object and not a null reference, so code that uses it needs no null test.
	SceneNodeModel& plain = static_cast<SceneNodeModel&>(*root->getNodeForUID(SceneNodeUID(2)));
	ASSERT_TRUE(plain.rotation.nonNull());
	EXPECT_EQ(Rotation::MatrixRotationType, plain.rotation->getType());
	EXPECT_TRUE(plain.rotation->isIdentity());
	EXPECT_TRUE(plain.keyframes.empty());

	// A lone pos is turned into a single keyframe: "1 2 3" becomes the position at time 0 with
	// angle 0 and an identity matrix. Users of the model thus see one representation for both ways
	// of writing it.
	SceneNodeModel& placed = static_cast<SceneNodeModel&>(*root->getNodeForUID(SceneNodeUID(3)));
	ASSERT_EQ(1u, placed.keyframes.size());
	EXPECT_EQ(3.0, placed.keyframes[0].pos[2]);
	EXPECT_EQ(0.0, placed.keyframes[0].time);
	EXPECT_EQ(0.0, placed.keyframes[0].angle);
	EXPECT_TRUE(placed.keyframes[0].matrixIsIdentity());
}


// Material and medium parameters that are absent must stay null after reading, so that "not given"
// can still be told from a value equal to the default. Render settings behave differently: they
// are filled in unless the option for it is turned off.
TEST_F(SceneParserTest, MissingParametersStayMissing)
{
	const std::string path = writeScene(
		"<material><uid>1</uid><name>a</name><diffuse/></material>\n"
		"<material><uid>2</uid><name>b</name><phong/></material>\n"
		"<medium><uid>3</uid><name>w</name><basic/></medium>\n");
	Reference<SceneNodeRoot> root = parse(path);
	const DiffuseMaterial& d = static_cast<const DiffuseMaterial&>(*static_cast<SceneNodeMaterial&>(*root->getNodeForUID(SceneNodeUID(1))).material);
	EXPECT_TRUE(d.albedo.isNull());
	const PhongMaterial& p = static_cast<const PhongMaterial&>(*static_cast<SceneNodeMaterial&>(*root->getNodeForUID(SceneNodeUID(2))).material);
	EXPECT_TRUE(p.exponent.isNull()); // the class would give 5000
	const BasicMedium& m = static_cast<const BasicMedium&>(*static_cast<SceneNodeMedium&>(*root->getNodeForUID(SceneNodeUID(3))).medium);
	EXPECT_TRUE(m.absorption_coefficient.isNull());
	// Precedence and ior are plain numbers which cannot be null, so these two do take a default
	// when their elements are absent.
	EXPECT_EQ(10, m.precedence);
	EXPECT_EQ(1.5, m.ior);
}


namespace
{

// One row of the table of failing inputs below. Each row is written to its own scene and must
// raise an exception with the given text at a known line.
struct BadInput
{
	// Goes into the trace of the loop, so a failed check tells which row it belongs to.
	const char* what;
	// The part that fails has to sit on the second line of this text, because the loop expects the
	// same line number for each row. Some rows start with a bare line break just to push their
	// element down.
	std::string body; // scene content; "@" marks the line expected in the message
	// Compared with the start of the exception text only. A row may stop early, for instance
	// before the "(In element ...)" part, but what it does give must match to the letter.
	std::string message;
};

// Builds a specular material whose transmission table is put together from the arguments. They are
// strings so that a caller can pass counts out of range, too few values or text that is no number.
// The line break before the table puts its elements on the second line of the body, as the table
// of failing inputs needs.
std::string table(const std::string& rows, const std::string& cols, const std::string& start, const std::string& end, const std::string& values)
{
	return "<material><uid>1</uid><name>t</name><specular><internal_medium_uid>9</internal_medium_uid>\n"
		"<tabulated_transmission_coefficient>"
		"<start_wavelength>" + start + "</start_wavelength><end_wavelength>" + end + "</end_wavelength>"
		"<num_rows>" + rows + "</num_rows><num_columns>" + cols + "</num_columns>"
		"<values>" + values + "</values></tabulated_transmission_coefficient></specular></material>\n";
}

} // namespace


// Each row breaks one rule and pins both the wording and the place of the report. A message
// reworded in the parser, or an error attributed to another element, shows up here.
TEST_F(SceneParserTest, BadInputsFailWithTheirMessageAndLine)
{
	// The leading "12" matters: digits are read before the junk is met, which gives "Parse error
	// while parsing integer", while "abc" has no digits and gives "Failed to parse integer". With
	// its tags the element is 113 bytes long, so the message quotes its first 80 and then "...".
	const std::string long_text = "12 and a lot of text that makes the element longer than eighty bytes";
	// Range rows sit just outside the limit where they can: 1 and 1000001 for counts from 2 to
	// 1e6. A 2 by 2 table needs four values, so three run out of text and a fifth is a syntax
	// error. The overflow rows work likewise: 2147483648 is one more than a 32-bit int holds,
	// 4294967296 one more than its unsigned form, 1e309 is beyond a double and 1e39 beyond a float
	// although a double could hold it.
	const BadInput cases[] = {
		{ "rows too few", table("1", "2", "0.3e-6", "0.8e-6", "1 2"), "num_rows must be >= 2." },
		{ "rows too many", table("1000001", "2", "0.3e-6", "0.8e-6", "1 2"), "num_rows must be <= 1e6." },
		{ "columns too few", table("2", "1", "0.3e-6", "0.8e-6", "1 2"), "num_columns must be >= 2." },
		{ "columns too many", table("2", "1000001", "0.3e-6", "0.8e-6", "1 2"), "num_columns must be <= 1e6." },
		{ "start too late", table("2", "2", "0.5e-6", "0.8e-6", "1 2 3 4"), "start_wavelength must be <= 0.4e-6 m (400 nm)." },
		{ "end too early", table("2", "2", "0.3e-6", "0.6e-6", "1 2 3 4"), "end_wavelength must be >= 0.7e-6 m (700 nm)." },
		{ "values short", table("2", "2", "0.3e-6", "0.8e-6", "1 2 3"), "Reached end of string while parsing data." },
		{ "values junk", table("2", "2", "0.3e-6", "0.8e-6", "1 2 x 4"), "Syntax error while parsing data." },
		{ "values extra", table("2", "2", "0.3e-6", "0.8e-6", "1 2 3 4 5"), "Syntax error while parsing data." },
		{ "ior table kind", "<medium><name>w</name><basic>\n<ior_table><rgb><rgb>1 1 1</rgb><gamma>1</gamma></rgb></ior_table></basic></medium>\n",
			"ior_table spectrum type must be regular_tabulated." },
		{ "spectrum kind", "<material><name>a</name><diffuse><albedo>\n<constant><bogus>1</bogus></constant></albedo></diffuse></material>\n",
			"Spectrum: invalid child: <constant><bogus>1</bogus></constant>" },
		{ "vec2", "<renderer_settings>\n<white_point>0.3</white_point></renderer_settings>\n", "syntax error while parsing Vec2" },
		{ "vec3", "<camera>\n<up>1 2</up></camera>\n", "Syntax error while parsing real 3-vector from '1 2'." },
		{ "bool", "<camera>\n<autofocus>yes</autofocus></camera>\n",
			"Invalid boolean value (Should be 'true' or 'false').  (In element 'scene/camera/autofocus'):\n<autofocus>yes</autofocus>" },
		{ "int no digits", "<parametric_surface><shader><shader>s</shader></shader>\n<num_u>abc</num_u><num_v>1</num_v></parametric_surface>\n",
			"Failed to parse integer from 'abc'.  (In element 'scene/parametric_surface/num_u'):\n<num_u>abc</num_u>" },
		{ "int junk, long element", "<mesh><name>m</name>\n<max_num_subdivisions>" + long_text + "</max_num_subdivisions><external><path>m</path></external></mesh>\n",
			"Parse error while parsing integer from '" + long_text + "'.  (In element 'scene/mesh/max_num_subdivisions'):\n" +
			("<max_num_subdivisions>" + long_text + "</max_num_subdivisions>").substr(0, 80) + "..." },
		{ "missing element", "\n<parametric_surface><uid>5</uid><name>surface</name><num_v>4</num_v></parametric_surface>\n",
			"could not find element 'num_u'.  (In element 'scene/parametric_surface'):\n"
			"<parametric_surface><uid>5</uid><name>surface</name><num_v>4</num_v></parametric..." },
		{ "camera type", "<camera>\n<camera_type>fisheye</camera_type></camera>\n",
			"Unknown camera_type 'fisheye' (expected thin-lens-perspective, orthographic or spherical)." },
		{ "no material kind", "\n<material><name>empty</name></material>\n", "Material 'empty' has no material kind element." },
		{ "no mesh data", "\n<mesh><name>m</name></mesh>\n", "Mesh 'm' has no mesh data element." },
		{ "pos and keyframes", "<model2><name>o</name><pos>0 0 0</pos>\n<keyframe><time>0</time></keyframe></model2>\n",
			"Model 'o' has both pos and keyframe elements." },
		{ "unknown measure", "<model2><name>o</name><emission_scale>\n<measure>lumens</measure><value>1</value></emission_scale></model2>\n",
			"Unknown emission scale measure 'lumens' (expected luminous_flux, luminous_intensity, luminance or luminous_emittance)." },
		{ "value element child", "<material><name>a</name><diffuse><albedo><constant><rgb><rgb>1 1 1</rgb>\n<alpha>1</alpha><gamma>1</gamma></rgb></constant></albedo></diffuse></material>\n",
			"Unexpected element 'alpha' in 'rgb'.  (In element 'scene/material/diffuse/albedo/constant/rgb'):\n"
			"<rgb><rgb>1 1 1</rgb><alpha>1</alpha><gamma>1</gamma></rgb>" },
		// The value checks every road into the renderer makes (the SDK's for a host's scene too).
		{ "super-sample factor", "<renderer_settings>\n<super_sample_factor>0</super_sample_factor></renderer_settings>\n",
			"Invalid render setting super_sample_factor 0: it must be between 1 and 64." },
		{ "image width", "<renderer_settings>\n<width>1000001</width></renderer_settings>\n", "Invalid render setting width 1000001: it must be between 1 and 1000000." },
		{ "clamping below 0", "<renderer_settings><clamp_contributions>true</clamp_contributions>\n<max_contribution>-1</max_contribution></renderer_settings>\n",
			"Render setting max_contribution is -1; it must be 0 or more while clamp_contributions is on." },
		{ "filter radius 0", "<renderer_settings>\n<downsize_filter><mn_cubic><ring>0.4</ring><blur>0.3</blur><radius>0</radius></mn_cubic></downsize_filter></renderer_settings>\n",
			"Render setting downsize_filter mn_cubic radius is 0; it must be greater than 0." },
		{ "path depth below 0", "<renderer_settings>\n<max_depth>-1</max_depth></renderer_settings>\n",
			"Invalid render setting max_depth -1: it must be 0 or more." },
		{ "colour curves", "<renderer_settings>\n<colour_curves><curve1d><knots>0</knots><values>0</values></curve1d></colour_curves></renderer_settings>\n",
			"colour_curves must hold exactly four curve1d elements." },
		{ "inline mesh", "<mesh><name>tri</name><embedded_2>\n<t v=\"0 1\" m=\"0\"/></embedded_2></mesh>\n",
			"Error while reading inline mesh of mesh 'tri': syntax error while parsing vertex indices" },
		{ "white balance", "<camera>\n<white_balance>D65x</white_balance></camera>\n",
			"'D65x' is not a valid value for white_balance.  (must be one of D50, D55, F2 etc..)" },
		{ "sphere radius", "<sphere><name>s</name>\n<radius>large</radius></sphere>\n",
			"Failed to parse real number from 'large'.  (In element 'scene/sphere/radius'):\n<radius>large</radius>" },
		{ "sphere pos and keyframes", "<sphere><name>s</name><pos>0 0 0</pos>\n<keyframe><time>0</time></keyframe></sphere>\n",
			"Sphere 's' has both pos and keyframe elements." },
		{ "plane normal", "<section_plane>\n<normal>0 1</normal></section_plane>\n", "Syntax error while parsing real 3-vector from '0 1'." },
		{ "plane list type", "<section_plane>\n<object_list_type>all</object_list_type></section_plane>\n",
			"Unknown object_list_type 'all' (expected include or exclude)." },
		{ "scatter group of both forms", "<scatter><name>grass</name>\n<proto_object_group><prototype_object_uid>1</prototype_object_uid>"
			"<geometry_uid>2</geometry_uid></proto_object_group></scatter>\n",
			"proto_object_group of scatter 'grass' must hold either prototype_object_uid or geometry_uid with materials, not both." },
		{ "scatter group of materials and a model", "<scatter><name>grass</name>\n<proto_object_group><prototype_object_uid>1</prototype_object_uid>"
			"<materials><uid>3</uid></materials></proto_object_group></scatter>\n",
			"proto_object_group of scatter 'grass' must hold either prototype_object_uid or geometry_uid with materials, not both." },
		{ "scatter group of neither form", "<scatter><name>grass</name>\n<proto_object_group><weight>2</weight></proto_object_group></scatter>\n",
			"proto_object_group of scatter 'grass' must hold either prototype_object_uid or geometry_uid with materials." },
		{ "scatter group without geometry", "<scatter><name>grass</name>\n<proto_object_group><materials><uid>3</uid></materials></proto_object_group></scatter>\n",
			"could not find element 'geometry_uid'." },
		{ "scatter transform", "<scatter><name>grass</name>\n<proto_object_group><prototype_object_uid>1</prototype_object_uid>"
			"<transform></transform></proto_object_group></scatter>\n",
			"Rotation element holds no matrix or axis_rotation element." },
		{ "tone mapping value", "<tonemapping><reinhard>\n<burn>hot</burn></reinhard></tonemapping>\n", "Failed to parse real number from 'hot'." },
		{ "tone mapping child", "<tonemapping><linear>\n<gamma>2</gamma></linear></tonemapping>\n", "Unexpected element 'gamma' in 'linear'." },
		// Numbers too large for their type, and special values where the writer never writes them.
		{ "double overflow", "<camera>\n<focus_distance>1e309</focus_distance></camera>\n",
			"Real number too large for a double: '1e309'.  (In element 'scene/camera/focus_distance')" },
		{ "int overflow", "<renderer_settings>\n<width>2147483648</width></renderer_settings>\n",
			"Parse error while parsing integer from '2147483648'.  (In element 'scene/renderer_settings/width')" },
		{ "uid overflow", "<camera>\n<uid>4294967296</uid></camera>\n", "Parse error while parsing unsigned integer from '4294967296'." },
		{ "vector overflow", "<camera>\n<up>0 0 -1e400</up></camera>\n", "Real number too large for a double in '0 0 -1e400'." },
		{ "camera NaN", "<camera>\n<focus_distance>NaN</focus_distance></camera>\n",
			"Expected a finite real number, found 'NaN'.  (In element 'scene/camera/focus_distance')" },
		{ "camera direction Inf", "<camera>\n<forwards>0 Inf 0</forwards></camera>\n", "Element 'forwards' must hold finite reals, found '0 Inf 0'." },
		{ "gamma Inf", "<material><name>a</name><diffuse><albedo><constant><rgb><rgb>1 1 1</rgb>\n<gamma>-Inf</gamma></rgb></constant></albedo></diffuse></material>\n",
			"Expected a finite real number, found '-Inf'.  (In element 'scene/material/diffuse/albedo/constant/rgb/gamma')" },
		{ "model pos NaN", "<model2><name>o</name>\n<pos>NaN 0 0</pos></model2>\n", "Element 'pos' must hold finite reals, found 'NaN 0 0'." },
		{ "keyframe Inf", "<model2><name>o</name><keyframe>\n<pos>0 0 Inf</pos></keyframe></model2>\n", "Element 'pos' must hold finite reals, found '0 0 Inf'." },
		{ "mesh scale", "<mesh><name>m</name>\n<scale>Inf</scale><external><path>m</path></external></mesh>\n",
			"Expected a finite real number, found 'Inf'.  (In element 'scene/mesh/scale')" },
		{ "vertex float overflow", "<mesh><name>tri</name><embedded_2>\n<v p=\"1e39 0 0\"/></embedded_2></mesh>\n",
			"Error while reading inline mesh of mesh 'tri': Real number too large for a float in '1e39 0 0'." },
		{ "vertex NaN", "<mesh><name>tri</name>\n<embedded_2><v p=\"0 NaN 0\"/><v p=\"1 0 0\"/></embedded_2></mesh>\n",
			"Error while reading inline mesh of mesh 'tri': Vertex 0 has a non-finite position (0, NaN, 0)." },
	};

	for(const BadInput& c : cases)
	{
		SCOPED_TRACE(c.what);
		// The offending element is on the second line of the body.
		const std::string path = writeScene(c.body);
		// A parser of its own for each row keeps state left by one failed parse from reaching the
		// next.
		SceneParser p;
		try
		{
			p.parseSceneFile(path, std::vector<std::string>{dir}, "");
			// Reached only if the parse succeeded. The failure is recorded without leaving the
			// loop, so the remaining rows still run.
			ADD_FAILURE() << "no exception";
		}
		catch(SceneParserExcep& e)
		{
			const std::string text = e.what();
			// Cut to the length of the expected message, because the text goes on with details and
			// the position. A text shorter than the expected one stays short and makes the
			// comparison fail.
			const std::string prefix = text.substr(0, std::min(text.size(), c.message.size()));
			EXPECT_EQ(c.message, prefix);
			// The body starts on line 3 of the file; its second line is line 4.
			EXPECT_NE(std::string::npos, text.find("\n  at line 4, column ", c.message.size())) << text;
			// Nothing may follow the file name. The marks around the path are six characters, five
			// in front and one behind, so the place where the suffix starts plus the path's length
			// plus 6 must be the length of the whole text.
			EXPECT_EQ(text.size(), text.find(" of '" + path + "'") + path.size() + 6) << text;
			// A negative position would mean that the exception does not know where in the
			// document the error lies.
			EXPECT_GE(e.position(), 0);
		}
	}
}


// A scene file and a material file have different root elements, and each reader must refuse the
// other's. Files that are not well formed or cannot be opened must arrive as the same exception
// type, so that a caller needs one handler.
TEST_F(SceneParserTest, RootElementsAreChecked)
{
	const std::string data_path = dir + "/material.vlm";
	FileUtils::writeEntireFile(data_path, "<?xml version=\"1.0\"?>\n<scenedata>\n</scenedata>\n");
	EXPECT_EQ("Invalid root element 'scenedata' in scene file '" + data_path + "': expected 'scene'.\n  at line 2, column 2 of '" + data_path + "'",
		TestUtils::messageOf<SceneParserExcep>([&] { parse(data_path); }));

	const std::string scene_path = writeScene("");
	SceneParser::NodeList nodes;
	try
	{
		// The opposite mix-up: a scene given to the reader of material files. Only the start of
		// the message is compared.
		parser.parseMaterialFile(scene_path, nodes, std::vector<std::string>{dir});
		ADD_FAILURE();
	}
	catch(SceneParserExcep& e)
	{
		EXPECT_EQ(0u, std::string(e.what()).find("Unknown root element 'scene'"));
	}

	// XML errors arrive as the parser's exception with the document's own text.
	const std::string broken = dir + "/broken.vls";
	// The camera is never closed. "<scene>" and "<camera>" take 15 columns, the closing tag's
	// bracket and slash are columns 16 and 17, so its name, where the mismatch is reported, is
	// column 18. The caret line has 17 spaces for the same reason.
	FileUtils::writeEntireFile(broken, "<scene><camera></scene>");
	try
	{
		parse(broken);
		ADD_FAILURE();
	}
	catch(SceneParserExcep& e)
	{
		EXPECT_EQ(std::string(e.what()), "XML syntax error: Start-end tags mismatch\n  at line 1, column 18 of '" + broken + "':\n"
			"<scene><camera></scene>\n                 ^");
	}

	try
	{
		// No such file was written. The failure to open it has to name the file, whatever else the
		// message says.
		parse(dir + "/missing.vls");
		ADD_FAILURE();
	}
	catch(SceneParserExcep& e)
	{
		EXPECT_NE(std::string::npos, std::string(e.what()).find("missing.vls"));
	}
}


// Settings given as text are laid over those of the file, one by one: width changes from 800 to
// 123, height keeps its 200, and the node keeps the uid it has in the file. What neither of them
// sets comes from the defaults.
TEST_F(SceneParserTest, CommandLineSettingsOverrideTheFile)
{
	const std::string path = writeScene("<renderer_settings><uid>4</uid><width>800</width><height>200</height></renderer_settings>\n");
	Reference<SceneNodeRoot> root = parse(path, "<width>123</width>");
	Reference<SceneNodeRenderSettings> s = root->getRenderSettings().downcast<SceneNodeRenderSettings>();
	ASSERT_TRUE(s.nonNull());
	EXPECT_EQ(SceneNodeUID(4), s->getUID());
	EXPECT_EQ(123, s->width.value);
	EXPECT_EQ(200, s->height.value);
	EXPECT_EQ(10000, s->max_depth.value); // filled from the defaults

	// The plug-ins' watermark and BVH threshold are read, not warned about.
	SceneParser plugin_parser;
	// The separate parser makes the check on warnings below speak for this scene alone.
	Reference<SceneNodeRoot> plugin_root = plugin_parser.parseSceneFile(
		writeScene("<renderer_settings><watermark>true</watermark><bih_tri_threshold>1100000</bih_tri_threshold></renderer_settings>\n"),
		std::vector<std::string>{ dir }, "");
	Reference<SceneNodeRenderSettings> p = plugin_root->getRenderSettings().downcast<SceneNodeRenderSettings>();
	ASSERT_TRUE(p.nonNull());
	// A setting carries its value together with a flag for having been set, and both are checked:
	// a value alone would not show that it came from the element.
	EXPECT_TRUE(p->watermark.is_set && p->watermark.value);
	EXPECT_TRUE(p->bih_tri_threshold.is_set);
	EXPECT_EQ(1100000, p->bih_tri_threshold.value);
	EXPECT_TRUE(plugin_parser.warnings.empty());

	try
	{
		// The path is still that of scene.vls, which the call above has filled with the plug-in
		// scene. This does not matter here, since the error comes from the settings text.
		parse(path, "<width>wide</width>");
		ADD_FAILURE();
	}
	catch(SceneParserExcep& e)
	{
		// The prefix tells the user that the mistake is in the command line and not in the scene
		// file.
		EXPECT_EQ(0u, std::string(e.what()).find("Error while parsing the render settings given on the command line: Failed to parse integer from 'wide'."));
	}
}


// A scene without a renderer_settings element still gets a settings node with each described
// setting filled in, so later code can read it without checking flags. The second half turns the
// filling off and expects the gaps to remain.
TEST_F(SceneParserTest, AFileWithoutSettingsGetsACompleteDefaultNode)
{
	Reference<SceneNodeRoot> root = parse(writeScene(""));
	Reference<SceneNodeRenderSettings> s = root->getRenderSettings().downcast<SceneNodeRenderSettings>();
	ASSERT_TRUE(s.nonNull());
	// Walking the descriptors instead of naming the settings means that a setting added to that
	// list is covered here without a change to the test.
	for(const RenderSettingDescriptor& d : SceneNodeRenderSettings::getSettingDescriptors())
	{
		// A descriptor reaches its setting through a pointer to member, and its type tells which
		// of the four pointers to follow. Types other than bool, int and double fall through to
		// the vector, so a new type needs a branch of its own.
		const bool is_set = d.type == RenderSettingDescriptor::Type_Bool ? (s.getPointer()->*d.bool_member).is_set :
			d.type == RenderSettingDescriptor::Type_Int ? (s.getPointer()->*d.int_member).is_set :
			d.type == RenderSettingDescriptor::Type_Double ? (s.getPointer()->*d.double_member).is_set : (s.getPointer()->*d.vec3_member).is_set;
		EXPECT_TRUE(is_set) << d.name;
	}
	EXPECT_EQ(800, s->width.value);
	// These are held by reference, so being filled means being non-null here.
	EXPECT_TRUE(s->splat_filter.nonNull() && s->downsize_filter.nonNull() && s->white_point.nonNull() && s->colour_curves.nonNull());

	// The packer reads settings as they are.
	SceneParser sparse;
	// Has to be set before the parse. With it off, a file giving only a width leaves height unset
	// and the splat filter null.
	sparse.options.fill_render_setting_defaults = false;
	Reference<SceneNodeRoot> raw = sparse.parseSceneFile(writeScene("<renderer_settings><width>5</width></renderer_settings>\n"),
		std::vector<std::string>{dir}, "");
	Reference<SceneNodeRenderSettings> r = raw->getRenderSettings().downcast<SceneNodeRenderSettings>();
	ASSERT_TRUE(r.nonNull());
	EXPECT_TRUE(r->width.is_set);
	EXPECT_FALSE(r->height.is_set);
	EXPECT_TRUE(r->splat_filter.isNull());
}


// The white balance is named on the camera, but the white point belongs to the render settings, so
// the parser carries it from one node to the other. An explicit white_point takes precedence.
TEST_F(SceneParserTest, CameraWhiteBalanceSetsTheWhitePointUnlessOneIsGiven)
{
	double x, y;
	// The expected coordinates come from the same lookup by name that the settings class offers,
	// so the test checks that the name was applied and does not depend on the figures for D50.
	SceneNodeRenderSettings::getWhitePointForWhiteBalance("D50", x, y);
	Reference<SceneNodeRoot> root = parse(writeScene("<camera><white_balance>D50</white_balance></camera>\n"));
	Reference<SceneNodeRenderSettings> s = root->getRenderSettings().downcast<SceneNodeRenderSettings>();
	EXPECT_EQ(x, s->white_point->x);
	EXPECT_EQ(y, s->white_point->y);

	// Both are given here, and the explicit pair must survive. 0.25 and 0.5 have exact binary
	// forms, which makes the exact comparison sound.
	root = parse(writeScene("<camera><white_balance>D50</white_balance></camera>\n"
		"<renderer_settings><white_point>0.25 0.5</white_point></renderer_settings>\n"));
	s = root->getRenderSettings().downcast<SceneNodeRenderSettings>();
	EXPECT_EQ(0.25, s->white_point->x);
	EXPECT_EQ(0.5, s->white_point->y);
}


// Covers how a path written in a scene becomes the path stored in the node: directories are tried
// in order, backslashes and ".." are handled, and a file found nowhere keeps its text and gives
// one warning.
TEST_F(SceneParserTest, RelativePathsResolveAgainstTheSearchDirectories)
{
	// One byte is enough: parsing only looks whether the file exists and does not read it as an
	// image.
	FileUtils::writeEntireFile(program_dir + "/only_in_program.png", std::string("x"));
	FileUtils::writeEntireFile(dir + "/beside_scene.png", std::string("x"));
	// Material 1 is found in the second directory only, material 2 needs its separators converted
	// and its ".." taken out, and materials 3 and 4 share one path that leads nowhere.
	const std::string path = writeScene(
		"<material><uid>1</uid><name>a</name><diffuse><albedo><texture><path>only_in_program.png</path></texture></albedo></diffuse></material>\n"
		"<material><uid>2</uid><name>b</name><diffuse><albedo><texture><path>sub\\..\\beside_scene.png</path></texture></albedo></diffuse></material>\n"
		"<material><uid>3</uid><name>c</name><diffuse><albedo><texture><path>textures/missing.png</path></texture></albedo></diffuse></material>\n"
		"<material><uid>4</uid><name>d</name><diffuse><albedo><texture><path>textures/missing.png</path></texture></albedo></diffuse></material>\n");
	// On POSIX systems a lookup of "sub/.." fails unless sub exists, so the directory is there
	// before the parse.
	FileUtils::createDir(dir + "/sub");
	Reference<SceneNodeRoot> root = parse(path);

	// Fits the materials of this scene only: each must be a diffuse one with a texture as albedo,
	// because the casts are not checked.
	auto texturePath = [&](uint32_t uid)
	{
		const DiffuseMaterial& d = static_cast<const DiffuseMaterial&>(*static_cast<SceneNodeMaterial&>(*root->getNodeForUID(SceneNodeUID(uid))).material);
		return static_cast<const TextureWavelengthDependentParam&>(*d.albedo).texture.path.str();
	};
	EXPECT_EQ(program_dir + "/only_in_program.png", texturePath(1));
	EXPECT_EQ(dir + "/beside_scene.png", texturePath(2));
	EXPECT_EQ("textures/missing.png", texturePath(3));

	ASSERT_EQ(1u, parser.warnings.size());
	EXPECT_EQ("File 'textures/missing.png' (element 'scene/material/diffuse/albedo/texture/path', line 5, column 64 of '" + dir +
		"/scene.vls') was not found in '" +
		dir + "' or '" + program_dir + "'.", parser.warnings[0].str());
}


// The overload with two strings takes the directory for relative paths first and the scene file
// second. Both arguments have the same type, so swapping them would compile; this test holds the
// order in place.
TEST_F(SceneParserTest, TheTwoTextFormTakesTheBaseDirectoryFirst)
{
	const std::string base = dir + "/base";
	FileUtils::createDir(base);
	FileUtils::writeEntireFile(base + "/t.png", std::string("x"));
	const std::string path = writeScene("<material><uid>1</uid><name>a</name><diffuse><albedo><texture><path>t.png</path></texture></albedo></diffuse></material>\n");
	Reference<SceneNodeRoot> root = parser.parseSceneFile(base, path);
	const DiffuseMaterial& d = static_cast<const DiffuseMaterial&>(*static_cast<SceneNodeMaterial&>(*root->getNodeForUID(SceneNodeUID(1))).material);
	// The texture exists in the base directory and not beside the scene, so this path can only
	// result from searching the directory that was passed in.
	EXPECT_EQ(base + "/t.png", static_cast<const TextureWavelengthDependentParam&>(*d.albedo).texture.path.str());
	EXPECT_TRUE(parser.warnings.empty());
}


// Uids form one space across all kinds of node: a camera and a material clash although their
// classes differ. The message gives both lines, and the position is that of the second element,
// the one that could not be added. The metadata node between them shows that the two need not be
// neighbours.
TEST_F(SceneParserTest, DuplicateUIDsAreRejected)
{
	const std::string path = writeScene(
		"<camera><uid>7</uid></camera>\n"
		"<metadata><uid>3</uid></metadata>\n"
		"<material><uid>7</uid><name>m</name><diffuse/></material>\n");
	EXPECT_EQ("Duplicate uid 7 on elements 'camera' (line 3) and 'material' (line 5).\n  at line 5, column 2 of '" + path + "'",
		TestUtils::messageOf<SceneParserExcep>([&] { parse(path); }));
}


// Two things happen after the elements are read: nodes without a uid receive one, and references
// by name are turned into uids. The blend comes first in the file and names materials that follow
// it, so names cannot be looked up while the elements are still being read.
TEST_F(SceneParserTest, NodesWithoutUIDsGetFreshOnesAndNamesResolve)
{
	const std::string path = writeScene(
		"<material><name>blend</name><blend><a_name>red</a_name><b_name>glass</b_name></blend></material>\n"
		"<material><uid>40</uid><name>red</name><diffuse/></material>\n"
		"<material><name>glass</name><specular><internal_medium_name>water</internal_medium_name></specular></material>\n"
		"<medium><uid>41</uid><name>water</name><basic/></medium>\n");
	Reference<SceneNodeRoot> root = parse(path);

	Reference<SceneNodeMaterial> blend, glass;
	// The nodes without a uid in the file are searched by name, as their numbers are not known in
	// advance.
	for(auto& e : root->getUIDTable())
	{
		if(e.second->getName() == "blend")
			blend = e.second.downcast<SceneNodeMaterial>();
		if(e.second->getName() == "glass")
			glass = e.second.downcast<SceneNodeMaterial>();
	}
	ASSERT_TRUE(blend.nonNull() && glass.nonNull());
	// A fresh uid has to lie above the largest one in the whole file, here 41 on the last element,
	// although the blend is the first. Numbering from what had been read so far could collide with
	// a uid further down.
	EXPECT_GT(blend->getUID().value(), 41u);
	const BlendMaterial& b = static_cast<const BlendMaterial&>(*blend->material);
	EXPECT_EQ(40, b.a_mat_uid);
	// References held by materials are signed, with -1 for an unresolved one, hence the cast from
	// the node's unsigned uid.
	EXPECT_EQ((int32_t)glass->getUID().value(), b.b_mat_uid);
	EXPECT_EQ(41, static_cast<const SpecularMaterial&>(*glass->material).internal_medium_uid);

	try
	{
		// In a whole scene a name that matches nothing is an error, and the message gives both the
		// element that used the name and the material holding it.
		parse(writeScene("<material><name>b</name><blend><a_name>nobody</a_name></blend></material>\n"));
		ADD_FAILURE();
	}
	catch(SceneParserExcep& e)
	{
		EXPECT_EQ(0u, std::string(e.what()).find("Material 'nobody' named by 'a_name' in material 'b' was not found."));
	}
}


// Elements the parser does not know are skipped with a warning and do not stop the parse. The
// included file does not exist, and nothing tries to open it.
TEST_F(SceneParserTest, UnknownElementsGiveWarnings)
{
	parse(writeScene("<include><path>other.vls</path></include>\n<camera><fov>40</fov></camera>\n"
		"<renderer_settings><sparkle>true</sparkle></renderer_settings>\n"));
	// Warnings come in document order. An element directly below the root is reported without a
	// parent, the others with the parent's path. Columns point at the name: "<camera>" is 8
	// characters and the next bracket is the 9th, so fov starts at column 10.
	ASSERT_EQ(3u, parser.warnings.size());
	const std::string of = " of '" + dir + "/scene.vls'";
	EXPECT_EQ("Unknown element 'include' at line 3, column 2" + of + " was ignored.", parser.warnings[0].str());
	EXPECT_EQ("Unknown element 'fov' in 'scene/camera' at line 4, column 10" + of + " was ignored.", parser.warnings[1].str());
	EXPECT_EQ("Unknown element 'sparkle' in 'scene/renderer_settings' at line 5, column 21" + of + " was ignored.", parser.warnings[2].str());
}


// Material files and buffers yield a flat list of nodes that belong to no scene yet. Order and
// uids are kept, and names are resolved within the document as long as it has uids to resolve them
// to.
TEST_F(SceneParserTest, MaterialFilesAreReadInOrderWithTheirUIDs)
{
	const std::string path = dir + "/wood.vlm";
	FileUtils::writeEntireFile(path,
		"<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<scenedata>\n"
		"\t<medium><uid>12</uid><name>sap</name><precedence>3</precedence><dermis><hemoglobin_fraction>0.1</hemoglobin_fraction></dermis></medium>\n"
		"\t<material><uid>10</uid><name>base</name><diffuse/></material>\n"
		"\t<material><uid>11</uid><name>wood</name><coating><substrate_material_name>base</substrate_material_name></coating></material>\n"
		"</scenedata>\n");
	SceneParser::NodeList nodes;
	parser.parseMaterialFile(path, nodes, std::vector<std::string>{dir});
	// The list follows the file, medium first, and is not sorted by uid: 12, 10, 11.
	ASSERT_EQ(3u, nodes.size());
	EXPECT_EQ(SceneNodeUID(12), nodes[0]->getUID());
	EXPECT_EQ(SceneNodeUID(10), nodes[1]->getUID());
	EXPECT_EQ(SceneNodeUID(11), nodes[2]->getUID());
	EXPECT_EQ("wood", nodes[2]->getName());
	for(const SceneNodeRef& n : nodes)
		EXPECT_EQ(nullptr, n->getRoot());
	// The substrate is given by name in the file and must arrive as the uid of the material called
	// base.
	EXPECT_EQ(10, static_cast<const CoatingMaterial&>(*nodes[2].downcast<SceneNodeMaterial>()->material).substrate_material_uid);

	// A fragment without UIDs cannot resolve names.
	try
	{
		// Unlike a scene file, a fragment hands out no fresh uids, so the name a matches an
		// element that has no number to refer to. The parser raises an error and does not drop the
		// reference.
		parser.parseSceneDataBuffer("<scenedata><material><name>a</name><diffuse/></material>"
			"<material><name>b</name><blend><a_name>a</a_name></blend></material></scenedata>", nodes, dir);
		ADD_FAILURE();
	}
	catch(SceneParserExcep& e)
	{
		EXPECT_EQ(0u, std::string(e.what()).find("Reference by name 'a' cannot be resolved in a document without uids."));
	}

	// A new list, because nodes still holds the results of the material file and the size check
	// below must count this fragment alone.
	SceneParser::NodeList fragment;
	parser.parseSceneDataBuffer("<scenedata><camera><uid>5</uid></camera><metadata/></scenedata>", fragment, dir);
	ASSERT_EQ(2u, fragment.size());
	EXPECT_EQ(SceneNodeType_Camera, fragment[0]->getNodeType());
	// The metadata element has no uid and is left without one; giving it a number is up to whoever
	// puts the fragment into a scene.
	EXPECT_FALSE(fragment[1]->getUID().valid());
}


// Reading one element is the most lenient way in: there is no document to search, so a reference
// by name cannot be resolved and leaves -1 behind with a warning, while a reference by number is
// taken over as it is.
TEST_F(SceneParserTest, OneElementKeepsItsUIDAndLeavesNamesUnresolved)
{
	pugi::xml_document doc;
	// The document owns the memory behind the element passed on below and has to outlive its use.
	ASSERT_TRUE(doc.load_string("<material><uid>33</uid><name>x</name><blend><a_name>y</a_name><b_mat_uid>4</b_mat_uid></blend></material>"));
	SceneNodeRef node = parser.parseSceneElement(doc.document_element(), ScenePathContext{dir, program_dir});
	ASSERT_TRUE(node.nonNull());
	EXPECT_EQ(SceneNodeUID(33), node->getUID());
	const BlendMaterial& b = static_cast<const BlendMaterial&>(*node.downcast<SceneNodeMaterial>()->material);
	EXPECT_EQ(-1, b.a_mat_uid);
	EXPECT_EQ(4, b.b_mat_uid);
	ASSERT_EQ(1u, parser.warnings.size());
	EXPECT_EQ("Reference by name 'y' in element 'a_name' was left unresolved.", parser.warnings[0].str());
}


// In the older form the texture elements stand directly in the material, and a parameter points at
// one by its place among them, counted from 0 in document order. Other elements in between do not
// count: b.png follows albedo but still has index 1.
TEST_F(SceneParserTest, IndexedTexturesOfTheOlderFormAreFound)
{
	FileUtils::writeEntireFile(dir + "/a.png", std::string("x"));
	FileUtils::writeEntireFile(dir + "/b.png", std::string("x"));
	const std::string path = writeScene(
		"<material><uid>1</uid><name>m</name><diffuse>\n"
		"<texture><path>a.png</path></texture>\n<albedo><texture><texture_index>0</texture_index></texture></albedo>\n"
		"<texture><path>b.png</path><b>0.5</b></texture>\n<bump><texture><texture_index>1</texture_index></texture></bump>\n"
		"</diffuse></material>\n");
	Reference<SceneNodeRoot> root = parse(path);
	const DiffuseMaterial& d = static_cast<const DiffuseMaterial&>(*static_cast<SceneNodeMaterial&>(*root->getNodeForUID(SceneNodeUID(1))).material);
	EXPECT_EQ(dir + "/a.png", static_cast<const TextureWavelengthDependentParam&>(*d.albedo).texture.path.str());
	// The value 0.5 is written only on the second texture, so it proves that index 1 reached the
	// right one.
	EXPECT_EQ(0.5, static_cast<const TextureDisplacementParam&>(*d.bump).texture.b);

	try
	{
		// Index 0 is out of range when the material has no texture elements of its own, and this
		// is an error, not an empty texture.
		parse(writeScene("<material><uid>1</uid><name>m</name><diffuse>\n<albedo><texture><texture_index>0</texture_index></texture></albedo></diffuse></material>\n"));
		ADD_FAILURE();
	}
	catch(SceneParserExcep& e)
	{
		EXPECT_EQ(0u, std::string(e.what()).find("texture_index 0 refers to no texture element."));
	}
}


// Both spellings of inline geometry are read into the same mesh type: the short one with v, q and
// t elements, and the long one with vertex and triangle_set. The scale is applied to the vertex
// positions, and the number of uv sets follows from the highest set used.
TEST_F(SceneParserTest, InlineMeshesAreRead)
{
	const std::string path = writeScene(
		"<mesh><uid>1</uid><name>quad</name><embedded_2>\n"
		"<used_material_name>paint</used_material_name>\n"
		"<v p=\"0 0 0\" n=\"0 0 1\"/><v p=\"1 0 0\" n=\"0 0 1\"/><v p=\"1 1 0\" n=\"0 0 1\"/><v p=\"0 1 0\" n=\"0 0 1\"/>\n"
		"<uvs uv1=\"0.5 0.25\"/>\n<expose_uv_set/>\n"
		"<q v=\"0 1 2 3\" m=\"0\"/><t v=\"0 1 2\" uv=\"0 0 0\" m=\"0\"/>\n"
		"</embedded_2><scale>2</scale></mesh>\n"
		"<mesh scale=\"3\"><uid>2</uid><name>tri</name><embedded>\n"
		"<vertex pos=\"0 0 0\" uv2=\"0.5 0.5\"/><vertex pos=\"1 0 0\"/><vertex pos=\"0 1 0\"/>\n"
		"<triangle_set><material_name>a</material_name><tri>0 1 2 99</tri></triangle_set>\n"
		"</embedded></mesh>\n");
	Reference<SceneNodeRoot> root = parse(path);

	const SceneNodeMesh& quad = static_cast<const SceneNodeMesh&>(*root->getNodeForUID(SceneNodeUID(1)));
	// Inline geometry is there right after parsing, in contrast to external meshes, whose mesh is
	// still null at this point.
	ASSERT_TRUE(quad.mesh.nonNull());
	EXPECT_EQ(2.0, quad.scale);
	EXPECT_EQ(4u, quad.mesh->vert_positions.size());
	EXPECT_EQ(2.0f, quad.mesh->vert_positions[2].x); // the scale element, though written after the data
	// Only uv1 is written, but a set 1 implies a set 0, so there are two.
	EXPECT_EQ(2u, quad.mesh->num_uv_mappings);
	EXPECT_EQ(1u, quad.mesh->quads.size());
	EXPECT_EQ(1u, quad.mesh->triangles.size());
	ASSERT_EQ(2u, quad.mesh->uv_pairs.size()); // one uvs element, a pair per set
	// Pairs are stored set by set for each element, so set 1 of element 0 is at 0 * 2 + 1. The
	// unwritten uv0 fills the slot before it.
	EXPECT_EQ(0.5f, quad.mesh->uv_pairs[1].x);

	const SceneNodeMesh& tri = static_cast<const SceneNodeMesh&>(*root->getNodeForUID(SceneNodeUID(2)));
	ASSERT_TRUE(tri.mesh.nonNull());
	// Here the scale is an attribute of the mesh element: x is 1 in the file and 3 after scaling.
	EXPECT_EQ(3.0f, tri.mesh->vert_positions[1].x);
	EXPECT_EQ(3u, tri.mesh->num_uv_mappings);
	EXPECT_EQ(0.5f, tri.mesh->uv_pairs[2].x); // uv2 of the first vertex; uv0 and uv1 are zero
	EXPECT_EQ(0.0f, tri.mesh->uv_pairs[0].x);
	EXPECT_EQ(1u, tri.mesh->triangles.size());

	// One malformed element for each row, with the message it must give. The rows cover unknown
	// and absent attributes, index lists of the wrong length or with junk, and a negative material
	// index.
	const struct { const char* element; const char* message; } errors[] = {
		{ "<v p=\"0 0 0\" q=\"1\"/>", "Unexpected attribute 'q' while parsing vertex." },
		{ "<v n=\"0 0 1\"/>", "Vertex element was missing 'pos' attribute." },
		{ "<t v=\"0 1 2\" w=\"1\" m=\"0\"/>", "Unexpected element 'w' while parsing triangle." },
		{ "<t v=\"0 1 2 x\" m=\"0\"/>", "syntax error while parsing vertex indices" },
		{ "<t v=\"0 1 2\"/>", "Triangle element was missing 'm' attribute." },
		{ "<q m=\"0\"/>", "Quad element was missing 'v' attribute." },
		{ "<q v=\"0 1 2 3\" uv=\"0 0\" m=\"0\"/>", "syntax error while parsing uv indices" },
		{ "<t v=\"0 1 2\" m=\"-1\"/>", "syntax error while parsing material index ('m')" },
		{ "<w/>", "Unexpected element 'w'." },
	};
	for(const auto& c : errors)
	{
		const std::string bad = writeScene(std::string("<mesh><name>bad</name><embedded_2>\n") + c.element + "</embedded_2></mesh>\n");
		EXPECT_EQ(std::string("Error while reading inline mesh of mesh 'bad': ") + c.message + "\n  at line 4, column 2 of '" + bad + "'",
			TestUtils::messageOf<SceneParserExcep>([&] { parse(bad); }));
	}
}


// A file can declare far more values than it contains. The text has to be measured against the
// declared count before memory is set aside, otherwise a few bytes of input could ask for
// terabytes.
TEST_F(SceneParserTest, HugeDeclaredCountsFailBeforeAllocating)
{
	// 10^12 values declared, 20 bytes given: refused at once.
	Timer timer;
	// Each count is exactly at its limit of 1e6 and passes the range check, so only the comparison
	// with the length of the text can refuse the table. At eight bytes a value it would take 8 TB.
	const std::string path = writeScene(table("1000000", "1000000", "0.3e-6", "0.8e-6", "1 2 3 4 5 6 7 8 9 10"));
	try
	{
		parse(path);
		ADD_FAILURE();
	}
	catch(SceneParserExcep& e)
	{
		EXPECT_EQ(0u, std::string(e.what()).find("Reached end of string while parsing data."));
	}

	// The same for a spectrum. Two billion still fits a 32-bit int, so the number itself reads
	// without error and the failure must come from the values running out.
	const std::string spectrum = writeScene("<material><name>a</name><diffuse><albedo><constant><regular_tabulated>"
		"<start_wavelength>4e-7</start_wavelength><end_wavelength>7e-7</end_wavelength><num_values>2000000000</num_values>"
		"<values>1 2</values></regular_tabulated></constant></albedo></diffuse></material>\n");
	try
	{
		parse(spectrum);
		ADD_FAILURE();
	}
	catch(SceneParserExcep& e)
	{
		EXPECT_EQ(0u, std::string(e.what()).find("Reached end of string while parsing data."));
	}
	// The limit covers both parses. Setting aside and filling memory for the declared counts would
	// take far longer than one second.
	EXPECT_LT(timer.elapsed(), 1.0);
}


// Single readers can be called without a file, on an element of any document. They must raise the
// same exception type as a full parse, with a position counted within that document.
TEST_F(SceneParserTest, ElementReadersThrowTheParserException)
{
	pugi::xml_document doc;
	ASSERT_TRUE(doc.load_string("<t><start_wavelength>3e-7</start_wavelength><end_wavelength>8e-7</end_wavelength>"
		"<num_rows>2</num_rows><num_columns>2</num_columns><values>1 2\n3 4\n</values></t>"));
	// The values are split by a space, a line break or both, and the break after the last one is
	// not taken for a fifth value.
	Reference<TabulatedSpectralData> t = SceneParser::parseTabulatedCoefficients(doc.document_element());
	EXPECT_EQ(2, t->num_rows);
	EXPECT_EQ(4.0, t->values[3]);

	pugi::xml_document bad;
	ASSERT_TRUE(bad.load_string("<t><end_wavelength>8e-7</end_wavelength></t>"));
	try
	{
		SceneParser::parseTabulatedCoefficients(bad.document_element());
		ADD_FAILURE();
	}
	catch(SceneParserExcep& e)
	{
		EXPECT_EQ(0u, std::string(e.what()).find("could not find element 'start_wavelength'."));
		EXPECT_EQ(1, e.position()); // the element's name
	}

	pugi::xml_document spectrum;
	ASSERT_TRUE(spectrum.load_string("<absorption_coefficient_spectrum><uniform><value>0.25</value></uniform></absorption_coefficient_spectrum>"));
	Reference<VolumeParam> v = parser.parseVolumeParamFromSpectrumElement(spectrum.document_element());
	// The type is asserted first because the cast in the next step is not checked.
	ASSERT_EQ(VolumeParam::ConstantVolumeParamType, v->getType());
	EXPECT_EQ(0.25, static_cast<const UniformSpectrum&>(*static_cast<const ConstantVolumeParam&>(*v).spectrum).value);
}


// With this mode on, messages may say what is wrong but not quote the document. The row for an
// unknown spectrum kind in the table of failing inputs shows the same error with its content
// quoted.
TEST_F(SceneParserTest, ConfidentialModeQuotesNoContent)
{
	pugi::xml_document doc;
	ASSERT_TRUE(doc.load_string("<constant><secret>recipe 42</secret></constant>"));
	// Has to be switched on before reading, and it stays on for both documents below.
	parser.setConfidential(true);
	try
	{
		parser.parseSpectrumContainer(doc.document_element());
		ADD_FAILURE();
	}
	catch(SceneParserExcep& e)
	{
		EXPECT_EQ("Spectrum: invalid child: (content withheld)", std::string(e.what()));
	}

	pugi::xml_document num;
	// A number that cannot be read takes another route to its message than an unknown child, and
	// that message normally quotes the text. Only the absence of the content is checked, so the
	// wording is free to change.
	ASSERT_TRUE(num.load_string("<v><rgb><rgb>1 1 recipe</rgb><gamma>1</gamma></rgb></v>"));
	try
	{
		parser.parseSpectrumContainer(num.document_element());
		ADD_FAILURE();
	}
	catch(SceneParserExcep& e)
	{
		EXPECT_EQ(std::string::npos, std::string(e.what()).find("recipe")) << e.what();
	}
}


// These are free functions, so no fixture is needed. Both demand the exact number of values,
// parted by white space, and allow white space at either end.
TEST(SceneParserVectors, ParseVec2AndVec3)
{
	double v3[3];
	parseVec3(" 1 -2.5\t3e2 \n", v3);
	EXPECT_EQ(-2.5, v3[1]);
	EXPECT_EQ(300.0, v3[2]);
	// The function itself accepts the special values. When a camera or model element is refused
	// for holding them, that check is made by the code reading the element.
	parseVec3("Inf -Inf NaN", v3);
	EXPECT_TRUE(std::isinf(v3[0]) && v3[0] > 0 && std::isinf(v3[1]) && v3[1] < 0 && std::isnan(v3[2]));
	float v2[2];
	parseVec2("\t0.3333333333333333 0.3333333333333333\t\t\t\n", v2);
	// Sixteen digits are more than a float keeps, so the text has to round to the same float as
	// the division.
	EXPECT_EQ(1.0f / 3.0f, v2[0]);

	// Too few values, too many, junk, an empty text, and commas in place of white space.
	const struct { const char* text; bool vec3; } bad[] = { { "1", false }, { "1 2 3", false }, { "1 x", false }, { "", false },
		{ "1 2", true }, { "1 2 3 4", true }, { "1,2,3", true } };
	for(const auto& c : bad)
	{
		try
		{
			if(c.vec3)
				parseVec3(c.text, v3);
			else
				parseVec2(c.text, v2);
			ADD_FAILURE() << c.text;
		}
		catch(SceneParserExcep& e)
		{
			// The vector of three quotes its text in the message, the vector of two does not. The
			// second text is wrapped in a string so that both branches of the conditional have one
			// type.
			EXPECT_EQ(c.vec3 ? "Syntax error while parsing real 3-vector from '" + std::string(c.text) + "'." : std::string("syntax error while parsing Vec2"), e.what());
		}
	}
}


// The parse may either succeed or fail here. What counts is that neither the content of the named
// file nor an expanded entity turns up in anything the parser hands back.
TEST_F(SceneParserTest, DocumentTypeDeclarationsReadNoFiles)
{
	// Entities naming files on this machine, or expanding into each other, are never expanded.
	const std::string secret = dir + "/secret.txt";
	FileUtils::writeEntireFile(secret, std::string("top secret"));
	const std::string path = dir + "/dtd.vls";
	// Entity a is ten letters, b is ten times a and c ten times b, so expanding c once would yield
	// 1000 letters. The note refers to both the file entity and c.
	FileUtils::writeEntireFile(path, "<?xml version=\"1.0\"?>\n<!DOCTYPE scene [\n<!ENTITY s SYSTEM \"" + secret + "\">\n"
		"<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">\n]>\n"
		"<scene><metadata><name>m</name><note>&s;&c;</note></metadata></scene>\n");

	// Collects the note or the exception text, and then the warnings, so that the checks at the
	// end hold for each outcome.
	std::string text;
	try
	{
		Reference<SceneNodeRoot> root = parse(path);
		Reference<SceneNodeMetaData> meta = firstOfType<SceneNodeMetaData>(*root, SceneNodeType_MetaData);
		ASSERT_TRUE(meta.nonNull());
		text = meta->note.str();
		// The references left as they stand are a few characters, whereas the expanded text would
		// be over a thousand.
		EXPECT_LT(text.size(), 100u);
	}
	catch(SceneParserExcep& e)
	{
		text = e.what();
	}
	for(const String& w : parser.warnings)
		text += w.str();
	EXPECT_EQ(std::string::npos, text.find("top secret"));
	// Longer than the ten letters in the declaration itself, so quoting the declaration would pass
	// and an expansion of b or c would not.
	EXPECT_EQ(std::string::npos, text.find("aaaaaaaaaaaaaaaaaaaa"));
}


// A message about broken XML shows the line at fault and none of its neighbours, which matters
// when scene files are large.
TEST_F(SceneParserTest, XMLErrorsQuoteAtMostOneLine)
{
	// Each line of the file is unique, so the message shows how many it quotes.
	std::string text = "<?xml version=\"1.0\"?>\n<scene>\n";
	for(int i = 0; i < 20; ++i)
		text += "<metadata><note>line " + std::to_string(i) + "</note></metadata>\n";
	text += "<camera><aperture_radius>1</aperture_radius <focus_distance>2</focus_distance></camera>\n";
	for(int i = 20; i < 40; ++i)
		text += "<metadata><note>line " + std::to_string(i) + "</note></metadata>\n";
	text += "</scene>\n";
	const std::string path = dir + "/broken_line.vls";
	FileUtils::writeEntireFile(path, text);

	const std::string message = TestUtils::messageOf<SceneParserExcep>([&] { parse(path); });
	EXPECT_EQ(0u, message.find("XML syntax error: Error parsing end element tag\n  at line 23, column 45 of '" + path + "'")) << message;
	EXPECT_EQ(std::string::npos, message.find("<note>line ")) << message;
	EXPECT_NE(std::string::npos, message.find("aperture_radius")) << message;
}


// A scene may be one endless line or contain bytes that cannot be printed, and the message quotes
// the line in question. It has to be cut around the error and have such bytes written out.
TEST_F(SceneParserTest, XMLErrorsOnHugeOrBinaryLinesStayShort)
{
	// One line of 5 MB with the error at its end, then a NUL in the offending line.
	std::string big = "<?xml version=\"1.0\"?><scene>";
	while(big.size() < ((size_t)5 << 20))
		big += "<metadata><note>n</note></metadata>";
	big += "<camera></scene>";
	const std::string path = dir + "/big.vls";
	FileUtils::writeEntireFile(path, big);
	std::string message = TestUtils::messageOf<SceneParserExcep>([&] { parse(path); });
	// The closing tag takes the last 8 characters. Its name begins two characters into the tag,
	// which counted from 1 is column size - 5.
	EXPECT_EQ(0u, message.find("XML syntax error: Start-end tags mismatch\n  at line 1, column " + std::to_string(big.size() - 5))) << message;
	EXPECT_LT(message.size(), 1024u);
	// The caret stands under the name of the closing tag, however the line was cut.
	const size_t caret_line = message.rfind('\n');
	// Searching from one before the caret line's break finds the break in front of the quoted
	// line.
	const size_t shown_line = message.rfind('\n', caret_line - 1);
	// The last line holds the spaces and the caret and nothing else, so its length less one is the
	// indent.
	const size_t indent = message.size() - caret_line - 2;
	// Two characters before the caret's column lie the bracket and slash of the tag, so the piece
	// must read "</scene" if the caret was moved along with the cut.
	EXPECT_EQ(message.substr(shown_line + 1 + indent - 2, 7), "</scene") << message;

	const std::string nul_path = dir + "/nul.vls";
	// The length is passed explicitly because a string built from the literal alone would end at
	// the zero byte.
	FileUtils::writeEntireFile(nul_path, std::string("<scene><camera>a\0b</scene>", 27));
	message = TestUtils::messageOf<SceneParserExcep>([&] { parse(nul_path); });
	EXPECT_EQ(message.find('\0'), std::string::npos);
	// The zero byte is shown in escaped form, so the user can see what is wrong with the line.
	EXPECT_NE(message.find("\\x00"), std::string::npos) << message;
}


// Feeds damaged copies of one valid scene to the parser. Each may be accepted or refused with the
// parser's exception; a crash or an exception of another type fails the test.
TEST_F(SceneParserTest, MutatedScenesNeverCrashTheParser)
{
	// Holds a little of many element kinds: tables, matrices, inline geometry, keyframes, an
	// aperture and layer settings. Damage can only reach readers that this text uses, so a new
	// element kind belongs here too.
	const std::string base_text =
		"<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<scene>\n"
		"<material><uid>1</uid><name>a</name><diffuse><albedo><constant><rgb><rgb>1 0.5 0</rgb><gamma>2.2</gamma></rgb></constant></albedo>"
		"<bump><texture><path>b.png</path><tex_coord_generation><spherical><rotation><matrix>1 0 0 0 1 0 0 0 1</matrix></rotation></spherical></tex_coord_generation></texture></bump></diffuse></material>\n"
		"<material><uid>2</uid><name>s</name><specular><internal_medium_uid>3</internal_medium_uid><tabulated_transmission_coefficient>"
		"<start_wavelength>3e-7</start_wavelength><end_wavelength>8e-7</end_wavelength><num_rows>2</num_rows><num_columns>2</num_columns>"
		"<values>1 2 3 4</values></tabulated_transmission_coefficient></specular></material>\n"
		"<medium><uid>3</uid><name>w</name><basic><ior_table><regular_tabulated><start_wavelength>4e-7</start_wavelength>"
		"<end_wavelength>7e-7</end_wavelength><num_values>3</num_values><values>1 2 3</values></regular_tabulated></ior_table></basic></medium>\n"
		"<mesh><uid>4</uid><name>q</name><embedded_2><v p=\"0 0 0\"/><v p=\"1 0 0\"/><v p=\"0 1 0\"/><uvs uv0=\"0 0\"/><t v=\"0 1 2\" m=\"0\"/>"
		"<used_material_name>a</used_material_name></embedded_2></mesh>\n"
		"<model2><uid>5</uid><geometry_uid>4</geometry_uid><keyframe><time>0</time><pos>0 0 0</pos><S>1 0 0 0 1 0 0 0 1</S></keyframe>"
		"<materials><uid>1</uid></materials><emission_scale><measure>luminance</measure><value>3</value><material_uid>1</material_uid></emission_scale></model2>\n"
		"<camera><uid>6</uid><aperture_shape><generated><num_blades>5</num_blades><blade_offset>0.1</blade_offset>"
		"<blade_curvature_radius>1</blade_curvature_radius><start_angle>0</start_angle></generated></aperture_shape><up>0 0 1</up></camera>\n"
		"<renderer_settings><width>10</width><white_point>0.3 0.3</white_point><layer_setting><name>l</name><enabled>true</enabled>"
		"<layer_scale><rgb><rgb>1 1 1</rgb><gain>1</gain></rgb></layer_scale></layer_setting></renderer_settings>\n"
		"</scene>\n";

	// The constant seed gives the same texts on each run of a build, so a failure can be repeated.
	std::mt19937 rng(12345);
	// Mostly characters that mean something in XML or in numbers, which makes it likelier that a
	// change gets past the tokeniser and into the readers. The terminating zero is left out by the
	// sizeof - 1 below.
	const char alphabet[] = "<>/ \n\"=0123456789.-eE+abcxyz&;[]!";
	const std::string path = dir + "/fuzz.vls";
	for(int run = 0; run < 2000; ++run)
	{
		std::string text = base_text;
		const int num_mutations = 1 + (int)(rng() % 8);
		// Between one and eight changes add up on the same text. The test for an empty text guards
		// the remainder operations, which would divide by zero.
		for(int m = 0; m < num_mutations && !text.empty(); ++m)
		{
			const size_t pos = rng() % text.size();
			switch(rng() % 4)
			{
			case 0: text[pos] = alphabet[rng() % (sizeof(alphabet) - 1)]; break;
			// Removes up to 16 characters; near the end of the text the erase simply stops there.
			case 1: text.erase(pos, 1 + rng() % 16); break;
			// Copies up to 40 characters from elsewhere in the text, which can produce doubled
			// tags, attributes or digits.
			case 2: text.insert(pos, text.substr(rng() % text.size(), 1 + rng() % 40)); break;
			case 3: text.insert(pos, 1, alphabet[rng() % (sizeof(alphabet) - 1)]); break;
			}
		}
		FileUtils::writeEntireFile(path, text);
		SceneParser p;
		try
		{
			// Success needs no check, as a change may leave the scene valid.
			p.parseSceneFile(path, std::vector<std::string>{dir}, "");
		}
		catch(SceneParserExcep&)
		{}
	}
}


// A node element holding only its header reads as the class makes the node, and both hold the
// documented defaults.
TEST_F(SceneParserTest, HeaderOnlyElementsAndConstructorsGiveTheDefaults)
{
	// The same check runs on a node made by the constructor and on one read from a file, so the
	// defaults are written down once for both.
	typedef std::function<void(const SceneNode&)> Check;
	struct Case { const char* element; std::function<SceneNodeRef()> make; Check check; };
	const Case cases[] = {
		{ "tonemapping", [] { return SceneNodeRef(new SceneNodeTonemapping()); }, [](const SceneNode& n)
			{
				const SceneNodeTonemapping& t = static_cast<const SceneNodeTonemapping&>(n);
				EXPECT_EQ(SceneNodeTonemapping::TonemapType_Linear, t.tonemap_type);
				EXPECT_EQ(1.0, t.scale);
				EXPECT_EQ(4.0, t.pre_scale);
				EXPECT_EQ(1.0, t.post_scale);
				// Parameters of the other methods have defaults too, although the type is linear
				// and does not select them.
				EXPECT_EQ(6.0, t.burn);
				EXPECT_EQ("data/camera_response_functions/dscs315.txt", t.response_function_path.str());
				EXPECT_EQ(200.0, t.film_iso);
				EXPECT_EQ(0.0, t.ev_adjust);
			} },
		{ "sphere", [] { return SceneNodeRef(new SceneNodeSphere()); }, [](const SceneNode& n)
			{
				const SceneNodeSphere& s = static_cast<const SceneNodeSphere&>(n);
				EXPECT_EQ(1.0, s.radius);
				EXPECT_FALSE(s.material_uid.valid());
				EXPECT_TRUE(s.material.isNull());
				EXPECT_TRUE(s.keyframes.empty());
			} },
		{ "section_plane", [] { return SceneNodeRef(new SceneNodeSectionPlane()); }, [](const SceneNode& n)
			{
				const SceneNodeSectionPlane& p = static_cast<const SceneNodeSectionPlane&>(n);
				for(int i = 0; i < 3; ++i)
				{
					EXPECT_EQ(0.0, p.point[i]);
					// The default normal is the x axis: 1 for i = 0 and 0 for the other two.
					EXPECT_EQ(i == 0 ? 1.0 : 0.0, p.normal[i]);
				}
				EXPECT_TRUE(p.enabled);
				EXPECT_TRUE(p.cull_geometry);
				EXPECT_EQ(SceneNodeSectionPlane::ObjectListType_Exclude, p.object_list_type);
				EXPECT_TRUE(p.object_list.empty());
			} },
		{ "scatter", [] { return SceneNodeRef(new SceneNodeScatter()); }, [](const SceneNode& n)
			{
				const SceneNodeScatter& s = static_cast<const SceneNodeScatter&>(n);
				EXPECT_FALSE(s.target_object_uid.valid());
				EXPECT_EQ(1.0, s.density);
				EXPECT_EQ(1, s.seed);
				EXPECT_FALSE(s.view_culling);
				EXPECT_TRUE(s.orient_normal);
				EXPECT_EQ(0.0, s.scale_std_dev);
				EXPECT_EQ(0.0, s.height_std_dev);
				EXPECT_EQ(0.0, s.evenness);
				EXPECT_EQ(0.0, s.z_offset);
				EXPECT_TRUE(s.proto_object_groups.empty());
				EXPECT_TRUE(s.shader.isNull());
				// This reference is a signed number with -1 for none, unlike the target object's
				// uid above, which has a validity test.
				EXPECT_EQ(-1, s.material_uid);
			} },
	};
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.element);
		const SceneNodeRef made = c.make();
		const std::string element = c.element;
		// The name is taken from the constructed node, so the element holds a uid and a name and
		// nothing that could set another field.
		Reference<SceneNodeRoot> root = parse(writeScene("<" + element + "><uid>7</uid><name>" + made->getName().str() + "</name></" + element + ">\n"));
		EXPECT_TRUE(parser.warnings.empty());
		const SceneNode* read = root->getNodeForUID(SceneNodeUID(7));
		ASSERT_NE(nullptr, read);
		// The checks cast without testing, so a node of the wrong type has to stop the test before
		// they run.
		ASSERT_EQ(made->getNodeType(), read->getNodeType());
		c.check(*made);
		c.check(*read);
	}

	// One scatter group of each form with its optional parts left out.
	Reference<SceneNodeRoot> root = parse(writeScene("<scatter><uid>3</uid>"
		"<proto_object_group><prototype_object_uid>1</prototype_object_uid></proto_object_group>"
		"<proto_object_group><geometry_uid>2</geometry_uid></proto_object_group></scatter>\n"));
	// The uids 1 and 2 belong to no node in this scene. They are stored as read, since parsing
	// does not look up the objects a scatter refers to.
	const SceneNodeScatter& scatter = static_cast<const SceneNodeScatter&>(*root->getNodeForUID(SceneNodeUID(3)));
	ASSERT_EQ(2u, scatter.proto_object_groups.size());
	EXPECT_EQ(1u, scatter.proto_object_groups[0].prototype_object_uid.value());
	EXPECT_FALSE(scatter.proto_object_groups[0].geometry_uid.valid());
	// Each group keeps only the uid of its own form, and the validity of the two uids tells the
	// forms apart. Geometry without materials is allowed, while materials without geometry are
	// refused in the table of failing inputs.
	EXPECT_FALSE(scatter.proto_object_groups[1].prototype_object_uid.valid());
	EXPECT_EQ(2u, scatter.proto_object_groups[1].geometry_uid.value());
	for(const ScatterObjectGroup& g : scatter.proto_object_groups)
	{
		EXPECT_EQ(1.0, g.weight);
		EXPECT_TRUE(g.transform.isNull());
		EXPECT_TRUE(g.material_uids.empty());
	}
}


// The child element of tonemapping selects the method and holds its parameters. Values it leaves
// out keep the defaults, as do those of the methods that were not chosen.
TEST_F(SceneParserTest, ToneMappingMethodsAndTheElementReader)
{
	FileUtils::createDirsForPath(program_dir + "/data/curves/");
	FileUtils::writeEntireFile(program_dir + "/data/curves/film.txt", std::string("x"));
	Reference<SceneNodeRoot> root = parse(writeScene(
		"<tonemapping><uid>1</uid><filmic><scale>0.5</scale></filmic><reinhard/></tonemapping>\n"
		"<tonemapping><uid>2</uid><camera><response_function_path>data/curves/film.txt</response_function_path>"
		"<film_iso>100</film_iso></camera></tonemapping>\n"));
	EXPECT_TRUE(parser.warnings.empty());
	// The first method element counts.
	const SceneNodeTonemapping& filmic = static_cast<const SceneNodeTonemapping&>(*root->getNodeForUID(SceneNodeUID(1)));
	// The second method, reinhard, is passed over without a warning; applying it as well would
	// have changed the type.
	EXPECT_EQ(SceneNodeTonemapping::TonemapType_Filmic, filmic.tonemap_type);
	EXPECT_EQ(0.5, filmic.scale);
	// The response data is found below the program's directory, like any other file.
	const SceneNodeTonemapping& camera = static_cast<const SceneNodeTonemapping&>(*root->getNodeForUID(SceneNodeUID(2)));
	EXPECT_EQ(SceneNodeTonemapping::TonemapType_Camera, camera.tonemap_type);
	EXPECT_EQ(program_dir + "/data/curves/film.txt", camera.response_function_path.str());
	EXPECT_EQ(100.0, camera.film_iso);
	EXPECT_EQ(0.0, camera.ev_adjust);

	// The reader used for the scene data of saved images.
	pugi::xml_document doc;
	ASSERT_TRUE(doc.load_string("<tonemapping><reinhard><burn>3</burn></reinhard></tonemapping>"));
	// The element is read on its own here, and pre_scale still gets its default of 4 because only
	// burn is given.
	Reference<SceneNodeTonemapping> t = parser.parseTonemappingElement(doc.document_element());
	EXPECT_EQ(SceneNodeTonemapping::TonemapType_Reinhard, t->tonemap_type);
	EXPECT_EQ(3.0, t->burn);
	EXPECT_EQ(4.0, t->pre_scale);
	pugi::xml_document bad;
	ASSERT_TRUE(bad.load_string("<tonemapping><linear><scale>x</scale></linear></tonemapping>"));
	EXPECT_EQ(0u, TestUtils::messageOf<SceneParserExcep>([&] { parser.parseTonemappingElement(bad.document_element()); })
		.find("Failed to parse real number from 'x'."));
}


// Reads a scene from the source tree, so it fails if the example and the parser drift apart. No
// warning is allowed, which means that the parser knows each element the example uses.
TEST_F(SceneParserTest, TheExampleSceneHasALinearToneMapping)
{
	const std::string path = std::string(VELTRA_SOURCE_DIR) + "/examples/cornell_box.vls";
	Reference<SceneNodeRoot> root = parser.parseSceneFile(path, std::vector<std::string>{FileUtils::getDirectory(path)}, "");
	// The message part is evaluated only when the check fails, and then there is at least one
	// warning, so taking the first never reads an empty list.
	EXPECT_TRUE(parser.warnings.empty()) << parser.warnings[0].str();
	Reference<SceneNodeTonemapping> t = root->getTonemapping();
	ASSERT_TRUE(t.nonNull());
	EXPECT_EQ(SceneNodeTonemapping::TonemapType_Linear, t->tonemap_type);
	EXPECT_TRUE(root->getCamera().nonNull());
	ASSERT_NE(nullptr, root->getRenderSettingsPtr());
	root->resolvePaths(path);
	EXPECT_TRUE(root->isFinalised());
}


// A parsed scene in its own folder, made ready to render.
TEST_F(SceneParserTest, ResolvedScenesHoldAbsolutePathsAndLoadedMeshes)
{
	// The loader has to be in place before resolvePaths, since that is where external meshes are
	// read.
	installMeshFileLoader();
	FileUtils::createDir(dir + "/models");
	// Face indices in this format count from 1, so the last line is one quad over all four
	// vertices.
	FileUtils::writeEntireFile(dir + "/models/quad.obj", std::string("v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3 4\n"));
	MeshRef triangle = SDKTestUtils::makeTriangleMesh();
	Mesh::writeToFile(dir + "/models/tri.vlmesh", *triangle, true);
	FileUtils::writeEntireFile(program_dir + "/elsewhere.png", std::string("x"));

	// Neither the wood texture nor the obstacle map exists. They show that relative paths become
	// absolute below the scene's folder even when there is no file, unlike meshes, whose files
	// have to be there.
	const std::string materials =
		"<material><uid>1</uid><name>missing</name><diffuse><albedo><texture><path>textures\\wood.png</path></texture></albedo></diffuse></material>\n"
		"<material><uid>2</uid><name>absolute</name><diffuse><albedo><texture><path>" + program_dir + "/elsewhere.png</path></texture></albedo></diffuse></material>\n"
		"<camera><uid>3</uid><obstacle_map><path>dust/obstacle.png</path></obstacle_map></camera>\n";
	// Meshes 11 and 12 name the same file in order to test that it is shared, and model 21 refers
	// to the second of them.
	const std::string meshes =
		"<mesh><uid>10</uid><name>quad</name><external><path>models/quad.obj</path></external></mesh>\n"
		"<mesh><uid>11</uid><name>tri</name><external><path>models/tri.vlmesh</path></external></mesh>\n"
		"<mesh><uid>12</uid><name>tri again</name><external><path>models/tri.vlmesh</path></external></mesh>\n"
		"<model2><uid>20</uid><geometry_uid>10</geometry_uid><materials><uid>1</uid></materials></model2>\n"
		"<model2><uid>21</uid><geometry_uid>12</geometry_uid><materials><uid>2</uid></materials></model2>\n";
	const std::string scene_path = writeScene(materials + meshes);
	Reference<SceneNodeRoot> root = parse(scene_path);
	// The scene's own path supplies the folder that relative paths are completed with. After this
	// step the root counts as finalised.
	root->resolvePaths(scene_path);
	EXPECT_TRUE(root->isFinalised());

	auto texturePath = [&](uint32_t uid)
	{
		const DiffuseMaterial& d = static_cast<const DiffuseMaterial&>(*static_cast<SceneNodeMaterial&>(*root->getNodeForUID(SceneNodeUID(uid))).material);
		return static_cast<const TextureWavelengthDependentParam&>(*d.albedo).texture.path.str();
	};
	EXPECT_EQ(dir + "/textures/wood.png", texturePath(1));
	// A path that is already absolute is left as it is, although it lies outside the textures
	// folder.
	EXPECT_EQ(program_dir + "/elsewhere.png", texturePath(2));
	EXPECT_EQ(dir + "/dust/obstacle.png", root->getCamera()->obstacle_map.str());

	auto meshOf = [&](uint32_t uid) { return static_cast<SceneNodeMesh&>(*root->getNodeForUID(SceneNodeUID(uid))).mesh; };
	ASSERT_TRUE(meshOf(10).nonNull());
	EXPECT_EQ(1u, meshOf(10)->quads.size());
	ASSERT_TRUE(meshOf(11).nonNull());
	EXPECT_EQ(1u, meshOf(11)->triangles.size());
	// Same pointer, not just equal content: one loaded mesh serves both nodes. Anything that
	// changes it through one node is seen through the other.
	EXPECT_EQ(meshOf(11).getPointer(), meshOf(12).getPointer());
	// The model's reference goes to the node it named by uid, here 12, even though node 11 holds
	// the same mesh.
	EXPECT_EQ(root->getNodeForUID(SceneNodeUID(12)), static_cast<SceneNodeModel&>(*root->getNodeForUID(SceneNodeUID(21))).geometry.getPointer());

	// A mesh file that is not there fails the whole resolution, naming the file.
	SceneParser second;
	// Saved under another name so that the first scene's file stays as it was. The extra mesh
	// differs from the others only in that its file was never written.
	const std::string broken_path = writeScene(meshes + "<mesh><uid>13</uid><name>gone</name><external><path>models/gone.ply</path></external></mesh>\n"
		+ materials, "broken.vls");
	Reference<SceneNodeRoot> broken = second.parseSceneFile(broken_path, std::vector<std::string>{dir}, "");
	// Parsing this scene succeeds, as meshes are not opened there. The error comes from the
	// resolution and has the SDK's general exception type, not the parser's.
	const std::string message = TestUtils::messageOf<VeltraException>([&] { broken->resolvePaths(broken_path); });
	EXPECT_NE(std::string::npos, message.find(dir + "/models/gone.ply")) << message;
	// A root whose resolution failed must not claim to be ready, even though the other meshes in
	// it have their files.
	EXPECT_FALSE(broken->isFinalised());
}
