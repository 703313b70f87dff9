#pragma once

// The four VSL channel shaders: host shaders (noise, blend of two of them, gradient, facing
// ratio) that the host draws with its own sampling and that the export turns into a VSL
// expression for the channel they sit in. Their parameters live in the host node's container;
// the fields below are copied from it at every render preparation and expression request.

#include "exporters/cveltra/fakehost/ShaderData.h"

#include <array>
#include <cstdint>
#include <string>

// Plug-in ids.
constexpr int32_t VSL_NOISE_SHADER_ID = 1024768;
constexpr int32_t VSL_BLEND_SHADER_ID = 1024769;
constexpr int32_t VSL_GRADIENT_SHADER_ID = 1024770;
constexpr int32_t VSL_NORMAL_SHADER_ID = 1029836;

// Channel kinds of emitVSLExpression.
constexpr int32_t VSL_CHANNEL_SCALAR = 0;
constexpr int32_t VSL_CHANNEL_COLOUR = 1;

// The render-information flags every channel shader reports.
constexpr int64_t VSL_SHADER_RENDER_INFO = 16;

// Noise parameters.
enum VSLNoiseParam : int32_t
{
	VSL_NOISE_KIND = 1500,
	VSL_NOISE_KIND_PLAIN = 1501,
	VSL_NOISE_KIND_FRACTAL = 1502,
	VSL_NOISE_SPACE = 1503,
	VSL_NOISE_SPACE_UV = 1504,
	VSL_NOISE_SPACE_POSITION = 1505,
	VSL_NOISE_SCALE = 1506,
	VSL_NOISE_AMPLITUDE = 1507,
	VSL_NOISE_MAPPING = 1508,
	VSL_NOISE_MAPPING_COLOURS = 1509,
	VSL_NOISE_COLOUR_1 = 1511,
	VSL_NOISE_COLOUR_2 = 1512
};

// Blend parameters.
enum VSLBlendParam : int32_t
{
	VSL_BLEND_INPUT_A = 1600,
	VSL_BLEND_INPUT_B = 1601,
	VSL_BLEND_MODE = 1602,
	VSL_BLEND_ADD = 1603,
	VSL_BLEND_SUBTRACT = 1604,
	VSL_BLEND_MULTIPLY = 1605,
	VSL_BLEND_SCALE = 1606
};

// Gradient parameters.
enum VSLGradientParam : int32_t
{
	VSL_GRADIENT_STRENGTH = 1600,
	VSL_GRADIENT_U = 1601,
	VSL_GRADIENT_V = 1602,
	VSL_GRADIENT_RADIAL = 1603,
	VSL_GRADIENT_DIRECTION = 1604,
	VSL_GRADIENT_START = 1605,
	VSL_GRADIENT_END = 1606
};

// Facing-ratio parameters: the colour edge-on and facing the viewer.
enum VSLNormalParam : int32_t
{
	VSL_NORMAL_EDGE_COLOUR = 1600,
	VSL_NORMAL_FACING_COLOUR = 1601
};

// The three VSL support functions the expressions call (Vec3ToReal, mulCompVec2, mulCompVec3),
// one a line, which the shader-to-VSL conversion writes ahead of the function head.
extern const char* const vslHelperLibrary;

// A real in the number form of generated VSL: five decimals, no exponent ("1.00000", "-6.50000").
std::string vslNumber(double value);
// "vec3(x, y, z)" with each component in that form.
std::string vslVec3(const std::array<double, 3>& v);

// Ken Perlin's improved noise (his 2002 reference) over the process-wide permutation table, and
// its fractal sum: eight octaves from frequency 1 and weight 1, each octave at 1.99 times the
// frequency and half the weight of the one before, summed as they are.
double improvedNoise(double x, double y, double z);
double improvedFractalNoise(double x, double y, double z);
// Writes the reference permutation into both halves of the table (the same values each time).
void fillNoisePermutationTable();

// The base of the four: the host's shader data with the expression added.
class VSLChannelShader : public fakehost::ShaderData
{
public:
	// The expression for a colour (1) or scalar (0) channel, read from the node's current
	// settings; the fallback text when the instance has no node.
	virtual std::string emitVSLExpression(int32_t channel_kind) = 0;

