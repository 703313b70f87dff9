#pragma once

// What the channel editor rows share: the frames of their constant and texture/shader groups,
// the colour swatch of a spectrum, the spectrum-kind menu and its button, the enable box and
// the channel kind a selector's state stands for.

#include "qt/editors/TextureShaderControl.h"
#include "qt/nodemodel/UINode.h"

#include <QString>

#include <string>

class QAction;
class QActionGroup;
class QCheckBox;
class QMenu;
class QToolButton;
class QWidget;
class UISpectrum;
class VeltraDoubleSpinBox;

namespace ChannelRows
{

// The style sheet of the group with the given object name: a visible frame when it is the
// active group, a frame in the background colour otherwise (so both groups keep one size).
// The theme's colours are read at each call.
QString groupStyleSheet(const QString& group_name, bool active);

// Both groups of a row; a group that is not styled gets an empty sheet.
void styleGroups(QWidget* constant_group, bool constant_styled, QWidget* texture_shader_group, bool texture_shader_styled, bool constant_active);

// One swatch component as style text: times 255, truncated toward zero, clamped to 0..255.
std::string swatchComponentText(float component);

// The colour swatch's style sheet: white without a spectrum; RGB without its gain; uniform as
// its value; other kinds through the renderer's spectrum at unit luminance.
QString swatchStyleSheet(const UISpectrum* spectrum);

// Checked when the channel is enabled or required; clickable only when not required. The box
// reports nothing.
void showEnabled(QCheckBox* box, bool enabled, bool required);

// Checks the box without reporting.
void checkSilently(QCheckBox* box);

// The channel kind the selector's state stands for: texture_kind for a checked box in mode
// Texture, shader_kind for a checked box in mode Shader, otherwise other_kind.
int kindOfSelector(const TextureShaderControl& selector, int texture_kind, int shader_kind, int other_kind);

// The record takes the selector's mode and the kind its state stands for.
template <class Param>
void takeSelectorChoice(Param& param, const TextureShaderControl& selector, int texture_kind, int shader_kind, int other_kind)
{
	param.textureShaderMode = (TextureShaderMode)selector.mode;
	param.kind = kindOfSelector(selector, texture_kind, shader_kind, other_kind);
}

// After an edit: the channel takes part, and its box shows it without reporting.
template <class Param>
void enableChannel(Param& param, QCheckBox* box)
{
	checkSilently(box);
	param.enabled = true;
}

// A typed constant is stored in base units and the channel becomes constant.
template <class Param>
void takeTypedConstant(Param& param, double shown, const UIParamUnits& units, TextureShaderControl& selector)
{
	param.constant->value = shown * units.scale;
	param.kind = 0;
	selector.setTextureEnabled(false);
}

// A scalar constant in its spin box without reporting: units' tool tip and suffix, the value
// divided by the units' scale. The range is set first, so the shown value is not clamped by the
// previous channel's range.
void showConstant(VeltraDoubleSpinBox* box, double value, const UIParamUnits& units, double minimum, double maximum);

} // namespace ChannelRows


// The spectrum-kind menu of the spectral rows: five checkable actions in one exclusive group,
// with the kinds' icons.
struct SpectrumKindMenu
{
	// Makes the actions, the group (named "alignmentGroup", so that a form set up afterwards
	// connects its triggered signal by name) and the menu, as children of row.
	void createKindMenu(QWidget* row);

	// The button's icon and the checked action for the spectrum's kind, with the menu's signals
	// blocked; an unknown kind changes nothing.
	void showKind(QToolButton* button, const UISpectrum& spectrum);

	// The spectrum kind of the first checked action in the order RGB, Blackbody, Uniform,
	// Tabulated, Peak; -1 when none is checked.
	int checkedKind() const;

	QMenu* kindMenu = nullptr;
	QAction* rgbAction = nullptr;
	QAction* blackbodyAction = nullptr;
	QAction* uniformAction = nullptr;
	QAction* peakAction = nullptr;
	QAction* tabulatedAction = nullptr;
	QActionGroup* alignmentGroup = nullptr;
};
