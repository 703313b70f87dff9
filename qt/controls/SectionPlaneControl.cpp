/*
 * Shows a section plane's point, normal and two flags, and writes each edit straight into the node
 * through edit(). A successful write only sets pending; the repeating timer, a change of node or
 * the editor's deactivation then goes through reportPending, which emits nodeChanged at most once
 * for whatever has gathered.
 */
#include "qt/controls/SectionPlaneControl.h"


#include <QSignalBlocker>

SectionPlaneControl::SectionPlaneControl(QWidget* parent)
:	BaseNodeEditor(parent)
{
	setupUi(this);
	positionSpin->setRange(-1000000000, 1000000000, 0.1);
	normalSpin->setRange(-1000000000, 1000000000, 0.1);

	timer = new QTimer(this);
	timer->setInterval(500);
	connect(timer, &QTimer::timeout, this, &SectionPlaneControl::timerFired);
	timer->start();
}

int SectionPlaneControl::getNodeType()
{
	return Veltra::SceneNodeType_SectionPlane;
}

void SectionPlaneControl::setNode(Veltra::SceneNodeRef new_node)
{
	// Has to run before node is replaced and before the signal blocker below, which would swallow
	// the report.
	if(new_node.getPointer() != node.getPointer())
		reportPending();
	node = new_node;
	if(node.isNull() || node->getNodeType() != Veltra::SceneNodeType_SectionPlane)
		return;
	const Veltra::SceneNodeSectionPlane& plane = static_cast<const Veltra::SceneNodeSectionPlane&>(*node);
	const QSignalBlocker blocker(this);
	positionSpin->showValue(Vec3d(plane.point));
	normalSpin->showValue(Vec3d(plane.normal));
	{
		// The slot for the check box would otherwise run and write the shown value back into the
		// node.
		const QSignalBlocker b(enabledCheck);
		enabledCheck->setChecked(plane.enabled);
	}
	{
		const QSignalBlocker b(cullGeometryCheck);
		cullGeometryCheck->setChecked(plane.cull_geometry);
	}
}

void SectionPlaneControl::editorDeactivated()
{
	reportPending();
}

void SectionPlaneControl::reportPending()
{
	if(pending && node.nonNull())
	{
		// Cleared before the emit, so that a handler calling back into the editor does not report
		// the same change twice.
		pending = false;
		emit nodeChanged(node);
	}
	pending = false;
}

void SectionPlaneControl::timerFired()
{
	reportPending();
}

void SectionPlaneControl::edit(const std::function<void(Veltra::SceneNodeSectionPlane&)>& write)
{
	if(node.isNull() || node->getNodeType() != Veltra::SceneNodeType_SectionPlane)
		return;
	Veltra::SceneNodeSectionPlane& plane = static_cast<Veltra::SceneNodeSectionPlane&>(*node);
	// EmitNever leaves the reporting to the timer, and a write that writeNode turns down leaves
	// pending as it was.
	if(writeNode(node, 1, [&] { write(plane); }, EmitNever))
		pending = true;
}

void SectionPlaneControl::on_positionSpin_valueChanged(Vec3d v)
{
	edit([&](Veltra::SceneNodeSectionPlane& plane) {
		plane.point[0] = v.x;
		plane.point[1] = v.y;
		plane.point[2] = v.z;
	});
}

void SectionPlaneControl::on_normalSpin_valueChanged(Vec3d v)
{
	// Kept as typed: normalising would change the fields under the user's cursor.
	edit([&](Veltra::SceneNodeSectionPlane& plane) {
		plane.normal[0] = v.x;
		plane.normal[1] = v.y;
		plane.normal[2] = v.z;
	});
}

void SectionPlaneControl::on_enabledCheck_toggled(bool checked)
{
	edit([&](Veltra::SceneNodeSectionPlane& plane) { plane.enabled = checked; });
}

void SectionPlaneControl::on_cullGeometryCheck_toggled(bool checked)
{
	edit([&](Veltra::SceneNodeSectionPlane& plane) { plane.cull_geometry = checked; });
}
