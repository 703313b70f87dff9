#pragma once

#include "qt/nodemodel/UIChannelParams.h"
#include "qt/nodemodel/UINode.h"

#include <QLabel>
#include <QList>
#include <QString>
#include <QWidget>

#include <string>

#include "ui_TextureControl2.h"

struct TextureThumbnail;

// The body of the texture editor: edits one texture record in place (image file, value curve
// a t^2 + b t + c with its gamma, smoothing, texture coordinates) and shows the image with the
// texture's curve ("Preview") and without ("Original"), with the facts of the image. Every
// edit emits textureChanged; a reload of the image file emits reloadTexture.
class TextureControl2 : public QWidget, public Ui_TextureControl2
{
	Q_OBJECT
public:
	explicit TextureControl2(QWidget* parent = nullptr);

	// Shows the texture (a, b and c divided by the units' scale, with their suffix) without
	// reporting anything, and edits it from then on. A null texture only stores the channel.
	void setTexture(UITextureRef texture, UIChannelType channelType, const UIParamUnits& units);
	const UITextureRef& getTexture() const { return texture; }
	UIChannelType getChannelType() const { return channelType; }
	const UIParamUnits& getUnits() const { return units; }
	// Redraws the pictures and the facts from the 300-pixel thumbnail; previewOnly keeps the
	// "Original" picture.
	void updatePreviews(bool previewOnly);

	// The file filter of texture file choosers: all image files first, then each format.
	static QString imageFileFilter();

signals:
	void textureChanged();
	void reloadTexture(const std::string& tex_path);

private slots:
	void on_textureFileSelector_filenameChanged(QString& filename);
	void on_openImageButton_clicked(bool v);
	void on_reloadImageButton_clicked(bool v);
	void on_smoothCheckBox_toggled(bool v);
	void on_spinA_valueChanged(double v);
	void on_spinB_valueChanged(double v);
	void on_spinC_valueChanged(double v);
	void on_spinExponent_valueChanged(double v);

private:
	void showFacts(const TextureThumbnail* thumbnail);

	UITextureRef texture;
	UIChannelType channelType;
	UIParamUnits units;
	QList<QLabel*> labels;
	QList<QLabel*> texCoordLabels;
};
