#pragma once

// Helpers of the node-model tests: the scene writer's text of a node or a parameter (what the
// round-trip tests compare), parsing scene-data text, and shader and texture sources that
// fill every field.

#include "sdk/Medium.h"
#include "sdk/OStream.h"
#include "sdk/SceneNode.h"
#include "sdk/ShaderInfo.h"
#include "sdk/TexCoordGenerator.h"
#include "sdk/Texture.h"
#include "sdk/XMLWriteUtils.h"
#include "core/Reference.h"

#include <string>
#include <vector>

namespace GuiTest
{

// The text the scene writer writes for a node.
std::string writtenXML(const Veltra::SceneNodeRef& node);

// The text a medium node (UID 7) holding the medium writes.
std::string writtenMediumXML(const Reference<Veltra::Medium>& medium);

// The text of a parameter as written inside its element; "(none)" for null.
template <class Param>
std::string writtenXML(const Reference<Param>& param)
{
	if(param.isNull())
		return "(none)";
	Veltra::BufferOStream stream;
	XMLWriteContext context;
	param->writeXML(stream, 0, context);
	return stream.getString();
}

// The nodes of a "scenedata" document holding the given elements, read with base_dir as the
// scene folder. Parse errors are thrown as std::runtime_error with the parser's text.
std::vector<Veltra::SceneNodeRef> parseSceneData(const std::string& elements, const std::string& base_dir);

extern const double test_uv_matrix[4];
extern const double test_uv_translation[2];
extern const double test_rotation_matrix[9];

// A texture with every field off its default, with the given generator.
Veltra::Texture makeTestTexture(const Veltra::TexCoordGeneratorRef& generator);
// A shader with a parameter of each kind, an include and two textures.
Veltra::ShaderInfoRef makeTestShader();

} // namespace GuiTest
