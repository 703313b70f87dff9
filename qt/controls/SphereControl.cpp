/*
 * Shows one sphere node in a form and carries edits back into it. setNode fills the fields, the
 * widget slots write through writeNode, and placement and radius edits raise the pending flag that
 * reportPending turns into a single nodeChanged signal. The slots go through sphere() first, so an
 * empty or foreign node makes them do nothing. The material field is thrown away and built anew
 * whenever a node is shown or its material changes.
 */
#include "qt/controls/SphereControl.h"

#include "qt/controls/GroupHeader.h"
#include "qt/controls/HeadingPitchRoll.h"
#include "qt/controls/QtUtils.h"
#include "sdk/SceneNodeMaterial.h"

#include <QSignalBlocker>


SphereControl::SphereControl(QWidget* parent)
:	BaseNodeEditor(parent)
{
	// Has to come first: it creates the widgets used below and connects the on_<widget>_<signal>
	// slots by name, so renaming such a slot or its widget silently cuts the connection.
	setupUi(this);
	materialsHeader = new GroupHeader(this, tr("Materials"));
	verticalLayout->insertWidget(1, materialsHeader);
	connect(materialsHeader, &GroupHeader::expandedChanged, materialsGroupBoxContents, &QWidget::setVisible);

	vec3dPosition->setUpPlacement(" m", 0.1, "X", "Y", "Z");
	vec3dRotation->setUpPlacement(QString::fromUtf8(" °"), 1, "H", "P", "R");
	labels = { radiusLabel, transformLabel };
	QtUtils::equaliseLabelWidths(labels);

	timer = new QTimer(this);
	timer->setInterval(500);
	connect(timer, &QTimer::timeout, this, &SphereControl::timerFired);
	timer->start();
}

int SphereControl::getNodeType()
{
	return Veltra::SceneNodeType_Sphere;
}

Veltra::SceneNodeSphere* SphereControl::sphere() const
{
	// The type test is what makes the static_cast below valid.
	if(node.isNull() || node->getNodeType() != Veltra::SceneNodeType_Sphere)
		return nullptr;
	return static_cast<Veltra::SceneNodeSphere*>(node.getPointer());
}

void SphereControl::setNode(Veltra::SceneNodeRef new_node)
{
	// Must run before node is replaced and before the blocker below exists; otherwise the signal
	// would name the wrong node or be swallowed.
	if(new_node.getPointer() != node.getPointer())
		reportPending();
	node = new_node;
	Veltra::SceneNodeSphere* s = sphere();
	// The node is kept even when it is not a sphere, but the form is not refilled.
	if(!s)
		return;
	const QSignalBlocker blocker(this);
	Vec3d position, hpr_degrees;
	firstKeyFramePlacement(s->keyframes, position, hpr_degrees);
	vec3dPosition->showValue(position);
	{
		// The blocker on the editor does not silence its children. Without this one, showing a
		// radius would run on_spinRadius_valueChanged and write to the node.
		const QSignalBlocker b(spinRadius);
		spinRadius->setValue(s->radius);
	}
	vec3dRotation->showValue(hpr_degrees);
	rebuildMaterialLinks();
	QtUtils::equaliseLabelWidths(labels);
}

void SphereControl::editorDeactivated()
{
	reportPending();
}

void SphereControl::reportPending()
{
	const bool report = pending && node.nonNull();
	// Cleared before the signal goes out and also when there is no node, so a change noted without
	// a node is dropped, not saved for the next one.
	pending = false;
	if(report)
		emit nodeChanged(node);
}

void SphereControl::modelChanged()
{
	pending = true;
}

void SphereControl::timerFired()
{
	reportPending();
}

void SphereControl::place(const Vec3d& position, const Vec3d& hpr_degrees)
{
	Veltra::SceneNodeSphere* s = sphere();
	if(!s)
		return;
	// EmitNever leaves the reporting to the timer, so a drag through many values ends in few
	// signals.
	const bool written = writeNode(node, 33, [&] { placeSingleKeyFrame(s->keyframes, position, hpr_degrees); }, EmitNever);
	if(written)
		pending = true;
}

void SphereControl::on_vec3dPosition_valueChanged(Vec3d v)
{
	// A placement is written whole, so the half that was not edited is taken from the form.
	place(v, vec3dRotation->value());
}

void SphereControl::on_vec3dRotation_valueChanged(Vec3d v)
{
	place(vec3dPosition->value(), v);
}

void SphereControl::on_spinRadius_valueChanged(double value)
{
	Veltra::SceneNodeSphere* s = sphere();
	if(s && writeNode(node, 1, [&] { s->radius = value; }, EmitNever))
		pending = true;
}

void SphereControl::showNodeLinkField()
{
	// sender() is null unless a signal called this slot, so a direct call ends here.
	LinkField* field = qobject_cast<LinkField*>(sender());
	if(!field || node.isNull() || !node->getRoot() || !field->uid.valid())
		return;
	if(Veltra::SceneNode* shown = node->getRoot()->getNodeForUID(field->uid))
		emit showNode(Veltra::SceneNodeRef(shown));
}

void SphereControl::linkChanged()
{
	LinkField* field = qobject_cast<LinkField*>(sender());
	Veltra::SceneNodeSphere* s = sphere();
	if(!field || !s || !node->getRoot() || !field->uid.valid())
		return;
	Veltra::SceneNode* material = node->getRoot()->getNodeForUID(field->uid);
	if(!material || material->getNodeType() != Veltra::SceneNodeType_Material)
		return;
	// An unbound sphere names its material by UID only.
	const Veltra::SceneNode* previous = s->material.nonNull() ? s->material.getPointer() : node->getRoot()->getNodeForUID(s->material_uid);
	// Worked out before the write, while the old material can still be found. 5 is 4 + 1: the
	// extra 4 is added when the old or the new material emits.
	const uint32_t flags = (Veltra::isEmittingMaterialNode(previous) || Veltra::isEmittingMaterialNode(material)) ? 5 : 1;
	writeNode(node, flags, [&] {
		// Reference and UID are set in the same write so that they keep naming the same node.
		s->material = Veltra::SceneNodeRef(material);
		s->material_uid = material->getUID();
	}, EmitWhileLocked);
	// The field that fired goes with the next deferred deletions, after this slot returns.
	rebuildMaterialLinks();
}

void SphereControl::rebuildMaterialLinks()
{
	QLayout* layout = materialsGroupBoxContents->layout();
	while(QLayoutItem* item = layout->takeAt(0))
	{
		if(QWidget* w = item->widget())
		{
			// Deletion waits for the event loop because this can run inside the field's own
			// signal; hiding takes the old field off the form until then.
			w->hide();
			w->deleteLater();
		}
		// takeAt hands over the layout item, which does not own its widget, so both are disposed
		// of separately.
		delete item;
	}
	Veltra::SceneNodeSphere* s = sphere();
	// Pointers obtained from materialField() go stale here and must be fetched again.
	material_field = new LinkField(materialsGroupBoxContents);
	{
		const QSignalBlocker blocker(material_field);
		material_field->setTarget(s ? s->getMaterialUID() : Veltra::SceneNodeUID::invalidUID(), Veltra::SceneNodeRef(node.nonNull() ? node->getRoot() : nullptr),
			QList<int>{ Veltra::SceneNodeType_Material });
	}
	material_field->user_data = 0; // the sphere's one material slot
	connect(material_field, &LinkField::showNode, this, &SphereControl::showNodeLinkField);
	connect(material_field, &LinkField::linkChanged, this, &SphereControl::linkChanged);
	layout->addWidget(material_field);
}
