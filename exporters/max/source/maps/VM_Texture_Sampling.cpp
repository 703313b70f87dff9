/*
 * Gives the spectrum map's shared code a block description and class index of its own.
 */
#include "exporters/max/source/maps/VM_Texture_Sampling.h"

#include "exporters/max/source/plugin/ClassRegistry.h"
#include "exporters/max/source/materials/VM_MtlBase.h"

namespace VeltraMax
{

using namespace MaxSDK;

ParamBlockDesc2* textureSamplingParamBlockDesc()
{
	// Built and joined once, on the first call; later calls return the same pointer.
	static ParamBlockDesc2* const desc = joinClassDescriptor(makeSpectrumBlockDesc(false, 2.2), TEXTURE_SAMPLING_CLASS_INDEX);
	return desc;
}

void* VM_Texture_Sampling_ClassDesc::Create(BOOL loading)
{
	// Callers cast the void pointer back to ReferenceTarget, so it must hold that base's address.
	return static_cast<ReferenceTarget*>(new VM_Texture_Sampling(loading != FALSE));
}

VM_Texture_Sampling::VM_Texture_Sampling(bool loading) : VM_Spectrum(TEXTURE_SAMPLING_CLASS_INDEX, &textureSamplingParamBlockDesc, loading) {}

ParamDlg* VM_Texture_Sampling::CreateParamDlg(HWND editor, IMtlParams* params) { return descriptor()->CreateParamDlgs(editor, params, this); }

} // namespace VeltraMax
