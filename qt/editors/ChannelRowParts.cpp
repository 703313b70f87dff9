/*
 * Styling, silent control updates and a spectrum-kind menu for editor rows that choose between a
 * constant and a texture or shader. The functions in ChannelRows keep no state and act on the
 * widgets and values passed in. SpectrumKindMenu does keep state, the actions made by
 * createKindMenu, so that call must come before showKind or checkedKind. One static table ties
 * menu text, icon, spectrum kind and action together for all three.
 */
#include "qt/editors/ChannelRowParts.h"

#include "qt/editors/TextureShaderControl.h"
#include "qt/nodemodel/UINode.h"
#include "qt/controls/ThemeLoader.h"
#include "qt/controls/UISpectrum.h"
#include "qt/controls/VeltraDoubleSpinBox.h"
#include "render/spectral/Spectrum.h"
#include "sdk/Spectrum.h"
#include "core/Exception.h"
#include "core/StringUtils.h"

#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QIcon>
#include <QMenu>
#include <QSignalBlocker>
#include <QToolButton>
#include <QWidget>

namespace ChannelRows
{

// The selector ".QWidget#name" matches only a plain QWidget with that object name, so subclasses
// and the group's children keep their own look.
QString groupStyleSheet(const QString& group_name, bool active)
{
	const QString& background = ThemeLoader::backgroundColour2RGB;
	// An inactive group still has a 1px border, in the background colour, so switching groups does
	// not shift the contents.
	const QString& frame = active ? ThemeLoader::borderColourRGB : background;
	return ".QWidget#" + group_name + " { border: 1px solid " + frame + "; border-radius: 3px; background-color: " + background + "; }";
}


// At most one group is framed, as the two get opposite active flags. A group that is not styled
// gets an empty sheet, which removes an earlier one.
void styleGroups(QWidget* constant_group, bool constant_styled, QWidget* texture_shader_group, bool texture_shader_styled, bool constant_active)
{
	constant_group->setStyleSheet(constant_styled ? groupStyleSheet(constant_group->objectName(), constant_active) : QString());
	texture_shader_group->setStyleSheet(texture_shader_styled ? groupStyleSheet(texture_shader_group->objectName(), !constant_active) : QString());
}


// Clamps before the cast, since converting an out-of-range float to int is undefined. The fraction
// is dropped: 0.5 gives 127.5 and then "127", while 2.0 gives "255".
std::string swatchComponentText(float component)
{
	const float scaled = component * 255.f;
	// Written so that NaN, like anything below 0, gives 0.
	const int value = scaled > 0.f ? (scaled < 255.f ? (int)scaled : 255) : 0;
	return StringUtils::toString((int32_t)value);
}


QString swatchStyleSheet(const UISpectrum* spectrum)
{
	float rgb[3] = { 1.f, 1.f, 1.f };
	if(spectrum)
	{
		if(spectrum->kind == Veltra::Spectrum::RGBSpectrumType)
		{
			for(int i = 0; i < 3; ++i)
				rgb[i] = (float)spectrum->rgb->rgb[i];
		}
		else if(spectrum->kind == Veltra::Spectrum::UniformSpectrumType)
			rgb[0] = rgb[1] = rgb[2] = (float)spectrum->uniform->value;
		else
		{
			// A spectrum the renderer cannot take (an unknown kind, a table of fewer than two
			// values) keeps the white of no spectrum: a swatch has nothing to report.
			try
			{
				// The conversion finishes before rgb is touched, so a throw cannot leave a
				// half-written colour.
				const Colour3f c = spectrumToUnitLuminanceRGB(*convertSpectrum(*spectrum->toSDK()));
				rgb[0] = c.r;
				rgb[1] = c.g;
				rgb[2] = c.b;
			}
			catch(Veltra::Exception&)
			{}
		}
	}
	const std::string colour = "rgb(" + swatchComponentText(rgb[0]) + ", " + swatchComponentText(rgb[1]) + ", " + swatchComponentText(rgb[2]) + ")";
	return QString::fromStdString("QPushButton { border: 1px solid rgb(80, 80, 80); background-color: " + colour +
		"; border-radius: 0px; } QPushButton:hover { border:2px solid rgb(100, 100, 100); border-radius: 0px; }");
}


// A required box is shown checked and greyed out, whatever enabled says. Signals are blocked so
// that showing a state is not taken for a user's edit.
void showEnabled(QCheckBox* box, bool enabled, bool required)
{
	const QSignalBlocker blocker(box);
	box->setChecked(enabled || required);
	box->setEnabled(!required);
}


void checkSilently(QCheckBox* box)
{
	const QSignalBlocker blocker(box);
	box->setChecked(true);
}


// The check box outranks the mode: when unchecked, the result is other_kind even if a texture or
// shader is still selected.
int kindOfSelector(const TextureShaderControl& selector, int texture_kind, int shader_kind, int other_kind)
{
	if(!selector.textureEnabled->isChecked())
		return other_kind;
	if(selector.mode == TextureShaderMode_Texture)
		return texture_kind;
	if(selector.mode == TextureShaderMode_Shader)
		return shader_kind;
	return other_kind;
}


// The minimum and maximum are in displayed units, but value is not: with a scale of 0.001, a value
// of 0.002 shows as 2.
void showConstant(VeltraDoubleSpinBox* box, double value, const UIParamUnits& units, double minimum, double maximum)
{
	const QSignalBlocker blocker(box);
	box->setToolTip(units.toolTip);
	box->setSuffix(units.suffix);
	// The range goes first, because setValue clamps to the range in force and the old one could
	// cut the new value.
	box->setRange(minimum, maximum);
	box->setValue(value / units.scale);
}

} // namespace ChannelRows


