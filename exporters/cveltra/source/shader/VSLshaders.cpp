/*
 * Implements channel shaders whose colour is worked out twice: as VSL text for the renderer by
 * emitVSLExpression and as numbers for the host by output. Both use fields that readParameters
 * copies from the bound node's container, so a change to one formula must be carried over to the
 * other. init binds the node and writes defaults, initRender binds it and reads the fields before
 * sampling, and emission reads them again itself. A blend finds other shaders through links and
 * passes these calls on to them. The noise functions share one permutation table for the whole
 * process.
 */
#include "exporters/cveltra/source/shader/VSLshaders.h"

#include "exporters/cveltra/source/HostHelpers.h"
#include "exporters/cveltra/source/HostStrings.h"
#include "exporters/cveltra/source/shader/vslshader.h"

#include <cmath>
#include <mutex>

using fakehost::Container;
using fakehost::Shader;
using fakehost::Vector;

namespace
{

// Ken Perlin's reference permutation.
const int REFERENCE_PERMUTATION[256] = { 151, 160, 137, 91, 90, 15, 131, 13, 201, 95, 96, 53, 194, 233, 7, 225, 140, 36, 103, 30, 69, 142,
	8, 99, 37, 240, 21, 10, 23, 190, 6, 148, 247, 120, 234, 75, 0, 26, 197, 62, 94, 252, 219, 203, 117, 35, 11, 32, 57, 177, 33, 88, 237,
	149, 56, 87, 174, 20, 125, 136, 171, 168, 68, 175, 74, 165, 71, 134, 139, 48, 27, 166, 77, 146, 158, 231, 83, 111, 229, 122, 60, 211,
	133, 230, 220, 105, 92, 41, 55, 46, 245, 40, 244, 102, 143, 54, 65, 25, 63, 161, 1, 216, 80, 73, 209, 76, 132, 187, 208, 89, 18, 169,
	200, 196, 135, 130, 116, 188, 159, 86, 164, 100, 109, 198, 173, 186, 3, 64, 52, 217, 226, 250, 124, 123, 5, 202, 38, 147, 118, 126,
	255, 82, 85, 212, 207, 206, 59, 227, 47, 16, 58, 17, 182, 189, 28, 42, 223, 183, 170, 213, 119, 248, 152, 2, 44, 154, 163, 70, 221,
	153, 101, 155, 167, 43, 172, 9, 129, 22, 39, 253, 19, 98, 108, 110, 79, 113, 224, 232, 178, 185, 112, 104, 218, 246, 97, 228, 251, 34,
	242, 193, 238, 210, 144, 12, 191, 179, 162, 241, 81, 51, 145, 235, 249, 14, 239, 107, 49, 192, 214, 31, 181, 199, 106, 157, 184, 84,
	204, 176, 115, 121, 50, 45, 127, 4, 150, 254, 138, 236, 205, 93, 222, 114, 67, 29, 24, 72, 243, 141, 128, 195, 78, 66, 215, 61, 156,
	180 };

// The process-wide table: the permutation twice, so that p[i + 1] needs no wrap. Written once,
// before any render thread reads it (render preparation runs before sampling).
int permutation[512];
// Guards the table because both initRender and improvedNoise ask for it to be filled, possibly
// from several threads.
std::once_flag permutation_filled;

// Runs from 0 to 1 with first and second derivatives of 0 at both ends, so neighbouring noise
// cells join without a visible seam. fade(0.5) is 0.5.
double fade(double t) { return t * t * t * (t * (t * 6 - 15) + 10); }
// Takes the factor first, unlike mix below, and does not clamp it.
double lerp(double t, double a, double b) { return a + t * (b - a); }

// The dot product with one of twelve cube-edge gradients, picked by the hash's low four bits.
double grad(int hash, double x, double y, double z)
{
	const int h = hash & 15;
	const double u = h < 8 ? x : y;
	// Twelve directions for sixteen hash values, so 12 to 15 repeat earlier ones: 12 gives y + x,
	// the same as 0.
	const double v = h < 4 ? y : (h == 12 || h == 14 ? x : z);
	return ((h & 1) == 0 ? u : -u) + ((h & 2) == 0 ? v : -v);
}

// The fallback covers a missing entry and also one of another type, such as a number stored under
// the same id.
std::array<double, 3> vectorOf(const Container& data, int32_t id, const std::array<double, 3>& fallback)
{
	const fakehost::Value* v = data.find(id);
	const Vector* vec = v ? std::get_if<Vector>(v) : nullptr;
	return vec ? std::array<double, 3>{ vec->x, vec->y, vec->z } : fallback;
}

// t is not clamped, so values outside 0 to 1 extrapolate beyond the two colours. From white to
// black with t = 0.25 and scale 2 each component is (1 - 0.25) * 2 = 1.5.
Vector mix(const std::array<double, 3>& a, const std::array<double, 3>& b, double t, double scale)
{
	return { (a[0] + (b[0] - a[0]) * t) * scale, (a[1] + (b[1] - a[1]) * t) * scale, (a[2] + (b[2] - a[2]) * t) * scale };
}

// The free VSL shader is not among them, so a blend treats it as a foreign input. A new channel
// shader must be added here before a blend will accept it.
bool isChannelShaderType(int32_t type)
{
	return type == VSL_NOISE_SHADER_ID || type == VSL_BLEND_SHADER_ID || type == VSL_GRADIENT_SHADER_ID || type == VSL_NORMAL_SHADER_ID;
}

// The host shader linked under id: resolved in the document (the node's own when none is
// given); a node in no document looks among the shaders below it.
Shader* linkedShader(Shader& node, const fakehost::Document* document, int32_t id)
{
	const fakehost::Value* v = node.data.find(id);
	const fakehost::Link* link = v ? std::get_if<fakehost::Link>(v) : nullptr;
	// Marker 0 is an empty link, the state that the blend's defaults write.
	if(!link || link->marker == 0)
		return nullptr;
	if(!document)
		document = fakehost::shaderDocument(node);
	// With a document its answer is final, even when it is null. The children are searched just
	// for a node outside any document, and no deeper than one level.
	if(document)
		return fakehost::findShader(*document, *link, fakehost::BASE_TYPE_SHADER);
	for(const std::shared_ptr<Shader>& child : node.children)
		if(child->marker == link->marker)
			return child.get();
	return nullptr;
}

// The instance of a linked shader when it is one of the four channel shaders, else null.
VSLChannelShader* channelShaderInput(Shader* linked)
{
	if(!linked || !isChannelShaderType(linked->type))
		return nullptr;
	// The cast also gives null when the linked shader has no object, so callers need a single null
	// test.
	return dynamic_cast<VSLChannelShader*>(linked->object.get());
}

// White, the neutral value of a multiply: a blend with one input missing passes the other through
// unchanged. VSLBlendShader::output uses the same white for a missing input.
const char* unboundFallback(int32_t channel_kind) { return channel_kind == VSL_CHANNEL_COLOUR ? "vec3(1.0)" : "1.0"; }

} // namespace


