// The built console program under hostile scenes, settings and faults: each case is refused
// (or survives) with its exit status and a message naming what is wrong, and no output written
// by an earlier run is replaced by a failed one.

#include "console/ConsoleTestUtils.h"

#include "core/StringUtils.h"
#include "graphics/RenderChannels.h"
#include "scene_io/VliFile.h"
#include "scene_io/VliTestUtils.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{

const std::string cornell_box = VELTRA_SOURCE_DIR "/examples/cornell_box.vls";

std::string settings(int size, double spp)
{
	return "<auto_choose_num_threads>false</auto_choose_num_threads><num_threads>2</num_threads><width>" + std::to_string(size) +
		"</width><height>" + std::to_string(size) + "</height><halt_samples_per_pixel>" + std::to_string(spp) + "</halt_samples_per_pixel>";
}

std::string replaced(const std::string& text, const std::string& from, const std::string& to)
{
	const size_t p = text.find(from);
	EXPECT_NE(p, std::string::npos) << from;
	return p == std::string::npos ? text : text.substr(0, p) + to + text.substr(p + from.size());
}

// Overwrites bytes of a file at an offset from its start (negative: from its end).
void patchFile(const std::string& path, int64_t offset, const void* bytes, size_t n)
{
	std::string data = readFile(path);
	const size_t at = offset >= 0 ? (size_t)offset : data.size() - (size_t)(-offset);
	ASSERT_LE(at + n, data.size());
	std::memcpy(&data[at], bytes, n);
	writeFile(path, data);
}

class ConsoleHostile : public ConsoleProgram
{
protected:
	ConsoleHostile()
	:	scene(tmp.file("s.vls")), out(tmp.file("out.png")), box(readFile(cornell_box))
	{}

	// Placeholders in arguments: $S the scene, $O the earlier output, $D the test folder, $V a
	// good .vli made by a first render.
	std::string expand(const std::string& arg)
	{
		std::string a = StringUtils::replaceAll(arg, "$S", scene);
		a = StringUtils::replaceAll(a, "$O", out);
		a = StringUtils::replaceAll(a, "$V", goodVli());
		return StringUtils::replaceAll(a, "$D", tmp.path());
	}

	const std::string& goodVli()
	{
		if(good_vli.empty() && !making_vli)
		{
			making_vli = true;
			good_vli = tmp.file("good.vli");
			writeFile(tmp.file("good.vls"), box);
			const RunResult r = run({ tmp.file("good.vls"), "-vlio", good_vli, "--settings", settings(16, 2) });
			EXPECT_EQ(r.status, 0) << r.out << r.err;
		}
		return good_vli;
	}

	// A copy of the good .vli with bytes changed.
	std::string damagedVli(const std::string& name, int64_t offset, const void* bytes, size_t n)
	{
		const std::string path = tmp.file(name);
		writeFile(path, readFile(goodVli()));
		patchFile(path, offset, bytes, n);
		return path;
	}

	std::string scene, out, box;
	std::string good_vli;
	bool making_vli = false;
};

struct HostileCase
{
	const char* what;
	std::function<std::string(const std::string& box)> scene; // the scene file's text
	std::vector<std::string> args;
	int status;
	const char* message; // expected on standard error
};

std::function<std::string(const std::string&)> edit(const std::string& from, const std::string& to)
{
	return [=](const std::string& box) { return replaced(box, from, to); };
}

const auto unchanged = [](const std::string& box) { return box; };

const std::string camera_pos = "<pos>0 -3.1 1</pos>";
const std::string aperture = "<aperture_radius>0.0001</aperture_radius>";

} // namespace


