// The scene parser's readers of value elements: spectra, tables, textures, shaders,
// material inputs, media, materials, rotations, keyframes, apertures and filters.

#include "scene_io/SceneParser.h"

#include "scene_io/SceneParserInternal.h"
#include "scene_io/XMLParseUtils.h"
#include "sdk/ApertureShape.h"
#include "sdk/EmissionScale.h"
#include "sdk/KeyFrame.h"
#include "sdk/LayerSetting.h"
#include "sdk/Material.h"
#include "sdk/MaterialParams.h"
#include "sdk/Medium.h"
#include "sdk/PhaseFunction.h"
#include "sdk/RenderFilters.h"
#include "sdk/Rotation.h"
#include "sdk/SceneParserExcep.h"
#include "sdk/ShaderInfo.h"
#include "sdk/ShaderParam.h"
#include "sdk/Spectrum.h"
#include "sdk/TexCoordGenerator.h"
#include "sdk/Texture.h"
#include "sdk/ValueBounds.h"
#include "sdk/VolumeParam.h"
#include "core/StringUtils.h"

#include <algorithm>
#include <cmath>
#include <sstream>

using namespace Veltra;
using namespace SceneParserInternal;
using XMLParseUtils::getElementText;


//----------------------------------------------------------------------------------------
// Shared helpers
//----------------------------------------------------------------------------------------

namespace SceneParserInternal
{

// Raises the parse error for elem. The position is the element's offset in the XML text, or -1
// when elem is a null node. It must not return in any case: readSpectrum, parseMediumKind and
// others end with a call to it and have no return statement after it.
void failAt(pugi::xml_node elem, const std::string& msg)
{
	throw SceneParserExcep(msg, elem ? (int64_t)elem.offset_debug() : -1);
}


// Reads two reals into out. parseVec2 sees only the text, so the element's offset is filled in
// here. The exception is caught by reference and passed on with a bare throw, so the caller gets
// the same object with the new position.
void readVec2Elem(pugi::xml_node elem, double* out)
{
	try
	{
		parseVec2(getElementText(elem), out);
	}
	catch(SceneParserExcep& e)
	{
		e.pos = (int64_t)elem.offset_debug();
		throw;
	}
}


// The three-number twin of readVec2Elem, with the same filling in of the position. It does not
// test for infinities or NaN; readFiniteVec3Elem adds that test on top.
void readVec3Elem(pugi::xml_node elem, double* out)
{
	try
	{
		parseVec3(getElementText(elem), out);
	}
	catch(SceneParserExcep& e)
	{
		e.pos = (int64_t)elem.offset_debug();
		throw;
	}
}


void readVec3Child(pugi::xml_node parent, const char* name, double* out)
{
	readVec3Elem(XMLParseUtils::getRequiredChild(parent, name), out);
}


// Leaves out untouched when the child is missing, so the caller must put the default there first.
// parseMaterialKind relies on this for sundir, which then keeps the value its constructor gave it.
void readOptionalVec3(pugi::xml_node parent, const char* name, double* out)
{
	if(pugi::xml_node c = parent.child(name))
		readVec3Elem(c, out);
}


// The test runs after the numbers are stored, so out may already hold the refused values when this
// throws. One infinite or NaN component is enough to refuse the whole vector.
void readFiniteVec3Elem(pugi::xml_node elem, double* out)
{
	readVec3Elem(elem, out);
	if(!(std::isfinite(out[0]) && std::isfinite(out[1]) && std::isfinite(out[2])))
		failAt(elem, "Element '" + std::string(elem.name()) + "' must hold finite reals, found '" + quoteText(getElementText(elem)) + "'.");
}


void readOptionalFiniteVec3(pugi::xml_node parent, const char* name, double* out)
{
	if(pugi::xml_node c = parent.child(name))
		readFiniteVec3Elem(c, out);
}


// Shared by the blackbody spectrum and the blackbody layer scale, so that both accept the same
// range. The range and the wording of the requirement both come from
// Bounds::black_body_temperature, and the error points at the temperature child instead of its
// parent.
double readBlackBodyTemperature(pugi::xml_node parent)
{
	const double t = XMLParseUtils::parseDoubleChild(parent, "temperature");
	if(!Bounds::black_body_temperature.accepts(t))
		failAt(parent.child("temperature"), Bounds::black_body_temperature.requirement() + ", found '" +
			quoteText(getElementText(parent.child("temperature"))) + "'.");
	return t;
}


// The default stands in only for a missing child. An element that is present goes to the parser
// even if its text is empty or malformed, so a bad value is not quietly replaced by def. The other
// optional readers below work the same way.
double optionalDouble(pugi::xml_node parent, const char* name, double def)
{
	pugi::xml_node c = parent.child(name);
	return c ? XMLParseUtils::parseDouble(c) : def;
}


// Differs from optionalDouble in the parser it calls; readKeyFrame uses it for the time of a
// keyframe.
double optionalFiniteDouble(pugi::xml_node parent, const char* name, double def)
{
	pugi::xml_node c = parent.child(name);
	return c ? XMLParseUtils::parseFiniteDouble(c) : def;
}


int32_t optionalInt(pugi::xml_node parent, const char* name, int32_t def)
{
	pugi::xml_node c = parent.child(name);
	return c ? XMLParseUtils::parseInt(c) : def;
}


bool optionalBool(pugi::xml_node parent, const char* name, bool def)
{
	pugi::xml_node c = parent.child(name);
	return c ? XMLParseUtils::parseBool(c) : def;
}


std::string optionalString(pugi::xml_node parent, const char* name, const std::string& def)
{
	pugi::xml_node c = parent.child(name);
	return c ? getElementText(c) : def;
}


namespace
{

// The next whitespace-delimited token from pos; empty at the end of the text.
bool nextToken(const std::string& text, size_t& pos, std::string& token)
{
	// Leaves pos just behind the token, so repeated calls walk the text. For " 1 2" and pos 0, the
	// first loop stops at 1, the second at 2, and the token is "1"; the next call gives "2" with
	// pos 4, and the one after returns false.
	while(pos < text.size() && isSpaceChar(text[pos]))
		++pos;
	const size_t start = pos;
	while(pos < text.size() && !isSpaceChar(text[pos]))
		++pos;
	token.assign(text, start, pos - start);
	return pos > start;
}

} // namespace


// Reads exactly count numbers separated by whitespace. Too few and too many are both errors, with
// different messages. A count of 0 is accepted when the text is blank. If a token fails midway,
// out keeps the numbers read before it, so callers should not use it after an exception.
void parseRealList(pugi::xml_node elem, const std::string& text, uint64_t count, Vector<double>& out)
{
	// Each number takes at least one byte and one separator: a larger count cannot be there,
	// and must not make us reserve memory for it.
	if(count > ((uint64_t)text.size() + 1) / 2)
		failAt(elem, "Reached end of string while parsing data.");

	// Cleared only once the count has passed the length test. That test allows the tightest
	// packing: "1 2 3" has 5 characters, and (5 + 1) / 2 = 3 numbers, while a count of 4 is
	// refused before any memory is reserved.
	out.clear();
	out.reserve((size_t)count);
	size_t pos = 0;
	std::string token;
	for(uint64_t i = 0; i < count; ++i)
	{
		if(!nextToken(text, pos, token))
			failAt(elem, "Reached end of string while parsing data.");
		double value;
		if(!XMLParseUtils::parseDoubleText(token, value))
			failAt(elem, "Syntax error while parsing data.");
		out.push_back(value);
	}
	// A token left over after the last expected number means that the stated count and the data
	// disagree. Trailing whitespace is fine, since nextToken then finds nothing.
	if(nextToken(text, pos, token))
		failAt(elem, "Syntax error while parsing data.");
}


void parseAllFloats(pugi::xml_node elem, const std::string& text, Vector<float>& out)
{
	out.clear();
	size_t pos = 0;
	std::string token;
	while(nextToken(text, pos, token))
	{
		double value;
		if(!XMLParseUtils::parseDoubleText(token, value))
			failAt(elem, "Syntax error while parsing data.");
		out.push_back((float)value);
	}
}


SceneNodeUID parseUIDElem(pugi::xml_node elem)
{
	return SceneNodeUID(XMLParseUtils::parseUInt(elem));
}

} // namespace SceneParserInternal