// Goes in front of every channel expression. The emitters below write these function names as
// plain text, so a rename must be made in both places, and a mistake shows up when the VSL is
// compiled, not in the C++ build.
const char* const vslHelperLibrary =
	"def Vec3ToReal(vec3 v) real : ((doti(v) + dotj(v) + dotk(v)) / 3.0)\n"
	"def mulCompVec2(vec2 a, vec2 b) vec2 : vec2(doti(a) * doti(b), dotj(a) * dotj(b))\n"
	"def mulCompVec3(vec3 a, vec3 b) vec3 : vec3(doti(a) * doti(b), dotj(a) * dotj(b), dotk(a) * dotk(b))\n";


// Parameter values enter the emitted code through this function, which keeps their number format
// in one place.
std::string vslNumber(double value) { return toStdString(formatReal(value, -1, 5, false, '0')); }

std::string vslVec3(const std::array<double, 3>& v) { return "vec3(" + vslNumber(v[0]) + ", " + vslNumber(v[1]) + ", " + vslNumber(v[2]) + ")"; }


// May be called as often as wanted; the work is done once. improvedNoise calls it too, so the
// noise also works before any initRender.
void fillNoisePermutationTable()
{
	std::call_once(permutation_filled, [] {
		for(int i = 0; i < 256; ++i)
			permutation[i] = permutation[i + 256] = REFERENCE_PERMUTATION[i];
	});
}