TEST_F(ConsoleHostile, RefusedWithMessageAndEarlierOutputKept)
{
	const std::string small = settings(16, 2);
	const std::vector<std::string> render = { "$S", "-o", "$O", "--settings", small };
	const auto with = [&](std::vector<std::string> extra) {
		std::vector<std::string> a = render;
		a.insert(a.end(), extra.begin(), extra.end());
		return a;
	};
	const auto settingsWith = [&](const std::string& more) { return std::vector<std::string>{ "$S", "-o", "$O", "--settings", small + more }; };

	const HostileCase cases[] = {
		// Values the ray tracer cannot hold.
		{ "camera far away", edit(camera_pos, "<pos>1e20 -3.1 1</pos>"), render, 1, "Camera position (" },
		{ "huge aperture", edit(aperture, "<aperture_radius>1e30</aperture_radius>"), render, 1, "Camera aperture_radius is 1e30" },
		{ "huge lens shift", edit(aperture, aperture + "<lens_shift_up_distance>1e39</lens_shift_up_distance>"), render, 1,
			"Camera lens_shift_up_distance is 1e39" },
		{ "emitter vertex far away", edit("<v p=\"-0.25 -0.25 1.99\"/>", "<v p=\"-1e19 -0.25 1.99\"/>"), render, 1,
			"outside the supported scene extent" },
		// Camera and tone-mapping fields.
		{ "sensor width 0", edit("<sensor_width>0.036</sensor_width>", "<sensor_width>0</sensor_width>"), render, 1, "sensor_width must be > 0.0" },
		{ "sensor width negative", edit("<sensor_width>0.036</sensor_width>", "<sensor_width>-1</sensor_width>"), render, 1, "sensor_width must be > 0.0" },
		{ "focus far away", edit("<focus_distance>4</focus_distance>", "<focus_distance>1e20</focus_distance>"), render, 1, "Camera focus_distance is" },
		{ "lens far from sensor", edit("<lens_sensor_dist>0.03</lens_sensor_dist>", "<lens_sensor_dist>1e39</lens_sensor_dist>"), render, 1,
			"Camera lens_sensor_dist is 1e39" },
		{ "lens on the sensor", edit("<lens_sensor_dist>0.03</lens_sensor_dist>", "<lens_sensor_dist>1e-30</lens_sensor_dist>"), render, 1,
			"Camera lens_sensor_dist is 1e-30" },
		{ "negative tone-map scale", edit("<scale>2e-12</scale>", "<scale>-1</scale>"), render, 1, "Tone mapping scale is -1" },
		{ "negative black body", edit("<temperature>6500</temperature>", "<temperature>-5</temperature>"), render, 1,
			"Black-body temperature must be greater than 0" },
		// Emission a float cannot hold, or negative, is named: it once rendered black, or said the
		// scene had no light.
		{ "light gain 1e30", edit("<gain>1</gain>", "<gain>1e30</gain>"), render, 1, "The emission of object 'Light' (material slot 0, a " },
		{ "light gain negative", edit("<gain>1</gain>", "<gain>-1</gain>"), render, 1, "The emission of object 'Light' (material slot 0, a " },
		{ "light emission 1e39", edit("<blackbody>\n\t\t\t\t\t\t<temperature>6500</temperature>\n\t\t\t\t\t\t<gain>1</gain>\n\t\t\t\t\t</blackbody>",
			"<rgb><rgb>1e39 1e39 1e39</rgb><gamma>1</gamma></rgb>"), render, 1, "The emission of object 'Light' (material slot 0, a " },
		// Two blend materials naming each other: the loop once, with its nodes.
		{ "material loop", [](const std::string& b) {
			const std::string loop = "<material><uid>50</uid><name>LoopA</name><blend><a_mat_uid>51</a_mat_uid><b_mat_uid>10</b_mat_uid>"
				"<blend><constant>0.5</constant></blend></blend></material>\n<material><uid>51</uid><name>LoopB</name><blend><a_mat_uid>50</a_mat_uid>"
				"<b_mat_uid>10</b_mat_uid><blend><constant>0.5</constant></blend></blend></material>\n";
			return replaced(replaced(b, "\t<mesh>\n", loop + "\t<mesh>\n"), "<uid>10</uid>\n\t\t</materials>", "<uid>50</uid>\n\t\t</materials>"); },
			render, 1, "Reference loop: 'LoopA' (UID 50) -> 'LoopB' (UID 51) -> 'LoopA' (UID 50). While traversing scene" },
		// Settings, checked before any output is opened.
		{ "super-sample factor 0", unchanged, settingsWith("<super_sample_factor>0</super_sample_factor>"), 1,
			"Invalid render setting super_sample_factor 0" },
		{ "height 0", unchanged, settingsWith("<height>0</height>"), 1, "Invalid render setting height 0" },
		{ "width 0", unchanged, settingsWith("<width>0</width>"), 1, "Invalid render setting width 0" },
		{ "haltspp 0", unchanged, with({ "-haltspp", "0" }), 1, "Invalid value 0 for -haltspp" },
		{ "haltspp negative", unchanged, with({ "-haltspp", "-3" }), 1, "Invalid value -3 for -haltspp" },
		{ "halt 0", unchanged, with({ "-halt", "0" }), 1, "Invalid value 0 for -halt" },
		// A queue item's halts are held to the command line's rule.
		{ "queue item haltspp negative", unchanged, { "$D/spp.vlq", "--settings", small }, 1,
			"Invalid value -5 for halt_spp of the render queue item '$S' in '$D/spp.vlq': it must be a number greater than 0." },
		{ "queue item halt far below 0", unchanged, { "$D/time.vlq", "--settings", small }, 1, "Invalid value -1e30 for halt_time of the render queue item '$S'" },
		// No render thread would ever start.
		{ "no threads", unchanged, settingsWith("<num_threads>0</num_threads>"), 1,
			"Invalid render setting num_threads 0 in '$S': with auto_choose_num_threads false it must be at least 1." },
		{ "negative threads", unchanged, settingsWith("<num_threads>-1</num_threads>"), 1, "Invalid render setting num_threads -1" },
		{ "buffer larger than memory", unchanged, settingsWith("<width>200000</width><height>200000</height>"), 1, "The render buffer needs" },
		// Values that once made the picture black without a word.
		{ "clamping below 0", unchanged, settingsWith("<clamp_contributions>true</clamp_contributions><max_contribution>-1</max_contribution>"), 1,
			"Render setting max_contribution is -1; it must be 0 or more while clamp_contributions is on." },
		{ "filter radius 0", unchanged,
			settingsWith("<downsize_filter><mn_cubic><blur>0.6</blur><ring>0.2</ring><radius>0</radius></mn_cubic></downsize_filter>"), 1,
			"Render setting downsize_filter mn_cubic radius is 0; it must be greater than 0." },
		{ "filter radius below 0", unchanged,
			settingsWith("<downsize_filter><mn_cubic><blur>0.6</blur><ring>0.2</ring><radius>-3</radius></mn_cubic></downsize_filter>"), 1,
			"Render setting downsize_filter mn_cubic radius is -3; it must be greater than 0." },
		{ "blade curvature 1e30", edit(aperture, aperture + "<aperture_shape><generated><num_blades>6</num_blades><blade_offset>0.4</blade_offset>"
			"<blade_curvature_radius>1e30</blade_curvature_radius><start_angle>0</start_angle></generated></aperture_shape>"), render, 1,
			"blade_curvature_radius must be <= 1e6 (it is 1e30; larger radii give straight blades as well)" },
		// An object merged with others is still named as the scene names it.
		{ "block vertex far away", edit("<v p=\"-0.5417 -0.0733 1.2\"/>", "<v p=\"-1e19 -0.0733 1.2\"/>"), render, 1,
			"The model 'Tall block' (geometry 'Tall block') reaches (-10000000000000000000, " },
		// Outputs.
		// The scene's extension names no image format: refused before the paths are compared.
		{ "output is the scene", unchanged, { "$S", "-o", "$S", "--settings", small }, 1, "has the unknown extension '.vls'" },
		{ "output vli is the scene", unchanged, { "$S", "-vlio", "$S", "--settings", small }, 1, "has the unknown extension '.vls'" },
		// Reached through links named as outputs are.
		{ "output is the scene through a link", unchanged, { "$S", "-o", "$D/scene_link.png", "--settings", small }, 1, "is an input of this render" },
		{ "output vli is the scene through a link", unchanged, { "$S", "-vlio", "$D/scene_link.vli", "--settings", small }, 1,
			"is an input of this render" },
		{ "unknown extension", unchanged, { "$S", "-o", "$D/out.xyz", "--settings", small }, 1,
			"The output path '$D/out.xyz' of -o has the unknown extension '.xyz'; -o writes PNG (.png), JPEG (.jpg, .jpeg) or TIFF (.tif, .tiff)." },
		{ "output is a folder", unchanged, { "$S", "-o", "$D", "--settings", small }, 1, "is a folder" },
		{ "output is a socket", unchanged, { "$S", "-o", "$D/socket.png", "--settings", small }, 1,
			"The output path '$D/socket.png' is a socket, which cannot hold a picture; give the name of a file to write." },
		{ "output below a file", unchanged, { "$S", "-o", "$S/out.png", "--settings", small }, 1, "Not a directory" },
		{ "tone-map output is the scene", unchanged, { "--tonemap", "$S", "$V", "$S" }, 1, "has the unknown extension '.vls'" },
		{ "tone-map output is the scene through a link", unchanged, { "--tonemap", "$S", "$V", "$D/scene_link.png" }, 1,
			"is an input of the tone-mapping" },
		// The image's own extension is refused before the paths are compared.
		{ "tone-map output is the image", unchanged, { "--tonemap", "$S", "$V", "$V" }, 1, "names the Veltra image (.vli) format" },
	};

	// A socket where an output is named: never replaced, refused before rendering.
	const int socket_fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
	ASSERT_GE(socket_fd, 0);
	struct sockaddr_un address = {};
	address.sun_family = AF_UNIX;
	const std::string socket_path = tmp.file("socket.png");
	ASSERT_LT(socket_path.size(), sizeof(address.sun_path));
	std::memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);
	ASSERT_EQ(::bind(socket_fd, (const struct sockaddr*)&address, sizeof(address)), 0);
	std::filesystem::create_symlink(scene, tmp.file("scene_link.png"));
	std::filesystem::create_symlink(scene, tmp.file("scene_link.vli"));
	writeFile(tmp.file("spp.vlq"), "<render_queue><item><scene_path>" + scene + "</scene_path><output_path>" + tmp.file("queued") +
		"</output_path><halt_spp>-5</halt_spp></item></render_queue>\n");
	writeFile(tmp.file("time.vlq"), "<render_queue><item><scene_path>" + scene + "</scene_path><output_path>" + tmp.file("queued") +
		"</output_path><halt_time>-1e30</halt_time></item></render_queue>\n");
	for(const HostileCase& c : cases)
	{
		SCOPED_TRACE(c.what);
		writeFile(scene, c.scene(box));
		const std::string scene_before = readFile(scene);
		writeFile(out, "earlier picture");
		std::vector<std::string> args;
		for(const std::string& a : c.args)
			args.push_back(expand(a));
		const RunResult r = run(args);
		EXPECT_EQ(r.status, c.status) << r.out << r.err;
		// The tone-map tool's report may come on either stream.
		const std::string report = c.args[0] == "--tonemap" ? r.out + r.err : r.err;
		EXPECT_NE(report.find(expand(c.message)), std::string::npos) << r.out << r.err;
		EXPECT_EQ(readFile(out), "earlier picture");
		EXPECT_EQ(readFile(scene), scene_before);
		EXPECT_FALSE(FileUtils::fileExists(out + "_temp"));
		EXPECT_FALSE(FileUtils::fileExists(tmp.file("out.xyz")));
	}
	struct stat st;
	EXPECT_TRUE(::lstat(socket_path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode));
	::close(socket_fd);
}

