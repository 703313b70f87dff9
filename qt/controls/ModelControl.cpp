#include "qt/controls/ModelControl.h"

#include "qt/controls/EmissionScaleControl.h"
#include "qt/controls/GroupHeader.h"
#include "qt/controls/HeadingPitchRoll.h"
#include "qt/controls/QtUtils.h"
#include "sdk/SceneNodeMaterial.h"
#include "sdk/SceneNodeModel.h"

#include <QSignalBlocker>

#include <memory>
#include <vector>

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

static bool emitsLight(const Veltra::SceneNode* node)
{
	if(!node || node->getNodeType() != Veltra::SceneNodeType_Material)
		return false;
	const Veltra::MaterialRef& material = static_cast<const Veltra::SceneNodeMaterial*>(node)->material;
	return material.nonNull() && material->emits();
}

// Whether a record bound to material (or naming material_uid when unbound) belongs to the slot.
static bool belongsToSlot(const Veltra::SceneNodeMaterial* material, int32_t material_uid, const Veltra::SceneNode* slot_material)
{
	if(!slot_material)
		return false;
	if(material)
		return material->getUID() == slot_material->getUID();
	return material_uid >= 0 && (uint32_t)material_uid == slot_material->getUID().value();
}

template <class RecordRef>
static int findSlotRecord(const Veltra::Vector<RecordRef>& records, const Veltra::SceneNode* slot_material)
{
	for(size_t i = 0; i < records.size(); ++i)
		if(records[i].nonNull() && belongsToSlot(records[i]->material.getPointer(), records[i]->material_uid, slot_material))
			return (int)i;
	return -1;
}

// Puts a copy of the edited record in the slot's place: replaced when the slot has one,
// appended when it has none, removed when the edit cleared it.
template <class RecordRef>
static void storeSlotRecord(Veltra::Vector<RecordRef>& records, const Veltra::SceneNode* slot_material, const RecordRef& edited, bool cleared)
{
	const int i = findSlotRecord(records, slot_material);
	if(cleared)
	{
		if(i >= 0)
			records.erase((size_t)i);
	}
	else if(i >= 0)
		records[i] = edited->clone();
	else
		records.push_back(edited->clone());
}

ModelControl::ModelControl(QWidget* parent)
:	BaseNodeEditor(parent)
{
	setupUi(this);
	materialsHeader = new GroupHeader(this, tr("Materials"));
	verticalLayout->insertWidget(2, materialsHeader);
	connect(materialsHeader, &GroupHeader::expandedChanged, materialsGroupBoxContents, &QWidget::setVisible);

	invisibleToCameraCheckBox->setProperty("checkBoxToAlign", true);

	setUp(vec3dPosition, " m", 0.1, "X", "Y", "Z");
	setUp(vec3dRotation, QString::fromUtf8(" °"), 1, "H", "P", "R");

	timer = new QTimer(this);
	timer->setInterval(500);
	connect(timer, &QTimer::timeout, this, &ModelControl::timerFired);
	timer->start();

	labels = { scaleLabel, transformLabel, invisibleToCameraLabel, maskNameLabel };
	connect(linkGeometry, &LinkField::showNode, this, &ModelControl::showNodeLinkField);
	QtUtils::equaliseLabelWidths(labels);
	const QString tip = tr("Object mask name.  Used by the object mask render channels.");
	maskNameLabel->setToolTip(tip);
	maskNameLineEdit->setToolTip(tip);
}

int ModelControl::getNodeType()
{
	return Veltra::SceneNodeType_Model;
}

Veltra::SceneNodeModel* ModelControl::model() const
{
	if(node.isNull() || node->getNodeType() != Veltra::SceneNodeType_Model)
		return nullptr;
	return static_cast<Veltra::SceneNodeModel*>(node.getPointer());
}

void ModelControl::setNode(Veltra::SceneNodeRef new_node)
{
	node = new_node;
	const QSignalBlocker blocker(this);
	Veltra::SceneNodeModel* m = model();
	if(!m)
	{
		QtUtils::equaliseLabelWidths(labels);
		return;
	}
	{
		const QSignalBlocker b(invisibleToCameraCheckBox);
		invisibleToCameraCheckBox->setChecked(m->invisible_to_camera);
	}
	{
		const QSignalBlocker b(maskNameLineEdit);
		maskNameLineEdit->setText(QString::fromStdString(m->mask_name.str()));
	}
	// A new model has no keyframe yet: it shows the one its first edit creates (origin, no turn).
	const Veltra::KeyFrame first = m->keyframes.empty() ? Veltra::KeyFrame() : m->keyframes[0];
	vec3dPosition->showValue(Vec3d(first.pos));
	{
		const QSignalBlocker b(spinScale);
		spinScale->setValue(m->scale);
	}
	const Vec3d hpr = axisAngleToHeadingPitchRoll(Vec3d(first.axis), first.angle);
	vec3dRotation->showValue(Vec3d(hpr.x * degrees_per_radian, hpr.y * degrees_per_radian, hpr.z * degrees_per_radian));
	{
		const QSignalBlocker b(linkGeometry);
		// An unbound model names its geometry by UID only.
		linkGeometry->setTarget(m->geometry.nonNull() ? m->geometry->getUID() : m->geometry_uid,
			Veltra::SceneNodeRef(m->getRoot()),
			QList<int>{ Veltra::SceneNodeType_Mesh, Veltra::SceneNodeType_DisplacedQuad, Veltra::SceneNodeType_ParametricSurface });
	}
	rebuildMaterialControls();
	QtUtils::equaliseLabelWidths(labels);
}

