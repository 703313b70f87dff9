/*
 * Turns one block of map parameters into an SDK spectrum for export or an approximate colour for
 * the host. Both paths start at values(), which copies the block into a Spectrum_Values, and then
 * switch on its type in makeMapSpectrum or spectrumPreviewColour. Export methods read the block at
 * the scene's time, while refresh stores the preview in previewColour for EvalColor to return. The
 * rollup's procedure works apart from these and only relabels, shows and hides controls. The type
 * numbers 0 to 3 index the name and layout tables, so those tables must keep the order of
 * VM_Spectrum_Type.
 */
#include "exporters/max/source/maps/VM_Spectrum.h"

#include "exporters/max/fakehost/HostColour.h"
#include "exporters/max/fakehost/ParamMaps.h"
#include "exporters/max/source/plugin/ClassRegistry.h"
#include "exporters/max/source/materials/VM_MtlBase.h"
#include "exporters/max/source/export/VM_Scene_Interface.h"

#include "sdk/MaterialParams.h"
#include "sdk/VolumeParam.h"

#include <algorithm>
#include <cmath>

namespace VeltraMax
{

using namespace MaxSDK;

// The combo box is filled in this order and its selection is used as the type number, so moving an
// entry would attach a name to another type.
const char* const spectrumTypeNames[4] = { "peak", "blackbody", "rgb", "uniform" };

namespace
{

// Dialog 173's own texts, in the module's resources: its four labels as the dialog starts. The
// spectrum map's procedure renames them by type; the texture-sampling map, which has no
// procedure, shows them as they are.
[[maybe_unused]] const bool spectrumDialogTexts = (RegisterDialogTexts(SPECTRUM_DIALOG,
	{ { IDC_SPECTRUM_LABEL_1, "Peak middle" }, { IDC_SPECTRUM_LABEL_2, "Peak width" }, { IDC_SPECTRUM_LABEL_3, "Peak value" },
		{ IDC_SPECTRUM_LABEL_4, "Base value" } }),
	true);

constexpr double BIG = 999999.0;
constexpr StringResID STRING_PARAMETERS = 4285;
constexpr StringResID STRING_MAP_TYPE = 4501;
constexpr StringResID STRING_RGB = 4502;

// One animatable float with its edit box and spinner. The casts make each number a double in the
// descriptor's argument list, even where the caller writes an integer or a float constant.
#define VM_SPEC_FLOAT(pid, name, def, lo, hi, edit, spin, scale) \
	pid, name, TYPE_FLOAT, P_ANIMATABLE, STRING_MAP_TYPE, p_default, (double)(def), p_range, (double)(lo), (double)(hi), \
		p_ui, TYPE_SPINNER, EDITTYPE_FLOAT, edit, spin, (double)(scale), p_end

// The block, with the parameters given after the gamma. In declaration order: ids, types and internal
// names are the saved format.
#define VM_SPEC_BLOCK(gamma, ...) \
	new ParamBlockDesc2(0, "Parameters", 0, nullptr, P_AUTO_CONSTRUCT | P_AUTO_UI | P_VERSION, 2, 0, \
		SPECTRUM_DIALOG, STRING_PARAMETERS, 0, 0, (ParamMap2UserDlgProc*)nullptr, \
		spec_type, "type", TYPE_INT, 0, STRING_MAP_TYPE, p_default, 0, p_ui, TYPE_INT_COMBOBOX, IDC_SPECTRUM_TYPE, 4, 0, 0, 0, 0, p_end, \
		spec_rgb_color, "rgb_color", TYPE_RGBA, P_ANIMATABLE, STRING_RGB, p_default, Color(0.6f, 0.5f, 0.4f), \
			p_ui, TYPE_COLORSWATCH, 817, p_end, \
		VM_SPEC_FLOAT(spec_rgb_gamma, "rgb_gamma", gamma, 0.00001, BIG, 818, 819, 0.1), \
		__VA_ARGS__ \
		VM_SPEC_FLOAT(spec_peak_middle, "peak_middle", 600.0, 380.0, 780.0, 772, 773, 1.0), \
		spec_peak_start, "peak_start", TYPE_FLOAT, P_TRANSIENT, STRING_MAP_TYPE, p_end, \
		VM_SPEC_FLOAT(spec_peak_width, "peak_width", 50.0, 0.0, 400.0, 776, 777, 1.0), \
		VM_SPEC_FLOAT(spec_peak_value, "peak_value", 1.0, 0.0, BIG, 774, 775, SPIN_AUTOSCALE), \
		VM_SPEC_FLOAT(spec_peak_base, "peak_base", 0.0, 0.0, BIG, 770, 771, SPIN_AUTOSCALE), \
		VM_SPEC_FLOAT(spec_blackbody_temperature, "blackbody_temperature", 5500.0, 0.00001, BIG, 570, 571, SPIN_AUTOSCALE), \
		VM_SPEC_FLOAT(spec_blackbody_gain, "blackbody_gain", 1.0, 0.00001, BIG, 568, 569, SPIN_AUTOSCALE), \
		VM_SPEC_FLOAT(spec_uniform_value, "uniform_value", 0.5, 0.0, BIG, 960, 961, SPIN_AUTOSCALE), \
		spec_preset, "preset", TYPE_INT, P_RESET_DEFAULT, STRING_MAP_TYPE, p_default, 0, p_end, \
		p_end)

// The approximate colour of wavelength w (nanometres), each channel scaled by the intensity
// factor that dims both ends of the visible range.
Color wavelengthColour(float w)
{
	// The factor climbs from 0.3 at 380 to 1 at 420 (40 x 0.0175 = 0.7) and falls back to 0.3
	// between 700 and 780 (80 x 0.00875 = 0.7). At 400 it is 0.65. The formulas count on w lying
	// within 380 to 780, the range declared for "peak_middle".
	float f;
	if(w < 420.f)
		f = 0.3f + (w - 380.f) * 0.0175f;
	else if(w <= 700.f)
		f = 1.f;
	else
		f = 0.3f + (780.f - w) * 0.00875f;
	// In each band but the last one channel ramps while the others stay at 0 or 1. The slope is
	// one over the band's width, for example 1/65 from 580 to 645, so neighbouring bands agree
	// where they meet. At 600 this gives red 1, green 45/65 = 0.69 and blue 0.
	float r, g, b;
	if(w <= 440.f)
	{
		r = (440.f - w) * 0.016666668f;
		g = 0.f;
		b = 1.f;
	}
	else if(w <= 490.f)
	{
		r = 0.f;
		g = (w - 440.f) * 0.02f;
		b = 1.f;
	}
	else if(w <= 510.f)
	{
		r = 0.f;
		g = 1.f;
		b = (510.f - w) * 0.05f;
	}
	else if(w <= 580.f)
	{
		r = (w - 510.f) * 0.014285714f;
		g = 1.f;
		b = 0.f;
	}
	else if(w <= 645.f)
	{
		r = 1.f;
		g = (645.f - w) * 0.015384615f;
		b = 0.f;
	}
	else
	{
		r = 1.f;
		g = 0.f;
		b = 0.f;
	}
	return Color(r * f, g * f, b * f);
}

// Rounds to the nearest step: 0.69 gives 176.45, hence 176. The mask keeps the result within the
// one byte a channel has in a packed RGB word.
int quantise(float channel) { return (int)(channel * 255.f + 0.5f) & 0xFF; }

// Goes through HSV so that the saturation can be replaced while the hue and value of the middle
// wavelength stay. The peak's value plays no part.
Color peakPreview(const Spectrum_Values& v)
{
	const Color c = wavelengthColour(v.peakMiddle);
	int h = 0, s = 0, value = 0;
	RGBtoHSV(RGB(quantise(c.r), quantise(c.g), quantise(c.b)), &h, &s, &value);
	// A narrower peak looks purer: width 200 with base 20 gives 20 + 200 x 0.64 = 148. The cast
	// below drops the fraction.
	const float saturation = v.peakBase + (400.f - v.peakWidth) * 0.64f;
	return Color(HSVtoRGB(h, (int)saturation, value));
}

// Planck's law at the red, green and blue wavelengths (metres), relative to the largest.
Color blackBodyPreview(float temperature)
{
	// Red, green, blue, the order in which the ratios go into the Color.
	const double wavelengths[3] = { 5.64e-7, 5.33e-7, 4.37e-7 };
	double p[3];
	for(int i = 0; i < 3; ++i)
	{
		const double l = wavelengths[i];
		// The leading constant is common to all three results and cancels in the division by top;
		// only the exponent's constant affects the colour. The temperature divides, so it must be
		// above zero. For green at 5500 K the exponent is about 4.91.
		p[i] = 3.74183e-16 * std::pow(l, -5.0) / (std::exp(0.014388 / (l * (double)temperature)) - 1.0);
	}
	const double top = std::max({ p[0], p[1], p[2] });
	return Color(p[0] / top, p[1] / top, p[2] / top);
}

} // namespace

Veltra::SpectrumRef makeMapSpectrum(const Spectrum_Values& v)
{
	switch(v.type)
	{
	case SPECTRUM_PEAK:
	{
		// The SDK's peak is given by its start and width, while the map stores its middle: middle
		// 550 and width 30 start at 535.
		const float start = v.peakMiddle - v.peakWidth * 0.5f;
		return new Veltra::PeakSpectrum((double)start, (double)v.peakWidth, (double)v.peakValue, (double)v.peakBase);
	}
	case SPECTRUM_BLACKBODY:
		return new Veltra::BlackBodySpectrum((double)v.temperature, (double)v.blackBodyGain);
	case SPECTRUM_RGB:
	{
		const float r = v.rgbGain * v.rgb.r, g = v.rgbGain * v.rgb.g, b = v.rgbGain * v.rgb.b;
		return new Veltra::RGBSpectrum((double)r, (double)g, (double)b, (double)v.rgbGamma);
	}
	case SPECTRUM_UNIFORM:
		return new Veltra::UniformSpectrum((double)v.uniformValue);
	default:
		return new Veltra::RGBSpectrum(10.0, 0.0, 0.0, (double)v.rgbGamma);
	}
}

Color spectrumPreviewColour(const Spectrum_Values& v)
{
	switch(v.type)
	{
	case SPECTRUM_PEAK:
		return peakPreview(v);
	case SPECTRUM_BLACKBODY:
		return blackBodyPreview(v.temperature);
	case SPECTRUM_RGB:
		return v.rgb;
	case SPECTRUM_UNIFORM:
		return Color(v.uniformValue, v.uniformValue, v.uniformValue);
	default:
		return Color(0.f, 0.f, 0.f);
	}
}

ParamBlockDesc2* makeSpectrumBlockDesc(bool rgb_gain, double rgb_gamma)
{
	// The gain is passed with its own trailing comma, because the macro puts none after its extra
	// arguments. Leaving them out therefore still yields a well-formed list.
	if(rgb_gain)
		return VM_SPEC_BLOCK(rgb_gamma, VM_SPEC_FLOAT(spec_rgb_gain, "rgb_gain", 1.0, 0.00001, BIG, 1117, 1118, 0.1),);
	return VM_SPEC_BLOCK(rgb_gamma);
}

ParamBlockDesc2* spectrumParamBlockDesc()
{
	// Built on the first call and kept, so later calls return the same descriptor, including the
	// one that sets the dialog procedure.
	static ParamBlockDesc2* const desc = joinClassDescriptor(makeSpectrumBlockDesc(true, 1.0), SPECTRUM_CLASS_INDEX);
	return desc;
}

void* VM_Spectrum_ClassDesc::Create(BOOL loading)
{
	// The cast fixes which base address the void pointer carries. A caller must cast back to
	// ReferenceTarget first, since the class has several bases and their addresses can differ.
	return static_cast<ReferenceTarget*>(new VM_Spectrum(loading != FALSE));
}

VM_Spectrum::VM_Spectrum(bool loading) : VM_Texmap_Base(SPECTRUM_CLASS_INDEX, &spectrumParamBlockDesc, loading) {}

VM_Spectrum::VM_Spectrum(int class_index, ParamBlockDesc2* (*block_desc)(), bool loading) : VM_Texmap_Base(class_index, block_desc, loading) {}

Spectrum_Values VM_Spectrum::values(TimeValue t)
{
	Interval valid = FOREVER;
	Spectrum_Values v;
	// Without a block the result is the struct's defaults, a peak at 600.
	if(!pblock)
		return v;
	// "type" is not declared animatable, so a fixed time serves for every t.
	v.type = pblock->GetInt(spec_type, 0);
	pblock->GetValue(spec_rgb_color, t, v.rgb, valid);
	pblock->GetValue(spec_rgb_gamma, t, v.rgbGamma, valid);
	pblock->GetValue(spec_rgb_gain, t, v.rgbGain, valid);
	// The peak's start is not read here; makeMapSpectrum derives it from the middle and width.
	pblock->GetValue(spec_peak_middle, t, v.peakMiddle, valid);
	pblock->GetValue(spec_peak_width, t, v.peakWidth, valid);
	pblock->GetValue(spec_peak_value, t, v.peakValue, valid);
	pblock->GetValue(spec_peak_base, t, v.peakBase, valid);
	pblock->GetValue(spec_blackbody_temperature, t, v.temperature, valid);
	pblock->GetValue(spec_blackbody_gain, t, v.blackBodyGain, valid);
	pblock->GetValue(spec_uniform_value, t, v.uniformValue, valid);
	return v;
}

void VM_Spectrum::refresh(TimeValue t, Interval&)
{
	previewColour = spectrumPreviewColour(values(t));
}

AColor VM_Spectrum::EvalColor(ShadeContext&) { return AColor(previewColour.r, previewColour.g, previewColour.b, 1.f); }

ParamDlg* VM_Spectrum::CreateParamDlg(HWND editor, IMtlParams* params)
{
	ParamDlg* dialog = descriptor()->CreateParamDlgs(editor, params, this);
	// The descriptor outlives a single opening of the rollup, and the procedure keeps a plain
	// pointer to its map, hence a new one each time. It must come from the heap because its
	// DeleteThis deletes it.
	spectrumParamBlockDesc()->SetUserDlgProc(0, new Veltra_Spectrum_DialogProc(this));
	return dialog;
}

Veltra::SpectrumRef VM_Spectrum::getSpectrum(VM_Scene_Interface& scene) { return makeMapSpectrum(values(scene.getTime())); }

Veltra::WavelengthDependentParamRef VM_Spectrum::makeWavelengthDependentParam(Veltra::MaterialRef&, VM_Scene_Interface& scene)
{
	return new Veltra::ConstantWavelengthDependentParam(getSpectrum(scene));
}

Veltra::VolumeParamRef VM_Spectrum::makeVolumeParam(VM_Scene_Interface& scene) { return new Veltra::ConstantVolumeParam(getSpectrum(scene)); }

Veltra::WavelengthIndependentParamRef VM_Spectrum::makeWavelengthIndependentParam(Veltra::MaterialRef&, VM_Scene_Interface& scene)
{
	// One read supplies both the type and the value, so they belong to the same time. Only a
	// uniform spectrum reduces to a single number.
	const Spectrum_Values v = values(scene.getTime());
	if(v.type != SPECTRUM_UNIFORM)
		return Veltra::WavelengthIndependentParamRef();
	return new Veltra::ConstantWavelengthIndependentParam((double)v.uniformValue);
}

Veltra::DisplacementParamRef VM_Spectrum::makeDisplacementParam(Veltra::MaterialRef&, VM_Scene_Interface& scene)
{
	const Spectrum_Values v = values(scene.getTime());
	if(v.type != SPECTRUM_UNIFORM)
		return Veltra::DisplacementParamRef();
	return new Veltra::ConstantDisplacementParam((double)v.uniformValue);
}

namespace
{

// What each type shows: the four labels (null: hidden) and the parameters whose controls show.
struct TypeLayout
{
	const char* labels[4];
	std::vector<ParamID> shown;
};

// Does not check the index: the caller must pass 0 to 3. The table is static, so the returned
// reference stays valid.
const TypeLayout& layoutOf(int type)
{
	static const TypeLayout layouts[4] = {
		{ { "Peak middle", "Peak width", "Peak value", "Base value" }, { spec_peak_middle, spec_peak_width, spec_peak_value, spec_peak_base } },
		{ { "Temperature", "Gain", nullptr, nullptr }, { spec_blackbody_temperature, spec_blackbody_gain } },
		{ { "Color", "Gamma", "Gain", nullptr }, { spec_rgb_color, spec_rgb_gamma, spec_rgb_gain } },
		{ { "Value", nullptr, nullptr, nullptr }, { spec_uniform_value } },
	};
	return layouts[type];
}

} // namespace

LRESULT Veltra_Spectrum_DialogProc::DlgProc(TimeValue, IParamMap2* pmap, HWND, UINT msg, WPARAM wParam, LPARAM)
{
	// WM_COMMAND carries the control in the low word and the notification in the high word; other
	// notifications from the combo box leave the layout alone.
	const bool relayout = msg == WM_INITDIALOG || (msg == WM_COMMAND && LOWORD(wParam) == IDC_SPECTRUM_TYPE && HIWORD(wParam) == CBN_SELCHANGE);
	if(!relayout || !pmap)
		return FALSE;
	if(msg == WM_INITDIALOG)
		pmap->SetItems(spec_type, std::vector<std::string>(spectrumTypeNames, spectrumTypeNames + 4));
	const UIControl* combo = pmap->control(IDC_SPECTRUM_TYPE);
	// A missing combo box is treated like an empty selection, and the range check below stops both
	// before they index the table.
	const int selection = combo ? combo->selection : -1;
	if(selection < 0 || selection > 3)
		return FALSE;
	const TypeLayout& layout = layoutOf(selection);
	const int labels[4] = { IDC_SPECTRUM_LABEL_1, IDC_SPECTRUM_LABEL_2, IDC_SPECTRUM_LABEL_3, IDC_SPECTRUM_LABEL_4 };
	for(int i = 0; i < 4; ++i)
	{
		// Labels belong to no parameter, so they are set by control id here, while the parameters'
		// controls go through Show.
		UIControl& label = pmap->addControl(labels[i], 0);
		label.visible = layout.labels[i] != nullptr;
		if(layout.labels[i])
			label.text = layout.labels[i];
	}
	// Every parameter that depends on the type must be listed, or its controls would stay as they
	// were after a change. "type" itself is left out so that the combo box remains visible.
	const ParamID all[] = { spec_rgb_color, spec_rgb_gamma, spec_rgb_gain, spec_blackbody_temperature, spec_blackbody_gain, spec_peak_middle,
		spec_peak_width, spec_peak_value, spec_peak_base, spec_uniform_value };
	// Each id is set either way, so the previous type need not be known: choosing uniform shows
	// one of the ten and hides nine.
	for(ParamID id : all)
		pmap->Show(id, std::find(layout.shown.begin(), layout.shown.end(), id) != layout.shown.end());
	return FALSE;
}

} // namespace VeltraMax
