// The channel records read every kind of scene-description parameter and build it back so that
// the scene writer writes the same text, and they never share an object with what they read
// or built.

#include "qt/nodemodel/UIChannelParams.h"

#include "qt/testsupport/NodeModelTestUtils.h"
#include "sdk/MaterialParams.h"
#include "sdk/ShaderParam.h"
#include "core/Exception.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

using namespace Veltra;
using namespace GuiTest;

namespace
{

// Reads a new scene-description object into a record and lets it go.
template <class Record, class T>
void readInto(Record& record, T* object)
{
	// The reference owns the raw object for the length of the call, so a caller can pass a bare
	// new expression. Once it goes out of scope the object may be gone, so the later checks on the
	// record also show that it lives on its own copies.
	const Reference<T> hold(object);
	record.setFromSDK(object);
}
// Same ownership as readInto, but through setFromSDKExponent, which converts an exponent to a
// roughness instead of taking the value over.
template <class T>
void readExponentInto(UIWavelengthIndependentParam& record, T* object)
{
	const Reference<T> hold(object);
	record.setFromSDKExponent(object);
}

//----------------------------------------------------------------------------------------
// Sources: one of every kind
//----------------------------------------------------------------------------------------

std::vector<std::pair<std::string, SpectrumRef>> allSpectra()
{
	// One entry for each type handled by edit(Spectrum&), plus a second RGB with components above
	// 1, because such a colour is stored as a scaled colour and a gain and takes another path
	// back. The regular spectrum gives its range in metres, 380e-9 to 720e-9, with three samples.
	return {
		{ "rgb", new RGBSpectrum(0.3, 0.6, 0.9, 2.2) },
		{ "rgb above 1", new RGBSpectrum(2.5, 0.9, 1.7, 1.0) },
		{ "uniform", new UniformSpectrum(0.25) },
		{ "black body", new BlackBodySpectrum(3200, 2.5) },
		{ "peak", new PeakSpectrum(450, 30, 2, 0.1) },
		{ "regular", new RegularSpectrum(380e-9, 720e-9, Vector<double>{ 0.1, 0.4, 0.9 }) },
	};
}

std::vector<std::pair<std::string, TexCoordGeneratorRef>> allGenerators()
{
	// Both spherical generators appear once with each rotation type, since the rotation is a
	// nested object with its own kind. The default UV generator checks that untouched values
	// survive as well as the explicit matrix and translation do.
	return {
		{ "uv default", new UVTexCoordGenerator() },
		{ "uv", new UVTexCoordGenerator(test_uv_matrix, test_uv_translation) },
		{ "spherical axis", new SphericalTexCoordGenerator(new AxisRotation(1, 0, 0, 0.75)) },
		{ "spherical matrix", new SphericalTexCoordGenerator(new MatrixRotation(test_rotation_matrix)) },
		{ "spherical env axis", new SphericalEnvTexCoordGenerator(new AxisRotation(0, 1, 0, -1.5)) },
		{ "spherical env matrix", new SphericalEnvTexCoordGenerator(new MatrixRotation(test_rotation_matrix)) },
	};
}

//----------------------------------------------------------------------------------------
// Edits of everything a parameter or record holds, down to the shared objects
//----------------------------------------------------------------------------------------

void edit(Spectrum& s)
{
	// Each edit changes one number in place, in the object the reference leads to. If another
	// owner shares that object, its written text changes too, and that is how checkRoundTrip finds
	// sharing. Replacing the object with a new one would hide it.
	switch(s.getType())
	{
	case Spectrum::RGBSpectrumType: static_cast<RGBSpectrum&>(s).rgb[1] += 0.125; break;
	case Spectrum::UniformSpectrumType: static_cast<UniformSpectrum&>(s).value += 1; break;
	case Spectrum::BlackBodySpectrumType: static_cast<BlackBodySpectrum&>(s).temperature += 100; break;
	case Spectrum::PeakSpectrumType: static_cast<PeakSpectrum&>(s).peak_value += 1; break;
	// Index 0 needs at least one sample; the regular spectrum from allSpectra has three.
	case Spectrum::RegularSpectrumType: static_cast<RegularSpectrum&>(s).values[0] += 1; break;
	}
}

// The overloads call one another from the innermost object outwards, so each has to be declared
// above the functions that use it.
void edit(Rotation& r)
{
	if(r.getType() == Rotation::AxisRotationType)
		static_cast<AxisRotation&>(r).angle += 0.5;
	else
		static_cast<MatrixRotation&>(r).matrix[1] += 0.5;
}

void edit(TexCoordGenerator& g)
{
	// A spherical generator is edited through its rotation, the object most easily shared by a
	// shallow copy. Any type that is neither UV nor spherical is taken to be the spherical
	// environment generator.
	if(g.getType() == TexCoordGenerator::UVTexCoordGeneratorType)
		static_cast<UVTexCoordGenerator&>(g).matrix[0] += 1;
	else if(g.getType() == TexCoordGenerator::SphericalTexCoordGeneratorType)
		edit(*static_cast<SphericalTexCoordGenerator&>(g).rotation);
	else
		edit(*static_cast<SphericalEnvTexCoordGenerator&>(g).rotation);
}

// The final branch casts without a check, so it relies on a parameter that is neither real nor int
// being a colour. A new parameter type needs its own branch here.
void edit(ShaderParam& p)
{
	if(p.getType() == ShaderParam::RealShaderParamType)
		static_cast<RealShaderParam&>(p).value += 1;
	else if(p.getType() == ShaderParam::IntShaderParamType)
		static_cast<IntShaderParam&>(p).value += 1;
	else
		static_cast<Colour3ShaderParam&>(p).value[0] += 0.5;
}

void edit(Texture& t)
{
	// The number lies in the texture itself, while the generator hangs off a reference. Editing
	// both shows sharing of either, and it needs a texture that has a generator.
	t.b += 1;
	edit(*t.tex_coord_generation);
}

void edit(ShaderInfo& s)
{
	for(ShaderParamRef& p : s.params)
		edit(*p);
	for(Texture& t : s.textures)
		edit(t);
	// Writing to index 0 needs a shader with at least one include, so the shader from
	// makeTestShader has to have one.
	s.includes[0] = String("other.vsl");
}

// Shared by the colour, scalar and displacement families, which use the same three kind values but
// have unrelated concrete classes. The choice by if constexpr is needed because a cast to another
// family's class would not compile. A kind without a case is left unedited.
template <class Param>
void editKinds(Param& p)
{
	switch(p.getType())
	{
	case ConstantParamType:
		if constexpr(std::is_same_v<Param, WavelengthDependentParam>)
			edit(*static_cast<ConstantWavelengthDependentParam&>(p).spectrum);
		else if constexpr(std::is_same_v<Param, WavelengthIndependentParam>)
			static_cast<ConstantWavelengthIndependentParam&>(p).value += 1;
		else
			static_cast<ConstantDisplacementParam&>(p).value += 1;
		break;
	case ShaderParamType:
		if constexpr(std::is_same_v<Param, WavelengthDependentParam>)
			edit(*static_cast<ShaderWavelengthDependentParam&>(p).shader);
		else if constexpr(std::is_same_v<Param, WavelengthIndependentParam>)
			edit(*static_cast<ShaderWavelengthIndependentParam&>(p).shader);
		else
			edit(*static_cast<ShaderDisplacementParam&>(p).shader);
		break;
	case TextureParamType:
		if constexpr(std::is_same_v<Param, WavelengthDependentParam>)
		{
			TextureWavelengthDependentParam& tp = static_cast<TextureWavelengthDependentParam&>(p);
			edit(tp.texture);
			// The tint is optional: allSpectra and allGenerators sources come both with and
			// without one, and only a present tint can be followed.
			if(tp.tint_colour.nonNull())
				edit(*tp.tint_colour);
		}
		else if constexpr(std::is_same_v<Param, WavelengthIndependentParam>)
			edit(static_cast<TextureWavelengthIndependentParam&>(p).texture);
		else
			edit(static_cast<TextureDisplacementParam&>(p).texture);
		break;
	}
}

// These plain overloads let checkRoundTrip write edit(*source) for any family and have the base
// class pick the right function. The Vec3 and volume families have type enums of their own and so
// cannot go through editKinds.
void edit(WavelengthDependentParam& p) { editKinds(p); }
void edit(WavelengthIndependentParam& p) { editKinds(p); }
void edit(DisplacementParam& p) { editKinds(p); }

void edit(Vec3Param& p)
{
	// A normal map has no constant form, so anything that is not a shader is handled as a texture.
	if(p.getType() == Vec3Param::ShaderVec3ParamType)
		edit(*static_cast<ShaderVec3Param&>(p).shader);
	else
		edit(static_cast<TextureVec3Param&>(p).texture);
}

void edit(VolumeParam& p)
{
	if(p.getType() == VolumeParam::ConstantVolumeParamType)
		edit(*static_cast<ConstantVolumeParam&>(p).spectrum);
	else
	{
		ShaderVolumeParam& s = static_cast<ShaderVolumeParam&>(p);
		edit(*s.shader);
		// The flag belongs to the parameter and not to the shader it refers to, so editing the
		// shader alone would not show whether the flag was copied.
		s.wavelength_dependent = !s.wavelength_dependent;
	}
}

// Record edits: every slot, every alternative.
void edit(UISpectrum& s)
{
	// A record holds all five alternatives at once and its kind picks the one that is built.
	// Editing all of them makes the check work whichever one the source filled.
	edit(*s.blackBody);
	edit(*s.peak);
	edit(*s.rgb);
	edit(*s.regular);
	edit(*s.uniform);
}

void edit(UIShader& s)
{
	for(ShaderParamRef& p : s.params)
		edit(*p);
	for(Texture& t : s.textures)
		edit(t);
	// On the record side the flag sits in the shader record, whereas edit(VolumeParam&) finds it
	// on the parameter.
	s.wavelengthDependent = !s.wavelengthDependent;
}

void edit(UITexture& t)
{
	edit(*t.texCoordGenerator->uvGenerator);
	// The list copies references, not rotations, so r still leads to the record's own objects and
	// the edits below reach them. Two rotations with two alternatives each give four edits,
	// whatever the generator's kind is.
	for(UIRotationRef r : { t.texCoordGenerator->sphericalRotation, t.texCoordGenerator->sphericalEnvRotation })
	{
		edit(*r->axisRotation);
		edit(*r->matrixRotation);
	}
}

void edit(UIWavelengthDependentParam& r)
{
	edit(*r.spectrum);
	edit(*r.shader);
	edit(*r.texture);
	// A record that has read no tint holds a null reference here.
	if(r.textureTint.nonNull())
		edit(*r.textureTint);
}
// The value is changed through the constant reference, in the object the record holds. Assigning a
// new constant would leave a wrongly shared object untouched and the check would pass for nothing.
void edit(UIWavelengthIndependentParam& r) { r.constant->value += 1; edit(*r.shader); edit(*r.texture); }
void edit(UIDisplacementParam& r) { r.constant->value += 1; edit(*r.shader); edit(*r.texture); }
void edit(UIVec3Param& r) { edit(*r.shader); edit(*r.texture); }
void edit(UIVolumeParam& r) { edit(*r.spectrum); edit(*r.shader); }

//----------------------------------------------------------------------------------------
// The round trip
//----------------------------------------------------------------------------------------

// Reads the source into a new record, builds it back and checks the written text, the
// independence of the three objects, and that switching the kind away and back rebuilds it.
template <class Record, class Param>
void checkRoundTrip(const std::string& label, const std::function<Reference<Record>()>& newRecord, const Reference<Param>& source,
	const std::vector<int>& kinds)
{
	// Adds the label to every failure below; without it the many calls from one test could not be
	// told apart.
	SCOPED_TRACE(label);
	// The text is taken before anything is edited, because the source itself is changed further
	// down. Every later comparison is against this string and not against the source.
	const std::string source_text = writtenXML(source);

	Reference<Record> record = newRecord();
	record->setFromSDK(source.getPointer());
	Reference<Param> built = record->toSDK();
	// An assertion and not an expectation: if the first build is already wrong, the function
	// returns here, since the sharing checks would only repeat the same difference.
	ASSERT_EQ(writtenXML(built), source_text);

	// The source and the built object are not the record's.
	edit(*source);
	// With both outside objects changed, a third build can match only if the record shares nothing
	// with either of them.
	edit(*built);
	EXPECT_EQ(writtenXML(record->toSDK()), source_text);

	// The record is not the built object's.
	built = record->toSDK();
	// The reverse direction needs a new build, because the previous one was edited above. This
	// time the record changes and the built object must stay as it is.
	edit(*record);
	EXPECT_EQ(writtenXML(built), source_text);

	// Away to every other kind and back.
	Reference<Record> fresh = newRecord();
	// The record was edited above, so the kind switch starts from a fresh one. The built object
	// still writes the source text and can stand in for the source.
	fresh->setFromSDK(built.getPointer());
	const int kind = fresh->kind;
	for(int k : kinds)
	{
		fresh->kind = k;
		// The result is thrown away; the call is there to show that building another kind neither
		// throws nor disturbs the slot that was read. For a texture source of kind 2 the loop
		// builds 0, 1 and 2, then kind 2 is set again and compared.
		fresh->toSDK();
	}
	fresh->kind = kind;
	EXPECT_EQ(writtenXML(fresh->toSDK()), source_text);
}

template <class Record>
std::function<Reference<Record>()> recordOf(UIChannelType type)
{
	// The channel type is captured by value, so the returned factory stays valid after this call.
	// checkRoundTrip needs a factory because it makes two separate records.
	return [type] { return Reference<Record>(new Record(type)); };
}

} // namespace


