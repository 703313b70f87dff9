// Scenes written from the scene-format guide, rendered small by the built console program:
// each input does what the guide says it does, measured against what can be reasoned about.

#include "console/ConsoleTestUtils.h"

#include "scene_io/VliTestUtils.h"
#include "graphics/ImageMap.h"
#include "graphics/PNGCodec.h"

#include <cmath>

namespace
{

const char* const SCENE_HEAD =
	"<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<scene>\n"
	"<renderer_settings><metropolis>false</metropolis><bidirectional>false</bidirectional></renderer_settings>\n"
	"<tonemapping><linear><scale>1</scale></linear></tonemapping>\n";

class SceneInputs : public ConsoleProgram
{
protected:
	// Renders the scene text; returns null when the program fails.
	std::unique_ptr<Vli> render(const std::string& name, const std::string& scene_text, int width, int height, int spp)
	{
		const std::string scene = tmp.file(name + ".vls"), vli = tmp.file(name + ".vli");
		writeFile(scene, scene_text);
		const RunResult r = run({ scene, "-vlio", vli, "-o", tmp.file(name + ".png"), "-t", "4", "--settings",
			"<width>" + std::to_string(width) + "</width><height>" + std::to_string(height) + "</height><halt_samples_per_pixel>" +
			std::to_string(spp) + "</halt_samples_per_pixel>" });
		EXPECT_EQ(r.status, 0) << r.out << r.err;
		if(r.status != 0)
			return nullptr;
		return std::unique_ptr<Vli>(new Vli(vli));
	}
};

// The green (luminance-like) channel on a grid of cells, as image fractions.
struct Cells
{
	static const int NX = 32, NY = 24;
	double g[NY][NX];

	explicit Cells(const Vli& image)
	{
		for(int y = 0; y < NY; ++y)
			for(int x = 0; x < NX; ++x)
			{
				double rgb[3];
				image.meanRGB((double)x / NX, (double)(x + 1) / NX, (double)y / NY, (double)(y + 1) / NY, rgb);
				g[y][x] = rgb[1];
			}
	}

	// Root-mean-square distance of the brightness from the image centre, in image widths.
	double spread() const
	{
		double sum = 0, moment = 0;
		for(int y = 0; y < NY; ++y)
			for(int x = 0; x < NX; ++x)
			{
				const double dx = (x + 0.5) / NX - 0.5, dy = ((y + 0.5) / NY - 0.5) * NY / NX;
				sum += g[y][x];
				moment += g[y][x] * (dx * dx + dy * dy);
			}
		return std::sqrt(moment / sum);
	}
};

// A large glossy floor seen at 45 degrees, lit by one small bright ball at the mirror position,
// against a black background: the highlight sits in the middle of the picture and its spread
// follows the floor's roughness alone.
std::string highlightScene(const std::string& floor_material)
{
	return std::string(SCENE_HEAD) +
		"<camera><sensor_width>0.036</sensor_width><lens_sensor_dist>0.02</lens_sensor_dist><aperture_radius>0.00001</aperture_radius>"
		"<focus_distance>2.8</focus_distance><keyframe><time>0</time><pos>0 -2 2</pos></keyframe>"
		"<forwards>0 0.70710678 -0.70710678</forwards><up>0 0.70710678 0.70710678</up></camera>\n"
		"<medium><uid>5</uid><name>Glass inside</name><basic><ior>1.5</ior></basic></medium>\n"
		"<material><uid>1</uid><name>Floor</name>" + floor_material + "</material>\n"
		"<material><uid>2</uid><name>Lamp</name><diffuse><base_emission><constant><uniform><value>2000</value></uniform></constant>"
		"</base_emission></diffuse></material>\n"
		"<mesh><uid>20</uid><name>Floor</name><normal_smoothing>false</normal_smoothing><embedded_2>"
		"<v p=\"-30 -30 0\"/><v p=\"30 -30 0\"/><v p=\"30 30 0\"/><v p=\"-30 30 0\"/>"
		"<q v=\"0 1 2 3\" m=\"0\"/><used_material_name>floor</used_material_name></embedded_2></mesh>\n"
		"<model2><uid>21</uid><name>Floor</name><geometry_uid>20</geometry_uid><pos>0 0 0</pos><materials><uid>1</uid></materials></model2>\n"
		"<sphere><uid>30</uid><name>Lamp</name><radius>0.05</radius><material_uid>2</material_uid><pos>0 2 2</pos></sphere>\n"
		"</scene>\n";
}

std::string exponentElement(double exponent, bool as_shader)
{
	const std::string value = std::to_string(exponent);
	if(as_shader)
		return "<exponent><shader><shader><![CDATA[def eval(vec3 pos) real : " + value + "]]></shader></shader></exponent>";
	return "<exponent><constant>" + value + "</constant></exponent>";
}

} // namespace