void ModelControl::place(const Vec3d& position, const Vec3d& hpr_degrees)
{
	Veltra::SceneNodeModel* m = model();
	if(!m)
		return;
	Vec3d axis;
	double angle;
	headingPitchRollToAxisAngle(Vec3d(hpr_degrees.x * radians_per_degree, hpr_degrees.y * radians_per_degree, hpr_degrees.z * radians_per_degree), axis, angle);
	const bool written = writeNode(node, 33, [&] {
		// One keyframe remains, with the first one's time and matrix (time 0 and the identity
		// when there was none).
		Veltra::KeyFrame kf = m->keyframes.empty() ? Veltra::KeyFrame() : m->keyframes[0];
		m->keyframes.clear();
		kf.pos[0] = position.x;
		kf.pos[1] = position.y;
		kf.pos[2] = position.z;
		kf.axis[0] = axis.x;
		kf.axis[1] = axis.y;
		kf.axis[2] = axis.z;
		kf.angle = angle;
		m->keyframes.push_back(kf);
	}, EmitNever);
	if(written)
		pending_change = true;
}

void ModelControl::on_vec3dPosition_valueChanged(Vec3d v)
{
	place(v, vec3dRotation->value());
}

void ModelControl::on_vec3dRotation_valueChanged(Vec3d v)
{
	place(vec3dPosition->value(), v);
}

void ModelControl::on_spinScale_valueChanged(double v)
{
	Veltra::SceneNodeModel* m = model();
	if(m && writeNode(node, 33, [&] { m->scale = v; }, EmitNever))
		pending_change = true;
}

void ModelControl::on_invisibleToCameraCheckBox_toggled(bool v)
{
	Veltra::SceneNodeModel* m = model();
	if(m && writeNode(node, 65, [&] { m->invisible_to_camera = v; }, EmitNever))
		pending_change = true;
}

void ModelControl::on_linkGeometry_linkChanged()
{
	Veltra::SceneNodeModel* m = model();
	if(!m || !m->getRoot() || !linkGeometry->uid.valid())
		return;
	Veltra::SceneNode* geometry = m->getRoot()->getNodeForUID(linkGeometry->uid);
	if(!geometry)
		return;
	if(writeNode(node, 129, [&] {
		m->geometry = Veltra::SceneNodeRef(geometry);
		m->geometry_uid = geometry->getUID();
	}, EmitNever))
		pending_change = true;
}

void ModelControl::on_maskNameLineEdit_editingFinished()
{
	Veltra::SceneNodeModel* m = model();
	if(!m || !maskNameLineEdit->isModified())
		return;
	maskNameLineEdit->setModified(false);
	const std::string name = maskNameLineEdit->text().toUtf8().toStdString();
	if(writeNode(node, 1025, [&] { m->mask_name = Veltra::String(name); }, EmitNever))
		pending_change = true;
}

void ModelControl::modelChanged()
{
	pending_change = true;
}

void ModelControl::timerFired()
{
	if(node.isNull() || !pending_change)
		return;
	pending_change = false;
	emit nodeChanged(node);
}

void ModelControl::showNodeLinkField()
{
	LinkField* field = qobject_cast<LinkField*>(sender());
	if(!field || node.isNull() || !node->getRoot() || !field->uid.valid())
		return;
	if(Veltra::SceneNode* shown = node->getRoot()->getNodeForUID(field->uid))
		emit showNode(Veltra::SceneNodeRef(shown));
}

void ModelControl::linkChanged()
{
	LinkField* field = qobject_cast<LinkField*>(sender());
	Veltra::SceneNodeModel* m = model();
	if(!field || !m || !m->getRoot() || !field->uid.valid())
		return;
	bool ok = false;
	const int slot = field->user_data.toInt(&ok);
	if(!ok || slot < 0)
		return;
	Veltra::SceneNode* material = m->getRoot()->getNodeForUID(field->uid);
	if(!material || material->getNodeType() != Veltra::SceneNodeType_Material)
		return;
	const Veltra::SceneNode* previous = (size_t)slot < m->materials.size() ? m->materials[slot].getPointer() : nullptr;
	const uint32_t flags = (emitsLight(previous) || emitsLight(material)) ? 5 : 1;
	// Reported after the lock is let go; the slot widgets are rebuilt after that, the field that
	// fired goes with the next deferred deletions.
	writeNode(node, flags, [&] { m->setMaterial((size_t)slot, Veltra::SceneNodeRef(material)); });
	rebuildMaterialControls();
}

