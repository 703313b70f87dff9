// Times the preparation of a mesh for rendering: loading, filling the renderer's mesh, shading
// normals, curvature and quad splitting (on all threads of a task manager), and the per-mesh
// Embree build, beside Embree building the same triangles on its own at the same quality.
//
// Usage: mesh_build_bench [mesh file] [--fast]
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

} // namespace


int main(int argc, char** argv)
{
	std::string path;
	bool fast = false;
	for(int i = 1; i < argc; ++i)
	{
		if(std::string(argv[i]) == "--fast")
			fast = true;
		else
			path = argv[i];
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
	return 0;
}