TEST(UIChannelParams, EveryKindOfEveryFamilyIsBuiltBackAsItWasRead)
{
	// For the colour, scalar and displacement records these are constant, shader and texture. The
	// normal map uses the same numbers differently: 1 is the texture and 2 is no map.
	const std::vector<int> three = { 0, 1, 2 };
	for(const auto& [name, spectrum] : allSpectra())
	{
		// Each check gets its own clone, because checkRoundTrip edits its source and the same
		// spectrum is used again for the volume check.
		checkRoundTrip<UIWavelengthDependentParam, WavelengthDependentParam>("colour constant " + name, recordOf<UIWavelengthDependentParam>(ChannelColour),
			new ConstantWavelengthDependentParam(spectrum->clone()), three);
		// Only kinds 0 and 1 are visited. Kind 2 is the voxel form, which throws unless a voxel
		// parameter was read first.
		checkRoundTrip<UIVolumeParam, VolumeParam>("volume constant " + name, recordOf<UIVolumeParam>(ChannelAbsorption),
			new ConstantVolumeParam(spectrum->clone()), { 0, 1 });
	}

	checkRoundTrip<UIWavelengthDependentParam, WavelengthDependentParam>("colour shader", recordOf<UIWavelengthDependentParam>(ChannelColour),
		new ShaderWavelengthDependentParam(makeTestShader()), three);
	checkRoundTrip<UIWavelengthIndependentParam, WavelengthIndependentParam>("scalar constant", recordOf<UIWavelengthIndependentParam>(ChannelRoughness),
		new ConstantWavelengthIndependentParam(0.375), three);
	checkRoundTrip<UIWavelengthIndependentParam, WavelengthIndependentParam>("scalar shader", recordOf<UIWavelengthIndependentParam>(ChannelRoughness),
		new ShaderWavelengthIndependentParam(makeTestShader()), three);
	checkRoundTrip<UIDisplacementParam, DisplacementParam>("displacement constant", recordOf<UIDisplacementParam>(ChannelDisplacement),
		new ConstantDisplacementParam(-0.0625), three);
	checkRoundTrip<UIDisplacementParam, DisplacementParam>("displacement shader", recordOf<UIDisplacementParam>(ChannelBump),
		new ShaderDisplacementParam(makeTestShader()), three);
	// UIVec3Param takes no channel type, so recordOf cannot make it and it gets a factory of its
	// own.
	const std::function<UIVec3ParamRef()> normal_map = [] { return UIVec3ParamRef(new UIVec3Param()); };
	checkRoundTrip<UIVec3Param, Vec3Param>("normal map shader", normal_map, new ShaderVec3Param(makeTestShader()), three);
	// Both flag values are run because the parameter carries the flag beside its shader; a build
	// that always wrote one value would pass only half of this loop.
	for(bool wavelength_dependent : { false, true })
		checkRoundTrip<UIVolumeParam, VolumeParam>("volume shader " + std::to_string(wavelength_dependent), recordOf<UIVolumeParam>(ChannelScattering),
			new ShaderVolumeParam(makeTestShader(), wavelength_dependent), { 0, 1 });

	for(const auto& [name, generator] : allGenerators())
	{
		const Texture t = makeTestTexture(generator);
		Texture copy;
		// The parameter is made from copy, and checkRoundTrip edits its source right down to the
		// generator, which a plain copy of a texture may share. That is why copy is filled from t
		// again before each of the checks below.
		t.copyTo(copy);
		checkRoundTrip<UIWavelengthDependentParam, WavelengthDependentParam>("colour texture " + name, recordOf<UIWavelengthDependentParam>(ChannelColour),
			new TextureWavelengthDependentParam(copy), three);
		t.copyTo(copy);
		// Only the colour family has a tint, so this is the one texture case that runs twice.
		checkRoundTrip<UIWavelengthDependentParam, WavelengthDependentParam>("tinted colour texture " + name, recordOf<UIWavelengthDependentParam>(ChannelColour),
			new TextureWavelengthDependentParam(copy, new RGBSpectrum(0.5, 0.25, 1, 2.2)), three);
		t.copyTo(copy);
		checkRoundTrip<UIWavelengthIndependentParam, WavelengthIndependentParam>("scalar texture " + name, recordOf<UIWavelengthIndependentParam>(ChannelRoughness),
			new TextureWavelengthIndependentParam(copy), three);
		t.copyTo(copy);
		checkRoundTrip<UIDisplacementParam, DisplacementParam>("displacement texture " + name, recordOf<UIDisplacementParam>(ChannelDisplacement),
			new TextureDisplacementParam(copy), three);
		t.copyTo(copy);
		checkRoundTrip<UIVec3Param, Vec3Param>("normal map texture " + name, normal_map, new TextureVec3Param(copy), three);
	}
}


