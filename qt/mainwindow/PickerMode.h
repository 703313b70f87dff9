#pragma once

#include <QMetaType>

// What a click of the picker tool asks for; carried by the pointPicked signals of the image view
// and the OpenGL preview.
enum PickerMode
{
	PickFocusPoint = 0,
	PickMaterial = 1,
	PickObject = 2,
	PickWhitePoint = 3,
	PaintMaterial = 4,
	PickInfo = 5
};
Q_DECLARE_METATYPE(PickerMode)
