/*
 * Fills a form from a scatter node and writes the form back on each edit. setNode loads the
 * widgets with their signals blocked; afterwards the check and spin boxes all lead to onChanged,
 * while the two link fields have slots of their own. Writes go through writeNode, which takes the
 * scene lock, marks the node as changed and reports it. Since setNode keeps a node of another type
 * too, each slot tests the node again before casting it.
 */
#include "qt/controls/ScatterControl.h"

#include "qt/controls/GroupHeader.h"
#include "sdk/SceneNodeScatter.h"

#include <QSignalBlocker>

ScatterControl::ScatterControl(QWidget* parent)
:	BaseNodeEditor(parent)
{
	setupUi(this);
	scatterHeader = new GroupHeader(this, tr("Scatter"));
	verticalLayout->insertWidget(0, scatterHeader);
	prototypeObjectsHeader = new GroupHeader(this, tr("Prototype Objects"));
	// Index 2 already counts the header inserted at 0. With the two inserts swapped, this header
	// would end up one place lower.
	verticalLayout->insertWidget(2, prototypeObjectsHeader);
	connect(scatterHeader, &GroupHeader::expandedChanged, scatterGroup, &QWidget::setVisible);
	connect(prototypeObjectsHeader, &GroupHeader::expandedChanged, prototypeObjectsGroup, &QWidget::setVisible);

	for(QCheckBox* check : { viewCullingCheck, orientNormalCheck })
		connect(check, &QCheckBox::toggled, this, &ScatterControl::onChanged);
	connect(seedSpin, QOverload<int>::of(&QSpinBox::valueChanged), this, &ScatterControl::onChanged);
	for(QDoubleSpinBox* spin : { densitySpin, evennessSpin, scaleStdDevSpin, heightStdDevSpin, zoffsetSpin })
		connect(spin, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, &ScatterControl::onChanged);
	for(LinkField* field : { linkTargetObject, linkTargetMaterial })
		connect(field, &LinkField::showNode, this, &ScatterControl::showNodeLinkField);
}

int ScatterControl::getNodeType()
{
	return Veltra::SceneNodeType_Scatter;
}

void ScatterControl::setZOffsetVisible(bool visible)
{
	// The label goes with its spin box, so no caption is left without a field.
	label_10->setVisible(visible);
	zoffsetSpin->setVisible(visible);
}

void ScatterControl::setNode(Veltra::SceneNodeRef new_node)
{
	node = new_node;
	// Done ahead of the type test, so the group closes even for a null node. Its header stays
	// visible.
	prototypeObjectsGroup->hide();
	if(node.isNull() || node->getNodeType() != Veltra::SceneNodeType_Scatter)
		return;
	const Veltra::SceneNodeScatter& scatter = static_cast<const Veltra::SceneNodeScatter&>(*node);

	const QSignalBlocker blocker(this);
	// Blocks one widget while it is filled. Otherwise the first changed box would run onChanged,
	// which stores the whole form, and the values still left from the previous node would
	// overwrite fields not yet loaded. The blocker on the editor itself stops only the signals the
	// editor sends.
	auto set = [](QWidget* w, const std::function<void()>& f) {
		const QSignalBlocker b(w);
		f();
	};
	set(viewCullingCheck, [&] { viewCullingCheck->setChecked(scatter.view_culling); });
	set(orientNormalCheck, [&] { orientNormalCheck->setChecked(scatter.orient_normal); });
	set(seedSpin, [&] { seedSpin->setValue(scatter.seed); });
	set(densitySpin, [&] { densitySpin->setValue(scatter.density); });
	set(evennessSpin, [&] { evennessSpin->setValue(scatter.evenness); });
	set(scaleStdDevSpin, [&] { scaleStdDevSpin->setValue(scatter.scale_std_dev); });
	set(heightStdDevSpin, [&] { heightStdDevSpin->setValue(scatter.height_std_dev); });
	set(zoffsetSpin, [&] { zoffsetSpin->setValue(scatter.z_offset); });

	const Veltra::SceneNodeRef root(node->getRoot());
	set(linkTargetObject, [&] { linkTargetObject->setTarget(scatter.getTargetObjectUID(), root, QList<int>{ Veltra::SceneNodeType_Model }); });
	set(linkTargetMaterial, [&] {
		linkTargetMaterial->show_add_button = false;
		linkTargetMaterial->empty_allowed = true;
		// A stored -1, meaning no material, becomes 4294967295 in this cast.
		linkTargetMaterial->setTarget(Veltra::SceneNodeUID((uint32_t)scatter.material_uid), root, QList<int>{ Veltra::SceneNodeType_Material });
	});
}

void ScatterControl::onChanged()
{
	if(node.isNull() || node->getNodeType() != Veltra::SceneNodeType_Scatter)
		return;
	Veltra::SceneNodeScatter& scatter = static_cast<Veltra::SceneNodeScatter&>(*node);
	writeNode(node, 1, [&] {
		scatter.view_culling = viewCullingCheck->isChecked();
		scatter.orient_normal = orientNormalCheck->isChecked();
		scatter.seed = seedSpin->value();
		scatter.density = densitySpin->value();
		scatter.evenness = evennessSpin->value();
		scatter.scale_std_dev = scaleStdDevSpin->value();
		scatter.height_std_dev = heightStdDevSpin->value();
		scatter.z_offset = zoffsetSpin->value();
	});
}

void ScatterControl::on_linkTargetObject_linkChanged()
{
	// The root is required here because the UID has to be resolved to a node.
	if(node.isNull() || node->getNodeType() != Veltra::SceneNodeType_Scatter || !node->getRoot())
		return;
	Veltra::SceneNodeScatter& scatter = static_cast<Veltra::SceneNodeScatter&>(*node);
	const Veltra::SceneNodeUID uid = linkTargetObject->uid;
	Veltra::SceneNode* target = nullptr;
	if(uid.valid())
	{
		target = node->getRoot()->getNodeForUID(uid);
		if(!target)
			return; // names nothing: the link stays as it was
	}
	// A cleared link unlinks the target, so the renderer no longer scatters over it.
	writeNode(node, 1, [&] {
		// The pointer and the UID change within one write, so they keep naming the same node, or
		// both name none.
		scatter.target_object = Veltra::SceneNodeRef(target);
		scatter.target_object_uid = target ? uid : Veltra::SceneNodeUID::invalidUID();
	}, EmitWhileLocked);
}

void ScatterControl::on_linkTargetMaterial_linkChanged()
{
	if(node.isNull() || node->getNodeType() != Veltra::SceneNodeType_Scatter)
		return;
	Veltra::SceneNodeScatter& scatter = static_cast<Veltra::SceneNodeScatter&>(*node);
	const Veltra::SceneNodeUID uid = linkTargetMaterial->uid;
	// Only the UID is stored and nothing is looked up, so this works without a scene root. A link
	// to 21 stores 21; a cleared one stores -1.
	writeNode(node, 1, [&] { scatter.material_uid = uid.valid() ? (int32_t)uid.value() : -1; }, EmitWhileLocked);
}

void ScatterControl::showNodeLinkField()
{
	// Both link fields share this slot, and sender() tells them apart. It is null when the slot is
	// called directly rather than by a signal.
	LinkField* field = qobject_cast<LinkField*>(sender());
	if(!field || node.isNull() || !node->getRoot() || !field->uid.valid())
		return;
	// A UID that no longer names a node in the scene sends no request.
	if(Veltra::SceneNode* shown = node->getRoot()->getNodeForUID(field->uid))
		emit showNode(Veltra::SceneNodeRef(shown));
}