// Damaged .vli files are refused on every path that reads one: resuming, tone-mapping and
// merging, naming the file and the field.
TEST_F(ConsoleHostile, DamagedVliRefused)
{
	writeFile(scene, box);
	const double nan = std::numeric_limits<double>::quiet_NaN(), zero = 0, negative = -5;
	const float nan_f = std::numeric_limits<float>::quiet_NaN();
	const std::string nan_count = damagedVli("nan.vli", 8, &nan, 8);
	const std::string zero_count = damagedVli("zero.vli", 8, &zero, 8);
	const std::string negative_count = damagedVli("negative.vli", 8, &negative, 8);
	const std::string nan_pixel = damagedVli("pixel.vli", -12, &nan_f, 4); // the last float, before the 8-byte checksum
	writeFile(tmp.file("list.txt"), goodVli() + "\n" + nan_count + "\n");

	const struct
	{
		std::vector<std::string> args;
		std::string path, message;
	} cases[] = {
		{ { "$S", "-r", nan_count, "-o", "$O", "--settings", settings(16, 4) }, nan_count, "sample count NaN" },
		{ { "$S", "-r", zero_count, "-o", "$O", "--settings", settings(16, 4) }, zero_count, "sample count 0" },
		{ { "$S", "-r", negative_count, "-o", "$O", "--settings", settings(16, 4) }, negative_count, "sample count -5" },
		{ { "$S", "-r", nan_pixel, "-o", "$O", "--settings", settings(16, 4) }, nan_pixel, "pixel data" },
		{ { "--tonemap", "$S", nan_pixel, "$O" }, nan_pixel, "pixel data" },
		{ { "--merge_vli", tmp.file("list.txt"), tmp.file("merged.vli") }, nan_count, "sample count NaN" },
	};
	for(const auto& c : cases)
	{
		SCOPED_TRACE(c.args[0] + " " + c.args[1]);
		writeFile(out, "earlier picture");
		std::vector<std::string> args;
		for(const std::string& a : c.args)
			args.push_back(expand(a));
		const RunResult r = run(args);
		EXPECT_EQ(r.status, 1) << r.out << r.err;
		const std::string all = r.out + r.err;
		EXPECT_NE(all.find(c.message), std::string::npos) << all;
		EXPECT_NE(all.find(c.path), std::string::npos) << all;
		EXPECT_EQ(readFile(out), "earlier picture");
		EXPECT_FALSE(FileUtils::fileExists(tmp.file("merged.vli")));
	}

	// A list written on Windows merges.
	writeFile(tmp.file("crlf.txt"), goodVli() + "\r\n" + goodVli() + "\r\n");
	const RunResult merged = run({ "--merge_vli", tmp.file("crlf.txt"), tmp.file("merged.vli") });
	EXPECT_EQ(merged.status, 0) << merged.out << merged.err;
	RenderChannels channels;
	VliFileInfo one, two;
	VliFile::read(goodVli(), channels, one);
	VliFile::read(tmp.file("merged.vli"), channels, two);
	EXPECT_EQ(two.num_samples, 2 * one.num_samples);

	// The merge output may not be one of its inputs.
	const std::string before = readFile(goodVli());
	const RunResult self = run({ "--merge_vli", tmp.file("crlf.txt"), goodVli() });
	EXPECT_EQ(self.status, 1);
	EXPECT_NE(self.err.find("is an input of the merge"), std::string::npos) << self.out << self.err;
	EXPECT_EQ(readFile(goodVli()), before);
}

