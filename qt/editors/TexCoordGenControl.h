#pragma once

#include "qt/nodemodel/UIChannelParams.h"
#include "qt/controls/Matrix2d.h"
#include "qt/controls/Vec2d.h"

#include <QWidget>

#include "ui_TexCoordGenControl.h"

// Edits how a texture's image coordinates are made, in place in the shared record: from the
// mesh's UVs with a 2 x 2 matrix and a translation, or by spherical (environment) projection
// with a rotation. Each kind keeps its values while another is shown. Every edit emits
// texCoordGenChanged; listeners re-read the record.
class TexCoordGenControl : public QWidget, public Ui_TexCoordGenControl
{
	Q_OBJECT
public:
	explicit TexCoordGenControl(QWidget* parent = nullptr);

	// Shows the record without any signal and edits it from then on; null changes nothing.
	void setTexCoordGen(UITexCoordGeneratorRef generator);

signals:
	void texCoordGenChanged();

private slots:
	void on_texCoordGenTypeComboBox_currentIndexChanged(int i);
	void on_uv_translation_valueChanged(Vec2d v);
	void on_uv_matrix_valueChanged(Matrix2d m);

private:
	UITexCoordGeneratorRef generator;
};
