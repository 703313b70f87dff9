#pragma once

#include "qt/editors/ChannelRowParts.h"
#include "qt/nodemodel/UIChannelParams.h"
#include "sdk/SceneNode.h"

#include <QWidget>

#include "ui_VolumeControl2.h"

class QAction;

// The row of a medium coefficient: enable box, name, the spectrum as a kind button and a colour
// swatch, and a selector offering a shader only. It edits the coefficient record in place and
// reports each user edit with channelChanged(); showing a record reports nothing.
class VolumeControl2 : public QWidget, public Ui_VolumeControl2, public SpectrumKindMenu
{
	Q_OBJECT
public:
	explicit VolumeControl2(QWidget* parent);

	// A null record changes only the name.
	void setChannel(const UIVolumeParamRef& param, const QString& name, Veltra::SceneNodeUID medium_uid);

	UIVolumeParamRef param;

signals:
	void channelChanged();

private slots:
	void on_channelEnabled_stateChanged(int state);
	void on_alignmentGroup_triggered(QAction* action);
	void on_colourPreviewButton_clicked(bool checked);
	void on_spectrumSelectorButton_clicked(bool checked);
	void textureShaderChanged();
	void spectrumChanged();

private:
	void updateGroupStyles();
	void updateSpectrumButtonAndSwatch();
	void editSpectrum();
	void enableAndAnnounce();
};