double improvedNoise(double x, double y, double z)
{
	fillNoisePermutationTable();
	const int* p = permutation;
	const double fx = std::floor(x), fy = std::floor(y), fz = std::floor(z);
	// The mask keeps the low eight bits, so the pattern repeats every 256 units and negative cells
	// wrap correctly: x = -0.25 has floor -1, cell 255 and remainder 0.75.
	const int X = (int)(int64_t)fx & 255, Y = (int)(int64_t)fy & 255, Z = (int)(int64_t)fz & 255;
	x -= fx;
	y -= fy;
	z -= fz;
	const double u = fade(x), v = fade(y), w = fade(z);
	// Each sum is at most 255 + 255 = 510, so the lookups at + 1 reach index 511 at most, the last
	// entry of the doubled table.
	const int A = p[X] + Y, AA = p[A] + Z, AB = p[A + 1] + Z;
	const int B = p[X + 1] + Y, BA = p[B] + Z, BB = p[B + 1] + Z;
	// Blends the eight corners of the cell along x, then y, then z. Each corner's gradient gets
	// the offset from that corner, hence the - 1 terms. At whole-number coordinates the result is
	// 0.
	return lerp(w,
		lerp(v, lerp(u, grad(p[AA], x, y, z), grad(p[BA], x - 1, y, z)), lerp(u, grad(p[AB], x, y - 1, z), grad(p[BB], x - 1, y - 1, z))),
		lerp(v, lerp(u, grad(p[AA + 1], x, y, z - 1), grad(p[BA + 1], x - 1, y, z - 1)),
			lerp(u, grad(p[AB + 1], x, y - 1, z - 1), grad(p[BB + 1], x - 1, y - 1, z - 1))));
}

double improvedFractalNoise(double x, double y, double z)
{
	double sum = 0, frequency = 1, weight = 1;
	// Eight octaves, the count that the emitted fbm call passes. The weights add up to 1.992, so
	// the sum can leave the range -1 to 1.
	for(int octave = 0; octave < 8; ++octave)
	{
		sum += weight * improvedNoise(x * frequency, y * frequency, z * frequency);
		// With a factor of exactly 2 every octave would be 0 at the same whole-number points; 1.99
		// shifts them apart.
		frequency *= 1.99;
		weight *= 0.5;
	}
	return sum;
}


// --- The base ---

bool VSLChannelShader::init(Shader& node_)
{
	// Bound before anything else, since readParameters reads through this pointer. The defaults
	// then overwrite what the container holds under their ids, so init has to come before a user's
	// values are set.
	node = &node_;
	writeDefaults(node_.data);
	return true;
}

int32_t VSLChannelShader::initRender(Shader& node_, const fakehost::ShaderRenderInfo& info)
{
	node = &node_;
	readParameters(info.document);
	return 0;
}

bool VSLChannelShader::copyTo(const Shader&, Shader& destination)
{
	// The copy must read its own node's container; with the source's pointer it would show the
	// source's values. The parameter fields need no copying, because they are read again before
	// use.
	if(auto* copy = dynamic_cast<VSLChannelShader*>(destination.object.get()))
		copy->node = &destination;
	return true;
}


// --- Noise ---

fakehost::ShaderData* VSLNoiseShader::alloc() { return new VSLNoiseShader(); }

