#pragma once

#include "qt/nodemodel/UIMaterial.h"
#include "qt/controls/BaseNodeEditor.h"
#include "qt/controls/LinkField.h"

#include <QList>
#include <QString>
#include <QStringList>

#include "ui_MaterialControl.h"

#include <set>

class QLabel;

// The panel of a material node. It edits the node's UI value from the material-window manager:
// the type combo chooses which channels, options and links show; the values of every other type
// stay in the value, so switching back restores them. Each edit ORs dirty bits into the value,
// reports the node (the receiver rebuilds the material during the call) and clears the bits.
class MaterialControl : public BaseNodeEditor, public Ui_MaterialControl
{
	Q_OBJECT
public:
	explicit MaterialControl(QWidget* parent = nullptr);
	~MaterialControl() override;

	int getNodeType() override;
	void setNode(Veltra::SceneNodeRef node) override;
	void editorVisibilityChanged(bool visible) override;

	// The names of the complex refractive-index files offered, in their order.
	static const QStringList& nkDataFileNames();

	UIMaterialRef getMaterial() const { return material; }

private slots:
	void on_stepBlendCheckBox_toggled(bool value);
	void on_phongIORSpin_valueChanged(double value);
	void on_nkDataComboBox_currentIndexChanged(int index);
	void on_transparentCheckbox_toggled(bool value);
	void on_archglassCheckbox_toggled(bool value);
	void on_singleFaceCheckBox_toggled(bool value);
	void on_interferenceCheckBox_toggled(bool value);
	void on_rndTriColoursCheckbox_toggled(bool value);
	void on_backfaceEmitCheckBox_toggled(bool value);
	void on_shadowCatcherCheckBox_toggled(bool value);
	void on_materialTypeComboBox_currentIndexChanged(int index);
	void on_linkMedium_linkChanged();
	void on_linkMedium_showNode();
	void on_lightLayerSpinBox_valueChanged(int value);
	void on_emissionSamplingFactorDoubleSpinBox_valueChanged(double value);
	void on_linkMaterialA_showNode();
	void on_linkMaterialA_linkChanged();
	void linkMaterialAWantsUIDChange(const Veltra::SceneNodeUID& uid, UIDChangeStruct& change);
	void on_linkMaterialB_showNode();
	void on_linkMaterialB_linkChanged();
	void linkMaterialBWantsUIDChange(const Veltra::SceneNodeUID& uid, UIDChangeStruct& change);
	void on_linkMaterialFront_showNode();
	void on_linkMaterialFront_linkChanged();
	void linkMaterialFrontWantsUIDChange(const Veltra::SceneNodeUID& uid, UIDChangeStruct& change);
	void on_linkMaterialBack_showNode();
	void on_linkMaterialBack_linkChanged();
	void linkMaterialBackWantsUIDChange(const Veltra::SceneNodeUID& uid, UIDChangeStruct& change);
	void on_linkMaterialSubstrate_showNode();
	void on_linkMaterialSubstrate_linkChanged();
	void linkMaterialSubstrateWantsUIDChange(const Veltra::SceneNodeUID& uid, UIDChangeStruct& change);
	void on_materialNameEdit_textChanged(QString text);
	void channelChanged(bool set_dirty);
	void channelChanged();
	void on_measuredBrdfFile_filenameChanged(QString& filename);
	void on_maskNameLineEdit_editingFinished();

private:
	Veltra::SceneNodeUID& linkedUID(LinkField* link);
	int acceptedType(LinkField* link) const;
	void setUpLink(LinkField* link);
	void storeLink(LinkField* link);
	void showLinkedNode(LinkField* link);
	// The node of a UID when it has the given node type, else null.
	Veltra::SceneNode* nodeOfType(Veltra::SceneNodeUID uid, int type) const;
	// The cyclic-material warning; the link keeps its target.
	static void refuseAsCyclic(UIDChangeStruct& change);
	void checkBlendCycle(Veltra::SceneNode* a, Veltra::SceneNode* b, UIDChangeStruct& change);
	bool blendCycle(Veltra::SceneNode* first, Veltra::SceneNode* second, std::set<uint32_t>& visited) const;
	void checkFrontBack(const Veltra::SceneNodeUID& uid, UIDChangeStruct& change);

	void showChannelsOfType(int type);
	void showOptionsOfType(int type);
	void setRequiredOfType(int type);
	void updatePhongControls();
	int nkDataIndex(const std::string& path) const;
	void alignLabels();

	UIMaterialRef material;
	Veltra::SceneNodeRef node;
	Veltra::SceneNodeRef root;
	QList<QLabel*> channel_labels;
	QList<QLabel*> option_labels;
	// The form's tool tips of the controls that Nk data or specular reflectivity can disable,
	// put back when they are enabled again.
	QString ior_tool_tip, albedo_tool_tip, specular_tool_tip;
};