namespace
{

// n reals from the text of elem; "Syntax error while parsing data." otherwise.
void readReals(pugi::xml_node elem, double* out, int n)
{
	// The numbers go into a temporary first and are copied to out only after all of them have
	// parsed. A failure therefore leaves the caller's defaults in out unchanged.
	Vector<double> values;
	const std::string text = getElementText(elem);
	size_t count = 0;
	{
		// Counts the tokens before any is parsed, so a wrong count is reported ahead of a
		// malformed number. With n = 4, "1 0 0" gives count 3 and the end-of-string message, while
		// five tokens give the syntax error.
		std::istringstream s(text);
		std::string token;
		while(s >> token)
			++count;
	}
	if(count != (size_t)n)
		failAt(elem, count < (size_t)n ? "Reached end of string while parsing data." : "Syntax error while parsing data.");
	parseRealList(elem, text, (uint64_t)n, values);
	for(int i = 0; i < n; ++i)
		out[i] = values[i];
}

// The single element child of elem, or a null node when there is none.
pugi::xml_node firstElementChild(pugi::xml_node elem)
{
	// Skips text and comment nodes, which pugixml also lists among the children. It returns the
	// first element it meets and does not look for a second one; callers limit the names with
	// checkAllowedChildren.
	for(pugi::xml_node c = elem.first_child(); c; c = c.next_sibling())
		if(c.type() == pugi::node_element)
			return c;
	return pugi::xml_node();
}

} // namespace


//----------------------------------------------------------------------------------------
// Spectra and tables
//----------------------------------------------------------------------------------------

Reference<RGBSpectrum> SceneParser::readRGBSpectrum(pugi::xml_node elem)
{
	// The colour sits in a child that has the same name as the usual container, as in
	// <rgb><rgb>0.5 0.5 0.5</rgb><gamma>2.2</gamma></rgb>. Both children are required, and there
	// is no default gamma.
	checkAllowedChildren(elem, {"rgb", "gamma"});
	double rgb[3];
	readVec3Child(elem, "rgb", rgb);
	const double gamma = XMLParseUtils::parseFiniteDouble(XMLParseUtils::getRequiredChild(elem, "gamma"));
	return new RGBSpectrum(rgb, gamma);
}


Reference<RegularSpectrum> SceneParser::readRegularSpectrum(pugi::xml_node elem)
{
	checkAllowedChildren(elem, {"start_wavelength", "end_wavelength", "num_values", "values"});
	const double start = XMLParseUtils::parseDoubleChild(elem, "start_wavelength");
	const double end = XMLParseUtils::parseDoubleChild(elem, "end_wavelength");
	const int32_t num_values = XMLParseUtils::parseIntChild(elem, "num_values");
	pugi::xml_node values_elem = XMLParseUtils::getRequiredChild(elem, "values");
	// Must come before the cast to uint64_t below: -1 would turn into 18446744073709551615, and
	// the user would be told that the data ended early instead of that the count is negative. Zero
	// passes here and then needs a blank values element.
	if(num_values < 0)
		failAt(elem.child("num_values"), "num_values must be >= 0.");
	Vector<double> values;
	parseRealList(values_elem, getElementText(values_elem), (uint64_t)num_values, values);
	return new RegularSpectrum(start, end, values);
}


// Takes the container, not the spectrum element itself. The first child with a known name decides
// the type; elements with other names are passed over, and anything after the match is not looked
// at. It either returns a spectrum or throws, so callers can use the result without a null test.
Reference<Spectrum> SceneParser::readSpectrum(pugi::xml_node container)
{
	for(pugi::xml_node c = container.first_child(); c; c = c.next_sibling())
	{
		if(c.type() != pugi::node_element)
			continue;
		if(nameIs(c, "rgb"))
			return readRGBSpectrum(c);
		if(nameIs(c, "uniform"))
		{
			checkAllowedChildren(c, {"value"});
			return new UniformSpectrum(XMLParseUtils::parseDoubleChild(c, "value"));
		}
		if(nameIs(c, "blackbody"))
		{
			checkAllowedChildren(c, {"temperature", "gain"});
			const double t = readBlackBodyTemperature(c);
			return new BlackBodySpectrum(t, XMLParseUtils::parseDoubleChild(c, "gain"));
		}
		if(nameIs(c, "peak"))
		{
			checkAllowedChildren(c, {"peak_min", "peak_width", "peak_value", "base_value"});
			// The values are read into locals one statement at a time, leaving a single parse call
			// among the constructor arguments. C++ does not fix the order in which arguments are
			// evaluated, so this keeps the error for a file with several bad values predictable.
			const double peak_min = XMLParseUtils::parseDoubleChild(c, "peak_min");
			const double peak_width = XMLParseUtils::parseDoubleChild(c, "peak_width");
			const double peak_value = XMLParseUtils::parseDoubleChild(c, "peak_value");
			return new PeakSpectrum(peak_min, peak_width, peak_value, XMLParseUtils::parseDoubleChild(c, "base_value"));
		}
		if(nameIs(c, "regular_tabulated"))
			return readRegularSpectrum(c);
	}

	failAt(container, "Spectrum: invalid child: " + XMLParseUtils::elementXML(container));
}


// Reads the header fields, checks them all, and only then parses the grid. The row and column
// limits must hold before the two are multiplied, and the whole body is wrapped so that any
// exception leaves through rethrowAsParserExcep with this element's offset at hand.
Reference<TabulatedSpectralData> SceneParser::parseTabulatedCoefficients(pugi::xml_node elem)
{
	try
	{
		const double start = XMLParseUtils::parseDoubleChild(elem, "start_wavelength");
		const double end = XMLParseUtils::parseDoubleChild(elem, "end_wavelength");
		const int32_t rows = XMLParseUtils::parseIntChild(elem, "num_rows");
		const int32_t cols = XMLParseUtils::parseIntChild(elem, "num_columns");
		pugi::xml_node values_elem = XMLParseUtils::getRequiredChild(elem, "values");

		if(rows < 2)
			failAt(elem.child("num_rows"), "num_rows must be >= 2.");
		if(rows > 1000000)
			failAt(elem.child("num_rows"), "num_rows must be <= 1e6.");
		if(cols < 2)
			failAt(elem.child("num_columns"), "num_columns must be >= 2.");
		if(cols > 1000000)
			failAt(elem.child("num_columns"), "num_columns must be <= 1e6.");
		// Together with the end test this makes the table span at least 400 to 700 nm, with
		// wavelengths in metres. The comparisons are written in negated form so that a NaN, for
		// which every comparison is false, is refused as well.
		if(!(start <= 0.4e-6))
			failAt(elem.child("start_wavelength"), "start_wavelength must be <= 0.4e-6 m (400 nm).");
		if(!(end >= 0.7e-6))
			failAt(elem.child("end_wavelength"), "end_wavelength must be >= 0.7e-6 m (700 nm).");

		Reference<TabulatedSpectralData> table = new TabulatedSpectralData();
		table->start_wavelength = start;
		table->end_wavelength = end;
		table->num_rows = rows;
		table->num_columns = cols;
		// Each factor is widened before the product is taken. At the upper limits 1000000 *
		// 1000000 is 10^12, far beyond an int32_t but well within a uint64_t. A 2 by 3 table must
		// hold exactly 6 numbers.
		parseRealList(values_elem, getElementText(values_elem), (uint64_t)rows * (uint64_t)cols, table->values);
		return table;
	}
	catch(...)
	{
		rethrowAsParserExcep(elem ? (int64_t)elem.offset_debug() : -1);
	}
}


// The parse methods here are wrappers that run the matching read method through runElementReader.
// Code in the middle of reading a larger element calls the read method directly, as
// readSpectralParam does with readSpectrum.
Reference<Spectrum> SceneParser::parseSpectrumContainer(pugi::xml_node container)
{
	return runElementReader(container, [&] { return readSpectrum(container); });
}


Reference<RGBSpectrum> SceneParser::parseRGBSpectrum(pugi::xml_node elem)
{
	return runElementReader(elem, [&] { return readRGBSpectrum(elem); });
}