	bool init(fakehost::Shader& node) override;
	int32_t initRender(fakehost::Shader& node, const fakehost::ShaderRenderInfo& info) override;
	int64_t getRenderInfo(fakehost::Shader&) override { return VSL_SHADER_RENDER_INFO; }
	// The copy's instance belongs to the copy's node.
	bool copyTo(const fakehost::Shader& node, fakehost::Shader& destination) override;

	fakehost::Shader* node = nullptr; // the host node the instance belongs to

protected:
	virtual void writeDefaults(fakehost::Container& data) = 0;
	// Copies the node's settings into the fields (document: the one rendering, or null).
	virtual void readParameters(const fakehost::Document* document) = 0;
};

class VSLNoiseShader : public VSLChannelShader
{
public:
	static fakehost::ShaderData* alloc();
	std::string emitVSLExpression(int32_t channel_kind) override;
	int32_t initRender(fakehost::Shader& node, const fakehost::ShaderRenderInfo& info) override;
	fakehost::Vector output(fakehost::Shader& node, const fakehost::ChannelSample& sample) override;
	bool getEnabling(fakehost::Shader& node, int32_t id) override;

	int32_t noiseKind = VSL_NOISE_KIND_PLAIN;
	int32_t lookupSpace = VSL_NOISE_SPACE_UV;
	int32_t colourMapping = VSL_NOISE_MAPPING_COLOURS;
	std::array<double, 3> scale{ 1, 1, 1 };
	double metresPerUnit = 1;
	double amplitude = 1;
	std::array<double, 3> colour1{ 1, 1, 1 };
	std::array<double, 3> colour2{ 0, 0, 0 };

protected:
	void writeDefaults(fakehost::Container& data) override;
	void readParameters(const fakehost::Document* document) override;
};

class VSLBlendShader : public VSLChannelShader
{
public:
	static fakehost::ShaderData* alloc();
	std::string emitVSLExpression(int32_t channel_kind) override;
	int32_t initRender(fakehost::Shader& node, const fakehost::ShaderRenderInfo& info) override;
	void freeRender(fakehost::Shader& node) override;
	fakehost::Vector output(fakehost::Shader& node, const fakehost::ChannelSample& sample) override;
	bool message(fakehost::Shader& node, int32_t type, void* data) override;

	int32_t mode = VSL_BLEND_MULTIPLY;
	double scale = 1;
	VSLChannelShader* inputA = nullptr; // not owned: the linked host shaders' instances
	VSLChannelShader* inputB = nullptr;

protected:
	void writeDefaults(fakehost::Container& data) override;
	void readParameters(const fakehost::Document* document) override;
};

class VSLGradientShader : public VSLChannelShader
{
public:
	static fakehost::ShaderData* alloc();
	std::string emitVSLExpression(int32_t channel_kind) override;
	fakehost::Vector output(fakehost::Shader& node, const fakehost::ChannelSample& sample) override;

	int32_t direction = VSL_GRADIENT_U;
	double strength = 1;
	std::array<double, 3> startColour{ 1, 1, 1 };
	std::array<double, 3> endColour{ 0, 0, 0 };

protected:
	void writeDefaults(fakehost::Container& data) override;
	void readParameters(const fakehost::Document* document) override;
};

class VSLNormalShader : public VSLChannelShader
{
public:
	static fakehost::ShaderData* alloc();
	std::string emitVSLExpression(int32_t channel_kind) override;
	fakehost::Vector output(fakehost::Shader& node, const fakehost::ChannelSample& sample) override;

	std::array<double, 3> edgeColour{ 1, 1, 1 };
	std::array<double, 3> facingColour{ 0, 0, 0 };

protected:
	void writeDefaults(fakehost::Container& data) override;
	void readParameters(const fakehost::Document* document) override;
};

// The allocation function of the plug-in's shader of that id (the four above and the free VSL
// shader), or null.
fakehost::ShaderData* (*shaderPluginAllocator(int32_t id))();
