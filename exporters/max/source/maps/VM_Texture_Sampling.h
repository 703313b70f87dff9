#pragma once

// The plug-in's texture-sampling map: a second spectrum map. It offers the spectrum map's four
// kinds and exports and previews them through the same code, but has no RGB gain, an RGB gamma
// of 2.2 by default, no procedure arranging its rollup (every control stays visible) and no
// volume parameter.

#include "exporters/max/source/maps/VM_Spectrum.h"

namespace VeltraMax
{

constexpr int TEXTURE_SAMPLING_CLASS_INDEX = 13;

MaxSDK::ParamBlockDesc2* textureSamplingParamBlockDesc();

class VM_Texture_Sampling : public VM_Spectrum
{
public:
	explicit VM_Texture_Sampling(bool loading);

	// The automatic rollup alone.
	MaxSDK::ParamDlg* CreateParamDlg(MaxSDK::HWND editor, MaxSDK::IMtlParams* params) override;
	// None: a slot that needs a volume falls back as for any map without one.
	Veltra::VolumeParamRef makeVolumeParam(VM_Scene_Interface& scene) override { return Veltra::VolumeParamRef(); }
};

} // namespace VeltraMax