TEST(UIChannelParams, ReadingMarksTheChannelEnabledAndRemembersTheAlternative)
{
	UIWavelengthDependentParam colour(ChannelColour);
	EXPECT_FALSE(colour.enabled);
	// Null stands for a channel the material does not have, and reading it must not switch a new
	// record on.
	colour.setFromSDK(nullptr);
	EXPECT_FALSE(colour.enabled);

	readInto(colour, new ShaderWavelengthDependentParam(makeTestShader()));
	EXPECT_TRUE(colour.enabled);
	EXPECT_EQ(colour.textureShaderMode, TextureShaderMode_Shader);
	// Kind and alternative are separate state. Reading a constant sets kind to 0 but leaves
	// textureShaderMode at the shader read just before.
	readInto(colour, new ConstantWavelengthDependentParam(new UniformSpectrum(1)));
	EXPECT_EQ(colour.kind, 0);
	EXPECT_EQ(colour.textureShaderMode, TextureShaderMode_Shader) << "a constant keeps the alternative last chosen";
	readInto(colour, new TextureWavelengthDependentParam(makeTestTexture(new UVTexCoordGenerator())));
	EXPECT_EQ(colour.textureShaderMode, TextureShaderMode_Texture);

	// A volume coefficient's enabled flag belongs to the medium.
	UIVolumeParam scattering(ChannelScattering);
	// The same read that enables a colour record leaves a volume record disabled, so whoever reads
	// the medium has to set the flag. The wavelength flag moves from the parameter into the shader
	// record.
	readInto(scattering, new ShaderVolumeParam(makeTestShader(), true));
	EXPECT_FALSE(scattering.enabled);
	EXPECT_TRUE(scattering.shader->wavelengthDependent);
	EXPECT_TRUE(scattering.shader->wavelengthDependentAllowed);
}


