#include "scene_io/models/ModelLoaderUtils.h"

#include "sdk/Mesh.h"
#include "core/StringUtils.h"

namespace ModelLoaderUtils
{

std::string inFile(const std::string& path)
{
	return "\n  in file '" + path + "'";
}


std::string atLine(const std::string& path, uint64_t line)
{
	return "\n  at line " + StringUtils::toString(line) + " of '" + path + "'";
}


std::string atOffset(const std::string& path, uint64_t offset)
{
	return "\n  at byte offset " + StringUtils::toString(offset) + " of '" + path + "'";
}


void finishMesh(Veltra::Mesh& mesh)
{
	if(mesh.used_materials.empty())
		mesh.addMaterialUsed("default");
	mesh.validate();
	// validate() does not look at the faces; a face naming a UV pair that never came would
	// be read past the end by the renderer.
	mesh.checkIndices();
}

} // namespace ModelLoaderUtils