void VSLNoiseShader::writeDefaults(Container& data)
{
	data.set(VSL_NOISE_KIND, (int64_t)VSL_NOISE_KIND_PLAIN);
	data.set(VSL_NOISE_SPACE, (int64_t)VSL_NOISE_SPACE_UV);
	data.set(VSL_NOISE_SCALE, Vector{ 1, 1, 1 });
	data.set(VSL_NOISE_AMPLITUDE, 1.0);
	data.set(VSL_NOISE_MAPPING, (int64_t)VSL_NOISE_MAPPING_COLOURS);
	data.set(VSL_NOISE_COLOUR_1, Vector{ 1, 1, 1 });
	data.set(VSL_NOISE_COLOUR_2, Vector{ 0, 0, 0 });
}

void VSLNoiseShader::readParameters(const fakehost::Document* document)
{
	const Container& d = node->data;
	noiseKind = (int32_t)d.getInt(VSL_NOISE_KIND, VSL_NOISE_KIND_PLAIN);
	lookupSpace = (int32_t)d.getInt(VSL_NOISE_SPACE, VSL_NOISE_SPACE_UV);
	colourMapping = (int32_t)d.getInt(VSL_NOISE_MAPPING, VSL_NOISE_MAPPING_COLOURS);
	scale = vectorOf(d, VSL_NOISE_SCALE, { 1, 1, 1 });
	// Emission passes no document, so the node's own is looked up for the scene scale.
	if(!document)
		document = fakehost::shaderDocument(*node);
	// Used by output alone, to turn host points into metres. The emitted code takes pos as the
	// renderer supplies it. The const_cast is there because the settings helper takes a non-const
	// document.
	metresPerUnit = getSceneScale(getRenderSettingsContainer(const_cast<fakehost::Document*>(document)));
	amplitude = d.getReal(VSL_NOISE_AMPLITUDE, 1.0);
	colour1 = vectorOf(d, VSL_NOISE_COLOUR_1, { 1, 1, 1 });
	colour2 = vectorOf(d, VSL_NOISE_COLOUR_2, { 0, 0, 0 });
}

int32_t VSLNoiseShader::initRender(Shader& node_, const fakehost::ShaderRenderInfo& info)
{
	VSLChannelShader::initRender(node_, info);
	// Filled here so that the table is ready before sampling starts.
	fillNoisePermutationTable();
	return 0;
}

std::string VSLNoiseShader::emitVSLExpression(int32_t channel_kind)
{
	if(!node)
		return unboundFallback(channel_kind);
	// Read afresh, so emission needs no initRender before it and follows the container as it is
	// now.
	readParameters(nullptr);
	const bool mapped = colourMapping == VSL_NOISE_MAPPING_COLOURS;
	const bool fractal = noiseKind == VSL_NOISE_KIND_FRACTAL;
	const bool colour = channel_kind == VSL_CHANNEL_COLOUR;
	// The "01" functions go with the colour mapping, where the value serves as a factor between
	// two colours; output does the same by (n + 1) / 2.
	std::string f = fractal ? "fbm" : "noise";
	if(mapped)
		f += "01";
	std::string call = f;
	if(lookupSpace == VSL_NOISE_SPACE_POSITION)
		// The renderer's vertical axis is z where the host's is y.
		call += "(mulCompVec3(pos, vec3(" + vslNumber(scale[0]) + ", " + vslNumber(scale[2]) + ", " + vslNumber(scale[1]) + "))";
	else
		call += "(mulCompVec2(getTexCoords(0) * 10.0, vec2(" + vslNumber(scale[0]) + ", " + vslNumber(scale[1]) + "))";
	// The lookup above leaves the call open for this: plain noise just closes it, fbm takes its
	// octave count first.
	call += fractal ? ",8)" : ")";

	// With colour mapping in a scalar channel the result reads (Vec3ToReal(lerp(c1, c2,
	// noise01(...))) * amplitude). Each wrapper opened here is closed after the call under the
	// same conditions, so the branches must be changed in pairs.
	std::string e = "(";
	if(mapped)
		e += std::string(colour ? "" : "Vec3ToReal(") + "lerp(" + vslVec3(colour1) + ", " + vslVec3(colour2) + ", ";
	else if(colour)
		e += "vec3(";
	e += call;
	if(mapped)
		e += colour ? ")" : "))";
	else if(colour)
		e += ")";
	return e + " * " + vslNumber(amplitude) + ")";
}