TEST(UIChannelParams, NewRecordsHoldTheEditorsStartingValues)
{
	UIWavelengthDependentParam colour(ChannelEmission);
	EXPECT_EQ(colour.channelType, ChannelEmission);
	EXPECT_EQ(colour.shader->code, "def eval(vec3 pos) vec3 :\n\tvec3(0.1)");
	EXPECT_TRUE(colour.variantAllowed);
	// Written text is compared instead of fields, which covers the type, the colour and the gamma
	// of the default at once.
	EXPECT_EQ(writtenXML(colour.toSDK()), writtenXML(WavelengthDependentParamRef(new ConstantWavelengthDependentParam(new RGBSpectrum(0.8, 0.8, 0.8, 2.2)))));

	UIWavelengthIndependentParam scalar(ChannelSigma);
	EXPECT_EQ(scalar.shader->code, "def eval(vec3 pos) real :\n\t0.1");
	EXPECT_EQ(writtenXML(scalar.toSDK()), writtenXML(WavelengthIndependentParamRef(new ConstantWavelengthIndependentParam(1.0))));

	UIDisplacementParam displacement(ChannelDisplacement);
	// The starting code differs by family: displacement code takes no position and returns a real,
	// while colour code takes a position and returns a vec3.
	EXPECT_EQ(displacement.shader->code, "def eval() real :\n\t0.1");
	EXPECT_EQ(writtenXML(displacement.toSDK()), writtenXML(DisplacementParamRef(new ConstantDisplacementParam(0.0))));

	UIVec3Param normal;
	// Kind 2 means no normal map, which is why a new record builds a null reference and not a
	// default shader.
	EXPECT_EQ(normal.kind, 2);
	EXPECT_EQ(normal.channelType, ChannelNormal);
	EXPECT_EQ(normal.shader->code, "def eval(vec3 pos) vec3 :\n\tvec3(0.0, 0.0, 1.0)");
	EXPECT_TRUE(normal.toSDK().isNull());

	UIVolumeParam volume(ChannelAbsorption);
	// Volume records let the shader depend on wavelength, which a colour record does not offer.
	EXPECT_TRUE(volume.shader->wavelengthDependentAllowed);
	EXPECT_FALSE(UIWavelengthDependentParam(ChannelColour).shader->wavelengthDependentAllowed);
}


