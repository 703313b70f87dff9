/*
 * Turns scene nodes into text and text into nodes, and supplies textures and shaders with
 * distinctive values, so that a field lost or swapped in a round trip shows up as a difference.
 * Each write uses its own stream and context, so no state passes from one call to the next.
 */
#include "qt/testsupport/NodeModelTestUtils.h"

#include "scene_io/SceneParser.h"
#include "sdk/Rotation.h"
#include "sdk/SceneNodeMedium.h"
#include "sdk/ShaderParam.h"
#include "core/Exception.h"

#include <stdexcept>

using namespace Veltra;

namespace GuiTest
{

std::string writtenXML(const SceneNodeRef& node)
{
	BufferOStream stream;
	XMLWriteContext context;
	node->writeXML(stream, 0, context);
	return stream.getString();
}


std::string writtenMediumXML(const MediumRef& medium)
{
	Reference<SceneNodeMedium> node = new SceneNodeMedium(medium);
	node->setUID(SceneNodeUID(7));
	// The argument is a Reference<SceneNodeMedium>, so overload resolution picks the header's
	// template, an exact match, over the SceneNodeRef function above; both write at depth 0.
	return writtenXML(node);
}

std::vector<SceneNodeRef> parseSceneData(const std::string& elements, const std::string& base_dir)
{
	SceneParser parser;
	SceneParser::NodeList nodes;
	try
	{
		parser.parseSceneDataBuffer("<scenedata>" + elements + "</scenedata>", nodes, base_dir);
	}
	catch(Veltra::Exception& e)
	{
		// Only the parser library's own exception is converted; others pass through unchanged.
		throw std::runtime_error(e.what());
	}
	return nodes;
}

// The entries all differ and are exact in binary, so a transposed matrix or a rounded number is
// noticeable.
const double test_uv_matrix[4] = { 2, 0.5, -0.25, 3 };
const double test_uv_translation[2] = { 0.125, -4 };
const double test_rotation_matrix[9] = { 0, -1, 0, 1, 0, 0, 0, 0, 1 };

Texture makeTestTexture(const TexCoordGeneratorRef& generator)
{
	Texture t(String("textures/wood.png"));
	t.a = 0.5;
	t.b = 2;
	t.c = -0.25;
	t.uv_set_index = 2;
	t.exponent = 1.8;
	t.has_exponent = true;
	t.smooth = true;
	t.tex_coord_generation = generator;
	return t;
}

ShaderInfoRef makeTestShader()
{
	Vector<ShaderParamRef> params;
	params.push_back(new RealShaderParam(String("scale"), String("Scale"), 0, 10, 2.5));
	params.push_back(new IntShaderParam(String("count"), String("Count"), 1, 8, 3));
	params.push_back(new Colour3ShaderParam(String("tint"), String("Tint"), 0.25, 0.5, 0.75));
	Vector<String> includes;
	includes.push_back(String("lib/noise.vsl"));
	Vector<Texture> textures;
	textures.push_back(makeTestTexture(new UVTexCoordGenerator(test_uv_matrix, test_uv_translation)));
	// The two textures differ only in their generator, so both generator kinds get written.
	textures.push_back(makeTestTexture(new SphericalTexCoordGenerator(new AxisRotation(0, 0, 1, 0.5))));
	return new ShaderInfo(params, includes, textures, String("def eval(vec3 pos) vec3 :\n\tvec3(paramScale())"));
}

} // namespace GuiTest