Vector VSLNoiseShader::output(Shader&, const fakehost::ChannelSample& sample)
{
	double x, y, z;
	// Without a context there is no surface point, so even position space falls back to the
	// texture coordinates.
	if(lookupSpace == VSL_NOISE_SPACE_POSITION && sample.context)
	{
		const Vector& p = sample.context->point;
		x = p.x * metresPerUnit * scale[0];
		// Swaps y and z together with their scales, to match the order of the scale vector in the
		// emitted code.
		y = p.z * metresPerUnit * scale[2];
		z = p.y * metresPerUnit * scale[1];
	}
	else
	{
		x = sample.uvw.x * 10 * scale[0];
		y = (1 - sample.uvw.y) * 10 * scale[1];
		z = sample.uvw.z * 10 * scale[2];
	}
	const double n = noiseKind == VSL_NOISE_KIND_FRACTAL ? improvedFractalNoise(x, y, z) : improvedNoise(x, y, z);
	if(colourMapping != VSL_NOISE_MAPPING_COLOURS)
		return { n * amplitude, n * amplitude, n * amplitude };
	// Noise of 0.5 becomes the factor 0.75, which between the default white and black gives 0.25
	// before the amplitude.
	return mix(colour1, colour2, (n + 1) / 2, amplitude);
}

// The two colours count just with the colour mapping. A missing mapping is taken as that one, as
// in readParameters.
bool VSLNoiseShader::getEnabling(Shader& node_, int32_t id)
{
	if(id == VSL_NOISE_COLOUR_1 || id == VSL_NOISE_COLOUR_2)
		return node_.data.getInt(VSL_NOISE_MAPPING, VSL_NOISE_MAPPING_COLOURS) == VSL_NOISE_MAPPING_COLOURS;
	return true;
}


// --- Blend ---

fakehost::ShaderData* VSLBlendShader::alloc() { return new VSLBlendShader(); }

void VSLBlendShader::writeDefaults(Container& data)
{
	data.set(VSL_BLEND_INPUT_A, fakehost::Link());
	data.set(VSL_BLEND_INPUT_B, fakehost::Link());
	data.set(VSL_BLEND_MODE, (int64_t)VSL_BLEND_MULTIPLY);
	data.set(VSL_BLEND_SCALE, 1.0);
}

void VSLBlendShader::readParameters(const fakehost::Document* document)
{
	mode = (int32_t)node->data.getInt(VSL_BLEND_MODE, VSL_BLEND_MULTIPLY);
	scale = node->data.getReal(VSL_BLEND_SCALE, 1.0);
	// Plain pointers into the host's shaders, not owned here and looked up again on each read. A
	// missing, empty or foreign link gives null.
	inputA = channelShaderInput(linkedShader(*node, document, VSL_BLEND_INPUT_A));
	inputB = channelShaderInput(linkedShader(*node, document, VSL_BLEND_INPUT_B));
}

int32_t VSLBlendShader::initRender(Shader& node_, const fakehost::ShaderRenderInfo& info)
{
	VSLChannelShader::initRender(node_, info);
	// Must follow the base call, which finds the inputs. A nested blend does the same for its own,
	// so the whole tree is ready before the first sample.
	for(VSLChannelShader* input : { inputA, inputB })
		if(input && input->node)
			input->initRender(*input->node, info);
	return 0;
}

void VSLBlendShader::freeRender(Shader&)
{
	for(VSLChannelShader* input : { inputA, inputB })
		if(input && input->node)
			input->freeRender(*input->node);
	// Comes after the inputs were told, as the loop needs the pointers. From here on output takes
	// both inputs as white until the parameters are read again.
	inputA = inputB = nullptr;
}