// An exponent written as shader code sets the highlight as the same constant does: for phong
// and glossy_transparent, exponents 5 and 5000 give clearly different spreads, and each shader
// exponent spreads the highlight as its constant does.
TEST_F(SceneInputs, ShaderExponentsShapeTheHighlightAsConstantsDo)
{
	const struct { const char* kind; std::string head, tail; } materials[] = {
		{ "phong", "<phong><specular_reflectivity><constant><uniform><value>1</value></uniform></constant></specular_reflectivity>", "</phong>" },
		{ "glossy_transparent", "<glossy_transparent><internal_medium_uid>5</internal_medium_uid>", "</glossy_transparent>" },
	};
	for(const auto& m : materials)
	{
		SCOPED_TRACE(m.kind);
		double spread[2][2]; // [exponent 5, 5000][constant, shader]
		for(int e = 0; e < 2; ++e)
			for(int s = 0; s < 2; ++s)
			{
				const double exponent = e == 0 ? 5 : 5000;
				const std::unique_ptr<Vli> image = render(std::string(m.kind) + std::to_string(e) + std::to_string(s),
					highlightScene(m.head + exponentElement(exponent, s == 1) + m.tail), 64, 48, 32);
				ASSERT_TRUE(image);
				spread[e][s] = Cells(*image).spread();
			}
		EXPECT_GT(spread[0][0], 1.5 * spread[1][0]) << spread[0][0] << " vs " << spread[1][0];
		for(int e = 0; e < 2; ++e)
			EXPECT_NEAR(spread[e][1] / spread[e][0], 1.0, 0.08) << "exponent " << (e == 0 ? 5 : 5000) << ": " << spread[e][1] << " vs " << spread[e][0];
	}
}


// A measured metal whose nk table lies beside the scene, as the guide's other files may: a
// near-mirror aluminium ball under an even white sky shows the sky at aluminium's reflectance
// (about 0.9 in the visible).
TEST_F(SceneInputs, NkTablesAreFoundBesideTheScene)
{
	FileUtils::copyFile(VELTRA_SOURCE_DIR "/docs/examples/aluminium.nk", tmp.file("my_al.nk"));
	const std::string scene = std::string(SCENE_HEAD) +
		"<camera><sensor_width>0.036</sensor_width><lens_sensor_dist>0.05</lens_sensor_dist><aperture_radius>0.00001</aperture_radius>"
		"<focus_distance>4</focus_distance><keyframe><time>0</time><pos>0 -4 0</pos></keyframe><forwards>0 1 0</forwards><up>0 0 1</up></camera>\n"
		"<background_settings><background_material><material><diffuse><base_emission><constant><uniform><value>1</value></uniform>"
		"</constant></base_emission></diffuse></material></background_material></background_settings>\n"
		"<material><uid>1</uid><name>Aluminium</name><phong><exponent><constant>100000</constant></exponent>"
		"<nk_data>my_al.nk</nk_data></phong></material>\n"
		"<sphere><uid>2</uid><name>Ball</name><radius>1</radius><material_uid>1</material_uid><pos>0 0 0</pos></sphere>\n"
		"</scene>\n";
	const std::unique_ptr<Vli> image = render("nk_beside", scene, 48, 48, 16);
	ASSERT_TRUE(image);
	double ball[3], sky[3];
	image->meanRGB(0.45, 0.55, 0.45, 0.55, ball);
	image->meanRGB(0, 0.1, 0, 0.1, sky);
	for(int c = 0; c < 3; ++c)
	{
		EXPECT_GT(ball[c], 0.8 * sky[c]) << c << ": " << ball[c] << " vs " << sky[c];
		EXPECT_LT(ball[c], 1.0 * sky[c]) << c << ": " << ball[c] << " vs " << sky[c];
	}
}