TEST(UIChannelParams, ATextureWithoutAPathBuildsTheConstantOrNoNormalMap)
{
	UIWavelengthDependentParam colour(ChannelColour);
	readInto(colour, new ConstantWavelengthDependentParam(new UniformSpectrum(0.5)));
	// The kind asks for a texture while the path is still empty, so the build falls back to the
	// constant. The value 0.5 was read above and differs from the starting colour, which proves
	// that the record's own constant is used.
	colour.kind = 2;
	EXPECT_EQ(writtenXML(colour.toSDK()), writtenXML(WavelengthDependentParamRef(new ConstantWavelengthDependentParam(new UniformSpectrum(0.5)))));

	UIWavelengthIndependentParam scalar(ChannelRoughness);
	readInto(scalar, new ConstantWavelengthIndependentParam(0.25));
	scalar.kind = 2;
	EXPECT_EQ(writtenXML(scalar.toSDK()), writtenXML(WavelengthIndependentParamRef(new ConstantWavelengthIndependentParam(0.25))));

	UIDisplacementParam displacement(ChannelDisplacement);
	// Nothing was read here, so the fallback is the constant 0 that a new displacement record
	// holds.
	displacement.kind = 2;
	EXPECT_EQ(writtenXML(displacement.toSDK()), writtenXML(DisplacementParamRef(new ConstantDisplacementParam(0))));

	UIVec3Param normal;
	// Kind 1 is the normal map's texture. There is no constant to fall back on, so an empty path
	// gives null.
	normal.kind = 1;
	EXPECT_TRUE(normal.toSDK().isNull());

	// A texture read earlier is still there once the path is given again.
	UIWavelengthIndependentParam textured(ChannelRoughness);
	readInto(textured, new TextureWavelengthIndependentParam(makeTestTexture(new UVTexCoordGenerator(test_uv_matrix, test_uv_translation))));
	const std::string path = textured.texture->path;
	// Only the path is cleared. The matrix, translation and other settings stay in the record, and
	// the final comparison depends on them.
	textured.texture->path.clear();
	EXPECT_EQ(textured.toSDK()->getType(), ConstantParamType);
	textured.texture->path = path;
	EXPECT_EQ(writtenXML(textured.toSDK()), writtenXML(WavelengthIndependentParamRef(new TextureWavelengthIndependentParam(
		makeTestTexture(new UVTexCoordGenerator(test_uv_matrix, test_uv_translation))))));
}


