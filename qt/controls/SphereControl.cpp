#include "qt/controls/SphereControl.h"

#include "qt/controls/GroupHeader.h"
#include "qt/controls/HeadingPitchRoll.h"
#include "qt/controls/QtUtils.h"
#include "sdk/SceneNodeMaterial.h"

#include <QSignalBlocker>

static const double degrees_per_radian = 57.29577951308232;
static const double radians_per_degree = 0.017453292519943295;

static void setUp(Vec3dControl* control, const QString& suffix, double step, const char* x, const char* y, const char* z)
{
	control->setRange(-1000000000, 1000000000, step);
	for(QDoubleSpinBox* spin : { control->spinX, control->spinY, control->spinZ })
		spin->setSuffix(suffix);
	control->lblX->setText(x);
	control->lblY->setText(y);
	control->lblZ->setText(z);
}

static bool emits(const Veltra::SceneNode* node)
{
	if(!node || node->getNodeType() != Veltra::SceneNodeType_Material)
		return false;
	const Veltra::MaterialRef& material = static_cast<const Veltra::SceneNodeMaterial*>(node)->material;
	return material.nonNull() && material->emits();
}

SphereControl::SphereControl(QWidget* parent)
:	BaseNodeEditor(parent)
{
	setupUi(this);
	materialsHeader = new GroupHeader(this, tr("Materials"));
	verticalLayout->insertWidget(1, materialsHeader);
	connect(materialsHeader, &GroupHeader::expandedChanged, materialsGroupBoxContents, &QWidget::setVisible);

	setUp(vec3dPosition, " m", 0.1, "X", "Y", "Z");
	setUp(vec3dRotation, QString::fromUtf8(" °"), 1, "H", "P", "R");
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
	if(node.isNull() || node->getNodeType() != Veltra::SceneNodeType_Sphere)
		return nullptr;
	return static_cast<Veltra::SceneNodeSphere*>(node.getPointer());
}

void SphereControl::setNode(Veltra::SceneNodeRef new_node)
{
	if(new_node.getPointer() != node.getPointer())
		reportPending();
	node = new_node;
	Veltra::SceneNodeSphere* s = sphere();
	if(!s)
		return;
	const QSignalBlocker blocker(this);
	const Veltra::KeyFrame first = s->keyframes.empty() ? Veltra::KeyFrame() : s->keyframes[0];
	vec3dPosition->showValue(Vec3d(first.pos));
	{
		const QSignalBlocker b(spinRadius);
		spinRadius->setValue(s->radius);
	}
	const Vec3d hpr = axisAngleToHeadingPitchRoll(Vec3d(first.axis), first.angle);
	vec3dRotation->showValue(Vec3d(hpr.x * degrees_per_radian, hpr.y * degrees_per_radian, hpr.z * degrees_per_radian));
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
	pending = false;
	if(report)
		emit nodeChanged(node);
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
	Vec3d axis;
	double angle;
	headingPitchRollToAxisAngle(Vec3d(hpr_degrees.x * radians_per_degree, hpr_degrees.y * radians_per_degree, hpr_degrees.z * radians_per_degree), axis, angle);
	const bool written = writeNode(node, 33, [&] {
		// One keyframe remains, with the first one's time and other fields (time 0 when there
		// was none).
		Veltra::KeyFrame kf = s->keyframes.empty() ? Veltra::KeyFrame() : s->keyframes[0];
		s->keyframes.clear();
		kf.pos[0] = position.x;
		kf.pos[1] = position.y;
		kf.pos[2] = position.z;
		kf.axis[0] = axis.x;
		kf.axis[1] = axis.y;
		kf.axis[2] = axis.z;
		kf.angle = angle;
		s->keyframes.push_back(kf);
	}, EmitNever);
	if(written)
		pending = true;
}

void SphereControl::on_vec3dPosition_valueChanged(Vec3d v)
{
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
	const uint32_t flags = (emits(previous) || emits(material)) ? 5 : 1;
	writeNode(node, flags, [&] {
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
			w->hide();
			w->deleteLater();
		}
		delete item;
	}
	Veltra::SceneNodeSphere* s = sphere();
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