Reference<RegularSpectrum> SceneParser::parseRegularTabulatedSpectrum(pugi::xml_node elem)
{
	return runElementReader(elem, [&] { return readRegularSpectrum(elem); });
}


//----------------------------------------------------------------------------------------
// Textures and shaders
//----------------------------------------------------------------------------------------

Reference<TexCoordGenerator> SceneParser::readTexCoordGenerator(pugi::xml_node elem)
{
	// Null for an empty element, which is accepted and gives a default UV generator, unlike a
	// parameter element, where paramKind fails on a missing kind.
	pugi::xml_node kind = firstElementChild(elem);
	checkAllowedChildren(elem, {"uv", "spherical", "spherical_environment"});
	if(!kind)
		return new UVTexCoordGenerator();
	if(nameIs(kind, "uv"))
	{
		checkAllowedChildren(kind, {"matrix", "translation"});
		// Identity and zero, so either child may be left out: an element with only a translation
		// keeps the coordinates unscaled and unrotated. The matrix is given as four reals, the
		// translation as two.
		double matrix[4] = { 1, 0, 0, 1 };
		double translation[2] = { 0, 0 };
		if(kind.child("matrix"))
			readReals(kind.child("matrix"), matrix, 4);
		if(kind.child("translation"))
			readVec2Elem(kind.child("translation"), translation);
		return new UVTexCoordGenerator(matrix, translation);
	}

	// A spherical generator always has a rotation.
	checkAllowedChildren(kind, {"rotation"});
	// Without a rotation child, a default-constructed MatrixRotation is used, so neither spherical
	// generator is handed a null reference.
	RotationRef rotation = kind.child("rotation") ? readRotation(kind.child("rotation")) : RotationRef(new MatrixRotation());
	if(nameIs(kind, "spherical"))
		return new SphericalTexCoordGenerator(rotation);
	// Reached for whatever is neither uv nor spherical. A new generator kind therefore needs its
	// own branch above as well as an entry in the allowed list, or it would be built as this one.
	return new SphericalEnvTexCoordGenerator(rotation);
}


// Fills texture from a full texture element. tint_out may be null for callers that have no use for
// a tint; a tint_colour child is still permitted then, but not read. With no tint_colour in the
// file, *tint_out is left as the caller set it.
void SceneParser::readTexture(pugi::xml_node elem, Texture& texture, Reference<RGBSpectrum>* tint_out)
{
	checkAllowedChildren(elem, {"path", "a", "b", "c", "uv_set_index", "exponent", "tex_coord_generation", "smooth", "tint_colour"});
	// Replaces the whole object, so nothing from an earlier use of the caller's variable survives.
	// It has to come before the field assignments, which it would otherwise wipe out.
	texture = Texture(readPathChild(elem, "path", true));
	texture.a = optionalDouble(elem, "a", 0.0);
	texture.b = optionalDouble(elem, "b", 1.0);
	texture.c = optionalDouble(elem, "c", 0.0);
	texture.uv_set_index = optionalInt(elem, "uv_set_index", 0);
	if(elem.child("exponent"))
	{
		// has_exponent records that the file gave an exponent, which the number alone could not
		// tell. The two must be set together.
		texture.exponent = XMLParseUtils::parseDouble(elem.child("exponent"));
		texture.has_exponent = true;
	}
	if(elem.child("tex_coord_generation"))
		texture.tex_coord_generation = readTexCoordGenerator(elem.child("tex_coord_generation"));
	texture.smooth = optionalBool(elem, "smooth", false);
	if(tint_out && elem.child("tint_colour"))
		*tint_out = readRGBSpectrum(elem.child("tint_colour"));
}


// Accepts both forms of a texture inside a parameter. If texture_index is present, it must stand
// alone, and the stored texture is copied out of indexed_textures; otherwise the element is read
// as a full texture. The indexed form does not touch tint_out.
void SceneParser::readParamTexture(pugi::xml_node elem, Texture& texture, Reference<RGBSpectrum>* tint_out)
{
	pugi::xml_node index_elem = elem.child("texture_index");
	if(!index_elem)
	{
		readTexture(elem, texture, tint_out);
		return;
	}
	// The older form names a full texture element met earlier by its index.
	checkAllowedChildren(elem, {"texture_index"});
	const int32_t index = XMLParseUtils::parseInt(index_elem);
	// The sign is tested first, since a negative index cast to size_t would become a huge number.
	// Indices count from 0 in the order in which parseMaterialKind stored the textures: with two
	// stored, 0 and 1 are valid and 2 fails.
	if(index < 0 || (size_t)index >= indexed_textures.size())
		failAt(index_elem, "texture_index " + StringUtils::toString(index) + " refers to no texture element.");
	texture = indexed_textures[(size_t)index];
}


// Collects parameters, include paths and textures in file order, then the code. extra_allowed
// names children that the caller reads from the same element by itself, as readVolumeParam does
// with wavelength_dependent; without it they would be refused as unexpected.
Reference<ShaderInfo> SceneParser::readShaderInfo(pugi::xml_node elem, std::initializer_list<const char*> extra_allowed)
{
	Vector<ShaderParamRef> params;
	Vector<String> includes;
	Vector<Texture> textures;
	for(pugi::xml_node c = elem.first_child(); c; c = c.next_sibling())
	{
		if(c.type() != pugi::node_element)
			continue;
		if(nameIs(c, "param"))
		{
			checkAllowedChildren(c, {"real", "int", "colour3"});
			// The type of the parameter is the name of this inner element, and its name,
			// description and value are children of that element, not of param.
			pugi::xml_node p = firstElementChild(c);
			if(!p)
				failAt(c, "Shader parameter element has no real, int or colour3 element.");
			const String name = XMLParseUtils::parseStringChild(p, "name");
			const String description = p.child("description") ? String(getElementText(p.child("description"))) : String();
			if(nameIs(p, "real"))
			{
				checkAllowedChildren(p, {"name", "description", "min", "max", "value"});
				params.push_back(new RealShaderParam(name, description, XMLParseUtils::parseDoubleChild(p, "min"),
					XMLParseUtils::parseDoubleChild(p, "max"), XMLParseUtils::parseDoubleChild(p, "value")));
			}
			else if(nameIs(p, "int"))
			{
				checkAllowedChildren(p, {"name", "description", "min", "max", "value"});
				params.push_back(new IntShaderParam(name, description, XMLParseUtils::parseIntChild(p, "min"),
					XMLParseUtils::parseIntChild(p, "max"), XMLParseUtils::parseIntChild(p, "value")));
			}
			else
			{
				// The colour3 case, reached by elimination. It has no min and max, unlike real and
				// int, so these are left out of its allowed names.
				checkAllowedChildren(p, {"name", "description", "value"});
				double value[3];
				readVec3Child(p, "value", value);
				params.push_back(new Colour3ShaderParam(name, description, value));
			}
		}
		else if(nameIs(c, "include"))
			includes.push_back(resolvePath(getElementText(c), c));
		else if(nameIs(c, "texture"))
		{
			Texture t;
			readTexture(c, t, nullptr);
			textures.push_back(t);
		}
		else if(!nameIs(c, "shader") && !isOneOf(c.name(), extra_allowed))
		{
			failAt(c, "Unexpected element '" + std::string(c.name()) + "' in '" + elem.name() + "'." + XMLParseUtils::elementToString(elem).str());
		}
	}
	// Read after the loop, so the shader element may stand anywhere among its siblings. The loop
	// lets it through without acting on it, and its absence is reported here.
	const std::string code = XMLParseUtils::parseStringChild(elem, "shader");
	return new ShaderInfo(params, includes, textures, code);
}


//----------------------------------------------------------------------------------------
// Material inputs
//----------------------------------------------------------------------------------------

namespace
{

// The single kind element of a parameter element.
pugi::xml_node paramKind(SceneParser& parser, pugi::xml_node elem, std::initializer_list<const char*> kinds)
{
	// Runs the name check before looking for the kind, which lets callers test for all kinds but
	// the last and take the last one by elimination. The node returned is not null, as an element
	// with no kind fails below.
	parser.checkAllowedChildren(elem, kinds);
	pugi::xml_node kind = firstElementChild(elem);
	if(!kind)
		failAt(elem, "Parameter element '" + std::string(elem.name()) + "' holds no value element." + XMLParseUtils::elementToString(elem).str());
	return kind;
}

} // namespace