// A render of one region (pixels 8 to 24 across, 6 to 18 down, of 32 x 24), stopped at 4
// samples per pixel: the PNG's metadata counts the region's samples, and outside the region
// the picture is opaque black unless zero_alpha_outside_region asks for transparency.
TEST_F(SceneInputs, RegionRendersSaveTheirSamplesAndAlpha)
{
	for(bool zero_alpha : { false, true })
	{
		SCOPED_TRACE(zero_alpha ? "zero alpha outside" : "opaque outside");
		const std::string scene = tmp.file(std::string("region") + (zero_alpha ? "1" : "0") + ".vls");
		const std::string png = scene + ".png";
		writeFile(scene, std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<scene>\n"
			"<renderer_settings><width>32</width><height>24</height><halt_samples_per_pixel>4</halt_samples_per_pixel>"
			"<metropolis>false</metropolis><bidirectional>false</bidirectional>"
			"<render_region><x1>8</x1><y1>6</y1><x2>24</x2><y2>18</y2></render_region>"
			"<zero_alpha_outside_region>") + (zero_alpha ? "true" : "false") + "</zero_alpha_outside_region></renderer_settings>\n"
			"<tonemapping><linear><scale>1</scale></linear></tonemapping>\n"
			"<camera><keyframe><pos>0 -3 1</pos></keyframe><forwards>0 1 0</forwards><up>0 0 1</up></camera>\n"
			"<background_settings><background_material><material><diffuse><base_emission><constant><uniform><value>1</value></uniform>"
			"</constant></base_emission></diffuse></material></background_material></background_settings>\n"
			"</scene>\n");
		const RunResult r = run({ scene, "-o", png, "-t", "2" });
		ASSERT_EQ(r.status, 0) << r.out << r.err;

		std::map<std::string, std::string> metadata = PNGCodec::readMetadata(png);
		EXPECT_GT(std::stod(metadata["num_samples"]), 0) << metadata["num_samples"];
		EXPECT_GE(std::stod(metadata["samples_per_pixel"]), 4) << metadata["samples_per_pixel"];

		const Reference<Map2D> picture = PNGCodec::read(png);
		const ImageMapUInt8* image = dynamic_cast<const ImageMapUInt8*>(picture.getPointer());
		ASSERT_TRUE(image && image->channelCount() == 4) << picture->channelCount();
		EXPECT_EQ(image->getPixel(16, 12)[3], 255) << "inside";
		for(const auto& outside : { std::pair<int, int>(2, 2), std::pair<int, int>(29, 21), std::pair<int, int>(16, 2) })
		{
			const uint8_t* p = image->getPixel(outside.first, outside.second);
			EXPECT_EQ(p[3], zero_alpha ? 0 : 255) << outside.first << ", " << outside.second;
			if(!zero_alpha)
			{
				EXPECT_EQ(p[0], 0) << outside.first << ", " << outside.second;
			}
		}
		// The denoiser is not on, so it says nothing; a first denoise says nothing of a reset.
		EXPECT_EQ(r.out.find("Last commmit invalid"), std::string::npos) << r.out;
	}
}


// A denoised render binds the denoiser once: nothing was reset, so nothing says so.
TEST_F(SceneInputs, ADenoisedRenderSaysNothingOfAReset)
{
	const std::string scene = tmp.file("denoised.vls");
	writeFile(scene, "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<scene>\n"
		"<renderer_settings><width>16</width><height>12</height><halt_samples_per_pixel>2</halt_samples_per_pixel>"
		"<metropolis>false</metropolis><bidirectional>false</bidirectional><denoise>true</denoise></renderer_settings>\n"
		"<tonemapping><linear><scale>1</scale></linear></tonemapping>\n"
		"<camera><keyframe><pos>0 -3 1</pos></keyframe><forwards>0 1 0</forwards><up>0 0 1</up></camera>\n"
		"<background_settings><background_material><material><diffuse><base_emission><constant><uniform><value>1</value></uniform>"
		"</constant></base_emission></diffuse></material></background_material></background_settings>\n"
		"</scene>\n");
	const RunResult r = run({ scene, "-o", tmp.file("denoised.png"), "-t", "2" });
	ASSERT_EQ(r.status, 0) << r.out << r.err;
	EXPECT_NE((r.out + r.err).find("oidnCommitFilter"), std::string::npos) << r.out << r.err;
	EXPECT_EQ((r.out + r.err).find("Last commmit invalid"), std::string::npos) << r.out << r.err;
}