// A final save that fails (its temporary path is taken by a folder) keeps the render as a .vli
// in the default render folder and says where; the earlier picture stays.
TEST_F(ConsoleHostile, FailedFinalSaveKeepsTheRender)
{
	writeFile(scene, box);
	writeFile(out, "earlier picture");
	FileUtils::createDir(out + "_temp");
	const RunResult r = run({ scene, "-o", out, "--settings", settings(16, 2) });
	EXPECT_EQ(r.status, 1) << r.out << r.err;
	EXPECT_NE(r.err.find("Failed to save PNG"), std::string::npos) << r.err;
	const std::string kept = keptRenderPath(r.err);
	ASSERT_NE(kept, "") << r.err;
	EXPECT_EQ(FileUtils::getDirectory(kept), tmp.file("config/Veltra Renderer/renders"));
	EXPECT_GE(Vli(kept).info.num_samples, 2.0 * 16 * 16);
	EXPECT_EQ(readFile(out), "earlier picture");
}

// A save stopped by the file-size limit reports the reason and leaves no temporary file; the
// process is not ended by the limit's signal.
TEST_F(ConsoleHostile, FileSizeLimitReported)
{
	writeFile(scene, box);
	writeFile(out, "earlier picture");
	const std::string program = FileUtils::join(FileUtils::getDirectory(PlatformUtils::getExecutablePath()), "veltra_console");
	// 64 x 64 noisy pixels do not fit in 2 KiB.
	ChildProcess child("/bin/sh", { "/bin/sh", "-c", "ulimit -f 4 && exec \"$0\" \"$@\"", program, scene, "-o", out, "--settings", settings(64, 2) });
	child.closeStdIn();
	RunResult r;
	child.readAllRemainingOutput(r.out, r.err);
	r.status = child.waitForExitCode();
	EXPECT_EQ(r.status, 1) << r.out << r.err;
	EXPECT_NE(r.err.find("File too large"), std::string::npos) << r.out << r.err;
	EXPECT_EQ(readFile(out), "earlier picture");
	EXPECT_FALSE(FileUtils::fileExists(out + "_temp"));
}

