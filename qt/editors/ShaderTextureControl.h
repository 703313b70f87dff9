#pragma once

#include "sdk/Texture.h"

#include <QString>
#include <QWidget>

#include "ui_ShaderTextureControl.h"

// One row of a shader's texture list: delete button, "Tex <index>", the image path and a small
// preview that browses like "Browse". It edits its own copy of the texture description and
// hands the whole description back with textureChanged when another file is chosen; the owner
// writes it into the shader at texture_index.
class ShaderTextureControl : public QWidget, public Ui_ShaderTextureControl
{
	Q_OBJECT
public:
	// Always made without a parent (the owner's layout adopts it): parent is not used.
	ShaderTextureControl(QWidget* parent, int index, const Veltra::Texture& texture);

	// The image filter of the path field.
	static QString imageFileFilter();

	// The 20-pixel thumbnail of the current file, or the checkerboard when there is none.
	void updatePreview();

	const int texture_index;
	Veltra::Texture texture;

signals:
	void textureChanged(const Veltra::Texture& texture);
	void textureDeleted();

private slots:
	void onFilenameChanged(QString& filename);
	void on_texturePreview_clicked();
};