// A missing element gives a null reference, which means that the input is not set. An element that
// is present but empty is an error from paramKind, so the two cases stay distinct.
Reference<WavelengthDependentParam> SceneParser::readSpectralParam(pugi::xml_node parent, const char* name)
{
	pugi::xml_node elem = parent.child(name);
	if(!elem)
		return Reference<WavelengthDependentParam>();
	pugi::xml_node kind = paramKind(*this, elem, {"constant", "texture", "shader"});
	// Here constant is a container for a spectrum element, such as
	// <constant><rgb>...</rgb></constant>. In readNumberParam the same tag holds a bare number.
	if(nameIs(kind, "constant"))
		return new ConstantWavelengthDependentParam(readSpectrum(kind));
	if(nameIs(kind, "texture"))
	{
		Texture texture;
		// Stays null unless the texture has a tint_colour of its own, so the parameter may be
		// built with a null tint.
		Reference<RGBSpectrum> tint;
		readParamTexture(kind, texture, &tint);
		return new TextureWavelengthDependentParam(texture, tint);
	}
	return new ShaderWavelengthDependentParam(readShaderInfo(kind, {}));
}


// One body for the inputs that are plain numbers. The caller names the parameter's base class and
// the classes for its constant, texture and shader forms. The definition is in a .cpp file, so a
// use from another source file would need an explicit instantiation here.
template <class Param, class Constant, class Textured, class Shaded>
Reference<Param> SceneParser::readNumberParam(pugi::xml_node elem)
{
	pugi::xml_node kind = paramKind(*this, elem, {"constant", "texture", "shader"});
	if(nameIs(kind, "constant"))
		return new Constant(XMLParseUtils::parseDouble(kind));
	if(nameIs(kind, "texture"))
	{
		Texture texture;
		readParamTexture(kind, texture, nullptr);
		return new Textured(texture);
	}
	return new Shaded(readShaderInfo(kind, {}));
}


Reference<WavelengthIndependentParam> SceneParser::readScalarParam(pugi::xml_node parent, const char* name)
{
	pugi::xml_node elem = parent.child(name);
	if(!elem)
		return Reference<WavelengthIndependentParam>();
	return readNumberParam<WavelengthIndependentParam, ConstantWavelengthIndependentParam, TextureWavelengthIndependentParam,
		ShaderWavelengthIndependentParam>(elem);
}


// Split from readDisplacementParam for callers that already hold the element. The weights in a sum
// material use it, because there a missing element is an error and not an unset input.
Reference<DisplacementParam> SceneParser::readDisplacementParamContent(pugi::xml_node elem)
{
	return readNumberParam<DisplacementParam, ConstantDisplacementParam, TextureDisplacementParam, ShaderDisplacementParam>(elem);
}


Reference<DisplacementParam> SceneParser::readDisplacementParam(pugi::xml_node parent, const char* name)
{
	pugi::xml_node elem = parent.child(name);
	if(!elem)
		return Reference<DisplacementParam>();
	return readDisplacementParamContent(elem);
}


Reference<Vec3Param> SceneParser::readNormalMapParam(pugi::xml_node parent)
{
	pugi::xml_node elem = parent.child("normal_map");
	if(!elem)
		return Reference<Vec3Param>();
	// There is no constant form for a normal map, so the allowed kinds differ from those of the
	// other inputs.
	pugi::xml_node kind = paramKind(*this, elem, {"texture", "shader"});
	if(nameIs(kind, "texture"))
	{
		Texture texture;
		readParamTexture(kind, texture, nullptr);
		return new TextureVec3Param(texture);
	}
	return new ShaderVec3Param(readShaderInfo(kind, {}));
}


//----------------------------------------------------------------------------------------
// Media
//----------------------------------------------------------------------------------------

Reference<VolumeParam> SceneParser::readVolumeParam(pugi::xml_node elem)
{
	// The three kinds store their data differently: constant wraps a spectrum, shader holds shader
	// code plus a flag, and voxel names a data file. Voxel is the one taken by elimination at the
	// end.
	pugi::xml_node kind = paramKind(*this, elem, {"constant", "shader", "voxel"});
	if(nameIs(kind, "constant"))
		return new ConstantVolumeParam(readSpectrum(kind));
	if(nameIs(kind, "shader"))
	{
		// The flag is a child of the shader element itself, beside the code. That is why its name
		// is passed on to readShaderInfo, which fails on children it does not know.
		const bool wavelength_dependent = XMLParseUtils::parseBoolChild(kind, "wavelength_dependent");
		return new ShaderVolumeParam(readShaderInfo(kind, {"wavelength_dependent"}), wavelength_dependent);
	}
	checkAllowedChildren(kind, {"voxeldata_path", "wavelength_dependent"});
	const std::string path = readPathChild(kind, "voxeldata_path", true);
	return new VoxelVolumeParam(path, XMLParseUtils::parseBoolChild(kind, "wavelength_dependent"));
}


// Reads one volume parameter with data_dir as the only search directory. The parser's own list is
// saved and put back on success and on failure alike, so the parser can go on being used. The
// confidential scope covers the whole read, including the handling of an error.
Reference<VolumeParam> SceneParser::parseVolumeParam(pugi::xml_node elem, const std::string& data_dir)
{
	XMLParseUtils::ConfidentialScope scope(confidential);
	const std::vector<std::string> saved_dirs = search_dirs;
	search_dirs = std::vector<std::string>{data_dir};
	try
	{
		Reference<VolumeParam> param = readVolumeParam(elem);
		search_dirs = saved_dirs;
		return param;
	}
	catch(...)
	{
		// Must come before the rethrow, which leaves the function; otherwise a failed read would
		// leave the parser searching data_dir in later calls.
		search_dirs = saved_dirs;
		rethrowAsParserExcep(elem ? (int64_t)elem.offset_debug() : -1);
	}
}


// elem is itself the spectrum container here. parseVolumeParam instead expects a constant, shader
// or voxel element in between. The result is a constant volume parameter in every case.
Reference<VolumeParam> SceneParser::parseVolumeParamFromSpectrumElement(pugi::xml_node elem)
{
	return runElementReader(elem, [&] { return Reference<VolumeParam>(new ConstantVolumeParam(readSpectrum(elem))); });
}


Reference<PhaseFunction> SceneParser::readPhaseFunction(pugi::xml_node elem)
{
	pugi::xml_node kind = paramKind(*this, elem, {"uniform", "henyey_greenstein", "mie_cumulus"});
	if(nameIs(kind, "uniform"))
		return new UniformPhaseFunction();
	if(nameIs(kind, "mie_cumulus"))
		return new MieCumulusPhaseFunction();
	warnUnknownChildren(kind, {"g_spectrum"}); // as in node elements: the rest of the file still counts
	// Stays null when the file has no g_spectrum, and the phase function is then built with that
	// null reference.
	SpectrumRef g;
	if(kind.child("g_spectrum"))
		g = readSpectrum(kind.child("g_spectrum"));
	return new HenyeyGreensteinPhaseFunction(g);
}