namespace
{

// A floor seen straight down from 4 m (image top towards +y), lit by one small panel facing
// down 1 m above the origin; the panel's model takes the given extra elements.
std::string panelScene(const std::string& panel_extra, const std::string& panel_material_extra)
{
	return std::string(SCENE_HEAD) +
		"<camera><sensor_width>0.036</sensor_width><lens_sensor_dist>0.02</lens_sensor_dist><aperture_radius>0.00001</aperture_radius>"
		"<focus_distance>4</focus_distance><keyframe><time>0</time><pos>0 0 4</pos></keyframe><forwards>0 0 -1</forwards><up>0 1 0</up></camera>\n"
		"<material><uid>1</uid><name>Floor</name><diffuse><albedo><constant><uniform><value>0.8</value></uniform></constant></albedo>"
		"</diffuse></material>\n"
		"<material><uid>2</uid><name>Lamp</name>" + panel_material_extra + "<diffuse><base_emission><constant><uniform><value>1</value>"
		"</uniform></constant></base_emission></diffuse></material>\n"
		"<mesh><uid>20</uid><name>Floor</name><normal_smoothing>false</normal_smoothing><embedded_2>"
		"<v p=\"-30 -30 0\"/><v p=\"30 -30 0\"/><v p=\"30 30 0\"/><v p=\"-30 30 0\"/>"
		"<q v=\"0 1 2 3\" m=\"0\"/><used_material_name>floor</used_material_name></embedded_2></mesh>\n"
		"<model2><uid>21</uid><name>Floor</name><geometry_uid>20</geometry_uid><pos>0 0 0</pos><materials><uid>1</uid></materials></model2>\n"
		// Wound counter-clockwise seen from below: it shines down.
		"<mesh><uid>30</uid><name>Panel</name><normal_smoothing>false</normal_smoothing><embedded_2>"
		"<v p=\"-0.05 -0.05 0\"/><v p=\"-0.05 0.05 0\"/><v p=\"0.05 0.05 0\"/><v p=\"0.05 -0.05 0\"/>"
		"<q v=\"0 1 2 3\" m=\"0\"/><used_material_name>light</used_material_name></embedded_2></mesh>\n"
		"<model2><uid>31</uid><name>Panel</name><geometry_uid>30</geometry_uid><pos>0 0 1</pos><materials><uid>2</uid></materials>" +
		panel_extra + "</model2>\n"
		"</scene>\n";
}

// Mean luminance Y of the floor around world point (x, y, 0) in the picture of panelScene.
double floorY(const Vli& image, double x, double y)
{
	// Pinhole 4 m above: image fraction 0.5 + (coordinate / 4) x (0.02 / 0.036), square image.
	const double k = 0.02 / 0.036 / 4;
	double rgb[3];
	image.meanRGB(0.5 + k * x - 0.03, 0.5 + k * x + 0.03, 0.5 - k * y - 0.03, 0.5 - k * y + 0.03, rgb);
	return 0.2126 * rgb[0] + 0.7152 * rgb[1] + 0.0722 * rgb[2];
}

} // namespace