std::string VSLBlendShader::emitVSLExpression(int32_t channel_kind)
{
	if(!node)
		return unboundFallback(channel_kind);
	readParameters(nullptr);
	// The channel kind is handed down unchanged, so both operands have the same type, vec3 or
	// real. That also decides the form of the product below: mulCompVec3 for colours, a plain *
	// for reals.
	const std::string ea = inputA ? inputA->emitVSLExpression(channel_kind) : unboundFallback(channel_kind);
	const std::string eb = inputB ? inputB->emitVSLExpression(channel_kind) : unboundFallback(channel_kind);
	std::string t;
	if(mode == VSL_BLEND_MULTIPLY)
		t = channel_kind == VSL_CHANNEL_COLOUR ? "mulCompVec3(" + ea + ", " + eb + ")" : "(" + ea + " * " + eb + ")";
	else if(mode == VSL_BLEND_SUBTRACT)
		t = "(" + ea + " - " + eb + ")";
	else
		t = "(" + ea + " + " + eb + ")";
	return t + " * " + vslNumber(scale);
}

Vector VSLBlendShader::output(Shader&, const fakehost::ChannelSample& sample)
{
	const auto colourOf = [&](VSLChannelShader* input) {
		// The input is sampled with its own node and the same sample, so nested blends are
		// evaluated recursively.
		return input && input->node ? input->output(*input->node, sample) : Vector{ 1, 1, 1 };
	};
	const Vector a = colourOf(inputA), b = colourOf(inputB);
	Vector c{ 0, 0, 0 };
	if(mode == VSL_BLEND_ADD)
		c = { a.x + b.x, a.y + b.y, a.z + b.z };
	else if(mode == VSL_BLEND_SUBTRACT)
		c = { a.x - b.x, a.y - b.y, a.z - b.z };
	else if(mode == VSL_BLEND_MULTIPLY)
		c = { a.x * b.x, a.y * b.y, a.z * b.z };
	return { c.x * scale, c.y * scale, c.z * scale };
}

bool VSLBlendShader::message(Shader& node_, int32_t type, void* data)
{
	node = &node_;
	if(type == fakehost::MSG_INITIAL_CHANNEL && data)
	{
		// The shader the blend was made from becomes its input A. A shader that already sits in
		// a list (this node itself among them) cannot be inserted a second time.
		const std::shared_ptr<Shader>& first = *static_cast<std::shared_ptr<Shader>*>(data);
		if(first && first.get() != &node_ && !first->ownerMaterial && !first->ownerShader)
		{
			node_.insertUnder(first);
			node_.data.set(VSL_BLEND_INPUT_A, fakehost::linkTo(first.get()));
		}
	}
	// Runs after the insertion, so a shader just made input A gets the message too. The links may
	// lead to any shader type here, not just the channel shaders.
	for(int32_t id : { VSL_BLEND_INPUT_A, VSL_BLEND_INPUT_B })
		if(Shader* linked = linkedShader(node_, nullptr, id))
			fakehost::sendShaderMessage(*linked, type, data);
	return true;
}


// --- Gradient ---

fakehost::ShaderData* VSLGradientShader::alloc() { return new VSLGradientShader(); }

void VSLGradientShader::writeDefaults(Container& data)
{
	data.set(VSL_GRADIENT_STRENGTH, 1.0);
	data.set(VSL_GRADIENT_DIRECTION, (int64_t)VSL_GRADIENT_U);
	data.set(VSL_GRADIENT_START, Vector{ 1, 1, 1 });
	data.set(VSL_GRADIENT_END, Vector{ 0, 0, 0 });
}

void VSLGradientShader::readParameters(const fakehost::Document*)
{
	const Container& d = node->data;
	direction = (int32_t)d.getInt(VSL_GRADIENT_DIRECTION, VSL_GRADIENT_U);
	strength = d.getReal(VSL_GRADIENT_STRENGTH, 1.0);
	startColour = vectorOf(d, VSL_GRADIENT_START, { 1, 1, 1 });
	endColour = vectorOf(d, VSL_GRADIENT_END, { 0, 0, 0 });
}