namespace
{

struct KindEntry
{
	const char* text;
	const char* icon;
	int kind;
	// A pointer to member, so the one table serves every SpectrumKindMenu object.
	QAction* SpectrumKindMenu::*action;
};

// In menu order.
const KindEntry kind_entries[] = {
	{ "RGB", ":/veltra/resources/spectrum_rgb.png", Veltra::Spectrum::RGBSpectrumType, &SpectrumKindMenu::rgbAction },
	{ "Blackbody", ":/veltra/resources/spectrum_blackbody.png", Veltra::Spectrum::BlackBodySpectrumType, &SpectrumKindMenu::blackbodyAction },
	{ "Uniform", ":/veltra/resources/spectrum_uniform.png", Veltra::Spectrum::UniformSpectrumType, &SpectrumKindMenu::uniformAction },
	{ "Peak", ":/veltra/resources/spectrum_peak.png", Veltra::Spectrum::PeakSpectrumType, &SpectrumKindMenu::peakAction },
	{ "Tabulated", ":/veltra/resources/spectrum_regtab.png", Veltra::Spectrum::RegularSpectrumType, &SpectrumKindMenu::tabulatedAction },
};

} // namespace


void SpectrumKindMenu::createKindMenu(QWidget* row)
{
	alignmentGroup = new QActionGroup(row);
	alignmentGroup->setObjectName("alignmentGroup");
	// Checking one action unchecks the others, which showKind and checkedKind rely on.
	alignmentGroup->setExclusive(true);
	kindMenu = new QMenu(row);
	for(const KindEntry& e : kind_entries)
	{
		QAction* action = new QAction(QIcon(e.icon), e.text, row);
		action->setCheckable(true);
		alignmentGroup->addAction(action);
		kindMenu->addAction(action);
		this->*e.action = action;
	}
}


// A kind that is not in the table leaves the icon and the checked action as they were.
void SpectrumKindMenu::showKind(QToolButton* button, const UISpectrum& spectrum)
{
	const QSignalBlocker blocker(kindMenu);
	for(const KindEntry& e : kind_entries)
		if(spectrum.kind == e.kind)
		{
			button->setIcon(QIcon(e.icon));
			(this->*e.action)->setChecked(true);
		}
}


// Finds the checked action's member pointer in the table to get its kind; -1 means nothing is
// checked, as is the case right after createKindMenu.
int SpectrumKindMenu::checkedKind() const
{
	for(QAction* SpectrumKindMenu::*action : { &SpectrumKindMenu::rgbAction, &SpectrumKindMenu::blackbodyAction, &SpectrumKindMenu::uniformAction,
			&SpectrumKindMenu::tabulatedAction, &SpectrumKindMenu::peakAction })
		if((this->*action)->isChecked())
			for(const KindEntry& e : kind_entries)
				if(e.action == action)
					return e.kind;
	return -1;
}