// The guide's figures: through a long lens a radiance of 1 reads Y of about 0.345, and a
// surface of luminance 1 cd/m2 reads about 4700, that is 1 / (683 lm/W x 106.9 nm, the
// integral of the luminosity curve) times those 0.345. A panel filling the view is the surface.
TEST_F(SceneInputs, ARadianceOfOneAndANitReadTheGuidesFigures)
{
	struct Case { const char* name; const char* emission_scale; double expected; };
	for(const Case& c : { Case{ "radiance_one", "", 0.345 },
		Case{ "one_nit", "<emission_scale><measure>luminance</measure><value>1</value><material_uid>2</material_uid></emission_scale>", 4730 } })
	{
		SCOPED_TRACE(c.name);
		const std::string scene = std::string(SCENE_HEAD) +
			"<camera><sensor_width>0.036</sensor_width><lens_sensor_dist>0.2</lens_sensor_dist><aperture_radius>0.00001</aperture_radius>"
			"<focus_distance>1</focus_distance><keyframe><time>0</time><pos>0 0 0</pos></keyframe><forwards>0 0 1</forwards><up>0 1 0</up></camera>\n"
			"<material><uid>2</uid><name>Lamp</name><diffuse><base_emission><constant><uniform><value>1</value>"
			"</uniform></constant></base_emission></diffuse></material>\n"
			"<mesh><uid>30</uid><name>Panel</name><normal_smoothing>false</normal_smoothing><embedded_2>"
			"<v p=\"-5 -5 0\"/><v p=\"-5 5 0\"/><v p=\"5 5 0\"/><v p=\"5 -5 0\"/>"
			"<q v=\"0 1 2 3\" m=\"0\"/><used_material_name>light</used_material_name></embedded_2></mesh>\n"
			"<model2><uid>31</uid><name>Panel</name><geometry_uid>30</geometry_uid><pos>0 0 1</pos><materials><uid>2</uid></materials>" +
			std::string(c.emission_scale) + "</model2>\n</scene>\n";
		const std::unique_ptr<Vli> image = render(c.name, scene, 16, 16, 16);
		ASSERT_TRUE(image);
		double rgb[3];
		image->meanRGB(0, 1, 0, 1, rgb);
		EXPECT_NEAR(0.2126 * rgb[0] + 0.7152 * rgb[1] + 0.0722 * rgb[2], c.expected, 0.03 * c.expected);
	}
}


// The guide's figures for a wider thin-lens view of a radiance of 1: the middle tenth of the
// picture reads about 0.350 at a lens-sensor distance of 0.036 and about 0.363 at 0.02.
TEST_F(SceneInputs, ARadianceOfOneReadsTheGuidesFiguresInTheMiddleOfWideViews)
{
	struct Case { const char* lens_sensor_dist; double expected; };
	for(const Case& c : { Case{ "0.036", 0.350 }, Case{ "0.02", 0.363 } })
	{
		SCOPED_TRACE(c.lens_sensor_dist);
		const std::string scene = std::string(SCENE_HEAD) +
			"<camera><sensor_width>0.036</sensor_width><lens_sensor_dist>" + c.lens_sensor_dist + "</lens_sensor_dist>"
			"<aperture_radius>0.0001</aperture_radius><focus_distance>4</focus_distance><keyframe><time>0</time><pos>0 0 0</pos></keyframe>"
			"<forwards>0 0 1</forwards><up>0 1 0</up></camera>\n"
			"<background_settings><background_material><material><diffuse><base_emission><constant><uniform><value>1</value></uniform>"
			"</constant></base_emission></diffuse></material></background_material></background_settings>\n</scene>\n";
		const std::unique_ptr<Vli> image = render(std::string("wide_") + c.lens_sensor_dist, scene, 256, 256, 8);
		ASSERT_TRUE(image);
		double rgb[3];
		image->meanRGB(0.45, 0.55, 0.45, 0.55, rgb);
		EXPECT_NEAR(0.2126 * rgb[0] + 0.7152 * rgb[1] + 0.0722 * rgb[2], c.expected, 0.004);
	}
}


