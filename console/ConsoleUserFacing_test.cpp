// The console program as a new user meets it: every output read back with its own library,
// help and version, refusals and errors on standard error with their cause, progress from the
// first pass. Renders are 16 x 16 pixels on two threads.

#include "console/ConsoleTestUtils.h"

#include "core/StringUtils.h"
#include "graphics/EXRCodec.h"
#include "scene_io/VliFile.h"

#include <ImfChannelList.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>
#include <ImfRgbaFile.h>
#include <jpeglib.h>
#include <tiffio.h>

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <regex>
#include <set>

namespace
{

const std::string cornell_box = VELTRA_SOURCE_DIR "/examples/cornell_box.vls";
const std::string small = "<width>16</width><height>16</height>";

// text with the n-th (from 0) span between open and close (both kept) holding inner instead.
std::string replaceInside(const std::string& text, const std::string& open, const std::string& close, int n, const std::string& inner)
{
	size_t a = std::string::npos;
	for(int i = 0; i <= n; ++i)
		a = text.find(open, a == std::string::npos ? 0 : a + 1);
	const size_t b = text.find(close, a);
	if(a == std::string::npos || b == std::string::npos)
		throw std::runtime_error("no " + open + " in the scene");
	return text.substr(0, a + open.size()) + inner + text.substr(b);
}

// The mean of R, G and B over the image as an OpenEXR RGBA reader (the one most tools use) sees
// it; 0 when it finds no such channels.
double rgbaMean(const std::string& path, int& width, int& height)
{
	Imf::RgbaInputFile file(path.c_str());
	const Imath::Box2i dw = file.dataWindow();
	width = dw.max.x - dw.min.x + 1;
	height = dw.max.y - dw.min.y + 1;
	std::vector<Imf::Rgba> pixels((size_t)width * (size_t)height);
	file.setFrameBuffer(pixels.data() - dw.min.x - (size_t)dw.min.y * width, 1, (size_t)width);
	file.readPixels(dw.min.y, dw.max.y);
	double sum = 0;
	for(const Imf::Rgba& p : pixels)
		sum += (float)p.r + (float)p.g + (float)p.b;
	return sum / (3.0 * (double)pixels.size());
}

std::set<std::string> exrChannelNames(const std::string& path)
{
	Imf::InputFile file(path.c_str());
	std::set<std::string> names;
	for(Imf::ChannelList::ConstIterator it = file.header().channels().begin(); it != file.header().channels().end(); ++it)
		names.insert(it.name());
	return names;
}

struct Decoded
{
	int width = 0, height = 0, components = 0;
	double mean = 0;
};

Decoded readJPEG(const std::string& path)
{
	Decoded d;
	FILE* f = std::fopen(path.c_str(), "rb");
	if(!f)
		return d;
	jpeg_decompress_struct cinfo;
	jpeg_error_mgr jerr;
	cinfo.err = jpeg_std_error(&jerr);
	jpeg_create_decompress(&cinfo);
	jpeg_stdio_src(&cinfo, f);
	jpeg_read_header(&cinfo, TRUE);
	jpeg_start_decompress(&cinfo);
	d.width = (int)cinfo.output_width;
	d.height = (int)cinfo.output_height;
	d.components = cinfo.output_components;
	std::vector<unsigned char> row((size_t)d.width * (size_t)d.components);
	double sum = 0;
	while(cinfo.output_scanline < cinfo.output_height)
	{
		unsigned char* p = row.data();
		jpeg_read_scanlines(&cinfo, &p, 1);
		for(unsigned char c : row)
			sum += c;
	}
	jpeg_finish_decompress(&cinfo);
	jpeg_destroy_decompress(&cinfo);
	std::fclose(f);
	d.mean = sum / ((double)d.width * d.height * d.components);
	return d;
}

Decoded readTIFF(const std::string& path)
{
	Decoded d;
	TIFF* t = TIFFOpen(path.c_str(), "r");
	if(!t)
		return d;
	uint32_t w = 0, h = 0;
	uint16_t spp = 0;
	TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
	TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
	TIFFGetField(t, TIFFTAG_SAMPLESPERPIXEL, &spp);
	std::vector<uint32_t> raster((size_t)w * h);
	if(TIFFReadRGBAImage(t, w, h, raster.data(), 0))
	{
		double sum = 0;
		for(uint32_t p : raster)
			sum += (double)TIFFGetR(p) + TIFFGetG(p) + TIFFGetB(p);
		d.mean = sum / (3.0 * (double)raster.size());
	}
	TIFFClose(t);
	d.width = (int)w;
	d.height = (int)h;
	d.components = spp;
	return d;
}

bool isPNG(const std::string& path) { return readFile(path).compare(0, 8, "\x89PNG\r\n\x1a\n") == 0; }

class ConsoleUserFacing : public ConsoleProgram
{
protected:
	// The box with its room mesh read from a model file (two triangles of floor) beside it.
	std::string boxWithModelFile()
	{
		writeFile(tmp.file("room.ply"), "ply\nformat ascii 1.0\nelement vertex 4\nproperty float x\nproperty float y\nproperty float z\n"
			"element face 2\nproperty list uchar int vertex_indices\nend_header\n-1 -1 0\n1 -1 0\n1 1 0\n-1 1 0\n3 0 1 2\n3 0 2 3\n");
		const std::string scene = tmp.file("room.vls");
		writeFile(scene, replaceInside(readFile(cornell_box), "<mesh>", "</mesh>", 0,
			"<uid>20</uid><name>Room</name><normal_smoothing>false</normal_smoothing><external><path>room.ply</path></external>"));
		return scene;
	}