// Walks the children of a medium node and builds the first one whose name is a known kind. Other
// children, such as those describing the node itself, are passed over without comment. A second
// kind is not reached, as each branch returns, and a node with none fails at the end.
Reference<Medium> SceneParser::parseMediumKind(pugi::xml_node node_elem, const std::string& name)
{
	for(pugi::xml_node kind = node_elem.first_child(); kind; kind = kind.next_sibling())
	{
		if(kind.type() != pugi::node_element)
			continue;
		if(nameIs(kind, "basic"))
		{
			checkAllowedChildren(kind, {"ior", "cauchy_b_coeff", "max_extinction_coeff", "fast_sss", "absorption_coefficient",
				"subsurface_scattering", "ior_table", "private_data"});
			// The numbers that are missing from the file get explicit defaults here, for instance
			// an ior of 1.5. The coefficients and the scattering object are different: they remain
			// unset when absent.
			Reference<BasicMedium> m = new BasicMedium();
			m->ior = optionalDouble(kind, "ior", 1.5);
			m->cauchy_b_coeff = optionalDouble(kind, "cauchy_b_coeff", 0.0);
			m->max_extinction_coeff = optionalDouble(kind, "max_extinction_coeff", 1.0);
			m->fast_sss = optionalBool(kind, "fast_sss", false);
			// The writer writes every coefficient it has, so a missing one stays missing.
			m->absorption_coefficient = kind.child("absorption_coefficient") ? readVolumeParam(kind.child("absorption_coefficient")) : VolumeParamRef();
			// An empty subsurface_scattering element still creates the object, with both members
			// as its constructor leaves them. Only a missing element leaves the medium without
			// one.
			if(pugi::xml_node sss = kind.child("subsurface_scattering"))
			{
				checkAllowedChildren(sss, {"scattering_coefficient", "phase_function"});
				Reference<SubsurfaceScattering> s = new SubsurfaceScattering();
				if(sss.child("scattering_coefficient"))
					s->scattering_coefficient = readVolumeParam(sss.child("scattering_coefficient"));
				if(sss.child("phase_function"))
					s->phase_function = readPhaseFunction(sss.child("phase_function"));
				m->subsurface_scattering = s;
			}
			if(pugi::xml_node table = kind.child("ior_table"))
			{
				SpectrumRef spectrum = readSpectrum(table);
				// readSpectrum accepts five kinds of spectrum, but an index table must be
				// tabulated data, so the others are refused here. The pointer can be used without
				// a test because readSpectrum throws when it finds nothing.
				if(spectrum->getType() != Spectrum::RegularSpectrumType)
					failAt(table, "ior_table spectrum type must be regular_tabulated.");
				m->ior_table = spectrum;
			}
			// Kept encrypted; it is decrypted only where the medium is built for rendering.
			if(kind.child("private_data"))
				m->private_data = getElementText(kind.child("private_data"));
			return m;
		}
		if(nameIs(kind, "epidermis"))
		{
			checkAllowedChildren(kind, {"melanin_fraction", "melanin_type_blend"});
			const double fraction = XMLParseUtils::parseDoubleChild(kind, "melanin_fraction");
			return new Epidermis(fraction, XMLParseUtils::parseDoubleChild(kind, "melanin_type_blend"));
		}
		if(nameIs(kind, "dermis"))
		{
			checkAllowedChildren(kind, {"hemoglobin_fraction"});
			return new Dermis(XMLParseUtils::parseDoubleChild(kind, "hemoglobin_fraction"));
		}
		if(nameIs(kind, "atmosphere"))
		{
			checkAllowedChildren(kind, {"center", "turbidity"});
			double center[3];
			readVec3Child(kind, "center", center);
			return new Atmosphere(center, XMLParseUtils::parseDoubleChild(kind, "turbidity"));
		}
	}
	failAt(node_elem, "Medium '" + name + "' has no medium kind element.");
}


//----------------------------------------------------------------------------------------
// Materials
//----------------------------------------------------------------------------------------

void SceneParser::readMaterialRef(pugi::xml_node kind_elem, const char* uid_name, const char* name_name, bool is_medium,
	const std::string& owner_name, const Reference<Material>& material, int32_t* target)
{
	// A UID wins over a name and is stored at once. A name is queued in name_refs with a pointer
	// to the field to fill, so the target must keep its address until the names are resolved. With
	// neither child, *target keeps its initial value.
	if(pugi::xml_node u = kind_elem.child(uid_name))
		*target = (int32_t)parseUIDElem(u).value();
	else if(pugi::xml_node n = kind_elem.child(name_name))
		name_refs.push_back(NameRef{getElementText(n), is_medium, name_name, owner_name, (int64_t)n.offset_debug(), material, target});
}


namespace
{

// Used both to recognise a kind and to list the valid ones in an error message. A new entry needs
// its own branch in parseMaterialKind too, because the last branch there takes every name not
// matched before it and would build a fast_sss material.
const char* const MATERIAL_KINDS[] = { "blend", "diffuse", "diffuse_transmitter", "null_material", "oren_nayar", "fabric", "phong",
	"specular", "glossy_transparent", "exit_portal", "sum", "sunsky", "coating", "double_sided_thin", "measured", "fast_sss" };

bool isMaterialKind(const char* name)
{
	for(const char* k : MATERIAL_KINDS)
		if(std::strcmp(name, k) == 0)
			return true;
	return false;
}

} // namespace