// -t far above the processor count is capped, and the render still finishes.
TEST_F(ConsoleHostile, ThreadCountCapped)
{
	writeFile(scene, box);
	const RunResult r = run({ scene, "-o", out, "-t", "100000", "--settings", settings(16, 1) });
	EXPECT_EQ(r.status, 0) << r.out << r.err;
	EXPECT_NE(r.out.find("Limiting the number of threads to "), std::string::npos) << r.out;
	EXPECT_TRUE(FileUtils::fileExists(out));
}

// Two stop requests back to back (as `timeout` and a signal to the process group deliver
// them) are one: the samples so far are saved and the status is 143.
TEST_F(ConsoleHostile, DoubleTermSaves)
{
	writeFile(scene, box);
	const std::string vli = tmp.file("sig.vli");
	std::unique_ptr<ChildProcess> child = start({ scene, "-vlio", vli, "-image_save_period", "0.2", "--settings", settings(32, 1e9) });
	double periodic = 0;
	for(int i = 0; i < 3000 && periodic <= 0; ++i)
	{
		std::this_thread::sleep_for(std::chrono::milliseconds(10));
		try
		{
			if(FileUtils::fileExists(vli))
			{
				RenderChannels channels;
				VliFileInfo info;
				VliFile::readInfo(vli, info);
				periodic = info.num_samples;
			}
		}
		catch(...) {} // being replaced
	}
	ASSERT_GT(periodic, 0);
	kill(child->process_handle, SIGTERM);
	kill(child->process_handle, SIGTERM);
	RunResult r;
	child->readAllRemainingOutput(r.out, r.err);
	EXPECT_EQ(child->waitForExitCode(), 143) << r.out << r.err;
	VliFileInfo info;
	VliFile::readInfo(vli, info);
	EXPECT_GE(info.num_samples, periodic);
	EXPECT_EQ(count(r.out, "Stop requested, stopping..."), 1u) << r.out;
	EXPECT_NE(r.out.find("Saved Veltra image (.vli)"), std::string::npos) << r.out;
}

// A shader loop whose flag never clears ends at the loop bound, a texture path naming a FIFO is
// refused instead of blocking the load, and a shader's include is compiled with it: each render
// finishes.
TEST_F(ConsoleHostile, ShaderLoopFifoTextureAndShaderIncludeFinish)
{
	const std::string albedo = "<albedo>\n\t\t\t\t<constant>\n\t\t\t\t\t<rgb>\n\t\t\t\t\t\t<rgb>0.73 0.73 0.73</rgb>\n\t\t\t\t\t\t<gamma>1</gamma>\n"
		"\t\t\t\t\t</rgb>\n\t\t\t\t</constant>\n\t\t\t</albedo>";
	ASSERT_EQ(mkfifo(tmp.file("fifo.png").c_str(), 0600), 0);
	const struct
	{
		const char* what;
		std::string albedo;
		const char* message;
	} cases[] = {
		{ "endless iterate", "<albedo><shader><shader><![CDATA[def spin(real s, int i) tuple<real, bool> : [s + 1.0, true]t\n"
			"def eval(vec3 pos) vec3 : vec3(0.5, 0.5, 0.5) + vec3(iterate(spin, 0.0) * 1.0e-9)]]></shader></shader></albedo>", "" },
		{ "FIFO texture", "<albedo><texture><path>fifo.png</path></texture></albedo>", "not a regular file" },
		// The included file's function is compiled with the shader (without it the call fails).
		{ "shader include", "<albedo><shader><include>grey.vsl</include><shader><![CDATA[def eval(vec3 pos) vec3 : grey()]]></shader></shader></albedo>", "" },
	};
	writeFile(tmp.file("grey.vsl"), "def grey() vec3 : vec3(0.5, 0.5, 0.5)\n");
	for(const auto& c : cases)
	{
		SCOPED_TRACE(c.what);
		writeFile(scene, replaced(box, albedo, c.albedo));
		const RunResult r = run({ scene, "-o", out, "--settings", settings(8, 1) });
		EXPECT_EQ(r.status, 0) << r.out << r.err;
		EXPECT_NE((r.out + r.err).find(c.message), std::string::npos) << r.out << r.err; // a missing asset is a warning
		EXPECT_NE(r.out.find("Halt SPP reached, stopping..."), std::string::npos) << r.out;
	}
}

