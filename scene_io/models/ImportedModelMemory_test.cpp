// The same 1M-triangle surface as a PLY file (shared vertices) and as OBJ and STL files (a
// position per corner): rendered by the built console program, the OBJ and STL scenes peak at
// no more memory than the PLY scene, give or take 10 %, because the importers weld the corners
// back into shared vertices.

#include "core/FileUtils.h"
#include "core/PlatformUtils.h"
#include "core/TestUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{

// A UV sphere of radius 1: rings x segments quads, the pole rows as triangles.
struct Sphere
{
	std::vector<float> positions; // xyz per vertex
	std::vector<uint32_t> triangles; // three vertex indices per triangle, facing out

	Sphere(int segments, int rings)
	{
		const double pi = 3.14159265358979323846;
		positions.insert(positions.end(), { 0.f, 0.f, 1.f });
		for(int r = 1; r < rings; ++r)
			for(int s = 0; s < segments; ++s)
			{
				const double theta = pi * r / rings, phi = 2 * pi * s / segments;
				positions.insert(positions.end(), { (float)(std::sin(theta) * std::cos(phi)), (float)(std::sin(theta) * std::sin(phi)), (float)std::cos(theta) });
			}
		positions.insert(positions.end(), { 0.f, 0.f, -1.f });
		const uint32_t south = (uint32_t)(positions.size() / 3 - 1);
		auto ring = [&](int r, int s) { return (uint32_t)(1 + (r - 1) * segments + (s % segments)); };
		for(int s = 0; s < segments; ++s)
		{
			triangles.insert(triangles.end(), { 0, ring(1, s), ring(1, s + 1) });
			triangles.insert(triangles.end(), { south, ring(rings - 1, s + 1), ring(rings - 1, s) });
		}
		for(int r = 1; r < rings - 1; ++r)
			for(int s = 0; s < segments; ++s)
			{
				triangles.insert(triangles.end(), { ring(r, s), ring(r + 1, s), ring(r + 1, s + 1) });
				triangles.insert(triangles.end(), { ring(r, s), ring(r + 1, s + 1), ring(r, s + 1) });
			}
	}

	size_t numTriangles() const { return triangles.size() / 3; }
	const float* corner(size_t t, int c) const { return &positions[3 * (size_t)triangles[3 * t + c]]; }
};

void writeBytes(const std::string& path, const std::string& bytes)
{
	FILE* f = std::fopen(path.c_str(), "wb");
	ASSERT_NE(f, nullptr) << path;
	ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
	std::fclose(f);
}

void append(std::string& s, const void* p, size_t n) { s.append((const char*)p, n); }

std::string plyOf(const Sphere& m)
{
	std::string s = "ply\nformat binary_little_endian 1.0\nelement vertex " + std::to_string(m.positions.size() / 3) +
		"\nproperty float x\nproperty float y\nproperty float z\nelement face " + std::to_string(m.numTriangles()) +
		"\nproperty list uchar uint vertex_indices\nend_header\n";
	append(s, m.positions.data(), m.positions.size() * 4);
	for(size_t t = 0; t < m.numTriangles(); ++t)
	{
		const uint8_t three = 3;
		append(s, &three, 1);
		append(s, &m.triangles[3 * t], 12);
	}
	return s;
}

std::string objOf(const Sphere& m)
{
	std::string s;
	s.reserve(m.positions.size() * 14 + m.triangles.size() * 8);
	char line[128];
	for(size_t v = 0; v < m.positions.size(); v += 3)
		s.append(line, (size_t)std::snprintf(line, sizeof(line), "v %.9g %.9g %.9g\n", m.positions[v], m.positions[v + 1], m.positions[v + 2]));
	for(size_t t = 0; t < m.triangles.size(); t += 3)
		s.append(line, (size_t)std::snprintf(line, sizeof(line), "f %u %u %u\n", m.triangles[t] + 1, m.triangles[t + 1] + 1, m.triangles[t + 2] + 1));
	return s;
}

