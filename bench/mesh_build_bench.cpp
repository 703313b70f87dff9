// Times the preparation of a mesh for rendering: loading, filling the renderer's mesh, shading
// normals, curvature and quad splitting (on all threads of a task manager), and the per-mesh
// Embree build, beside Embree building the same triangles on its own at the same quality.
//
// Usage: mesh_build_bench [mesh file] [--fast] (--help for the options)
// Without a file a height field of about one million triangles is generated, written as a
// binary PLY file into a temporary folder and read back: the load is that file's read.

#include "GeneratedMesh.h"
#include "core/TestUtils.h"
#include "render/geometry/RayMesh.h"
#include "scene_io/models/MeshFileLoader.h"
#include "sdk/Mesh.h"
#include "core/Exception.h"
#include "core/Matrix4f.h"
#include "core/PrintOutput.h"
#include "core/ShouldCancelCallback.h"
#include "core/TaskManager.h"
#include "core/Timer.h"

#include <embree3/rtcore.h>

#include <filesystem>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{

// Embree's own build of the mesh's triangles from plain buffers of its own.
double embreeOwnBuild(RTCDevice device, const Veltra::Mesh& mesh, bool fast)
{
	Timer timer;
	RTCScene scene = rtcNewScene(device);
	RTCGeometry geom = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
	float* verts = (float*)rtcSetNewGeometryBuffer(geom, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 12, mesh.vert_positions.size());
	std::memcpy(verts, mesh.vert_positions.data(), 12 * mesh.vert_positions.size());
	uint32_t* tris = (uint32_t*)rtcSetNewGeometryBuffer(geom, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, 12, mesh.triangles.size());
	for(size_t i = 0; i < mesh.triangles.size(); ++i)
		std::memcpy(tris + 3 * i, mesh.triangles[i].vertex_indices, 12);
	rtcCommitGeometry(geom);
	rtcAttachGeometry(scene, geom);
	rtcReleaseGeometry(geom);
	rtcSetSceneBuildQuality(scene, fast ? RTC_BUILD_QUALITY_LOW : RTC_BUILD_QUALITY_HIGH);
	rtcCommitScene(scene);
	const double elapsed = timer.elapsed();
	rtcReleaseScene(scene);
	return elapsed;
}

const char* const USAGE =
	"Usage: mesh_build_bench [mesh file] [--fast]\n"
	"  mesh file  a model file (.ply, .obj, .stl, .gltf, .glb, .vlmesh); without one a height field of\n"
	"             about one million triangles is written as a binary PLY file and read back\n"
	"  --fast     Embree's low build quality (default: high)\n"
	"  --help     prints this text\n";

} // namespace


int main(int argc, char** argv)
{
	std::string path;
	bool fast = false;
	for(int i = 1; i < argc; ++i)
	{
		const std::string arg = argv[i];
		if(arg == "--help" || arg == "-h")
		{
			std::fputs(USAGE, stdout);
			return 0;
		}
		if(arg == "--fast")
			fast = true;
		else if(arg.compare(0, 1, "-") == 0)
		{
			std::fprintf(stderr, "mesh_build_bench: unknown option %s\n%s", arg.c_str(), USAGE);
			return 1;
		}
		else if(!path.empty())
		{
			std::fprintf(stderr, "mesh_build_bench: one mesh file only\n%s", USAGE);
			return 1;
		}
		else
			path = arg;
	}
	std::error_code error;
	if(!path.empty() && !std::filesystem::is_regular_file(path, error))
	{
		std::fprintf(stderr, "mesh_build_bench: cannot read the mesh file '%s': %s\n", path.c_str(),
			std::filesystem::exists(path, error) ? "it is not a file" : "there is no such file");
		return 1;
	}

	try
	{
		Veltra::TaskManager task_manager;
		RTCDevice device = rtcNewDevice(nullptr);
		StandardPrintOutput print_output;
		DontCancelCallback cancel;

		TestUtils::TempDir temp_dir;
		std::string file = path;
		if(file.empty())
		{
			Veltra::Mesh generated;
			generateBenchMesh(generated);
			file = temp_dir.file("generated.ply");
			if(writeBinaryPLY(generated, file) == 0)
				throw Veltra::Exception("could not write " + file);
		}
		const double file_mb = (double)std::filesystem::file_size(file) / (1024.0 * 1024.0);

		Timer load_timer;
		Veltra::Mesh sdk_mesh;
		loadMeshFile(file, sdk_mesh, 1.f, &task_manager);
		const double load_time = load_timer.elapsed();

		// Embree alone once before and once after the mesh's own preparation and build, so that
		// neither comes first with cold caches and allocators: the faster of the two counts.
		const double embree_time_before = embreeOwnBuild(device, sdk_mesh, fast);

		Timer prep_timer;
		RayMesh mesh(path.empty() ? "generated.ply" : path, /*normal_smoothing=*/true);
		mesh.setFromMesh(sdk_mesh, &task_manager);
		const double set_time = prep_timer.elapsed();
		mesh.subdivideAndDisplace(task_manager, {}, Matrix4f::identity(), 1.0, {}, {}, nullptr, print_output, false, cancel);
		const double prep_time = prep_timer.elapsed();

		BuildOptions options;
		options.embree_device = device;
		options.fast_build = fast;
		Timer build_timer;
		mesh.build(options, cancel, print_output, false, task_manager);
		const double build_time = build_timer.elapsed();

		const double embree_time = std::min(embree_time_before, embreeOwnBuild(device, sdk_mesh, fast));
		const double total = load_time + prep_time + build_time;

		std::printf("mesh:          %s (%zu vertices, %zu triangles, %s quality, %zu threads)\n", mesh.name.c_str(),
			mesh.vertices.size(), mesh.triangles.size(), fast ? "low" : "high", task_manager.getNumThreads());
		std::printf("load:          %.3f s (%.1f MB file, %.0f MB/s)\n", load_time, file_mb, file_mb / load_time);
		std::printf("preparation:   %.3f s (%.3f s filling the mesh, %.3f s normals, curvature and quads)\n", prep_time, set_time, prep_time - set_time);
		std::printf("build:         %.3f s\n", build_time);
		std::printf("total:         %.3f s (load + preparation + build)\n", total);
		std::printf("embree alone:  %.3f s\n", embree_time);
		std::printf("ratio:         %.2f (target at most 1.35); without the load %.2f\n", total / embree_time,
			(prep_time + build_time) / embree_time);

		rtcReleaseDevice(device);
	}
	catch(Veltra::Exception& e)
	{
		std::fprintf(stderr, "Error: %s\n", e.what().c_str());
		return 1;
	}
	catch(std::exception& e)
	{
		std::fprintf(stderr, "Error: %s\n", e.what());
		return 1;
	}
	return 0;
}
