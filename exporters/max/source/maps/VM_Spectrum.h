#pragma once

// The plug-in's spectrum map: a map that stands for a spectrum rather than an image (a peak, a
// black body, an RGB colour with gamma and gain, or a uniform value). A material slot holding
// it gets the SDK spectrum itself or a constant parameter over it; in the host it previews as
// an approximate RGB colour. The spectrum and the preview are free functions of the values, so
// that other maps that describe spectra share them.

#include "exporters/max/fakehost/MaterialEditor.h"
#include "exporters/max/fakehost/ParamMaps.h"
#include "exporters/max/source/maps/VM_Texmap_Base.h"

#include "sdk/Spectrum.h"

namespace VeltraMax
{

inline const MaxSDK::Class_ID VM_SPECTRUM_CLASS_ID(0x3580095F, 0x36971962);
constexpr int SPECTRUM_CLASS_INDEX = 9;

// The spectrum map's parameter ids (block 0).
enum VM_Spectrum_Param : MaxSDK::ParamID
{
	spec_type = 0,
	spec_preset = 1,
	spec_rgb_color = 2,
	spec_rgb_gamma = 3,
	spec_blackbody_temperature = 4,
	spec_blackbody_gain = 5,
	spec_peak_start = 6,
	spec_peak_middle = 7,
	spec_peak_width = 8,
	spec_peak_value = 9,
	spec_peak_base = 10,
	spec_uniform_value = 11,
	spec_rgb_gain = 15
};

// Values of "type".
enum VM_Spectrum_Type : int
{
	SPECTRUM_PEAK = 0,
	SPECTRUM_BLACKBODY = 1,
	SPECTRUM_RGB = 2,
	SPECTRUM_UNIFORM = 3
};

// The dialog: its template, the type combo box and the four labels beside the two rows of two
// positions (first row left and right, second row left and right).
constexpr int SPECTRUM_DIALOG = 173;
constexpr int IDC_SPECTRUM_TYPE = 737;
constexpr int IDC_SPECTRUM_LABEL_1 = 868;
constexpr int IDC_SPECTRUM_LABEL_2 = 869;
constexpr int IDC_SPECTRUM_LABEL_3 = 870;
constexpr int IDC_SPECTRUM_LABEL_4 = 871;
extern const char* const spectrumTypeNames[4];

// What a spectrum is made of, as a map's parameters give it (wavelengths in nanometres, the
// temperature in kelvin).
struct Spectrum_Values
{
	int type = SPECTRUM_PEAK;
	MaxSDK::Color rgb{ 0.6f, 0.5f, 0.4f };
	float rgbGamma = 1.f;
	float rgbGain = 1.f;
	float peakMiddle = 600.f;
	float peakWidth = 50.f;
	float peakValue = 1.f;
	float peakBase = 0.f;
	float temperature = 5500.f;
	float blackBodyGain = 1.f;
	float uniformValue = 0.5f;
};

// The SDK spectrum of the values: a peak starting half its width below the middle (in single
// precision), a black body, RGB with the gain applied to each channel, or uniform; any other
// type RGB (10, 0, 0) with the values' gamma.
Veltra::SpectrumRef makeMapSpectrum(const Spectrum_Values& values);
// The approximate colour a host preview shows for the values: the colour of the peak's middle
// wavelength with the saturation its width and base give, the black body's ratios at three
// wavelengths, the RGB colour as it stands, grey for uniform; black for any other type.
MaxSDK::Color spectrumPreviewColour(const Spectrum_Values& values);

// A new description of a spectrum block (dialog 173, the ids above), with or without
// "rgb_gain", "rgb_gamma" defaulting to rgb_gamma.
MaxSDK::ParamBlockDesc2* makeSpectrumBlockDesc(bool rgb_gain, double rgb_gamma);
MaxSDK::ParamBlockDesc2* spectrumParamBlockDesc();

class VM_Spectrum : public VM_Texmap_Base
{
public:
	explicit VM_Spectrum(bool loading);

	// The automatic rollup, then a fresh dialog procedure for this map on its rollup.
	MaxSDK::ParamDlg* CreateParamDlg(MaxSDK::HWND editor, MaxSDK::IMtlParams* params) override;
	// The preview colour of the last update, alpha 1.
	MaxSDK::AColor EvalColor(MaxSDK::ShadeContext& sc) override;

	// The parameters at time t ("type" at time 0); a block without "rgb_gain" gives gain 1.
	Spectrum_Values values(MaxSDK::TimeValue t);

	// Export, at the scene's time.
	Veltra::SpectrumRef getSpectrum(VM_Scene_Interface& scene) override;
	Veltra::WavelengthDependentParamRef makeWavelengthDependentParam(Veltra::MaterialRef& owner, VM_Scene_Interface& scene) override;
	Veltra::VolumeParamRef makeVolumeParam(VM_Scene_Interface& scene) override;
	// A scalar for "uniform" only; null for every other type.
	Veltra::WavelengthIndependentParamRef makeWavelengthIndependentParam(Veltra::MaterialRef& owner, VM_Scene_Interface& scene) override;
	Veltra::DisplacementParamRef makeDisplacementParam(Veltra::MaterialRef& owner, VM_Scene_Interface& scene) override;

	MaxSDK::Color previewColour{ 0.6f, 0.5f, 0.4f };

protected:
	// A map of another class that describes its spectrum with the same parameter ids.
	VM_Spectrum(int class_index, MaxSDK::ParamBlockDesc2* (*block_desc)(), bool loading);
	void refresh(MaxSDK::TimeValue t, MaxSDK::Interval& valid) override;
};

// The rollup's procedure: on the dialog's start and on every new choice of the type combo box
// it labels the two rows and shows only the controls of the chosen type.
class Veltra_Spectrum_DialogProc : public MaxSDK::ParamMap2UserDlgProc
{
public:
	explicit Veltra_Spectrum_DialogProc(VM_Spectrum* map) : map(map) {}
	MaxSDK::LRESULT DlgProc(MaxSDK::TimeValue t, MaxSDK::IParamMap2* pmap, MaxSDK::HWND hWnd, MaxSDK::UINT msg, MaxSDK::WPARAM wParam,
		MaxSDK::LPARAM lParam) override;
	void DeleteThis() override { delete this; }

	VM_Spectrum* map;
};

} // namespace VeltraMax
