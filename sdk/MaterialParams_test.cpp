/*
 * Checks how textures and material parameters are written to XML, counted, visited and cloned. The
 * small builders at the top make a context, a texture or a shader, and the tests compare whole
 * output strings, so indentation and element order are part of what is fixed. The version 3 tests
 * pass one context through several writes because the texture index lives in it. The later tests
 * pin down what a failed path rewrite leaves behind and which parts of a clone are shared.
 */
#include "sdk/MaterialParams.h"

#include "sdk/OStream.h"
#include "sdk/SceneNodeVisitContext.h"
#include "sdk/VeltraException.h"
#include "sdk/XMLWriteUtils.h"

#include <gtest/gtest.h>

#include <string>

using namespace Veltra;

namespace
{

// With scene_dir set to /scenes, a path such as /scenes/tex/a.png is written as tex/a.png. Target
// version 0 selects the current form; 3 selects the older one with indexed textures.
XMLWriteContext sceneContext(int target_version = 0)
{
	XMLWriteContext context;
	context.scene_path = "/scenes/a.vls";
	context.scene_dir = "/scenes";
	context.target_version = target_version;
	return context;
}

Texture textureAt(const char* path)
{
	Texture t;
	t.path = path;
	return t;
}

// The include and the two textures let the visit test check the order: includes before textures,
// textures in list order.
ShaderInfoRef shaderWithTextures(const char* a, const char* b)
{
	ShaderInfoRef s = new ShaderInfo();
	s->includes.push_back("inc/lib.vsl");
	s->textures.push_back(textureAt(a));
	s->textures.push_back(textureAt(b));
	s->shader = "def eval() real : 1.0";
	return s;
}

TEST(TextureTest, DefaultTextureWritesOnlyItsPath)
{
	XMLWriteContext context = sceneContext();
	BufferOStream s;
	Texture t = textureAt("/scenes/tex/a.png");
	t.exponent = 1; // not written without has_exponent
	// A null tint leaves out the tint element.
	t.writeXML(s, 1, context, nullptr);
	EXPECT_EQ(s.getString(), "\t<texture>\n\t\t<path>tex/a.png</path>\n\t</texture>\n");
}

TEST(TextureTest, NonDefaultMembersAreWrittenInOrder)
{
	XMLWriteContext context = sceneContext();
	// Turns the path handling round: the relative tex/b.png is joined to scene_dir and written as
	// /scenes/tex/b.png.
	context.absolute_paths = true;
	Texture t = textureAt("tex/b.png");
	t.a = 0.5;
	t.b = 2;
	t.c = -1;
	t.uv_set_index = 1;
	t.has_exponent = true; // the default 2.2, written because it was given
	const double m[4] = { 1, 0, 0, 1 };
	const double tr[2] = { 0, 0.5 };
	t.tex_coord_generation = new UVTexCoordGenerator(m, tr);
	t.smooth = true;
	RGBSpectrum tint(1, 0.5, 0.25, 2.2);

	BufferOStream s;
	t.writeXML(s, 0, context, &tint);
	EXPECT_EQ(s.getString(),
		"<texture>\n"
		"\t<path>/scenes/tex/b.png</path>\n"
		"\t<a>0.5</a>\n"
		"\t<b>2</b>\n"
		"\t<c>-1</c>\n"
		"\t<uv_set_index>1</uv_set_index>\n"
		"\t<exponent>2.2</exponent>\n"
		"\t<tex_coord_generation>\n"
		"\t\t<uv>\n\t\t\t<matrix>1 0 0 1</matrix>\n\t\t\t<translation>0 0.5</translation>\n\t\t</uv>\n"
		"\t</tex_coord_generation>\n"
		"\t<smooth>true</smooth>\n"
		"\t<tint_colour>\n\t\t<rgb>1 0.5 0.25</rgb>\n\t\t<gamma>2.2</gamma>\n\t</tint_colour>\n"
		"</texture>\n");
}

TEST(TextureTest, SphericalGenerationIsNeverTheDefault)
{
	Texture t = textureAt("x.png");
	EXPECT_TRUE(t.hasDefaultTexCoordGeneration());
	t.tex_coord_generation = new SphericalTexCoordGenerator();
	EXPECT_FALSE(t.hasDefaultTexCoordGeneration());
}

TEST(MaterialParamsTest, TypeIdsOfEveryVariant)
{
	// A default texture and an empty shader are enough, since getType answers from the class
	// alone.
	const Texture t;
	const ShaderInfoRef sh = new ShaderInfo();
	// The ids are spelled as numbers rather than enum names, so renumbering the enum makes this
	// test fail.
	EXPECT_EQ(ConstantWavelengthDependentParam(new UniformSpectrum(1)).getType(), 0);
	EXPECT_EQ(ShaderWavelengthDependentParam(sh).getType(), 1);
	EXPECT_EQ(TextureWavelengthDependentParam(t).getType(), 2);
	EXPECT_EQ(ConstantWavelengthIndependentParam(1).getType(), 0);
	EXPECT_EQ(ShaderWavelengthIndependentParam(sh).getType(), 1);
	EXPECT_EQ(TextureWavelengthIndependentParam(t).getType(), 2);
	EXPECT_EQ(ConstantDisplacementParam(1).getType(), 0);
	EXPECT_EQ(ShaderDisplacementParam(sh).getType(), 1);
	EXPECT_EQ(TextureDisplacementParam(t).getType(), 2);
	// The Vec3 family starts at 0 with the shader, so these two differ from the ids above.
	EXPECT_EQ(ShaderVec3Param(sh).getType(), 0);
	EXPECT_EQ(TextureVec3Param(t).getType(), 1);
}

TEST(MaterialParamsTest, ConstantAndShaderForms)
{
	XMLWriteContext context = sceneContext();
	BufferOStream s;
	XMLWriteUtils::writeParam(s, 1, context, "albedo", WavelengthDependentParamRef(new ConstantWavelengthDependentParam(new UniformSpectrum(0.8))));
	XMLWriteUtils::writeParam(s, 1, context, "exponent", WavelengthIndependentParamRef(new ConstantWavelengthIndependentParam(100)));
	// Shows two things at once: the sign of negative zero is dropped, and a displacement constant
	// takes three lines where the scalar above takes one.
	XMLWriteUtils::writeParam(s, 1, context, "displacement", DisplacementParamRef(new ConstantDisplacementParam(-0.0)));
	// A null parameter writes nothing at all, not an empty element; the expected text goes from
	// displacement straight to normal_map.
	XMLWriteUtils::writeParam(s, 1, context, "bump", DisplacementParamRef());
	ShaderInfoRef sh = new ShaderInfo();
	// Shader code is written as CDATA, in which characters such as < need no escaping.
	sh->shader = "def eval() real : 0.5";
	XMLWriteUtils::writeNormalMapParam(s, 1, context, Vec3ParamRef(new ShaderVec3Param(sh)));
	EXPECT_EQ(s.getString(),
		"\t\t<albedo>\n\t\t\t<constant>\n\t\t\t\t<uniform>\n\t\t\t\t\t<value>0.8</value>\n\t\t\t\t</uniform>\n\t\t\t</constant>\n\t\t</albedo>\n"
		"\t\t<exponent>\n\t\t\t<constant>100</constant>\n\t\t</exponent>\n"
		"\t\t<displacement>\n\t\t\t<constant>\n\t\t\t\t0\n\t\t\t</constant>\n\t\t</displacement>\n"
		"\t\t<normal_map>\n\t\t\t<shader>\n\t\t\t\t<shader><![CDATA[def eval() real : 0.5]]></shader>\n\t\t\t</shader>\n\t\t</normal_map>\n");
}

TEST(MaterialParamsTest, TextureFormOfTheCurrentVersionCarriesTheTint)
{
	XMLWriteContext context = sceneContext();
	BufferOStream s;
	XMLWriteUtils::writeParam(s, 0, context, "albedo",
		WavelengthDependentParamRef(new TextureWavelengthDependentParam(textureAt("/scenes/a.png"), new RGBSpectrum(1, 1, 1, 1))));
	EXPECT_EQ(s.getString(),
		"\t<albedo>\n\t\t<texture>\n\t\t\t<path>a.png</path>\n"
		"\t\t\t<tint_colour>\n\t\t\t\t<rgb>1 1 1</rgb>\n\t\t\t\t<gamma>1</gamma>\n\t\t\t</tint_colour>\n"
		"\t\t</texture>\n\t</albedo>\n");
	// The current form puts the texture inside its parameter, so no index is used up.
	EXPECT_EQ(context.next_texture_index, 0);
}

TEST(MaterialParamsTest, VersionThreeWritesIndexedTexturesAndKeepsCounting)
{
	XMLWriteContext context = sceneContext(3);
	// Starting at 5 rather than 0 proves that the index is read from the context and not counted
	// afresh for each call.
	context.next_texture_index = 5;
	BufferOStream s;
	// In this form the texture is an element of its own before the parameter, which refers to it
	// by index. The red tint has no counterpart in the expected text.
	XMLWriteUtils::writeParam(s, 1, context, "albedo",
		WavelengthDependentParamRef(new TextureWavelengthDependentParam(textureAt("/scenes/a.png"), new RGBSpectrum(1, 0, 0, 1))));
	XMLWriteUtils::writeParam(s, 1, context, "exponent",
		WavelengthIndependentParamRef(new TextureWavelengthIndependentParam(textureAt("/scenes/b.png"))));
	EXPECT_EQ(s.getString(),
		"\t\t<texture>\n\t\t\t<path>a.png</path>\n\t\t</texture>\n"
		"\t\t<albedo>\n\t\t\t<texture>\n\t\t\t\t<texture_index>5</texture_index>\n\t\t\t</texture>\n\t\t</albedo>\n"
		"\t\t<texture>\n\t\t\t<path>b.png</path>\n\t\t</texture>\n"
		"\t\t<exponent>\n\t\t\t<texture>\n\t\t\t\t<texture_index>6</texture_index>\n\t\t\t</texture>\n\t\t</exponent>\n");

	// The next material written with the same context continues the count.
	BufferOStream next;
	XMLWriteUtils::writeNormalMapParam(next, 0, context, Vec3ParamRef(new TextureVec3Param(textureAt("n.png"))));
	EXPECT_NE(next.getString().find("<texture_index>7</texture_index>"), std::string::npos) << next.getString();
	// Three textures were written from 5 on, taking 5, 6 and 7, so the next free index is 8.
	EXPECT_EQ(context.next_texture_index, 8);
}

TEST(MaterialParamsTest, TextureUsesPerKindOfInput)
{
	TextureUseMap uses;
	TextureDisplacementParam(textureAt("h.png")).countTextureUses(uses, true); // bump
	TextureDisplacementParam(textureAt("h.png")).countTextureUses(uses, false); // displacement
	TextureWavelengthDependentParam(textureAt("c.png")).countTextureUses(uses);
	TextureWavelengthIndependentParam(textureAt("c.png")).countTextureUses(uses);
	TextureVec3Param(textureAt("n.png")).countTextureUses(uses);
	// Both textures count as colour although the input is a scalar. For c.png that makes 2 colour
	// uses, one from here and one from the spectral parameter, next to 1 scalar use.
	ShaderWavelengthIndependentParam(shaderWithTextures("c.png", "s.png")).countTextureUses(uses);
	ConstantWavelengthIndependentParam(1).countTextureUses(uses);

	struct Expect { const char* path; int scalar, colour, bump; };
	const Expect expected[] = {
		{ "h.png", 2, 0, 1 },
		{ "c.png", 1, 2, 0 },
		{ "n.png", 0, 1, 1 },
		{ "s.png", 0, 1, 0 },
	};
	// Four distinct paths also means that the constant added no entry.
	EXPECT_EQ(uses.size(), 4u);
	for(const Expect& e : expected)
	{
		auto it = uses.find(e.path);
		// Must stop the test here, because the lines after it dereference the iterator.
		ASSERT_TRUE(it != uses.end()) << e.path;
		EXPECT_EQ(it->second.num_scalar_uses, e.scalar) << e.path;
		EXPECT_EQ(it->second.num_colour_uses, e.colour) << e.path;
		EXPECT_EQ(it->second.num_bump_or_normal_map_uses, e.bump) << e.path;
	}
}

TEST(MaterialParamsTest, VisitsCollectAndRewriteTexturePaths)
{
	// The braces matter: with Texture() in their place this line would declare a function instead
	// of an object.
	TextureWavelengthIndependentParam empty_path(Texture{});
	ConstantWavelengthIndependentParam constant(1);
	ShaderWavelengthDependentParam shader(shaderWithTextures("a.png", "b.png"));

	SceneNodeVisitContext collect(SceneNodeVisitContext::Kind_CollectPaths);
	empty_path.visit(collect);
	constant.visit(collect);
	shader.visit(collect);
	// One path from the empty texture, none from the constant and three from the shader. An empty
	// path is still collected, so users of the list have to expect it.
	ASSERT_EQ(collect.dependency_paths.size(), 4u);
	EXPECT_EQ(collect.dependency_paths[0], "");
	EXPECT_EQ(collect.dependency_paths[1], "inc/lib.vsl");
	EXPECT_EQ(collect.dependency_paths[2], "a.png");
	EXPECT_EQ(collect.dependency_paths[3], "b.png");

	SceneNodeVisitContext rewrite(SceneNodeVisitContext::Kind_RewritePaths);
	// b.png is left without a mapping on purpose, so that the rewrite fails at the last of the
	// shader's three paths.
	rewrite.path_mapping.insert("inc/lib.vsl", "p/lib.vsl");
	rewrite.path_mapping.insert("a.png", "p/a.png");
	try
	{
		shader.visit(rewrite);
		FAIL() << "a path without mapping was accepted";
	}
	catch(VeltraException& e)
	{
		EXPECT_EQ(e.what(), "While updating dependencies: Missing mapping for old path 'b.png'.");
	}
	// The paths before the missing one are already replaced.
	EXPECT_EQ(shader.shader->includes[0], "p/lib.vsl");
	EXPECT_EQ(shader.shader->textures[0].path, "p/a.png");
	EXPECT_EQ(shader.shader->textures[1].path, "b.png");

	TextureVec3Param normal_map(textureAt("a.png"));
	// The context still works after the exception, and a.png can be looked up a second time: a
	// lookup does not use up its mapping.
	normal_map.visit(rewrite);
	EXPECT_EQ(normal_map.texture.path, "p/a.png");

	// A visit of another kind leaves the path alone, even with an empty mapping that would make a
	// rewrite throw.
	SceneNodeVisitContext other(SceneNodeVisitContext::Kind_Bounds);
	normal_map.visit(other);
	EXPECT_EQ(normal_map.texture.path, "p/a.png");
}

TEST(MaterialParamsTest, TextureCloneSharesTheGeneratorShaderCloneCopiesDeeply)
{
	Reference<TextureWavelengthDependentParam> p = new TextureWavelengthDependentParam(textureAt("a.png"), new RGBSpectrum(1, 1, 1, 1));
	Reference<TextureWavelengthDependentParam> c = p->clone().downcast<TextureWavelengthDependentParam>();
	EXPECT_EQ(c->tint_colour.getPointer(), p->tint_colour.getPointer());
	// Writes through the clone and reads through the original: both hold the same generator.
	// Assigning a new generator to the clone, as done next, is what separates them.
	static_cast<UVTexCoordGenerator&>(*c->texture.tex_coord_generation).translation[0] = 0.5;
	EXPECT_EQ(static_cast<UVTexCoordGenerator&>(*p->texture.tex_coord_generation).translation[0], 0.5);
	c->texture.tex_coord_generation = new UVTexCoordGenerator();
	EXPECT_NE(c->texture.tex_coord_generation.getPointer(), p->texture.tex_coord_generation.getPointer());
	c->texture.path = "b.png";
	EXPECT_EQ(p->texture.path, "a.png");

	ShaderInfoRef sh = shaderWithTextures("a.png", "b.png");
	// Gives the shader a parameter object so that the pointer comparison below can show it was
	// copied too.
	sh->params.push_back(new RealShaderParam("k", "", 0, 1, 0.5));
	Reference<ShaderDisplacementParam> sp = new ShaderDisplacementParam(sh);
	Reference<ShaderDisplacementParam> sc = sp->clone().downcast<ShaderDisplacementParam>();
	EXPECT_NE(sc->shader.getPointer(), sh.getPointer());
	EXPECT_NE(sc->shader->params[0].getPointer(), sh->params[0].getPointer());
	EXPECT_NE(sc->shader->textures[0].tex_coord_generation.getPointer(), sh->textures[0].tex_coord_generation.getPointer());

	Reference<ConstantWavelengthDependentParam> k = new ConstantWavelengthDependentParam(new UniformSpectrum(0.5));
	Reference<ConstantWavelengthDependentParam> kc = k->clone().downcast<ConstantWavelengthDependentParam>();
	EXPECT_NE(kc->spectrum.getPointer(), k->spectrum.getPointer());
	// The temporary references live until the end of the statement, so the value is read before
	// the clone is released.
	EXPECT_EQ(ConstantWavelengthIndependentParam(3).clone().downcast<ConstantWavelengthIndependentParam>()->value, 3);
	EXPECT_EQ(ConstantDisplacementParam(-2).clone().downcast<ConstantDisplacementParam>()->value, -2);
}

} // namespace
