#pragma once

// The plug-in's noise map: evaluated by the renderer, it exports a small VSL program that calls
// one of the language's noise functions (Perlin noise, fractional Brownian motion, grid noise or
// the nearest Voronoi site) and hands it to the asking slot as a shader parameter. Another
// noise map plugged in as its input gives the coordinate of the call. In the host it previews
// as a constant green.

#include "exporters/max/fakehost/MaterialEditor.h"
#include "exporters/max/fakehost/ParamMaps.h"
#include "exporters/max/source/maps/VM_Texmap_Base.h"

#include <string>

namespace VeltraMax
{

constexpr int NOISE_CLASS_INDEX = 12;

// The noise map's parameter ids (block 0).
enum VM_Noise_Param : MaxSDK::ParamID
{
	noise_type = 0,
	noise_input = 1,
	noise_input_type = 2,
	noise_octaves = 3,
	noise_irregularity = 4
};

// Values of "type".
enum VM_Noise_Type : int
{
	NOISE_PERLIN = 0,
	NOISE_FBM = 1,
	NOISE_GRID = 2,
	NOISE_VORONOI = 3
};

// The output kinds a shader is asked for: real-valued, wavelength-dependent, a vector, a
// displacement.
enum VM_Shader_Kind : int
{
	SHADER_KIND_REAL = 0,
	SHADER_KIND_SPECTRAL = 1,
	SHADER_KIND_VEC3 = 2,
	SHADER_KIND_DISPLACEMENT = 4
};

// Output-type codes of getShaderOutputType.
enum VM_Shader_Output_Type : int
{
	SHADER_OUTPUT_NONE = 0,
	SHADER_OUTPUT_REAL = 1,
	SHADER_OUTPUT_INT = 2,
	SHADER_OUTPUT_BOOL = 3,
	SHADER_OUTPUT_VEC2 = 4,
	SHADER_OUTPUT_VEC3 = 5,
	SHADER_OUTPUT_MAT2X2 = 6,
	SHADER_OUTPUT_MAT3X3 = 7
};

// The dialog and its controls.
constexpr int NOISE_DIALOG = 179;
constexpr int IDC_NOISE_TYPE = 1101;
constexpr int IDC_NOISE_INPUT_TYPE = 1102;
constexpr int IDC_NOISE_INPUT = 1103;
constexpr int IDC_NOISE_OCTAVES_LABEL = 1110;
constexpr int IDC_NOISE_IRREGULARITY_LABEL = 1111;

// The header line the real-valued program starts with; the rest of that program is a
// parenthesised expression.
extern const char* const NOISE_REAL_HEADER;

// The program of output kind kind for a noise of that type and octaves whose coordinate is the
// real expression input.
std::string noiseShaderText(int kind, int type, int octaves, const std::string& input);

MaxSDK::ParamBlockDesc2* noiseParamBlockDesc();

class VM_Noise : public VM_Texmap_Base
{
public:
	explicit VM_Noise(bool loading);

	// The automatic rollup, then a fresh dialog procedure for this map on its rollup.
	MaxSDK::ParamDlg* CreateParamDlg(MaxSDK::HWND editor, MaxSDK::IMtlParams* params) override;
	// The constant preview colour (0.1, 0.8, 0.1), alpha 1.
	MaxSDK::AColor EvalColor(MaxSDK::ShadeContext& sc) override { return MaxSDK::AColor(0.1f, 0.8f, 0.1f, 1.f); }

	// Sub-map 0, "Input", always on: "input" at time 0 whatever the slot number.
	int NumSubTexmaps() override { return 1; }
	MaxSDK::Texmap* GetSubTexmap(int i) override;
	void SetSubTexmap(int i, MaxSDK::Texmap* m) override;
	int SubTexmapOn(int i) override { return 1; }
	MaxSDK::MSTR GetSubTexmapSlotName(int i) override { return MaxSDK::MSTR("Input"); }

	// The coordinate of the noise call: the real-valued expression of a plug-in input map's
	// shader, else "0.0".
	std::string inputExpression();

	// A new description holding the program generated for the kind, with empty lists.
	Reference<Veltra::ShaderInfo> getShader(int output_kind) override;
	Veltra::WavelengthIndependentParamRef makeWavelengthIndependentParam(Veltra::MaterialRef& owner, VM_Scene_Interface& scene) override;
	Veltra::WavelengthDependentParamRef makeWavelengthDependentParam(Veltra::MaterialRef& owner, VM_Scene_Interface& scene) override;
	Veltra::Vec3ParamRef makeVec3Param(Veltra::MaterialRef& owner, VM_Scene_Interface& scene) override;
	Veltra::DisplacementParamRef makeDisplacementParam(Veltra::MaterialRef& owner, VM_Scene_Interface& scene) override;
	// vec2 for the Voronoi site, real for every other type.
	int getShaderOutputType() override;
};

// The rollup's procedure: on the dialog's start and on every new choice of the type combo box
// it enables the octaves for Brownian motion and the irregularity for Voronoi sites only.
class VM_Noise_DialogProc : public MaxSDK::ParamMap2UserDlgProc
{
public:
	explicit VM_Noise_DialogProc(VM_Noise* map) : map(map) {}
	MaxSDK::LRESULT DlgProc(MaxSDK::TimeValue t, MaxSDK::IParamMap2* pmap, MaxSDK::HWND hWnd, MaxSDK::UINT msg, MaxSDK::WPARAM wParam,
		MaxSDK::LPARAM lParam) override;
	void DeleteThis() override { delete this; }

	VM_Noise* map;
};

} // namespace VeltraMax