	static std::vector<std::string> render(std::vector<std::string> args, const std::string& settings = small)
	{
		args.insert(args.end(), { "-haltspp", "2", "-t", "2", "--settings", settings });
		return args;
	}
};

} // namespace


// One run asks for every output; each is read back with the library of its format. The
// tone-mapped EXR and the channels EXR are seen as colour by a plain RGBA reader (a channel named
// ".R" is not), -o writes the format its name asks for, and the PNG records the threads of "-t".
TEST_F(ConsoleUserFacing, EveryOutputReadsBackWithItsOwnLibrary)
{
	const std::string png = tmp.file("out/a.png"), texr = tmp.file("out/t.exr"), uexr = tmp.file("out/u.exr"), chan = tmp.file("out/c.exr"),
		vli = tmp.file("out/a.vli");
	RunResult r = run({ cornell_box, "-o", png, "-texro", texr, "-uexro", uexr, "-channels", chan, "-vlio", vli, "-haltspp", "2", "-t", "3",
		"--settings", small });
	ASSERT_EQ(r.status, 0) << r.out << r.err;
	EXPECT_EQ(r.err, "");
	EXPECT_NE(r.out.find("Saved tone-mapped EXR to '" + texr + "'."), std::string::npos) << r.out;

	EXPECT_TRUE(isPNG(png));
	EXPECT_EQ(pngText(png, "num_threads"), "3");
	int w = 0, h = 0;
	for(const std::string& exr : { texr, uexr, chan })
	{
		EXPECT_GT(rgbaMean(exr, w, h), 0.01) << exr;
		EXPECT_EQ(w, 16);
		EXPECT_EQ(h, 16);
	}
	EXPECT_EQ(exrChannelNames(chan), (std::set<std::string>{ "R", "G", "B" }));
	VliFileInfo info;
	VliFile::readInfo(vli, info);
	EXPECT_EQ(info.width, 16u);

	struct Case { const char* name; std::string expected_line; Decoded (*read)(const std::string&); int components; };
	const Case cases[] = {
		{ "b.jpg", "Saving JPEG to '", readJPEG, 3 },
		{ "b.JPEG", "Saving JPEG to '", readJPEG, 3 },
		{ "b.tif", "Saving TIFF to '", readTIFF, 4 },
		{ "b.tiff", "Saving TIFF to '", readTIFF, 4 },
	};
	for(const Case& c : cases)
	{
		const std::string path = tmp.file(c.name);
		r = run(render({ cornell_box, "-o", path }));
		ASSERT_EQ(r.status, 0) << c.name << r.out << r.err;
		EXPECT_NE(r.out.find(c.expected_line + path + "'..."), std::string::npos) << r.out;
		const Decoded d = c.read(path);
		EXPECT_EQ(d.width, 16) << c.name;
		EXPECT_EQ(d.height, 16) << c.name;
		EXPECT_EQ(d.components, c.components) << c.name;
		EXPECT_GT(d.mean, 1.0) << c.name; // not black
	}
}