// Works in four steps: store the indexed textures, build the material for its kind, read the
// inputs shared by most kinds, and warn about leftover children. kind must have passed
// isMaterialKind. owner is the material's name, which readMaterialRef keeps with each unresolved
// reference.
Reference<Material> SceneParser::parseMaterialKind(pugi::xml_node kind, const std::string& owner)
{
	// Full textures of the older indexed form stand before the parameters that name them.
	for(pugi::xml_node t = kind.child("texture"); t; t = t.next_sibling("texture"))
	{
		Texture texture;
		readTexture(t, texture, nullptr);
		// Must run before any parameter is read, since readParamTexture checks a texture_index
		// against the current size of this list.
		indexed_textures.push_back(texture);
	}

	Reference<Material> material;
	const char* k = kind.name();
	// Children every kind may hold besides its own.
	std::vector<const char*> known = { "shared_shader_info", "texture", "bump", "displacement", "base_emission", "emission", "normal_map", "layer" };

	if(std::strcmp(k, "blend") == 0)
	{
		Reference<BlendMaterial> m = new BlendMaterial();
		// The pointer goes to a member of the heap object that m refers to, not to a local, so it
		// remains usable after this function returns as long as the material lives.
		readMaterialRef(kind, "a_mat_uid", "a_name", false, owner, m, &m->a_mat_uid);
		readMaterialRef(kind, "b_mat_uid", "b_name", false, owner, m, &m->b_mat_uid);
		m->blend = readDisplacementParam(kind, "blend");
		m->step_blend = optionalBool(kind, "step_blend", false);
		// Each branch adds the names it has just read to known. The two have to be kept in step: a
		// child that is read but not listed would be used and still bring a warning as unknown.
		known.insert(known.end(), { "a_mat_uid", "a_name", "b_mat_uid", "b_name", "blend", "step_blend" });
		material = m;
	}
	else if(std::strcmp(k, "diffuse") == 0)
	{
		Reference<DiffuseMaterial> m = new DiffuseMaterial();
		m->albedo = readSpectralParam(kind, "albedo");
		m->random_triangle_colours = optionalBool(kind, "random_triangle_colours", false);
		known.insert(known.end(), { "albedo", "random_triangle_colours" });
		material = m;
	}
	else if(std::strcmp(k, "diffuse_transmitter") == 0)
	{
		Reference<DiffuseTransmitter> m = new DiffuseTransmitter();
		m->albedo = readSpectralParam(kind, "albedo");
		// The true marks the reference as one to a medium instead of a material, so that the
		// queued name is recorded as such.
		readMaterialRef(kind, "internal_medium_uid", "internal_medium_name", true, owner, m, &m->internal_medium_uid);
		known.insert(known.end(), { "albedo", "internal_medium_uid", "internal_medium_name" });
		material = m;
	}
	else if(std::strcmp(k, "null_material") == 0)
		material = new NullMaterial();
	else if(std::strcmp(k, "oren_nayar") == 0)
	{
		Reference<OrenNayarMaterial> m = new OrenNayarMaterial();
		m->albedo = readSpectralParam(kind, "albedo");
		m->sigma = readScalarParam(kind, "sigma");
		known.insert(known.end(), { "albedo", "sigma" });
		material = m;
	}
	else if(std::strcmp(k, "fabric") == 0)
	{
		Reference<FabricMaterial> m = new FabricMaterial();
		m->albedo = readSpectralParam(kind, "albedo");
		m->sheen_colour = readSpectralParam(kind, "sheen_colour");
		m->roughness = readScalarParam(kind, "roughness");
		m->sheen_weight = readScalarParam(kind, "sheen_weight");
		known.insert(known.end(), { "albedo", "sheen_colour", "roughness", "sheen_weight" });
		material = m;
	}
	else if(std::strcmp(k, "phong") == 0)
	{
		Reference<PhongMaterial> m = new PhongMaterial();
		m->diffuse_albedo = readSpectralParam(kind, "diffuse_albedo");
		m->specular_reflectivity = readSpectralParam(kind, "specular_reflectivity");
		m->exponent = readScalarParam(kind, "exponent");
		m->roughness = readScalarParam(kind, "roughness");
		m->fresnel_scale = readScalarParam(kind, "fresnel_scale");
		m->ior = optionalDouble(kind, "ior", 1.5);
		// Looked up as every other file of a scene: beside the scene, then in the program's
		// folder. One found in neither is kept as written; the loader reads it from the data folder.
		if(kind.child("nk_data"))
			m->nk_data = resolvePath(getElementText(kind.child("nk_data")), kind.child("nk_data"));
		known.insert(known.end(), { "diffuse_albedo", "specular_reflectivity", "exponent", "roughness", "fresnel_scale", "ior", "nk_data" });
		material = m;
	}
	else if(std::strcmp(k, "specular") == 0)
	{
		Reference<SpecularMaterial> m = new SpecularMaterial();
		readMaterialRef(kind, "internal_medium_uid", "internal_medium_name", true, owner, m, &m->internal_medium_uid);
		// The one flag of this kind that defaults to true: a specular material is opaque only if
		// the file says so.
		m->transparent = optionalBool(kind, "transparent", true);
		m->arch_glass = optionalBool(kind, "arch_glass", false);
		m->single_face = optionalBool(kind, "single_face", false);
		m->absorption_layer_transmittance = readSpectralParam(kind, "absorption_layer_transmittance");
		// Each of the three tables is optional and independent of the others. A table that is
		// present must pass all the checks in parseTabulatedCoefficients, so a malformed one fails
		// the material instead of being dropped.
		if(kind.child("tabulated_external_reflection_coefficient"))
			m->tabulated_external_reflection_coefficient = parseTabulatedCoefficients(kind.child("tabulated_external_reflection_coefficient"));
		if(kind.child("tabulated_internal_reflection_coefficient"))
			m->tabulated_internal_reflection_coefficient = parseTabulatedCoefficients(kind.child("tabulated_internal_reflection_coefficient"));
		if(kind.child("tabulated_transmission_coefficient"))
			m->tabulated_transmission_coefficient = parseTabulatedCoefficients(kind.child("tabulated_transmission_coefficient"));
		if(kind.child("private_data"))
			m->private_data = getElementText(kind.child("private_data"));
		known.insert(known.end(), { "internal_medium_uid", "internal_medium_name", "transparent", "arch_glass", "single_face",
			"absorption_layer_transmittance", "tabulated_external_reflection_coefficient", "tabulated_internal_reflection_coefficient",
			"tabulated_transmission_coefficient", "private_data" });
		material = m;
	}
	else if(std::strcmp(k, "glossy_transparent") == 0)
	{
		Reference<GlossyTransparent> m = new GlossyTransparent();
		readMaterialRef(kind, "internal_medium_uid", "internal_medium_name", true, owner, m, &m->internal_medium_uid);
		m->exponent = readScalarParam(kind, "exponent");
		m->roughness = readScalarParam(kind, "roughness");
		m->absorption_layer_transmittance = readSpectralParam(kind, "absorption_layer_transmittance");
		known.insert(known.end(), { "internal_medium_uid", "internal_medium_name", "exponent", "roughness", "absorption_layer_transmittance" });
		material = m;
	}
	else if(std::strcmp(k, "exit_portal") == 0)
		material = new ExitPortalMaterial();
	else if(std::strcmp(k, "sum") == 0)
	{
		Reference<SumMaterial> m = new SumMaterial();
		// Counted in a pass of its own, because the final size must be known before the first
		// reference is read. With three mat children the list starts as {-1, -1, -1} and is not
		// resized later; growing it step by step could move the storage and leave queued pointers
		// dangling.
		size_t n = 0;
		for(pugi::xml_node c = kind.child("mat"); c; c = c.next_sibling("mat"))
			++n;
		// Sized first: references by name keep pointers into the UID list.
		m->mat_uids.resize(n, -1);
		// Kept at the same length as mat_uids and weights, so that one index means the same
		// component in all three lists. Only the other two are filled here.
		m->mats.resize(n);
		m->weights.resize(n);
		size_t i = 0;
		for(pugi::xml_node c = kind.child("mat"); c; c = c.next_sibling("mat"), ++i)
		{
			checkAllowedChildren(c, {"mat_uid", "mat_name", "weight"});
			readMaterialRef(c, "mat_uid", "mat_name", false, owner, m, &m->mat_uids[i]);
			// A component must have a weight: getRequiredChild is used instead of the optional
			// lookup, so a component is not left with an unset one.
			m->weights[i] = readDisplacementParamContent(XMLParseUtils::getRequiredChild(c, "weight"));
		}
		known.insert(known.end(), { "mat" });
		material = m;
	}
	else if(std::strcmp(k, "sunsky") == 0)
	{
		Reference<SunSkyMaterial> m = new SunSkyMaterial();
		// Keeps the direction set by the constructor when the file gives none, while the fields
		// below have their defaults written out here.
		readOptionalVec3(kind, "sundir", m->sundir);
		m->turbidity = optionalDouble(kind, "turbidity", 2.0);
		m->extra_atmospheric = optionalBool(kind, "extra_atmospheric", false);
		m->enable_sky = optionalBool(kind, "enable_sky", true);
		m->sun_layer = optionalInt(kind, "sun_layer", 0);
		m->sky_layer = optionalInt(kind, "sky_layer", 0);
		// Assigned only when present, so a file without a model element leaves the member as
		// constructed.
		if(kind.child("model"))
			m->model = getElementText(kind.child("model"));
		known.insert(known.end(), { "sundir", "turbidity", "extra_atmospheric", "enable_sky", "sun_layer", "sky_layer", "model" });
		material = m;
	}
	else if(std::strcmp(k, "coating") == 0)
	{
		Reference<CoatingMaterial> m = new CoatingMaterial();
		m->absorption = readSpectralParam(kind, "absorption");
		m->thickness = readScalarParam(kind, "thickness");
		m->roughness = readScalarParam(kind, "roughness");
		m->fresnel_scale = readScalarParam(kind, "fresnel_scale");
		m->ior = optionalDouble(kind, "ior", 1.5);
		m->interference = optionalBool(kind, "interference", false);
		// The layer underneath is a material in its own right, hence the false: the reference goes
		// to another material, not to a medium.
		readMaterialRef(kind, "substrate_material_uid", "substrate_material_name", false, owner, m, &m->substrate_material_uid);
		known.insert(known.end(), { "absorption", "thickness", "roughness", "fresnel_scale", "ior", "interference",
			"substrate_material_uid", "substrate_material_name" });
		material = m;
	}
	else if(std::strcmp(k, "double_sided_thin") == 0)
	{
		Reference<DoubleSidedThinMaterial> m = new DoubleSidedThinMaterial();
		readMaterialRef(kind, "front_material_uid", "front_material_name", false, owner, m, &m->front_material_uid);
		readMaterialRef(kind, "back_material_uid", "back_material_name", false, owner, m, &m->back_material_uid);
		m->r_f = readScalarParam(kind, "r_f");
		m->transmittance = readSpectralParam(kind, "transmittance");
		m->front_roughness = readScalarParam(kind, "front_roughness");
		m->back_roughness = readScalarParam(kind, "back_roughness");
		m->front_fresnel_scale = readScalarParam(kind, "front_fresnel_scale");
		m->back_fresnel_scale = readScalarParam(kind, "back_fresnel_scale");
		m->ior = optionalDouble(kind, "ior", 1.5);
		known.insert(known.end(), { "front_material_uid", "front_material_name", "back_material_uid", "back_material_name", "r_f",
			"transmittance", "front_roughness", "back_roughness", "front_fresnel_scale", "back_fresnel_scale", "ior" });
		material = m;
	}
	else if(std::strcmp(k, "measured") == 0)
	{
		Reference<MeasuredMaterial> m = new MeasuredMaterial();
		m->path = readPathChild(kind, "path", false);
		known.insert(known.end(), { "path" });
		material = m;
	}
	else // fast_sss
	{
		Reference<FastSSSMaterial> m = new FastSSSMaterial();
		m->albedo = readSpectralParam(kind, "albedo");
		m->roughness = readScalarParam(kind, "roughness");
		m->fresnel_scale = readScalarParam(kind, "fresnel_scale");
		readMaterialRef(kind, "internal_medium_uid", "internal_medium_name", true, owner, m, &m->internal_medium_uid);
		known.insert(known.end(), { "albedo", "roughness", "fresnel_scale", "internal_medium_uid", "internal_medium_name" });
		material = m;
	}

	// The base inputs; a missing one stays missing, as the writer leaves out only missing ones.
	if(material->getType() == Material::MaterialType_Null)
	{
		// The null material takes only the two emission inputs. Exit portals and sun-sky materials
		// take none of the five, and every other kind takes all of them.
		material->base_emission = readSpectralParam(kind, "base_emission");
		material->emission = readSpectralParam(kind, "emission");
	}
	else if(material->getType() != Material::MaterialType_ExitPortal && material->getType() != Material::MaterialType_SunSky)
	{
		material->bump = readDisplacementParam(kind, "bump");
		material->displacement = readDisplacementParam(kind, "displacement");
		material->base_emission = readSpectralParam(kind, "base_emission");
		material->emission = readSpectralParam(kind, "emission");
		material->normal_map = readNormalMapParam(kind);
	}
	material->layer = optionalInt(kind, "layer", 0);
	// Read for every kind. If the enclosing material element has a shared_shader_info as well,
	// parseMaterialContent assigns that one afterwards and it replaces this.
	if(kind.child("shared_shader_info"))
		material->shared_shader_info = readShaderInfo(kind.child("shared_shader_info"), {});

	for(pugi::xml_node c = kind.first_child(); c; c = c.next_sibling())
	{
		// Leftover children bring a warning and not an error, so a file with extra elements still
		// loads. Text and comments are skipped, since only elements can be misspelt settings.
		if(c.type() != pugi::node_element)
			continue;
		bool found = false;
		for(const char* name : known)
			if(nameIs(c, name))
				found = true;
		if(!found)
			warnUnknownChild(c);
	}
	return material;
}


