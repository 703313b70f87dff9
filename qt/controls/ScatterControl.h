#pragma once

#include "qt/controls/BaseNodeEditor.h"
#include "qt/controls/LinkField.h"

#include "ui_ScatterControl.h"

class GroupHeader;

// Editor of a scatter node. Each edit writes every field of the form into the node and reports
// it at once.
class ScatterControl : public BaseNodeEditor, public Ui_ScatterControl
{
	Q_OBJECT
public:
	explicit ScatterControl(QWidget* parent = nullptr);

	int getNodeType() override;
	void setNode(Veltra::SceneNodeRef node) override;

	// The embeddable material editor has no Z offset row.
	void setZOffsetVisible(bool visible);

	GroupHeader* scatterHeader;
	GroupHeader* prototypeObjectsHeader;

private slots:
	void onChanged();
	void on_linkTargetObject_linkChanged();
	void on_linkTargetMaterial_linkChanged();
	void showNodeLinkField();

private:
	Veltra::SceneNodeRef node;
};