// Words that are no scene: help, version, unknown options; output names of another format; a
// resumed image of another render. Each with its exit status and its message on the stream
// where it belongs; nothing is written.
TEST_F(ConsoleUserFacing, CommandLineTable)
{
	const std::string base_vli = tmp.file("base.vli");
	ASSERT_EQ(run(render({ cornell_box, "-vlio", base_vli })).status, 0);

	const std::string version = "Veltra Renderer v5.0.0, Linux x86-64 build.\n";
	struct Case
	{
		std::vector<std::string> args;
		int status;
		std::string out; // the whole of standard output when not empty
		std::vector<std::string> err; // each found on standard error
	};
	const std::string x = tmp.file("x");
	const Case cases[] = {
		{ { "--help" }, 0, usage(), {} },
		{ { "-help" }, 0, usage(), {} },
		{ { cornell_box, "--help", "-o", x + ".png" }, 0, usage(), {} },
		{ { "--version" }, 0, version, {} },
		{ { cornell_box, "-v", "-o", x + ".png" }, 0, version, {} }, // the version alone, no render
		{ { "--bogus" }, 1, version + usage(), { "Error parsing arguments: Unknown option '--bogus'\n" } },
		{ { "-Halt", "3", cornell_box }, 1, version + usage(), { "Unknown option '-Halt'" } },
		// A master port that cannot be listened on is refused at once, not tried for a minute.
		{ { cornell_box, "-n", "m", "-p", "-5" }, 1, version + usage(), { "Error parsing arguments: -p value -5 is no port: it must be from 1 to 65535.\n" } },
		{ { cornell_box, "-o", x + ".exr" }, 1, "",
			{ "The output path '" + x + ".exr' of -o names the EXR format, but -o writes PNG (.png), JPEG (.jpg, .jpeg) or TIFF (.tif, .tiff).\n" } },
		{ { cornell_box, "-vlio", x + ".png" }, 1, "", { "'" + x + ".png' of -vlio names the PNG format" } },
		{ { cornell_box, "-texro", x + ".tiff" }, 1, "", { "of -texro names the TIFF format, but -texro writes EXR (.exr)." } },
		{ { cornell_box, "-channels", x + ".vli" }, 1, "", { "of -channels names the Veltra image (.vli) format" } },
		{ { "--tonemap", cornell_box, base_vli, x + ".jpg" }, 1, "", { "of --tonemap names the JPEG format, but --tonemap writes PNG (.png)." } },
		// A resumed image of another size, super-sampling or set of channels names both sides.
		{ render({ cornell_box, "-r", base_vli, "-o", x + ".png" }, "<width>24</width><height>16</height>"), 1, "",
			{ "Resuming buffer width does not match: loaded VLI has ",
				" (the image is 16 x 16 pixels at super-sample factor 2; this scene renders 24 x 16 pixels at super-sample factor 2)" } },
		{ render({ cornell_box, "-r", base_vli, "-o", x + ".png" }, small + "<super_sample_factor>1</super_sample_factor>"), 1, "",
			{ "(the image is 16 x 16 pixels at super-sample factor 2; this scene renders 16 x 16 pixels at super-sample factor 1)" } },
		// The same buffer size (40 + 8 margin pixels at factor 1 = (16 + 8) at factor 2).
		{ render({ cornell_box, "-r", base_vli, "-o", x + ".png" }, "<width>40</width><height>40</height><super_sample_factor>1</super_sample_factor>"), 1, "",
			{ "Resuming image size does not match (the image is 16 x 16 pixels at super-sample factor 2; this scene renders 40 x 40 pixels at "
				"super-sample factor 1)." } },
		{ render({ cornell_box, "-r", base_vli, "-o", x + ".png" }, small + "<depth_channel>true</depth_channel>"), 1, "",
			{ "Resuming render channels do not match: the image holds (unnamed layer); this scene renders (unnamed layer), depth." } },
	};
	for(const Case& c : cases)
	{
		std::string words;
		for(const std::string& a : c.args)
			words += a + " ";
		SCOPED_TRACE(words);
		const RunResult r = run(c.args);
		EXPECT_EQ(r.status, c.status) << r.out << r.err;
		if(!c.out.empty())
		{
			EXPECT_EQ(r.out, c.out);
		}
		if(c.err.empty())
		{
			EXPECT_EQ(r.err, "");
		}
		for(const std::string& e : c.err)
			EXPECT_NE(r.err.find(e), std::string::npos) << r.err;
		for(const char* ext : { ".png", ".exr", ".tiff", ".vli", ".jpg" })
			EXPECT_FALSE(FileUtils::fileExists(x + ext)) << ext;
	}
}

