/*
 * Turns the noise settings of a parameter block into the text of a shader program. A parameter
 * request picks an output kind and goes through getShader, which reads type and octaves at time 0,
 * asks inputExpression for the coordinate and has noiseShaderText wrap the call. An input map is
 * asked for its own program in turn, so a chain of noise maps becomes one nested expression. No
 * text is cached: each request builds it again from the block. The dialog procedure stands apart
 * from this and only switches controls.
 */
#include "exporters/max/source/maps/VM_Noise.h"

#include "exporters/max/source/plugin/ClassRegistry.h"
#include "exporters/max/source/materials/VM_MtlBase.h"

#include "sdk/MaterialParams.h"
#include "sdk/ShaderInfo.h"

namespace VeltraMax
{

using namespace MaxSDK;

// Written by noiseShaderText and stripped again by inputExpression, which compares it character by
// character, trailing space included. The opening parenthesis is left out so that it stays with
// the expression.
const char* const NOISE_REAL_HEADER = "def eval(vec3 pos) real : ";

namespace
{

constexpr StringResID STRING_PARAMETERS = 4285;
constexpr StringResID STRING_MAP_TYPE = 4501;

// Indexed by the values of VM_Noise_Type, since DlgProc compares the combo box selection with
// them; a reordering must change both.
const std::vector<std::string> typeNames = { "Perlin noise", "Fractional Brownian motion", "grid noise", "Nearest Voronoi site" };
const std::vector<std::string> inputTypeNames = { "automatic", "real", "vector 2", "vector 3" };

// In declaration order: ids, types and internal names are the saved format.
ParamBlockDesc2* makeDesc()
{
	// Both combo boxes declare four items with string id 0; DlgProc supplies their texts when the
	// dialog starts.
	return new ParamBlockDesc2(0, "Parameters", 0, nullptr, P_AUTO_CONSTRUCT | P_AUTO_UI | P_VERSION, 2, 0,
		NOISE_DIALOG, STRING_PARAMETERS, 0, 0, (ParamMap2UserDlgProc*)nullptr,
		noise_type, "type", TYPE_INT, 0, STRING_MAP_TYPE, p_default, 0, p_ui, TYPE_INT_COMBOBOX, IDC_NOISE_TYPE, 4, 0, 0, 0, 0, p_end,
		noise_input_type, "input_type", TYPE_INT, P_RESET_DEFAULT, 0, p_default, 0,
			p_ui, TYPE_INT_COMBOBOX, IDC_NOISE_INPUT_TYPE, 4, 0, 0, 0, 0, p_end,
		noise_input, "input", TYPE_TEXMAP, 0, 0, p_subtexno, 0, p_ui, TYPE_TEXMAPBUTTON, IDC_NOISE_INPUT, p_end,
		noise_octaves, "octaves", TYPE_INT, P_ANIMATABLE, 0, p_default, 8, p_range, 1, 64,
			p_ui, TYPE_SPINNER, EDITTYPE_INT, 1104, 1105, 1.0, p_end,
		noise_irregularity, "irregularity", TYPE_FLOAT, P_ANIMATABLE, 0, p_default, 0.1, p_range, 0.0, 1.0,
			p_ui, TYPE_SPINNER, EDITTYPE_FLOAT, 1106, 1107, SPIN_AUTOSCALE, p_end,
		p_end);
}

// The call of the type on the real coordinate x, a real; "0.0" for any other type. Perlin
// noise and Brownian motion take a point of the plane, grid noise four coordinates, and the
// Voronoi site is a point of the plane of which the first coordinate is taken.
std::string noiseCall(int type, int octaves, const std::string& x)
{
	switch(type)
	{
	case NOISE_PERLIN:
		return "noise( " + x + ", 0.0 )";
	case NOISE_FBM:
		return "fbm( " + x + ", 0.0, " + std::to_string(octaves) + " )";
	case NOISE_GRID:
		return "gridNoise( " + x + ", 0.0, 0.0, 0.0 )";
	case NOISE_VORONOI:
		return "x( voronoi( vec2( " + x + ", 0.0 ), 0.0 ) )";
	default:
		return "0.0";
	}
}

} // namespace

std::string noiseShaderText(int kind, int type, int octaves, const std::string& input)
{
	const std::string body = noiseCall(type, octaves, input);
	switch(kind)
	{
	case SHADER_KIND_REAL:
		return std::string(NOISE_REAL_HEADER) + "(\n" + body + "\n)";
	case SHADER_KIND_SPECTRAL:
		// The header opens no parenthesis here: the last line closes vec3( itself, whereas the
		// other headed kinds close the one around the whole body.
		return "def eval(vec3 pos) vec3 : \nvec3( 1.0, 1.0, " + body + "\n)";
	case SHADER_KIND_VEC3:
		// Vector parameters look for eval(vec3 pos); the real spreads over the three components.
		return "def eval(vec3 pos) vec3 : (\nvec3( " + body + " )\n)";
	case SHADER_KIND_DISPLACEMENT:
		// This eval has no pos argument. The calls from noiseCall never name pos, so the
		// expression of a nested noise map is still valid here.
		return "def eval() real : (\n" + body + "\n)";
	default:
		return body + "\n)";
	}
}

ParamBlockDesc2* noiseParamBlockDesc()
{
	// Built and joined to the class descriptor on the first call only; later calls answer the same
	// pointer, so all noise maps share it.
	static ParamBlockDesc2* const desc = joinClassDescriptor(makeDesc(), NOISE_CLASS_INDEX);
	return desc;
}

void* VM_Noise_ClassDesc::Create(BOOL loading)
{
	// The result travels as void*, so a caller must cast it back to ReferenceTarget*, the type it
	// had when the type information was lost.
	return static_cast<ReferenceTarget*>(new VM_Noise(loading != FALSE));
}

VM_Noise::VM_Noise(bool loading) : VM_Texmap_Base(NOISE_CLASS_INDEX, &noiseParamBlockDesc, loading) {}

Texmap* VM_Noise::GetSubTexmap(int) { return pblock ? pblock->GetTexmap(noise_input, 0) : nullptr; }

void VM_Noise::SetSubTexmap(int, Texmap* m)
{
	if(pblock)
		pblock->SetValue(noise_input, 0, static_cast<ReferenceTarget*>(m));
}

std::string VM_Noise::inputExpression()
{
	Texmap* input = pblock ? pblock->GetTexmap(noise_input, 0) : nullptr;
	auto* exported = input ? static_cast<VM_Texmap_Interface*>(input->GetInterface(VM_TEXMAP_INTERFACE_ID)) : nullptr;
	// Covers both an empty slot and a map that does not answer the plug-in's interface.
	if(!exported)
		return "0.0";
	// A coordinate is a real: the input's real-valued program, whose body after its header is
	// one parenthesised expression.
	const Reference<Veltra::ShaderInfo> shader = exported->getShader(SHADER_KIND_REAL);
	if(shader.isNull())
		return "0.0";
	const std::string text = shader->shader.str();
	const std::string header = NOISE_REAL_HEADER;
	if(text.size() <= header.size() || text.compare(0, header.size(), header) != 0)
		return "0.0";
	// Keeps the parentheses, so the expression fits as a single argument: an fbm input with 3
	// octaves gives "(\nfbm( 0.0, 0.0, 3 )\n)", which a grid noise places before ", 0.0, 0.0, 0.0
	// )".
	return text.substr(header.size());
}

Reference<Veltra::ShaderInfo> VM_Noise::getShader(int output_kind)
{
	Reference<Veltra::ShaderInfo> info = new Veltra::ShaderInfo();
	// Without a block, type and octaves fall back to the block's own defaults, Perlin noise and 8.
	const int type = pblock ? pblock->GetInt(noise_type, 0) : NOISE_PERLIN;
	const int octaves = pblock ? pblock->GetInt(noise_octaves, 0) : 8;
	info->shader = Veltra::String(noiseShaderText(output_kind, type, octaves, inputExpression()).c_str());
	return info;
}

Veltra::WavelengthIndependentParamRef VM_Noise::makeWavelengthIndependentParam(Veltra::MaterialRef&, VM_Scene_Interface&)
{
	// The text is fixed when the parameter is made; a later change of the block needs a new
	// parameter.
	return new Veltra::ShaderWavelengthIndependentParam(getShader(SHADER_KIND_REAL));
}

Veltra::WavelengthDependentParamRef VM_Noise::makeWavelengthDependentParam(Veltra::MaterialRef&, VM_Scene_Interface&)
{
	return new Veltra::ShaderWavelengthDependentParam(getShader(SHADER_KIND_SPECTRAL));
}

Veltra::Vec3ParamRef VM_Noise::makeVec3Param(Veltra::MaterialRef&, VM_Scene_Interface&)
{
	return new Veltra::ShaderVec3Param(getShader(SHADER_KIND_VEC3));
}

Veltra::DisplacementParamRef VM_Noise::makeDisplacementParam(Veltra::MaterialRef&, VM_Scene_Interface&)
{
	return new Veltra::ShaderDisplacementParam(getShader(SHADER_KIND_DISPLACEMENT));
}

int VM_Noise::getShaderOutputType()
{
	// Without a block the condition is false and the answer is real.
	return pblock && pblock->GetInt(noise_type, 0) == NOISE_VORONOI ? SHADER_OUTPUT_VEC2 : SHADER_OUTPUT_REAL;
}

ParamDlg* VM_Noise::CreateParamDlg(HWND editor, IMtlParams* params)
{
	ParamDlg* dialog = descriptor()->CreateParamDlgs(editor, params, this);
	// The descriptor is shared but a procedure holds one map, so each opened dialog needs its own.
	// It must come from new, because DeleteThis deletes it.
	noiseParamBlockDesc()->SetUserDlgProc(0, new VM_Noise_DialogProc(this));
	return dialog;
}

LRESULT VM_Noise_DialogProc::DlgProc(TimeValue, IParamMap2* pmap, HWND, UINT msg, WPARAM wParam, LPARAM)
{
	const bool relayout = msg == WM_INITDIALOG || (msg == WM_COMMAND && LOWORD(wParam) == IDC_NOISE_TYPE && HIWORD(wParam) == CBN_SELCHANGE);
	if(!relayout || !pmap)
		return FALSE;
	if(msg == WM_INITDIALOG)
	{
		pmap->SetItems(noise_type, typeNames);
		pmap->SetItems(noise_input_type, inputTypeNames);
		pmap->addControl(IDC_NOISE_OCTAVES_LABEL, 0).text = "Octaves";
		pmap->addControl(IDC_NOISE_IRREGULARITY_LABEL, 0).text = "Irregularity";
	}
	// The choice is read from the control and not from the block, so the result does not depend on
	// the block already holding the new value.
	const UIControl* combo = pmap->control(IDC_NOISE_TYPE);
	const int selection = combo ? combo->selection : -1;
	// No combo box, no selection (-1) or a value past the last type leaves the controls as they
	// were.
	if(selection < NOISE_PERLIN || selection > NOISE_VORONOI)
		return FALSE;
	const bool octaves = selection == NOISE_FBM, irregularity = selection == NOISE_VORONOI;
	// The labels belong to no parameter and are switched by control id; Enable switches the edit
	// field and spinner of a parameter. Selection 1 turns on the octaves group alone, 3 the
	// irregularity group alone, 0 and 2 neither.
	pmap->addControl(IDC_NOISE_OCTAVES_LABEL, 0).enabled = octaves;
	pmap->Enable(noise_octaves, octaves);
	pmap->addControl(IDC_NOISE_IRREGULARITY_LABEL, 0).enabled = irregularity;
	pmap->Enable(noise_irregularity, irregularity);
	return FALSE;
}

} // namespace VeltraMax
