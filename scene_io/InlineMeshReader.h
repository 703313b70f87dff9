#pragma once

#include "sdk/Mesh.h"

#include <pugixml.hpp>

#include <map>
#include <string>

// Readers of mesh geometry written inline in a scene file: the "embedded" form (vertex
// elements and triangle sets) and the compact "embedded_2" form (v, uvs, t and q elements).
// Positions are multiplied by scale. Errors are Veltra::Exception with a message; the mesh may
// be partly filled afterwards.

// State of one mesh element being read.
struct InlineMeshReadContext
{
	Veltra::Vector<Veltra::Mesh::Vec2f> uvs; // One pair per UV set.
	std::map<std::string, uint32_t> material_indices; // "embedded" form: material name -> index.
};

// Reads a whole "embedded" element and validates the mesh.
void readEmbeddedMesh(pugi::xml_node elem, Veltra::Mesh& mesh, double scale);

// Number of UV sets named by the uv0..uv3 attributes of the children called child_name.
uint32_t countInlineUVSets(pugi::xml_node elem, const char* child_name);

// Children of an "embedded_2" element. context.uvs must be sized to the mesh's UV set count.
void readCompactVertex(pugi::xml_node elem, Veltra::Mesh& mesh, double scale);
void readCompactUVs(pugi::xml_node elem, Veltra::Mesh& mesh, InlineMeshReadContext& context);
void readCompactTriangle(pugi::xml_node elem, Veltra::Mesh& mesh);
void readCompactQuad(pugi::xml_node elem, Veltra::Mesh& mesh);
