#pragma once

#include "qt/controls/BaseNodeEditor.h"

#include <QString>

#include <cstdint>

#include "ui_MeshControl.h"

class GroupHeader;

// Editor of a mesh node's shading-normal and subdivision settings, with read-only statistics of
// the mesh data. Every edit is written into the node and reported at once.
class MeshControl : public BaseNodeEditor, public Ui_MeshControl
{
	Q_OBJECT
public:
	explicit MeshControl(QWidget* parent = nullptr);

	int getNodeType() override;
	void setNode(Veltra::SceneNodeRef node) override;

	// count * 4^levels in decimal; a bound text when the product leaves 64 bits.
	static QString maxSubdivisionCount(uint64_t count, int levels);

	GroupHeader* meshHeader;
	GroupHeader* subdivHeader;
	GroupHeader* infoHeader;

private slots:
	void onChanged();

private:
	void updateEnabledState();
	void rebuildInfo();

	Veltra::SceneNodeRef node;
};