TEST(UIChannelParams, AKindOutsideEachFamilyThrowsItsText)
{
	struct Case
	{
		// Makes a new record, sets the kind it is given and builds; the result does not matter,
		// only the exception.
		std::function<void(int)> build;
		std::vector<int> unknown_kinds;
		std::string message;
	};
	// The kinds tried lie just outside each valid range, for example -1 and 5 for the five
	// spectra, which are numbered 0 to 4. The nested case gives a valid spherical generator a
	// rotation of kind 7, and the rotation's own message must come through unchanged.
	const std::vector<Case> cases = {
		{ [](int k) { UISpectrum s; s.kind = k; s.toSDK(); }, { -1, 5 }, "Unknown spectrum type." },
		{ [](int k) { UIRotation r; r.kind = k; r.toSDK(); }, { -1, 2 }, "Unknown rotation type." },
		{ [](int k) { UITexCoordGenerator g; g.kind = k; g.toSDK(); }, { -1, 3 }, "Unknown tex coord generator type." },
		{ [](int k) { UITexCoordGenerator g; g.kind = 1; g.sphericalRotation->kind = k; g.toSDK(); }, { 7 }, "Unknown rotation type." },
		{ [](int k) { UIWavelengthDependentParam p(ChannelColour); p.kind = k; p.toSDK(); }, { -1, 3 }, "Unknown wavelength dependent parameter type." },
		{ [](int k) { UIWavelengthIndependentParam p(ChannelRoughness); p.kind = k; p.toSDK(); }, { -1, 3 }, "Unknown wavelength independent parameter type." },
		{ [](int k) { UIDisplacementParam p(ChannelBump); p.kind = k; p.toSDK(); }, { -1, 3 }, "Unknown displacement parameter type." },
		{ [](int k) { UIVec3Param p; p.kind = k; p.toSDK(); }, { -1, 3 }, "Unknown vec3 parameter type." },
		// A voxel kind that no loaded voxel parameter explains.
		{ [](int k) { UIVolumeParam p(ChannelAbsorption); p.kind = k; p.toSDK(); }, { -1, 2, 3 }, "Unknown volume parameter type." },
	};
	for(const Case& c : cases)
		for(int k : c.unknown_kinds)
		{
			// If the build does not throw, this text stays and the comparison below fails with a
			// readable message.
			std::string message = "(no error)";
			try
			{
				c.build(k);
			}
			catch(Veltra::Exception& e)
			{
				message = e.what();
			}
			EXPECT_EQ(message, c.message) << "kind " << k;
		}
}