// Files a scene names from outside its folder (a ".." path, an absolute path elsewhere) are
// named on standard error by a render, and named by --pack, which still packs them.
TEST_F(ConsoleHostile, FilesOutsideTheSceneFolderAreNamed)
{
	const std::string albedo = "<albedo>\n\t\t\t\t<constant>\n\t\t\t\t\t<rgb>\n\t\t\t\t\t\t<rgb>0.73 0.73 0.73</rgb>\n\t\t\t\t\t\t<gamma>1</gamma>\n"
		"\t\t\t\t\t</rgb>\n\t\t\t\t</constant>\n\t\t\t</albedo>";
	FileUtils::createDir(tmp.file("scene_dir"));
	FileUtils::createDir(tmp.file("secret"));
	writeFile(tmp.file("secret/notes.png"), "not for the scene");
	writeFile(tmp.file("secret/other.png"), "not for the scene either");
	writeFile(tmp.file("scene_dir/inside.png"), "the scene's own");
	const std::string inside_scene = tmp.file("scene_dir/s.vls");
	std::string text = replaced(box, albedo, "<albedo><texture><path>../secret/notes.png</path></texture></albedo>");
	text = replaced(text, "<rgb>0.63 0.065 0.05</rgb>", "<rgb>0.5 0.5 0.5</rgb>");
	text = replaced(text, "<albedo>\n\t\t\t\t<constant>\n\t\t\t\t\t<rgb>\n\t\t\t\t\t\t<rgb>0.5 0.5 0.5</rgb>\n\t\t\t\t\t\t<gamma>1</gamma>\n"
		"\t\t\t\t\t</rgb>\n\t\t\t\t</constant>\n\t\t\t</albedo>", "<albedo><texture><path>" + tmp.file("secret/other.png") + "</path></texture></albedo>");
	text = replaced(text, "<rgb>0.14 0.45 0.091</rgb>", "<rgb>0.5 0.5 0.5</rgb>");
	text = replaced(text, "<albedo>\n\t\t\t\t<constant>\n\t\t\t\t\t<rgb>\n\t\t\t\t\t\t<rgb>0.5 0.5 0.5</rgb>\n\t\t\t\t\t\t<gamma>1</gamma>\n"
		"\t\t\t\t\t</rgb>\n\t\t\t\t</constant>\n\t\t\t</albedo>", "<albedo><texture><path>inside.png</path></texture></albedo>");
	writeFile(inside_scene, text);

	const RunResult r = run({ inside_scene, "-o", out, "--settings", settings(8, 1) });
	EXPECT_EQ(r.status, 0) << r.out << r.err;
	EXPECT_NE(r.err.find("Warning: the scene names a file outside its folder: '"), std::string::npos) << r.err;
	EXPECT_NE(r.err.find("notes.png'"), std::string::npos) << r.err;
	EXPECT_NE(r.err.find("other.png'"), std::string::npos) << r.err;
	EXPECT_EQ(r.err.find("outside its folder: '" + tmp.file("scene_dir/inside.png")), std::string::npos) << r.err;
	EXPECT_EQ(r.err.find("outside its folder: 'inside.png"), std::string::npos) << r.err;

	const RunResult p = run({ "--pack", inside_scene, tmp.file("packed.pvls") });
	EXPECT_EQ(p.status, 0) << p.out << p.err;
	const std::string all = p.out + p.err;
	EXPECT_EQ(count(all, "File outside the scene's folder was packed: '"), 2u) << all;
	EXPECT_EQ(all.find("inside.png"), std::string::npos) << all;
}

// Every file the scene reads is an input of the render: an output naming one, relatively or
// absolutely, is refused and the file kept (only the scene and -r were once caught).
TEST_F(ConsoleHostile, OutputsNamingTheScenesInputsAreRefused)
{
	const std::string albedo = "<albedo>\n\t\t\t\t<constant>\n\t\t\t\t\t<rgb>\n\t\t\t\t\t\t<rgb>0.73 0.73 0.73</rgb>\n\t\t\t\t\t\t<gamma>1</gamma>\n"
		"\t\t\t\t\t</rgb>\n\t\t\t\t</constant>\n\t\t\t</albedo>";
	FileUtils::createDir(tmp.file("scene_dir"));
	FileUtils::createDir(tmp.file("scene_dir/textures"));
	// A texture of each kind an output can be: a PNG and an EXR (made by a first render).
	writeFile(scene, box);
	ASSERT_EQ(run({ scene, "-o", tmp.file("scene_dir/textures/wall.png"), "-uexro", tmp.file("scene_dir/textures/wall.exr"), "--settings",
		settings(8, 1) }).status, 0);
	const std::string text = replaced(box, albedo, "<albedo><texture><path>textures/wall.png</path></texture></albedo>");
	writeFile(tmp.file("scene_dir/png.vls"), text);
	writeFile(tmp.file("scene_dir/exr.vls"), StringUtils::replaceAll(text, "textures/wall.png", "textures/wall.exr"));
	const std::string png_before = readFile(tmp.file("scene_dir/textures/wall.png"));
	const std::string exr_before = readFile(tmp.file("scene_dir/textures/wall.exr"));

	const struct { std::vector<std::string> args; std::string input; } cases[] = {
		{ { "png.vls", "-o", "textures/wall.png" }, "textures/wall.png" },
		{ { "png.vls", "-o", tmp.file("scene_dir/textures/../textures/wall.png") }, "textures/wall.png" },
		{ { "exr.vls", "-uexro", "textures/wall.exr" }, "textures/wall.exr" },
		{ { "exr.vls", "-texro", tmp.file("scene_dir/textures/wall.exr") }, "textures/wall.exr" },
	};
	for(const auto& c : cases)
	{
		SCOPED_TRACE(c.args[2]);
		std::vector<std::string> args = c.args;
		args.insert(args.end(), { "--settings", settings(8, 1) });
		const RunResult r = runIn(tmp.file("scene_dir"), args);
		EXPECT_EQ(r.status, 1) << r.out << r.err;
		EXPECT_NE(r.err.find("The output path '" + c.args[2] + "' is an input of this render ('" + tmp.file("scene_dir/" + c.input) +
			"'); it would be overwritten."), std::string::npos) << r.err;
		EXPECT_EQ(readFile(tmp.file("scene_dir/textures/wall.png")), png_before);
		EXPECT_EQ(readFile(tmp.file("scene_dir/textures/wall.exr")), exr_before);
	}
}