int ModelControl::senderSlot() const
{
	EmissionScaleControl* control = qobject_cast<EmissionScaleControl*>(sender());
	return control ? emission_controls.indexOf(control) : -1;
}

void ModelControl::emissionScaleChanged(Veltra::EmissionScaleRef& es)
{
	Veltra::SceneNodeModel* m = model();
	const int slot = senderSlot();
	if(!m || es.isNull() || slot < 0 || (size_t)slot >= m->materials.size())
		return;
	const Veltra::SceneNode* slot_material = m->materials[slot].getPointer();
	if(writeNode(node, 17, [&] {
		storeSlotRecord(m->emission_scales, slot_material, es, es->measure == Veltra::EmissionScale::Measure_None);
	}, EmitNever))
		pending_change = true;
}

void ModelControl::IESProfileChanged(Veltra::IESProfileRef& ies_profile)
{
	Veltra::SceneNodeModel* m = model();
	const int slot = senderSlot();
	if(!m || ies_profile.isNull() || slot < 0 || (size_t)slot >= m->materials.size())
		return;
	const Veltra::SceneNode* slot_material = m->materials[slot].getPointer();
	if(writeNode(node, 17, [&] {
		storeSlotRecord(m->ies_profiles, slot_material, ies_profile, ies_profile->path.empty());
	}, EmitNever))
		pending_change = true;
}

void ModelControl::rebuildMaterialControls()
{
	QLayout* layout = materialsGroupBoxContents->layout();
	while(layout->count() > 0)
	{
		QLayoutItem* item = layout->takeAt(0);
		if(QWidget* w = item->widget())
		{
			w->hide();
			w->deleteLater();
		}
		delete item;
	}
	material_fields.clear();
	emission_controls.clear();
	Veltra::SceneNodeModel* m = model();
	if(!m)
		return;
	const Veltra::SceneNodeRef root(m->getRoot());

	// The slot records are copied under the lock; the controls edit the copies, so that their
	// edits never touch what a renderer may be reading.
	struct Slot
	{
		Veltra::SceneNodeRef material;
		Veltra::EmissionScaleRef es;
		Veltra::IESProfileRef ies;
	};
	std::vector<Slot> slot_records;
	{
		std::unique_ptr<Lock> lock(m->getRoot() ? new Lock(m->getRoot()->mutex) : nullptr);
		for(size_t i = 0; i < m->materials.size(); ++i)
		{
			Slot slot;
			slot.material = m->materials[i];
			const int es_index = findSlotRecord(m->emission_scales, slot.material.getPointer());
			if(es_index >= 0)
				slot.es = m->emission_scales[es_index]->clone();
			const int ies_index = findSlotRecord(m->ies_profiles, slot.material.getPointer());
			if(ies_index >= 0)
				slot.ies = m->ies_profiles[ies_index]->clone();
			slot_records.push_back(slot);
		}
	}

	for(size_t i = 0; i < slot_records.size(); ++i)
	{
		const Veltra::SceneNodeRef& slot_node = slot_records[i].material;
		LinkField* field = new LinkField(materialsGroupBoxContents);
		{
			const QSignalBlocker blocker(field);
			field->setTarget(slot_node.nonNull() ? slot_node->getUID() : Veltra::SceneNodeUID::invalidUID(), root, QList<int>{ Veltra::SceneNodeType_Material });
		}
		field->user_data = (int)i;
		connect(field, &LinkField::showNode, this, &ModelControl::showNodeLinkField);
		connect(field, &LinkField::linkChanged, this, &ModelControl::linkChanged);
		layout->addWidget(field);
		material_fields.push_back(field);

		Reference<Veltra::SceneNodeMaterial> slot_material;
		if(slot_node.nonNull() && slot_node->getNodeType() == Veltra::SceneNodeType_Material)
			slot_material = Reference<Veltra::SceneNodeMaterial>(static_cast<Veltra::SceneNodeMaterial*>(slot_node.getPointer()));
		// A slot without records shows new ones, added to the node by their first edit.
		Veltra::EmissionScaleRef es = slot_records[i].es;
		if(es.isNull())
		{
			es = new Veltra::EmissionScale(Veltra::EmissionScale::Measure_None, 100);
			es->material = slot_material;
			es->material_uid = -1;
		}
		const Veltra::IESProfileRef ies = slot_records[i].ies.nonNull() ? slot_records[i].ies : Veltra::IESProfileRef(new Veltra::IESProfile(Veltra::String(), slot_material));

		EmissionScaleControl* control = new EmissionScaleControl(nullptr);
		control->openMaterialButton->hide();
		control->materialNameLabel->hide();
		connect(control, &EmissionScaleControl::showNode, this, &BaseNodeEditor::showNode);
		connect(control, &EmissionScaleControl::emissionScaleChanged, this, &ModelControl::emissionScaleChanged);
		connect(control, &EmissionScaleControl::IESProfileChanged, this, &ModelControl::IESProfileChanged);
		control->setEmissionScale(es, ies, false);
		layout->addWidget(control);
		emission_controls.push_back(control);
	}
}