// Warns about constant albedos above 1. Only uniform and rgb spectra are examined; textures,
// shaders and other spectra leave largest at 0 and pass silently. Both names are tried for every
// kind, because phong calls its input diffuse_albedo.
void SceneParser::warnAboutAlbedos(pugi::xml_node kind, const std::string& owner)
{
	for(const char* name : { "albedo", "diffuse_albedo" })
	{
		// No tests are needed along the way: in pugixml a lookup on a null node gives another null
		// node, so a missing albedo simply ends as a null spectrum.
		const pugi::xml_node spectrum = kind.child(name).child("constant").first_child();
		double largest = 0;
		if(nameIs(spectrum, "uniform") && spectrum.child("value"))
			largest = parseDoubleChild(spectrum, "value");
		else if(nameIs(spectrum, "rgb") && spectrum.child("rgb"))
		{
			double rgb[3] = { 0, 0, 0 };
			readOptionalVec3(spectrum, "rgb", rgb);
			// The largest component decides, with the numbers taken as written and gamma left out
			// of account. An rgb of 0.2 1.3 0.5 gives 1.3 and a warning, while 1 1 1 gives exactly
			// 1 and none.
			largest = std::max(rgb[0], std::max(rgb[1], rgb[2]));
		}
		if(largest > 1)
			warnAboutValue("Material '" + owner + "' has " + std::string(name) + " " + StringUtils::doubleToString(largest), kind.child(name),
				"a surface reflects at most all the light that reaches it, so give values from 0 to 1");
	}
}


// Finds the kind element, has parseMaterialKind build the material, then reads the settings that
// stand beside the kind. allow_header tells whether uid and scatter_uids may appear among them;
// without it they bring a warning like any unknown child.
Reference<Material> SceneParser::parseMaterialContent(pugi::xml_node elem, const std::string& owner, bool allow_header)
{
	pugi::xml_node kind;
	for(pugi::xml_node c = elem.first_child(); c; c = c.next_sibling())
		if(c.type() == pugi::node_element && isMaterialKind(c.name()))
		{
			// The first kind in file order is the one used. The node is kept, not just its name,
			// so that the last loop can tell it from a second element of a kind.
			kind = c;
			break;
		}
	if(!kind)
	{
		// Error texts get a placeholder instead of the material's name while confidential content
		// is being read.
		const std::string material_text = "Material '" + (XMLParseUtils::isConfidential() ? std::string("(withheld)") : owner) + "'";
		// The usual cause is a misspelt kind: name the element that is none of the material's own.
		static const char* const own[] = { "uid", "name", "scatter_uids", "shared_shader_info", "backface_emit", "shadow_catcher",
			"delta_emission", "emission_sampling_factor", "mask_name" };
		for(pugi::xml_node c = elem.first_child(); c; c = c.next_sibling())
		{
			if(c.type() != pugi::node_element)
				continue;
			bool is_own = false;
			// The names here are compared whatever allow_header says, so that a uid is not taken
			// for a misspelt kind.
			for(const char* o : own)
				is_own |= nameIs(c, o);
			if(!is_own)
			{
				std::string kinds;
				for(const char* k : MATERIAL_KINDS)
					kinds += std::string(kinds.empty() ? "" : ", ") + k;
				// For a material whose kind is written "diffus", this points at that element and
				// lists the valid kinds. The plain message below remains for a material that has
				// only its own settings and no other element.
				failAt(c, material_text + " has the unknown element '" + c.name() + "' where its material kind should be (one of " + kinds + ").");
			}
		}
		failAt(elem, material_text + " has no material kind element.");
	}

	Reference<Material> material = parseMaterialKind(kind, owner);
	material->name = owner;
	// The warning text quotes the material's name and its albedo, so it is not produced for
	// confidential content.
	if(!XMLParseUtils::isConfidential())
		warnAboutAlbedos(kind, owner);
	// Comes after parseMaterialKind on purpose of precedence: a block at this level replaces the
	// one read inside the kind element.
	if(elem.child("shared_shader_info"))
		material->shared_shader_info = readShaderInfo(elem.child("shared_shader_info"), {});
	material->backface_emit = optionalBool(elem, "backface_emit", false);
	material->shadow_catcher = optionalBool(elem, "shadow_catcher", false);
	material->delta_emission = optionalBool(elem, "delta_emission", false);
	material->emission_sampling_factor = optionalDouble(elem, "emission_sampling_factor", 1.0);
	if(elem.child("mask_name"))
		material->mask_name = getElementText(elem.child("mask_name"));

	for(pugi::xml_node c = elem.first_child(); c; c = c.next_sibling())
	{
		// Only the chosen node is skipped, by identity. A second kind element is not in the known
		// list, so the user gets a warning that it was not used.
		if(c.type() != pugi::node_element || c == kind)
			continue;
		static const char* const known[] = { "name", "shared_shader_info", "backface_emit", "shadow_catcher", "delta_emission",
			"emission_sampling_factor", "mask_name" };
		bool found = false;
		for(const char* k : known)
			if(nameIs(c, k))
				found = true;
		if(allow_header && (nameIs(c, "uid") || nameIs(c, "scatter_uids")))
			found = true;
		if(!found)
			warnUnknownChild(c);
	}
	return material;
}


//----------------------------------------------------------------------------------------
// Placement, apertures, emission scales
//----------------------------------------------------------------------------------------

Reference<Rotation> SceneParser::readRotation(pugi::xml_node elem)
{
	checkAllowedChildren(elem, {"matrix", "axis_rotation"});
	pugi::xml_node kind = firstElementChild(elem);
	if(!kind)
		failAt(elem, "Rotation element holds no matrix or axis_rotation element." + XMLParseUtils::elementToString(elem).str());
	if(nameIs(kind, "matrix"))
	{
		double m[9];
		// Exactly nine reals are needed; one more or one fewer is an error, and the array is then
		// not used.
		readReals(kind, m, 9);
		return new MatrixRotation(m);
	}
	// The axis_rotation case. Both axis and angle are required, as neither has a default that
	// would make sense alone.
	checkAllowedChildren(kind, {"axis", "angle"});
	double axis[3];
	readVec3Child(kind, "axis", axis);
	return new AxisRotation(axis, XMLParseUtils::parseDoubleChild(kind, "angle"));
}