// Outputs never destroy what their paths name but do not own: a link is followed to the file it
// names (the link stays), a FIFO is written into (its reader gets the whole file), for the
// render's savers and the tool commands alike. No real device is touched.
TEST_F(ConsoleHostile, OutputsFollowLinksAndWriteIntoFIFOs)
{
	writeFile(scene, box);
	FileUtils::createDir(tmp.file("pictures"));
	writeFile(tmp.file("pictures/target.png"), "earlier picture");
	const auto link = [&](const std::string& target, const std::string& name) {
		std::filesystem::create_symlink(target, tmp.file(name));
		return tmp.file(name);
	};
	const auto isLink = [](const std::string& path) { struct stat st; return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode); };
	const std::string png_link = link("pictures/target.png", "link.png");
	const std::string vli_link = link("pictures/new.vli", "link.vli"); // its file not there yet

	// Reads a FIFO to its end on a thread of its own. A second name of the FIFO frees the reader
	// should the program have replaced the first.
	struct FifoReader
	{
		FifoReader(const std::string& path_) : path(path_)
		{
			EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
			EXPECT_EQ(::link(path.c_str(), (path + "_2").c_str()), 0);
			reader = std::thread([this] { received = readFile(path + "_2"); });
		}
		// True when the FIFO is still there as a FIFO.
		bool finish()
		{
			struct stat st;
			const bool fifo = ::lstat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
			if(!fifo)
				::close(::open((path + "_2").c_str(), O_WRONLY | O_NONBLOCK));
			reader.join();
			return fifo;
		}
		std::string path, received;
		std::thread reader;
	};

	{
		FifoReader exr(tmp.file("pipe.exr"));
		const RunResult r = run({ scene, "-o", png_link, "-vlio", vli_link, "-uexro", exr.path, "--settings", settings(16, 2) });
		EXPECT_EQ(r.status, 0) << r.out << r.err;
		EXPECT_TRUE(exr.finish()) << "the FIFO was replaced";
		EXPECT_EQ(exr.received.substr(0, 4), std::string("\x76\x2f\x31\x01", 4)) << "the reader got no EXR";
		EXPECT_TRUE(isLink(png_link));
		EXPECT_EQ(readFile(tmp.file("pictures/target.png")).substr(0, 4), "\x89PNG");
		EXPECT_TRUE(isLink(vli_link));
		EXPECT_TRUE(FileUtils::fileExists(tmp.file("pictures/new.vli")));
	}
	{
		// The tone-map tool into a FIFO, the merge through a link.
		FifoReader png(tmp.file("pipe.png"));
		const RunResult t = run({ "--tonemap", scene, vli_link, png.path });
		EXPECT_EQ(t.status, 0) << t.out << t.err;
		EXPECT_TRUE(png.finish()) << "the FIFO was replaced";
		EXPECT_EQ(png.received.substr(0, 4), "\x89PNG");

		writeFile(tmp.file("list.txt"), vli_link + "\n" + vli_link + "\n");
		const std::string merged_link = link("pictures/merged.vli", "merged.vli");
		writeFile(tmp.file("pictures/merged.vli"), "earlier merge");
		const RunResult m = run({ "--merge_vli", tmp.file("list.txt"), merged_link });
		EXPECT_EQ(m.status, 0) << m.out << m.err;
		EXPECT_TRUE(isLink(merged_link));
		EXPECT_NE(readFile(tmp.file("pictures/merged.vli")), "earlier merge");
	}
	std::vector<std::string> names;
	for(const std::string& name : FileUtils::listDirectory(tmp.file("pictures")))
		names.push_back(name);
	std::sort(names.begin(), names.end());
	EXPECT_EQ(names, std::vector<std::string>({ ".", "..", "merged.vli", "new.vli", "target.png" })) << "nothing left beside the files";
}

// A log past its size limit is moved aside when the program starts, and a new one begun.
TEST_F(ConsoleHostile, FullLogIsRotated)
{
	const std::string log = logPath();
	FileUtils::createDirsForPath(log);
	writeFile(log, "old entries\n");
	ASSERT_EQ(truncate(log.c_str(), (off_t)(17 << 20)), 0); // sparse: no 17 MiB written
	const RunResult r = run({ "-v" });
	EXPECT_EQ(r.status, 0) << r.out << r.err;
	EXPECT_EQ(readFile(log + ".old").substr(0, 12), "old entries\n");
	const std::string fresh = readFile(log);
	EXPECT_LT(fresh.size(), 4096u);
	EXPECT_NE(fresh.find("Veltra Started"), std::string::npos) << fresh;
}