// An IES profile's angles, as the guide gives them: the vertical 0 degrees points out of the
// emitting face (down, for a panel facing down); for a face facing down the horizontal 0 degrees
// lies along the mesh's -y and 90 degrees, counter-clockwise seen from above, along its +x. A
// profile lit only around one horizontal angle (between 30 and 60 degrees from the vertical)
// throws its light on the floor that way, and a turn of the object about the vertical turns it.
TEST_F(SceneInputs, IESProfileAnglesTurnWithTheObject)
{
	// Candela rows by horizontal angle 0, 90, 180, 270, 360; columns vertical 0, 30, 60, 90.
	const struct { const char* file; const char* rows; int lit; } profiles[] = {
		{ "c0.ies", "0 1000 1000 0\n0 0 0 0\n0 0 0 0\n0 0 0 0\n0 1000 1000 0\n", 0 },
		{ "c90.ies", "0 0 0 0\n0 1000 1000 0\n0 0 0 0\n0 0 0 0\n0 0 0 0\n", 1 },
	};
	for(const auto& p : profiles)
	{
		writeFile(tmp.file(p.file), std::string("IESNA:LM-63-2002\n[TEST] lit around one horizontal angle only\nTILT=NONE\n"
			"1 -1 1 4 5 1 2 0.1 0.1 0\n1 1 100\n0 30 60 90\n0 90 180 270 360\n") + p.rows);
		const std::string profile = std::string("<ies_profile><material_uid>2</material_uid><path>") + p.file + "</path></ies_profile>";
		for(const char* rotation : { "", "<rotation><axis_rotation><axis>0 0 1</axis><angle>1.5708</angle></axis_rotation></rotation>" })
		{
			SCOPED_TRACE(std::string(p.file) + (*rotation ? ", turned a quarter about z" : ", unturned"));
			const std::unique_ptr<Vli> image = render(std::string(*rotation ? "ies_turned_" : "ies_") + p.file, panelScene(std::string(rotation) + profile, ""),
				48, 48, 16);
			ASSERT_TRUE(image);
			double y[4]; // on the floor towards -y, +x, +y and -x of the panel's centre
			y[0] = floorY(*image, 0, -1);
			y[1] = floorY(*image, 1, 0);
			y[2] = floorY(*image, 0, 1);
			y[3] = floorY(*image, -1, 0);
			const int lit = (p.lit + (*rotation ? 1 : 0)) % 4; // the quarter turn takes -y to +x, +x to +y
			EXPECT_GT(y[lit], 5 * y[(lit + 2) % 4]) << y[lit] << " vs " << y[(lit + 2) % 4];
			EXPECT_GT(y[lit], 2 * y[(lit + 1) % 4]) << y[lit] << " vs " << y[(lit + 1) % 4];
			EXPECT_GT(y[lit], 2 * y[(lit + 3) % 4]) << y[lit] << " vs " << y[(lit + 3) % 4];
		}
	}
}


namespace
{

// The display value (0 to 255, green) of the middle of a PNG.
int middleGreen(const std::string& png)
{
	const Reference<Map2D> picture = PNGCodec::read(png);
	const ImageMapUInt8* image = dynamic_cast<const ImageMapUInt8*>(picture.getPointer());
	EXPECT_TRUE(image);
	return image ? image->getPixel(image->mapWidth() / 2, image->mapHeight() / 2)[1] : -1;
}

} // namespace


