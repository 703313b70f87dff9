#pragma once

#include "qt/editors/ChannelRowParts.h"
#include "qt/nodemodel/UIChannelParams.h"
#include "sdk/SceneNode.h"

#include <QWidget>

#include "ui_WavelengthDependentControl2.h"

class QAction;

// The row of a spectral channel (colour, emission, ...): enable box, name, the spectrum as a
// kind button and a colour swatch, and the texture/shader selector. It edits the channel
// record in place and reports each user edit with channelChanged(); showing a record reports
// nothing.
class WavelengthDependentControl2 : public QWidget, public Ui_WavelengthDependentControl2, public SpectrumKindMenu
{
	Q_OBJECT
public:
	explicit WavelengthDependentControl2(QWidget* parent);

	// A null record changes only the name.
	void setChannel(const UIWavelengthDependentParamRef& param, const QString& name, Veltra::SceneNodeUID material_uid);
	// The enable box from the record's flags alone (after the editor changed `required`).
	void updateEnabledCheckBox();

	UIWavelengthDependentParamRef param;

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
	void switchToConstant();
	void enableAndAnnounce();
};