// Scene faults name their cause, with the file and line, on standard error; a texture that is
// missing or cannot be read is a warning there naming the file, and the render goes on.
TEST_F(ConsoleUserFacing, ErrorsAndWarningsNameTheirCause)
{
	const std::string box = readFile(cornell_box);
	const std::string no_camera = tmp.file("no_camera.vls");
	{
		// The camera element dropped whole.
		const size_t a = box.find("<camera>"), b = box.find("</camera>") + std::string("</camera>").size();
		writeFile(no_camera, box.substr(0, a) + box.substr(b));
	}
	const std::string misspelt = tmp.file("misspelt.vls");
	{
		std::string s = box;
		s.replace(s.find("<diffuse>"), 9, "<difuse>");
		s.replace(s.find("</diffuse>"), 10, "</difuse>");
		writeFile(misspelt, s);
	}
	const std::string textures = tmp.file("textures.vls");
	writeFile(tmp.file("broken.png"), "not a picture");
	writeFile(textures, replaceInside(replaceInside(box, "<albedo>", "</albedo>", 0, "<texture><path>gone.png</path></texture>"),
		"<albedo>", "</albedo>", 1, "<texture><path>broken.png</path></texture>"));

	struct Case { std::string scene; int status; std::vector<std::string> err; };
	const Case cases[] = {
		{ no_camera, 1, { "Error while loading scene: The scene file '" + no_camera + "' has no camera" } },
		{ misspelt, 1, { "Material 'White' has the unknown element 'difuse' where its material kind should be (one of blend, diffuse,",
			"at line 34, column 4 of '" + misspelt + "'" } },
		{ textures, 0, { "Warning: File 'gone.png' (element 'scene/material/diffuse/albedo/texture/path', line ",
			"Missing asset: Failed to find texture '" + tmp.file("gone.png") + "', used by material 'White'.",
			"Missing asset: Failed to load texture '" + tmp.file("broken.png") + "', used by material 'Red'" } },
	};
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.scene);
		const std::string png = tmp.file("out.png");
		const RunResult r = run(render({ c.scene, "-o", png }));
		EXPECT_EQ(r.status, c.status) << r.out << r.err;
		for(const std::string& e : c.err)
			EXPECT_NE(r.err.find(e), std::string::npos) << e << "\nin: " << r.err;
		EXPECT_EQ(FileUtils::fileExists(png), c.status == 0);
		std::remove(png.c_str());
		// The log holds what standard error said.
		const std::string log = readFile(logPath());
		for(const std::string& e : c.err)
		{
			if(e.rfind("Missing asset: ", 0) == 0)
			{
				EXPECT_NE(log.find(e), std::string::npos) << e;
			}
		}
	}
}