// The guide's sun and sky note: at ISO 100, f/16 (aperture radius = focal length / 32) and
// 1/100 s the camera tone mapping shows a light wall (albedo 0.8) facing the sun as white;
// two stops down (ev_adjust -2) it is a light grey short of white.
TEST_F(SceneInputs, SunnySixteenClipsALightWallTwoStopsDownDoesNot)
{
	int shown[2];
	for(int i = 0; i < 2; ++i)
	{
		const std::string ev = i == 0 ? "0" : "-2";
		const std::string scene = std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<scene>\n"
			"<renderer_settings><metropolis>false</metropolis><bidirectional>false</bidirectional></renderer_settings>\n"
			"<tonemapping><camera><response_function_path>data/camera_response_functions/dscs315.txt</response_function_path>"
			"<film_iso>100</film_iso><ev_adjust>") + ev + "</ev_adjust></camera></tonemapping>\n"
			"<camera><sensor_width>0.036</sensor_width><lens_sensor_dist>0.05</lens_sensor_dist><aperture_radius>0.0015625</aperture_radius>"
			"<exposure_duration>0.01</exposure_duration><focus_distance>4</focus_distance><keyframe><time>0</time><pos>0 -4 1</pos></keyframe>"
			"<forwards>0 1 0</forwards><up>0 0 1</up></camera>\n"
			"<background_settings><background_material><material><sunsky><sundir>0 -0.7071 0.7071</sundir><turbidity>2.5</turbidity>"
			"<model>original</model></sunsky></material></background_material></background_settings>\n"
			"<material><uid>1</uid><name>Wall</name><diffuse><albedo><constant><uniform><value>0.8</value></uniform></constant></albedo>"
			"</diffuse></material>\n"
			// A wall facing -y, towards the camera and the sun (45 degrees up, behind the camera).
			"<mesh><uid>20</uid><name>Wall</name><normal_smoothing>false</normal_smoothing><embedded_2>"
			"<v p=\"-5 0 -4\"/><v p=\"5 0 -4\"/><v p=\"5 0 6\"/><v p=\"-5 0 6\"/>"
			"<q v=\"0 1 2 3\" m=\"0\"/><used_material_name>wall</used_material_name></embedded_2></mesh>\n"
			"<model2><uid>21</uid><name>Wall</name><geometry_uid>20</geometry_uid><pos>0 0 0</pos><materials><uid>1</uid></materials></model2>\n"
			"</scene>\n";
		const std::string path = tmp.file("sun" + std::to_string(i) + ".vls");
		writeFile(path, scene);
		const RunResult r = run({ path, "-o", path + ".png", "-t", "4", "--settings",
			"<width>16</width><height>12</height><halt_samples_per_pixel>16</halt_samples_per_pixel>" });
		ASSERT_EQ(r.status, 0) << r.out << r.err;
		shown[i] = middleGreen(path + ".png");
	}
	EXPECT_GE(shown[0], 250) << "sunny 16";
	EXPECT_LT(shown[1], 235) << "two stops down";
	EXPECT_GT(shown[1], 120) << "two stops down";
}


// An orthographic camera's sensor_width is the width of the world it shows, in metres: with
// 2, a glowing ball of radius 0.5 in the middle spans the middle half of the picture.
TEST_F(SceneInputs, OrthographicSensorWidthIsTheViewsWidthInMetres)
{
	const std::string scene = std::string(SCENE_HEAD) +
		"<camera><camera_type>orthographic</camera_type><sensor_width>2</sensor_width><lens_sensor_dist>0.05</lens_sensor_dist>"
		"<focus_distance>4</focus_distance><aperture_radius>0.00001</aperture_radius><keyframe><time>0</time><pos>0 -4 0</pos></keyframe>"
		"<forwards>0 1 0</forwards><up>0 0 1</up></camera>\n"
		"<material><uid>2</uid><name>Glow</name><diffuse><base_emission><constant><uniform><value>1</value></uniform></constant>"
		"</base_emission></diffuse></material>\n"
		"<sphere><uid>3</uid><name>Ball</name><radius>0.5</radius><material_uid>2</material_uid><pos>0 0 0</pos></sphere>\n"
		"</scene>\n";
	const std::unique_ptr<Vli> image = render("ortho", scene, 64, 32, 16);
	ASSERT_TRUE(image);
	// Image fraction 0.5 + x / 2 across: the ball's edges at x = -0.5 and 0.5 fall at 0.25 and 0.75.
	// The ball glows evenly, so just inside its edges it reads as its centre does, up to the
	// wavelength sampling's colour noise.
	double centre[3], inside_left[3], inside_right[3], outside_left[3], outside_right[3];
	image->meanRGB(0.4, 0.6, 0.45, 0.55, centre);
	image->meanRGB(0.28, 0.31, 0.45, 0.55, inside_left);
	image->meanRGB(0.69, 0.72, 0.45, 0.55, inside_right);
	image->meanRGB(0.19, 0.22, 0.45, 0.55, outside_left);
	image->meanRGB(0.78, 0.81, 0.45, 0.55, outside_right);
	ASSERT_GT(centre[1], 0.1);
	EXPECT_GT(inside_left[1], 0.75 * centre[1]);
	EXPECT_GT(inside_right[1], 0.75 * centre[1]);
	EXPECT_LT(outside_left[1], 0.03 * centre[1]);
	EXPECT_LT(outside_right[1], 0.03 * centre[1]);
}