std::string VSLGradientShader::emitVSLExpression(int32_t channel_kind)
{
	if(!node)
		return unboundFallback(channel_kind);
	readParameters(nullptr);
	const bool scalar = channel_kind != VSL_CHANNEL_COLOUR;
	// Each text also closes the lerp opened in the return statement. The radial factor is 0 in the
	// middle, 1 at the middle of an edge and 1.414 in a corner. An unknown direction uses U, as
	// output does.
	const char* g = direction == VSL_GRADIENT_V ? ", dotj(getTexCoords(0)))"
		: direction == VSL_GRADIENT_RADIAL      ? ", length(vec2(0.5,0.5) - getTexCoords(0)) * 2.0 )"
												: ", doti(getTexCoords(0)))";
	return std::string(scalar ? "Vec3ToReal(" : "") + "lerp(" + vslVec3(startColour) + ", " + vslVec3(endColour) + g + (scalar ? ")" : "") +
		" * " + vslNumber(strength);
}

Vector VSLGradientShader::output(Shader&, const fakehost::ChannelSample& sample)
{
	const double u = sample.uvw.x, v = sample.uvw.y, w = sample.uvw.z;
	// U is the starting value, so an unknown direction needs no branch of its own.
	double t = u;
	if(direction == VSL_GRADIENT_V)
		t = v;
	else if(direction == VSL_GRADIENT_RADIAL)
		t = 2 * std::sqrt((0.5 - v) * (0.5 - v) + (0.5 - u) * (0.5 - u) + w * w);
	return mix(startColour, endColour, t, strength);
}


// --- Facing ratio ---

fakehost::ShaderData* VSLNormalShader::alloc() { return new VSLNormalShader(); }

void VSLNormalShader::writeDefaults(Container& data)
{
	data.set(VSL_NORMAL_EDGE_COLOUR, Vector{ 1, 1, 1 });
	data.set(VSL_NORMAL_FACING_COLOUR, Vector{ 0, 0, 0 });
}

void VSLNormalShader::readParameters(const fakehost::Document*)
{
	edgeColour = vectorOf(node->data, VSL_NORMAL_EDGE_COLOUR, { 1, 1, 1 });
	facingColour = vectorOf(node->data, VSL_NORMAL_FACING_COLOUR, { 0, 0, 0 });
}

std::string VSLNormalShader::emitVSLExpression(int32_t channel_kind)
{
	const bool scalar = channel_kind != VSL_CHANNEL_COLOUR;
	if(!node)
		return scalar ? "(1.0)" : "vec3(1.0)";
	readParameters(nullptr);
	// A factor of 0 gives the edge colour and 1 the facing colour.
	return std::string(scalar ? "Vec3ToReal(" : "") + "lerp(" + vslVec3(edgeColour) + ", " + vslVec3(facingColour) + ", minCosTheta())" +
		(scalar ? ")" : "");
}

Vector VSLNormalShader::output(Shader&, const fakehost::ChannelSample& sample)
{
	double t;
	// With unit vectors the factor is 1 when looked at head-on and 0 at a grazing angle, the same
	// from either side of the surface. Without a context there is no ray, and the squared length
	// of the normal takes its place: 1 for a unit normal, hence the facing colour.
	if(sample.context)
	{
		const Vector& n = sample.context->normal;
		const Vector& d = sample.context->rayDirection;
		t = std::fabs(n.x * d.x + n.y * d.y + n.z * d.z);
	}
	else
		t = sample.normal.x * sample.normal.x + sample.normal.y * sample.normal.y + sample.normal.z * sample.normal.z;
	return mix(edgeColour, facingColour, t, 1.0);
}


// Returns a pointer to the alloc function for a shader id, or null for an id not listed. Each call
// of that function creates a new object. A new shader type needs its case here.
fakehost::ShaderData* (*shaderPluginAllocator(int32_t id))()
{
	switch(id)
	{
	case VSL_NOISE_SHADER_ID: return &VSLNoiseShader::alloc;
	case VSL_BLEND_SHADER_ID: return &VSLBlendShader::alloc;
	case VSL_GRADIENT_SHADER_ID: return &VSLGradientShader::alloc;
	case VSL_NORMAL_SHADER_ID: return &VSLNormalShader::alloc;
	case VELTRA_VSL_SHADER_ID: return &VeltraVSLShader::alloc;
	default: return nullptr;
	}
}