// A float texture whose values fall below 0 where its input cannot (a colour, an emission, an
// albedo's alpha) is named with its material and its lowest value, once per file and material,
// and renders as a texture of 0 would: a black albedo, no emission, a hole. A bump map of -1 is
// a height like any other and goes unremarked. The plane fills the view under a uniform sky, so
// every path of a plain render returns the same radiance.
TEST_F(ConsoleUserFacing, TexturesBelowZeroWhereTheyMeanNothingAreNamed)
{
	const auto writeEXR = [&](const std::string& name, std::vector<float> texel) {
		const size_t n = texel.size();
		std::vector<float> pixels;
		for(int i = 0; i < 16; ++i)
			pixels.insert(pixels.end(), texel.begin(), texel.end());
		EXRCodec::SaveOptions options;
		options.bit_depth = EXRCodec::BitDepth_32;
		EXRCodec::write(pixels.data(), 4, 4, n, n == 4, tmp.file(name), "", options);
		return tmp.file(name);
	};
	const std::string minus_one = writeEXR("minus_one.exr", { -1.f, -1.f, -1.f });
	const std::string alpha_minus_one = writeEXR("alpha_minus_one.exr", { 0.5f, 0.5f, 0.5f, -1.f });
	const auto texture = [](const std::string& path) {
		return "<texture><path>" + path + "</path><exponent>1</exponent><tex_coord_generation><uv><matrix>1 0 0 1</matrix>"
			"<translation>0 0</translation></uv></tex_coord_generation></texture>";
	};
	const auto albedo = [](const std::string& rgb) { return "<albedo><constant><rgb><rgb>" + rgb + "</rgb><gamma>1</gamma></rgb></constant></albedo>"; };
	const std::string emitter = "<base_emission><constant><uniform><value>1</value></uniform></constant></base_emission>";
	const auto scene = [&](const std::string& name, const std::string& diffuse) {
		const std::string path = tmp.file(name + ".vls");
		writeFile(path, "<?xml version=\"1.0\" encoding=\"utf-8\"?><scene><renderer_settings>" + small +
			"<metropolis>false</metropolis><bidirectional>false</bidirectional><max_depth>4</max_depth></renderer_settings>"
			"<tonemapping><linear><scale>1</scale></linear></tonemapping><camera><name>Camera</name><sensor_width>0.036</sensor_width><lens_sensor_dist>0.035</lens_sensor_dist>"
			"<focus_distance>4</focus_distance><aperture_radius>0.0001</aperture_radius><keyframe><time>0</time><pos>0 0 4</pos></keyframe>"
			"<forwards>0 0 -1</forwards><up>0 1 0</up></camera>"
			"<background_settings><name>Sky</name><background_material><material><name>Sky</name><diffuse>" + emitter +
			"</diffuse></material></background_material></background_settings>"
			"<material><uid>1</uid><name>Plane paint</name><diffuse>" + diffuse + "</diffuse></material>"
			"<mesh><uid>20</uid><name>Plane</name><normal_smoothing>false</normal_smoothing><embedded_2>"
			"<v p=\"-3 -3 0\"/><v p=\"3 -3 0\"/><v p=\"3 3 0\"/><v p=\"-3 3 0\"/>"
			"<uvs uv0=\"0 0\"/><uvs uv0=\"1 0\"/><uvs uv0=\"1 1\"/><uvs uv0=\"0 1\"/>"
			"<q v=\"0 1 2 3\" uv=\"0 1 2 3\" m=\"0\"/><used_material_name>paint</used_material_name></embedded_2></mesh>"
			"<model2><uid>21</uid><name>Plane</name><geometry_uid>20</geometry_uid><pos>0 0 0</pos><materials><uid>1</uid></materials></model2>"
			"</scene>");
		return path;
	};
	const auto meanOf = [&](const std::string& scene_path, RunResult& r) {
		const std::string exr = tmp.file("out.exr");
		std::remove(exr.c_str());
		r = run(render({ scene_path, "-uexro", exr }));
		int w = 0, h = 0;
		return r.status == 0 ? rgbaMean(exr, w, h) : -1.0;
	};
	RunResult r;
	const double grey = meanOf(scene("grey", albedo("0.5 0.5 0.5")), r);
	const double sky = meanOf(scene("white", albedo("1 1 1")), r); // a white plane under the sky is the sky
	ASSERT_GT(grey, 0.05);
	ASSERT_NEAR(sky, 2 * grey, 0.02 * grey);

	const std::string named = "Missing asset: The texture '";
	const auto warning = [&](const std::string& path, const std::string& input) {
		return named + path + "' gives material 'Plane paint' its " + input +
			" values down to -1, which have no meaning below 0: correct the image or its a, b, c mapping.";
	};
	struct Case { std::string name; std::string diffuse; std::string warning; double mean; };
	const Case cases[] = {
		{ "albedo", "<albedo>" + texture(minus_one) + "</albedo>", warning(minus_one, "albedo"), 0.0 },
		{ "emission", albedo("0.5 0.5 0.5") + emitter + "<emission>" + texture(minus_one) + "</emission>", warning(minus_one, "emission"), grey },
		{ "alpha", "<albedo>" + texture(alpha_minus_one) + "</albedo>", warning(alpha_minus_one, "albedo alpha"), sky },
		// Two inputs of one material from one file: one line.
		{ "albedo_and_emission", "<albedo>" + texture(minus_one) + "</albedo>" + emitter + "<emission>" + texture(minus_one) + "</emission>",
			warning(minus_one, "albedo"), 0.0 },
		{ "bump", albedo("0.5 0.5 0.5") + "<bump>" + texture(minus_one) + "</bump>", "", grey },
	};
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		const double mean = meanOf(scene(c.name, c.diffuse), r);
		ASSERT_EQ(r.status, 0) << r.out << r.err;
		EXPECT_NEAR(mean, c.mean, 0.02 * grey) << r.err;
		size_t lines = 0;
		for(size_t at = r.err.find(named); at != std::string::npos; at = r.err.find(named, at + 1))
			++lines;
		EXPECT_EQ(lines, c.warning.empty() ? 0u : 1u) << r.err;
		if(!c.warning.empty())
		{
			EXPECT_NE(r.err.find(c.warning), std::string::npos) << c.warning << "\nin: " << r.err;
		}
	}
}