TEST(UIChannelParams, ALoadedVoxelCoefficientIsBuiltAgainUnchanged)
{
	UIVolumeParam absorption(ChannelAbsorption);
	Reference<VoxelVolumeParam> voxel = new VoxelVolumeParam(String("/data/smoke.vox"), true);
	absorption.setFromSDK(voxel.getPointer());
	// Kind 2 is reached by reading a voxel parameter; the test above shows that setting it on a
	// new record throws.
	EXPECT_EQ(absorption.kind, 2);
	VolumeParamRef built = absorption.toSDK();
	EXPECT_EQ(writtenXML(built), writtenXML(VolumeParamRef(voxel)));
	// The same text from a different object: the build is a copy and not the parameter that was
	// read.
	EXPECT_NE(built.getPointer(), voxel.getPointer());
	// Changes the source after the read. The record must still build the first path, so it cannot
	// be holding on to the source.
	voxel->voxeldata_path = String("/elsewhere.vox");
	EXPECT_EQ(writtenXML(absorption.toSDK()), writtenXML(built));

	// Switching to a constant and back keeps it.
	absorption.kind = 0;
	EXPECT_EQ(absorption.toSDK()->getType(), VolumeParam::ConstantVolumeParamType);
	absorption.kind = 2;
	EXPECT_EQ(writtenXML(absorption.toSDK()), writtenXML(built));
}


TEST(UIChannelParams, BrightColoursAreSplitIntoColourAndGainAndComeBackExactly)
{
	struct Case
	{
		double rgb[3];
		double stored[3];
		// The largest component of the colour; each stored component is the original divided by
		// it. For 0.5, 4, 3 the gain is 4 and the stored colour is 0.125, 1, 0.75.
		double gain;
	};
	const Case cases[] = {
		{ { 2, 0.5, 1 }, { 1, 0.25, 0.5 }, 2 },
		{ { 0.5, 4, 3 }, { 0.125, 1, 0.75 }, 4 },
		{ { 2.5, 0.9, 1.7 }, { 1, 0.9 / 2.5, 1.7 / 2.5 }, 2.5 }, // 0.9 / 2.5 * 2.5 is not 0.9 in doubles
		{ { 1.5, 1.5, 1.5 }, { 1, 1, 1 }, 1.5 },
	};
	for(const Case& c : cases)
	{
		UISpectrum s;
		readInto(s, new RGBSpectrum(c.rgb[0], c.rgb[1], c.rgb[2], 2.2));
		for(int i = 0; i < 3; ++i)
			EXPECT_EQ(s.rgb->rgb[i], c.stored[i]) << i;
		EXPECT_EQ(s.rgbGain, c.gain);
		const SpectrumRef built = s.toSDK();
		// Compared exactly, not within a tolerance. In the third case multiplying back would miss
		// 0.9, so an unedited record has to return the very numbers it read.
		for(int i = 0; i < 3; ++i)
			EXPECT_EQ(static_cast<const RGBSpectrum&>(*built).rgb[i], c.rgb[i]) << i;

		// An edit of the colour or the gain builds the product.
		s.rgb->rgb[1] = 0.5;
		// Once the colour is edited the build is the plain product: with gain 2.5 the new 0.5
		// comes out as 1.25.
		EXPECT_EQ(static_cast<const RGBSpectrum&>(*s.toSDK()).rgb[1], 0.5 * c.gain);
		// Puts the stored colour back first, so that the gain is the only difference in the next
		// check. In the second case a gain of 8 turns the stored 0.125 into 1.
		s.rgb->rgb[1] = c.stored[1];
		s.rgbGain = 8;
		EXPECT_EQ(static_cast<const RGBSpectrum&>(*s.toSDK()).rgb[0], 8 * c.stored[0]);
	}

	// A colour within 1 is kept as it is, with the gain the record had.
	UISpectrum s;
	readInto(s, new RGBSpectrum(2, 0.5, 1, 2.2));
	// The first read leaves a gain of 2, and the second has no component above 1, so it replaces
	// the colour but not the gain. The build then gives 0.5 * 2 = 1.0.
	readInto(s, new RGBSpectrum(0.5, 0.5, 0.5, 1.0));
	EXPECT_EQ(s.rgbGain, 2);
	EXPECT_EQ(s.rgb->rgb[0], 0.5);
	EXPECT_EQ(static_cast<const RGBSpectrum&>(*s.toSDK()).rgb[0], 1.0);
}