void SceneParser::readKeyFrame(pugi::xml_node elem, KeyFrame& k)
{
	checkAllowedChildren(elem, {"time", "pos", "rotation_quaternion", "S"});
	// Resets the caller's frame first, so a child missing from the file gives the constructor's
	// value and not one left from an earlier frame.
	k = KeyFrame();
	k.time = optionalFiniteDouble(elem, "time", 0.0);
	readOptionalFiniteVec3(elem, "pos", k.pos);
	if(pugi::xml_node q = elem.child("rotation_quaternion"))
	{
		// The element is optional, but once it is there both its axis and its angle must be given.
		// Without it the frame keeps its default orientation.
		checkAllowedChildren(q, {"axis", "angle"});
		readVec3Child(q, "axis", k.axis);
		k.angle = XMLParseUtils::parseDoubleChild(q, "angle");
	}
	if(pugi::xml_node s = elem.child("S"))
		readReals(s, k.matrix, 9);
}


// Turns both ways of placing an object into one list. A single pos becomes one keyframe with
// defaults for everything but the position, and keyframe elements are appended in file order
// without sorting. With neither, the list is left as it was, and it is up to the caller whether
// that is allowed.
void SceneParser::readPlacement(pugi::xml_node node_elem, const std::string& kind, const std::string& name, Vector<KeyFrame>& keyframes_out)
{
	pugi::xml_node pos = node_elem.child("pos");
	// A node with both forms is refused, since the pos would otherwise become one more keyframe in
	// front of the given ones. The error points at the first keyframe.
	if(pos && node_elem.child("keyframe"))
		failAt(node_elem.child("keyframe"), kind + " '" + quoteText(name) + "' has both pos and keyframe elements.");
	if(pos)
	{
		KeyFrame k;
		readFiniteVec3Elem(pos, k.pos);
		keyframes_out.push_back(k);
	}
	for(pugi::xml_node k = node_elem.child("keyframe"); k; k = k.next_sibling("keyframe"))
	{
		KeyFrame keyframe;
		readKeyFrame(k, keyframe);
		keyframes_out.push_back(keyframe);
	}
}


Reference<ApertureShape> SceneParser::readApertureShape(pugi::xml_node elem)
{
	checkAllowedChildren(elem, {"circular", "generated", "image"});
	pugi::xml_node kind = firstElementChild(elem);
	// An empty element means a circular aperture, so only a generated or image aperture needs to
	// be spelt out.
	if(!kind || nameIs(kind, "circular"))
		return new ApertureCircular();
	if(nameIs(kind, "generated"))
	{
		checkAllowedChildren(kind, {"num_blades", "blade_offset", "blade_curvature_radius", "start_angle"});
		const int32_t blades = XMLParseUtils::parseIntChild(kind, "num_blades");
		const double offset = XMLParseUtils::parseDoubleChild(kind, "blade_offset");
		const double radius = XMLParseUtils::parseDoubleChild(kind, "blade_curvature_radius");
		return new ApertureGenerated(blades, offset, radius, XMLParseUtils::parseDoubleChild(kind, "start_angle"));
	}
	checkAllowedChildren(kind, {"path"});
	return new ApertureImage(readPathChild(kind, "path", true));
}


Reference<EmissionScale> SceneParser::readEmissionScale(pugi::xml_node elem)
{
	checkAllowedChildren(elem, {"measure", "value", "material_uid", "material_name"});
	const std::string measure_text = XMLParseUtils::parseStringChild(elem, "measure");
	// -1 marks that no name has matched. The loop relies on the measures being consecutive values
	// from luminous flux to luminous emittance; one added outside that range would not be
	// recognised, and the message below lists the names by hand.
	int32_t measure = -1;
	for(int32_t m = EmissionScale::Measure_LuminousFlux; m <= EmissionScale::Measure_LuminousEmittance; ++m)
		if(EmissionScale::measureName(m) == measure_text.c_str())
			measure = m;
	if(measure < 0)
		failAt(elem.child("measure"), "Unknown emission scale measure '" + quoteText(measure_text) +
			"' (expected luminous_flux, luminous_intensity, luminance or luminous_emittance).");

	Reference<EmissionScale> scale = new EmissionScale(measure, XMLParseUtils::parseDoubleChild(elem, "value"));
	// As in readMaterialRef, a UID wins over a name. The name is kept in the scale object itself,
	// however, and is not queued in name_refs.
	if(pugi::xml_node u = elem.child("material_uid"))
		scale->material_uid = (int32_t)parseUIDElem(u).value();
	else if(pugi::xml_node n = elem.child("material_name"))
		scale->material_name = getElementText(n);
	return scale;
}


//----------------------------------------------------------------------------------------
// Render-settings values
//----------------------------------------------------------------------------------------

Reference<SplatFilter> SceneParser::readSplatFilter(pugi::xml_node elem)
{
	checkAllowedChildren(elem, {"fastbox", "radial", "box", "mn_cubic"});
	pugi::xml_node kind = firstElementChild(elem);
	if(!kind)
		failAt(elem, "splat_filter holds no filter element." + XMLParseUtils::elementToString(elem).str());
	if(nameIs(kind, "fastbox"))
		return new SplatFilterFastBox();
	if(nameIs(kind, "radial"))
		return new SplatFilterRadial();
	if(nameIs(kind, "box"))
		return new SplatFilterBox();
	// Only mn_cubic gets this far, and it is the only splat filter here with settings. Both blur
	// and ring are required.
	checkAllowedChildren(kind, {"blur", "ring"});
	const double blur = XMLParseUtils::parseDoubleChild(kind, "blur");
	return new SplatFilterMNCubic(blur, XMLParseUtils::parseDoubleChild(kind, "ring"));
}


Reference<DownsizeFilter> SceneParser::readDownsizeFilter(pugi::xml_node elem)
{
	checkAllowedChildren(elem, {"gaussian", "sharp", "mn_cubic"});
	pugi::xml_node kind = firstElementChild(elem);
	if(!kind)
		failAt(elem, "downsize_filter holds no filter element." + XMLParseUtils::elementToString(elem).str());
	if(nameIs(kind, "gaussian"))
		return new DownsizeFilterGaussian();
	if(nameIs(kind, "sharp"))
		return new DownsizeFilterSharp();
	// Takes the same blur and ring as the splat filter of this name, plus a radius, which is
	// required too.
	checkAllowedChildren(kind, {"blur", "ring", "radius"});
	const double blur = XMLParseUtils::parseDoubleChild(kind, "blur");
	const double ring = XMLParseUtils::parseDoubleChild(kind, "ring");
	return new DownsizeFilterMNCubic(blur, ring, XMLParseUtils::parseDoubleChild(kind, "radius"));
}


Reference<LayerScale> SceneParser::readLayerScale(pugi::xml_node elem)
{
	checkAllowedChildren(elem, {"blackbody", "rgb", "xyz"});
	pugi::xml_node kind = firstElementChild(elem);
	if(!kind)
		failAt(elem, "layer_scale holds no scale element." + XMLParseUtils::elementToString(elem).str());
	if(nameIs(kind, "blackbody"))
	{
		checkAllowedChildren(kind, {"temperature", "gain"});
		const double t = readBlackBodyTemperature(kind);
		return new BlackBodyLayerScale(t, XMLParseUtils::parseDoubleChild(kind, "gain"));
	}
	const bool rgb = nameIs(kind, "rgb");
	// The triple sits in a child with the same name as its parent: <xyz><xyz>1 1
	// 1</xyz><gain>1</gain></xyz>. An rgb child inside an xyz element is not on the allowed list.
	// The gain is required in all three forms of layer scale.
	checkAllowedChildren(kind, {rgb ? "rgb" : "xyz", "gain"});
	double v[3];
	readVec3Child(kind, rgb ? "rgb" : "xyz", v);
	const double gain = XMLParseUtils::parseDoubleChild(kind, "gain");
	if(rgb)
		return new RGBLayerScale(v[0], v[1], v[2], gain);
	return new XYZLayerScale(v[0], v[1], v[2], gain);
}
