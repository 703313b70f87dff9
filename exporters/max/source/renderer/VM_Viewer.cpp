/*
 * Lets a user inspect what another map exports while passing that map's colour through. The
 * parameter block owns the choice of input; Update copies it to cachedInput, which EvalColor
 * reads, so the colour stays black until an update has run. Opening the editor attaches a dialog
 * procedure that asks the block's input, not the cache, for its program and output type.
 */
#include "exporters/max/source/renderer/VM_Viewer.h"

#include "exporters/max/source/plugin/ClassRegistry.h"
#include "exporters/max/source/materials/VM_MtlBase.h"
#include "exporters/max/source/maps/VM_Noise.h"

#include "sdk/ShaderInfo.h"

namespace VeltraMax
{

using namespace MaxSDK;

namespace
{

constexpr StringResID STRING_PARAMETERS = 4285;

ParamBlockDesc2* makeDesc()
{
	return new ParamBlockDesc2(0, "Parameters", 0, nullptr, P_AUTO_CONSTRUCT | P_AUTO_UI | P_VERSION, 2, 0,
		VIEWER_DIALOG, STRING_PARAMETERS, 0, 0, (ParamMap2UserDlgProc*)nullptr,
		viewer_input, "input", TYPE_TEXMAP, 0, 0, p_subtexno, 0, p_ui, TYPE_TEXMAPBUTTON, IDC_VIEWER_INPUT, p_end,
		p_end);
}

} // namespace

const char* shaderOutputTypeName(int code)
{
	static const char* const names[] = { "none", "real", "int", "bool", "vec2", "vec3", "mat2x2", "mat3x3" };
	// The bounds check keeps codes such as -1 or 8 from indexing outside the eight names.
	return code >= SHADER_OUTPUT_NONE && code <= SHADER_OUTPUT_MAT3X3 ? names[code] : nullptr;
}

ParamBlockDesc2* viewerParamBlockDesc()
{
	// Built on the first call and shared by all viewers afterwards.
	static ParamBlockDesc2* const desc = joinClassDescriptor(makeDesc(), VIEWER_CLASS_INDEX);
	return desc;
}

void* VM_Viewer_ClassDesc::Create(BOOL loading)
{
	// The void pointer must hold a ReferenceTarget address, since callers cast it back to that
	// type first.
	return static_cast<ReferenceTarget*>(new VM_Viewer(loading != FALSE));
}

VM_Viewer::VM_Viewer(bool loading) : VM_Texmap_Base(VIEWER_CLASS_INDEX, &viewerParamBlockDesc, loading, false) { ivalid = FOREVER; }

Texmap* VM_Viewer::GetSubTexmap(int) { return pblock ? pblock->GetTexmap(viewer_input, 0) : nullptr; }

void VM_Viewer::SetSubTexmap(int, Texmap* m)
{
	if(pblock)
		pblock->SetValue(viewer_input, 0, static_cast<ReferenceTarget*>(m));
}

void VM_Viewer::Update(TimeValue t, Interval&)
{
	++updates;
	updateTime = t;
	cachedInput = pblock ? pblock->GetTexmap(viewer_input, 0) : nullptr;
	ivalid = FOREVER;
}

AColor VM_Viewer::EvalColor(ShadeContext& sc) { return cachedInput ? cachedInput->EvalColor(sc) : AColor(0.f, 0.f, 0.f, 1.f); }

RefResult VM_Viewer::NotifyRefChanged(const Interval&, RefTargetHandle target, PartID&, RefMessage message, BOOL)
{
	// A null cache stays null here: after the input is cleared, a new one is picked up only by the
	// next Update.
	if(message == REFMSG_CHANGE && pblock && target == pblock && cachedInput)
		cachedInput = pblock->GetTexmap(viewer_input, 0);
	return REF_DONTCARE;
}

ParamDlg* VM_Viewer::CreateParamDlg(HWND editor, IMtlParams* params)
{
	ParamDlg* dialog = descriptor()->CreateParamDlgs(editor, params, this);
	// The descriptor is shared, so each opening installs a procedure bound to its own viewer;
	// DeleteThis frees it.
	viewerParamBlockDesc()->SetUserDlgProc(0, new VM_Viewer_DialogProc(this));
	return dialog;
}

LRESULT VM_Viewer_DialogProc::DlgProc(TimeValue, IParamMap2* pmap, HWND hWnd, UINT msg, WPARAM, LPARAM)
{
	if(msg != WM_INITDIALOG || !pmap)
		return FALSE;
	window = hWnd;
	UIControl& code = pmap->addControl(IDC_VIEWER_CODE, 0);
	UIControl& type = pmap->addControl(IDC_VIEWER_TYPE, 0);
	// This text remains only when the input's type code has no name.
	if(type.text.empty())
		type.text = "Vec3"; // the dialog's own text
	Texmap* input = viewer ? viewer->GetSubTexmap(0) : nullptr;
	auto* exported = input ? static_cast<VM_Texmap_Interface*>(input->GetInterface(VM_TEXMAP_INTERFACE_ID)) : nullptr;
	if(!exported)
	{
		code.text = "none";
		type.text = "none";
		return FALSE;
	}
	// Our texts are UTF-8 already: the program shows as it stands.
	const Reference<Veltra::ShaderInfo> shader = exported->getShader(SHADER_KIND_REAL);
	code.text = shader.nonNull() ? shader->shader.str() : std::string("none");
	// The type is independent of the real-valued program above: a Voronoi noise shows a real
	// program but "vec2".
	if(const char* name = shaderOutputTypeName(exported->getShaderOutputType()))
		type.text = name;
	return FALSE;
}

} // namespace VeltraMax