// From the first second: each stage says when it starts and ends with its time, in order, and
// the first progress summary (with the percentage towards the halt and the estimate) follows
// the first pass. The render has no reachable halt; it is stopped once the summary is out.
TEST_F(ConsoleUserFacing, StagesAndFirstProgressSummary)
{
	const std::string scene = boxWithModelFile();
	std::unique_ptr<ChildProcess> child = start({ scene, "-haltspp", "1e9", "-t", "1", "--settings", small });

	std::string out, err;
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3); // only against a hang
	bool open_streams[2] = { true, true };
	while(out.find("Estimated time remaining: ") == std::string::npos && (open_streams[0] || open_streams[1]) &&
		std::chrono::steady_clock::now() < deadline)
	{
		pollfd fds[2] = { { child->child_stdout_read, POLLIN, 0 }, { child->child_stderr_read, POLLIN, 0 } };
		if(::poll(fds, 2, 1000) <= 0)
			continue;
		for(int i = 0; i < 2; ++i)
			if(open_streams[i] && (fds[i].revents & (POLLIN | POLLHUP)))
			{
				char buf[4096];
				const ssize_t n = ::read(fds[i].fd, buf, sizeof(buf));
				if(n <= 0)
					open_streams[i] = false;
				else
					(i == 0 ? out : err).append(buf, (size_t)n);
			}
	}
	kill(child->process_handle, SIGTERM);
	std::string rest_out, rest_err;
	child->readAllRemainingOutput(rest_out, rest_err);
	child->waitForExitCode();
	out += rest_out;
	err += rest_err;
	EXPECT_EQ(err, "");

	const std::string model = tmp.file("room.ply");
	const std::vector<std::string> in_order = {
		"Reading scene file '" + scene + "'...\n",
		"Read scene file '" + scene + "' (",
		"Reading model file '" + model + "'...\n",
		"Read model file '" + model + "': 2 triangles, 0 quads (",
		"Loading the scene: textures, materials and objects...\n",
		"Loaded the scene (",
		"Building meshes and the acceleration structure...\n",
		"Built meshes and the acceleration structure (",
		"Finished initialisation (Time Taken: ",
		"Total render time elapsed: ",
		"Progress: 0.0 %\n",
		"Estimated time remaining: ",
	};
	size_t at = 0;
	for(const std::string& line : in_order)
	{
		const size_t found = out.find(line, at);
		ASSERT_NE(found, std::string::npos) << "'" << line << "' after " << at << " in:\n" << out;
		at = found + line.size();
	}
	// Every timed stage ends with its seconds and a single unit.
	EXPECT_TRUE(std::regex_search(out, std::regex(R"(Finished initialisation \(Time Taken: [0-9]+\.[0-9]{2} s\)\n)"))) << out;
	EXPECT_TRUE(std::regex_search(out, std::regex(R"(Read model file '[^']*': 2 triangles, 0 quads \([0-9]+\.[0-9]{2} s\)\.\n)"))) << out;
	EXPECT_EQ(out.find(" s s"), std::string::npos) << out;
}

// Two queued items drop "-o" and "-texro" (their images go to the render folder), but the
// images they asked for are still tone-mapped before the final save: none is empty.
TEST_F(ConsoleUserFacing, QueuedItemsStillToneMapWhatTheOptionsAsked)
{
	const std::string queue = tmp.file("two.vlq");
	writeFile(queue, "<render_queue><item><scene_path>" + cornell_box + "</scene_path></item>"
		"<item><scene_path>" + cornell_box + "</scene_path></item></render_queue>");
	const RunResult r = run(render({ queue, "-o", tmp.file("a.png"), "-texro", tmp.file("a.exr") },
		small + "<save_png>false</save_png><save_tonemapped_exr>false</save_tonemapped_exr>"));
	EXPECT_EQ(r.status, 0) << r.out << r.err;
	EXPECT_EQ(r.err, "");
	size_t pngs = 0, exrs = 0;
	const std::string dir = tmp.file("config/Veltra Renderer/renders");
	for(const std::string& name : FileUtils::listDirectory(dir))
	{
		int w = 0, h = 0;
		if(FileUtils::hasExtension(name, "png"))
		{
			++pngs;
			EXPECT_TRUE(isPNG(FileUtils::join(dir, name)));
		}
		if(FileUtils::hasExtension(name, "exr"))
		{
			++exrs;
			EXPECT_GT(rgbaMean(FileUtils::join(dir, name), w, h), 0.01) << name;
		}
	}
	// Items finishing in the same second share the "im" + time name.
	EXPECT_GE(pngs, 1u);
	EXPECT_GE(exrs, 1u);
}
