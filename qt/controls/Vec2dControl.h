#pragma once

#include "qt/controls/Vec2d.h"

#include <QWidget>

#include "ui_Vec2dControl.h"

// Two numbers. Callers set spinX and spinY directly (signals blocked when no valueChanged is
// wanted); each edited component emits the whole vector.
class Vec2dControl : public QWidget, public Ui_Vec2dControl
{
	Q_OBJECT
public:
	explicit Vec2dControl(QWidget* parent = nullptr);

signals:
	void valueChanged(Vec2d v);

private slots:
	void onComponentChanged();
};