std::string stlOf(const Sphere& m)
{
	std::string s(80, ' ');
	const uint32_t count = (uint32_t)m.numTriangles();
	append(s, &count, 4);
	const float no_normal[3] = { 0, 0, 0 };
	const uint16_t attributes = 0;
	for(size_t t = 0; t < m.numTriangles(); ++t)
	{
		append(s, no_normal, 12);
		for(int c = 0; c < 3; ++c)
			append(s, m.corner(t, c), 12);
		append(s, &attributes, 2);
	}
	return s;
}

std::string sceneFor(const std::string& model_path)
{
	return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<scene>\n"
		"<renderer_settings><width>16</width><height>16</height><metropolis>false</metropolis><bidirectional>false</bidirectional>"
		"<halt_samples_per_pixel>1</halt_samples_per_pixel><allow_high_quality_bvh>false</allow_high_quality_bvh></renderer_settings>\n"
		"<tonemapping><linear><scale>1</scale></linear></tonemapping>\n"
		"<camera><sensor_width>0.036</sensor_width><lens_sensor_dist>0.03</lens_sensor_dist><focus_distance>4</focus_distance>"
		"<keyframe><time>0</time><pos>0 -4 0</pos></keyframe><up>0 0 1</up><forwards>0 1 0</forwards></camera>\n"
		"<material><uid>10</uid><name>Grey</name><diffuse><albedo><constant><rgb><rgb>0.5 0.5 0.5</rgb><gamma>1</gamma></rgb></constant></albedo>"
		"<base_emission><constant><uniform><value>1</value></uniform></constant></base_emission></diffuse></material>\n"
		"<mesh><uid>20</uid><name>Sphere</name><normal_smoothing>true</normal_smoothing><external><path>" + model_path + "</path></external></mesh>\n"
		"<model2><uid>30</uid><name>Sphere</name><geometry_uid>20</geometry_uid><pos>0 0 0</pos><materials><uid>10</uid></materials></model2>\n"
		"</scene>\n";
}

// Runs the console program on the scene (one render thread) and returns its peak resident set
// size in bytes; -1 when it failed.
long peakMemoryOfRender(const std::string& scene, const std::string& log_path)
{
	const std::string program = FileUtils::join(FileUtils::getDirectory(PlatformUtils::getExecutablePath()), "veltra_console");
	const pid_t pid = fork();
	if(pid == 0)
	{
		const int fd = ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
		if(fd >= 0)
		{
			dup2(fd, 1);
			dup2(fd, 2);
		}
		execl(program.c_str(), program.c_str(), scene.c_str(), "-t", "1", (char*)nullptr);
		_exit(127);
	}
	if(pid < 0)
		return -1;
	int status = 0;
	struct rusage usage;
	if(wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
		return -1;
	return usage.ru_maxrss * 1024L;
}

} // namespace


TEST(ImportedModelMemory, OBJAndSTLRenderInThePLYsMemory)
{
	TestUtils::TempDir dir;
	const Sphere sphere(1000, 501); // 1,000,000 triangles, 499,002 vertices
	ASSERT_EQ(sphere.numTriangles(), 1000000u);
	writeBytes(dir.file("sphere.ply"), plyOf(sphere));
	writeBytes(dir.file("sphere.obj"), objOf(sphere));
	writeBytes(dir.file("sphere.stl"), stlOf(sphere));
	// The home and configuration of the program go to the temporary folder too.
	TestUtils::ScopedEnv config("XDG_CONFIG_HOME", dir.file("config").c_str());

	long peak[3];
	const char* formats[3] = { "ply", "obj", "stl" };
	for(int i = 0; i < 3; ++i)
	{
		const std::string scene = dir.file(std::string("sphere_") + formats[i] + ".vls");
		writeBytes(scene, sceneFor(std::string("sphere.") + formats[i]));
		const std::string log = dir.file(std::string("log_") + formats[i] + ".txt");
		peak[i] = peakMemoryOfRender(scene, log);
		ASSERT_GT(peak[i], 0) << formats[i] << ": " << FileUtils::readEntireFile(log);
		std::printf("%s: peak %.1f MB\n", formats[i], peak[i] / 1048576.0);
	}
	EXPECT_LE((double)peak[1], 1.1 * (double)peak[0]) << "OBJ";
	EXPECT_LE((double)peak[2], 1.1 * (double)peak[0]) << "STL";
}
