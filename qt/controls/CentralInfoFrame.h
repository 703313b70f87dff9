#pragma once

#include <QFrame>

#include "ui_CentralInfoFrame.h"

// A framed two-line message laid over the rendered image: a title line (label_1) and a message
// line (label_2). Hidden until its owner shows it; the owner places and styles it.
class CentralInfoFrame : public QFrame, public Ui_centralInfoFrame
{
	Q_OBJECT
public:
	explicit CentralInfoFrame(QWidget* parent = nullptr);

	// Sets both lines (an empty second line is hidden), fits the frame to them and shows it on top.
	void showTexts(const QString& first, const QString& second = QString());
};