namespace
{

// The box with n more copies of its light, in a column under the ceiling (so that a ray from one
// crosses the others); with medium, the short block is glass holding a medium.
std::string boxWithLights(const std::string& box, int n, bool medium)
{
	std::string lights;
	for(int i = 0; i < n; ++i)
		lights += "\t<model2><uid>" + std::to_string(1000 + i) + "</uid><name>Lamp " + std::to_string(i) +
			"</name><geometry_uid>23</geometry_uid><pos>0 0 " + std::to_string(-0.0002 * (i + 1)) +
			"</pos><materials><uid>13</uid></materials></model2>\n";
	std::string text = replaced(box, "</scene>", lights + "</scene>");
	if(medium)
	{
		text = replaced(text, "\t<mesh>\n", "\t<medium><uid>90</uid><name>Water</name><precedence>20</precedence><basic><ior>1.33</ior>"
			"<cauchy_b_coeff>0</cauchy_b_coeff></basic></medium>\n\t<material><uid>91</uid><name>Water surface</name><specular>"
			"<internal_medium_uid>90</internal_medium_uid><transparent>true</transparent></specular></material>\n\t<mesh>\n");
		text = replaced(text, "<uid>34</uid>\n\t\t<name>Short block</name>\n\t\t<geometry_uid>24</geometry_uid>\n\t\t<pos>0 0 0</pos>\n\t\t<materials>\n\t\t\t<uid>10</uid>",
			"<uid>34</uid>\n\t\t<name>Short block</name>\n\t\t<geometry_uid>24</geometry_uid>\n\t\t<pos>0 0 0</pos>\n\t\t<materials>\n\t\t\t<uid>91</uid>");
	}
	return text;
}

double secondsSince(std::chrono::steady_clock::time_point t)
{
	return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

} // namespace

// 4000 lights load and render in a few seconds (the media containment test once traced each
// light's rays through all the others: over a minute). The bound is generous.
TEST_F(ConsoleHostile, ThousandsOfLightsLoadQuickly)
{
	writeFile(scene, boxWithLights(box, 4000, false));
	const auto start_time = std::chrono::steady_clock::now();
	const RunResult r = run({ scene, "-o", out, "--settings", settings(16, 1) });
	const double took = secondsSince(start_time);
	EXPECT_EQ(r.status, 0) << r.out << r.err;
	EXPECT_LT(took, 10.0) << r.out;
	EXPECT_TRUE(FileUtils::fileExists(out));
}

// A stop request while the world is built (here its media containment test, slow with a medium
// and thousands of lights to trace) ends the program within a few seconds (once: 8 s and more).
TEST_F(ConsoleHostile, AStopWhileBuildingEndsSoon)
{
	writeFile(scene, boxWithLights(box, 4000, true));
	std::unique_ptr<ChildProcess> child = start({ scene, "-o", out, "--settings", settings(16, 1) });
	// The line before the world build, in the log.
	bool building = false;
	for(int i = 0; i < 6000 && !building; ++i)
	{
		building = FileUtils::fileExists(logPath()) && readFile(logPath()).find("Building meshes and the acceleration structure...") != std::string::npos;
		if(!building)
			std::this_thread::sleep_for(std::chrono::milliseconds(10));
	}
	ASSERT_TRUE(building);
	const auto stop_time = std::chrono::steady_clock::now();
	kill(child->process_handle, SIGTERM);
	RunResult r;
	child->readAllRemainingOutput(r.out, r.err);
	const int status = child->waitForExitCode();
	EXPECT_LT(secondsSince(stop_time), 4.0) << r.out;
	EXPECT_EQ(status, 143) << r.out << r.err;
	EXPECT_FALSE(FileUtils::fileExists(out));
}


// A mesh whose finite vertices mix coordinates near 1e14 with ones near 1e-34, as an OBJ file and
// as a glTF file of the same triangles: its triangles without a finite normal are left out with a
// warning naming the file, and the render ends normally with every renderer, never on a signal.
TEST_F(ConsoleHostile, FarApartVerticesRenderToTheEnd)
{
	const std::string fixture = VELTRA_SOURCE_DIR "/console/testdata/far-vertices/";
	const struct
	{
		const char* model;
		const char* renderer;
	} cases[] = {
		{ "far_vertices.obj", "" },
		{ "far_vertices.gltf", "<metropolis>true</metropolis><bidirectional>true</bidirectional>" },
	};
	for(const auto& c : cases)
	{
		SCOPED_TRACE(c.model);
		FileUtils::copyFile(fixture + c.model, tmp.file(c.model));
		writeFile(scene, replaced(readFile(fixture + "far_vertices.vls"), "far_vertices.obj", c.model));
		const RunResult r = run({ scene, "-o", out, "--settings", settings(16, 2) + c.renderer });
		ASSERT_EQ(r.status, 0) << r.out << r.err;
		const std::string all = r.out + r.err;
		EXPECT_NE(all.find("WARNING: Mesh 'Ext' (file '" + tmp.file(c.model) + "'): left out 2 triangle(s)"), std::string::npos) << all;
		EXPECT_TRUE(FileUtils::fileExists(out));
	}
}

// A model whose mesh file reaches beyond the supported extent is refused naming the model and
// the file, not the merged mesh the renderer would have put it in.
TEST_F(ConsoleHostile, AnObjectBeyondTheExtentIsNamedByItsModelAndMeshFile)
{
	const std::string fixture = VELTRA_SOURCE_DIR "/console/testdata/far-vertices/";
	writeFile(tmp.file("far.obj"), "v 0 0 0\nv 1 0 0\nv 0 1e19 0\nf 1 2 3\n");
	writeFile(scene, replaced(readFile(fixture + "far_vertices.vls"), "far_vertices.obj", "far.obj"));
	const RunResult r = run({ scene, "-o", out, "--settings", settings(16, 1) });
	EXPECT_EQ(r.status, 1) << r.out << r.err;
	EXPECT_NE(r.err.find("The model 'ExtModel' (mesh file '" + tmp.file("far.obj") + "') reaches (1.8, 10000000000000000000, 0), outside the "
		"supported scene extent (coordinates within +-1e15)."), std::string::npos) << r.err;
	EXPECT_FALSE(FileUtils::fileExists(out));
}