TEST(UIChannelParams, AnExponentIsReadAsRoughness)
{
	// The values cover sharp and broad highlights as well as zero and negative exponents.
	for(double e : { 1000.0, 100000.0, 1.0, 0.0, -0.5, -1000.0 })
	{
		UIWavelengthIndependentParam r(ChannelRoughness);
		readExponentInto(r, new ConstantWavelengthIndependentParam(e));
		EXPECT_TRUE(r.enabled);
		EXPECT_EQ(r.kind, 0);
		// The formula gives 1 at exponent 0. Below that it would exceed 1, as with -0.5 where 2 /
		// 1.5 is above 1, and below -2 it would take a root of a negative number. Exponents of 0
		// or less are therefore fixed at 1.
		const double expected = e <= 0 ? 1.0 : std::pow(2.0 / (e + 2.0), 1.0 / 6.0);
		EXPECT_DOUBLE_EQ(r.constant->value, expected) << "exponent " << e;
		EXPECT_EQ(static_cast<const ConstantWavelengthIndependentParam&>(*r.toSDK()).value, r.constant->value);
	}
	UIWavelengthIndependentParam r(ChannelRoughness);
	readExponentInto(r, new ConstantWavelengthIndependentParam(1000));
	// A fixed number checked apart from the formula above: 2 / 1002 is about 0.001996, and its
	// sixth root is about 0.3548.
	EXPECT_NEAR(r.constant->value, 0.354, 0.001);

	// Exponent shader code becomes roughness code as it is.
	readExponentInto(r, new ShaderWavelengthIndependentParam(makeTestShader()));
	EXPECT_EQ(r.kind, 1);
	EXPECT_EQ(r.textureShaderMode, TextureShaderMode_Shader);
	EXPECT_EQ(writtenXML(r.toSDK()), writtenXML(WavelengthIndependentParamRef(new ShaderWavelengthIndependentParam(makeTestShader()))));
}


TEST(UIChannelParams, AnExponentTextureIsTurnedIntoARoughnessTexture)
{
	struct Case
	{
		double b;
		double want_b, want_c;
	};
	// The sign of b alone selects the result: 0.5 and the tiny 1e-9 both give -0.6 and 0.8, while
	// 0 goes with the negative values and gives 0.6 and 0.2. The size of the source's b is not
	// carried over.
	for(const Case& c : { Case{ 0.5, -0.6, 0.8 }, Case{ 1e-9, -0.6, 0.8 }, Case{ 0.0, 0.6, 0.2 }, Case{ -2.0, 0.6, 0.2 } })
	{
		Texture t = makeTestTexture(new SphericalTexCoordGenerator(new AxisRotation(0, 0, 1, 0.25)));
		t.b = c.b;
		t.exponent = 4;
		// The source's flag is off, yet the record must come out with exponentSet true, because
		// the converted 0.25 has to be used.
		t.has_exponent = false;
		UIWavelengthIndependentParam r(ChannelRoughness);
		readExponentInto(r, new TextureWavelengthIndependentParam(t));
		EXPECT_EQ(r.kind, 2);
		EXPECT_EQ(r.textureShaderMode, TextureShaderMode_Texture);
		EXPECT_EQ(r.texture->a, 0);
		EXPECT_EQ(r.texture->b, c.want_b) << "b " << c.b;
		EXPECT_EQ(r.texture->c, c.want_c) << "b " << c.b;
		EXPECT_EQ(r.texture->exponent, 0.25);
		EXPECT_TRUE(r.texture->exponentSet);
		// The rest of the texture comes as it was.
		EXPECT_EQ(r.texture->path, "textures/wood.png");
		EXPECT_EQ(r.texture->uvSetIndex, 2u);
		EXPECT_EQ(r.texture->texCoordGenerator->kind, 1);
		// The angle lies three objects deep, so finding it here shows that the conversion also
		// reads the nested generator and rotation.
		EXPECT_EQ(r.texture->texCoordGenerator->sphericalRotation->axisRotation->angle, 0.25);
	}
}


TEST(UIChannelParams, ChannelNamesAndUnits)
{
	// Value 4 lies inside the range but has no name, and 22, 23 and -1 lie outside the named ones.
	// All of them must return the fallback text.
	const std::pair<int, const char*> names[] = {
		{ 0, "Colour" }, { 1, "Absorption layer" }, { 2, "Specular Reflectivity" }, { 3, "Roughness" },
		{ 4, "Invalid channel type" }, { 5, "Roughness (back)" }, { 6, "Sigma" }, { 7, "Blend" }, { 8, "Bump" },
		{ 9, "Displacement" }, { 10, "Base Emission" }, { 11, "Emission" }, { 12, "Absorption" }, { 13, "Scattering" },
		{ 14, "Normal" }, { 15, "Transmittance" }, { 16, "R_F" }, { 17, "Fresnel Scale" }, { 18, "Fresnel Scale (back)" },
		{ 19, "Thickness" }, { 20, "Sheen Colour" }, { 21, "Sheen Weight" }, { 22, "Invalid channel type" },
		{ 23, "Invalid channel type" }, { -1, "Invalid channel type" },
	};
	// The cast allows numbers that no named channel has, which is the point of the unnamed
	// entries.
	for(const auto& [value, name] : names)
		EXPECT_EQ(getChannelTypeName((UIChannelType)value), name) << value;

	const UIParamUnits units;
	EXPECT_EQ(units.toolTip, "Unitless");
	EXPECT_TRUE(units.suffix.isEmpty());
	EXPECT_EQ(units.scale, 1.0);
}
