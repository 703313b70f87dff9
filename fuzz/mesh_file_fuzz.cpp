// One mesh format's reader (.vlmesh, OBJ, PLY, STL, glTF or GLB, chosen by VELTRA_FUZZ_EXT at
// build time) on arbitrary bytes: it fills the mesh or throws Veltra::Exception.

#include "fuzz/FuzzInput.h"
#include "scene_io/models/MeshFileLoader.h"
#include "sdk/Mesh.h"
#include "core/Exception.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	const std::string path = FuzzInput::writeFile("input." VELTRA_FUZZ_EXT, data, size);
	try
	{
		Veltra::Mesh mesh;
		loadMeshFile(path, mesh, 1.f);
	}
	catch(Veltra::Exception&)
	{
	}
	return 0;
}
