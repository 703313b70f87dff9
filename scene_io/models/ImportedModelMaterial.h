#pragma once

#include <string>

// A material named by an imported model file. The importers list one per material name used by
// the mesh, in the order of Veltra::Mesh::used_materials.
struct ImportedModelMaterial
{
	std::string name;
	bool has_base_colour = false;
	float base_colour[4] = { 1.f, 1.f, 1.f, 1.f }; // linear RGBA
	std::string base_colour_texture_path; // empty when there is none or it is embedded in the file
};
