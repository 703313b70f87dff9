/*
 * Shows a model node in a form and writes each edit straight into it. setNode fills the widgets;
 * after that each slot gets the node through model(), which checks its type, and hands writeNode
 * the dirty flags and the change to make. Except for a material link, edits are written with
 * EmitNever and set pending_change, which timerFired turns into a single nodeChanged. Materials
 * are addressed by slot index, but emission scales and light profiles are found by their material,
 * so rebuildMaterialControls refills the slot widgets whenever a node is shown or a slot gets
 * another material.
 */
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


// Whether a record bound to material (or naming material_uid when unbound) belongs to the slot.
static bool belongsToSlot(const Veltra::SceneNodeMaterial* material, int32_t material_uid, const Veltra::SceneNode* slot_material)
{
	// An empty slot owns no record, not even one that names no material.
	if(!slot_material)
		return false;
	// A bound material decides alone; material_uid is then not looked at.
	if(material)
		return material->getUID() == slot_material->getUID();
	// The sign is tested before the cast, because -1 would turn into 4294967295 and be compared as
	// if it were a UID.
	return material_uid >= 0 && (uint32_t)material_uid == slot_material->getUID().value();
}

template <class RecordRef>
static int findSlotRecord(const Veltra::Vector<RecordRef>& records, const Veltra::SceneNode* slot_material)
{
	// Null entries are passed over but still counted, so the result indexes the vector directly.
	// The first match wins.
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
	// The index holds only while the vector stays as it is, so the search is done here, inside the
	// function given to writeNode, and not beforehand by the caller.
	const int i = findSlotRecord(records, slot_material);
	// A replaced record is a new object, not a change to the old one, so whoever still holds the
	// old reference keeps its values. Cloning also keeps later edits of the control's own copy out
	// of the node. Clearing a slot that has no record does nothing.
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
	// Besides creating the widgets, this connects the slots named on_<widget>_<signal> by name,
	// which is why they have no connect call here. It must run before the lines below use the
	// widgets and the layout.
	setupUi(this);
	materialsHeader = new GroupHeader(this, tr("Materials"));
	verticalLayout->insertWidget(2, materialsHeader);
	connect(materialsHeader, &GroupHeader::expandedChanged, materialsGroupBoxContents, &QWidget::setVisible);

	invisibleToCameraCheckBox->setProperty("checkBoxToAlign", true);

	vec3dPosition->setUpPlacement(" m", 0.1, "X", "Y", "Z");
	// The same kind of three-number control is used for the turn: its x, y and z carry heading,
	// pitch and roll in degrees.
	vec3dRotation->setUpPlacement(QString::fromUtf8(" °"), 1, "H", "P", "R");

	timer = new QTimer(this);
	timer->setInterval(500);
	connect(timer, &QTimer::timeout, this, &ModelControl::timerFired);
	// The timer runs from the start, with or without a node; timerFired returns at once when
	// nothing is pending.
	timer->start();

	labels = { scaleLabel, transformLabel, invisibleToCameraLabel, maskNameLabel };
	// Only showNode is connected by hand, since its slot is shared and not named after the widget;
	// linkChanged of this field is already connected by name.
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
	// The type test is what makes the cast below valid. Callers treat another type of node like no
	// node.
	if(node.isNull() || node->getNodeType() != Veltra::SceneNodeType_Model)
		return nullptr;
	return static_cast<Veltra::SceneNodeModel*>(node.getPointer());
}

void ModelControl::setNode(Veltra::SceneNodeRef new_node)
{
	node = new_node;
	// This holds back the panel's own signals only. The child widgets still send theirs, so they
	// are blocked one by one below; otherwise filling the form would come back through the slots
	// as edits.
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
	Vec3d position, hpr_degrees;
	firstKeyFramePlacement(m->keyframes, position, hpr_degrees);
	vec3dPosition->showValue(position);
	{
		const QSignalBlocker b(spinScale);
		spinScale->setValue(m->scale);
	}
	vec3dRotation->showValue(hpr_degrees);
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
	// Two keyframes or none become one here. EmitNever leaves the report to the timer, and nothing
	// is marked as pending when writeNode returns false.
	const bool written = writeNode(node, 33, [&] { placeSingleKeyFrame(m->keyframes, position, hpr_degrees); }, EmitNever);
	if(written)
		pending_change = true;
}

void ModelControl::on_vec3dPosition_valueChanged(Vec3d v)
{
	// A placement is stored as a whole, so the half that was not edited is taken from its control.
	// Editing the position therefore also writes the rotation as shown.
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
	// A cleared link keeps the geometry the model has, as does a UID that the scene does not know.
	if(!m || !m->getRoot() || !linkGeometry->uid.valid())
		return;
	Veltra::SceneNode* geometry = m->getRoot()->getNodeForUID(linkGeometry->uid);
	if(!geometry)
		return;
	if(writeNode(node, 129, [&] {
		// Pointer and UID change together, because setNode shows the UID alone when the pointer is
		// null.
		m->geometry = Veltra::SceneNodeRef(geometry);
		m->geometry_uid = geometry->getUID();
	}, EmitNever))
		pending_change = true;
}

void ModelControl::on_maskNameLineEdit_editingFinished()
{
	Veltra::SceneNodeModel* m = model();
	// editingFinished also comes when the field merely loses focus. The modified flag, which
	// setText resets, tells a typed change from that.
	if(!m || !maskNameLineEdit->isModified())
		return;
	// Return followed by a loss of focus sends the signal twice; clearing the flag stops the
	// second write.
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
	// Cleared before the signal goes out, so that an edit made by a receiver is kept for the next
	// tick and not wiped afterwards.
	pending_change = false;
	emit nodeChanged(node);
}

void ModelControl::showNodeLinkField()
{
	// The geometry link and the material links share this slot, so the target comes from the field
	// that sent the signal.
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
	// rebuildMaterialControls stores the slot index in user_data; anything that is not a number
	// from 0 up is refused.
	const int slot = field->user_data.toInt(&ok);
	if(!ok || slot < 0)
		return;
	Veltra::SceneNode* material = m->getRoot()->getNodeForUID(field->uid);
	if(!material || material->getNodeType() != Veltra::SceneNodeType_Material)
		return;
	// Read before the write, which puts another material in the slot. Either side counts: going
	// from an emitting material to a plain one gives 5 just like the other way round, and only
	// plain to plain gives 1.
	const Veltra::SceneNode* previous = (size_t)slot < m->materials.size() ? m->materials[slot].getPointer() : nullptr;
	const uint32_t flags = (Veltra::isEmittingMaterialNode(previous) || Veltra::isEmittingMaterialNode(material)) ? 5 : 1;
	// Reported after the lock is let go; the slot widgets are rebuilt after that, the field that
	// fired goes with the next deferred deletions.
	writeNode(node, flags, [&] { m->setMaterial((size_t)slot, Veltra::SceneNodeRef(material)); });
	// The other material may have its own emission scale or light profile in the node, so the
	// controls of the slot must be loaded again.
	rebuildMaterialControls();
}

int ModelControl::senderSlot() const
{
	EmissionScaleControl* control = qobject_cast<EmissionScaleControl*>(sender());
	// One control is added per slot in slot order, so its list index is the slot. A control that
	// was replaced but not yet deleted is no longer in the list and gives -1.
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
		// Measure_None is the sign to remove the record of the slot.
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
		// Here an empty path is the sign to remove the record.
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
			// Deletion waits for the event loop, and the old widget would stay visible beside the
			// new ones until then.
			w->hide();
			// Not deleted directly, because the widget may be the very link field whose signal led
			// here through linkChanged.
			w->deleteLater();
		}
		// takeAt hands the item over to the caller, and deleting it does not delete its widget.
		delete item;
	}
	// Emptied before the early return below, so that the lists never keep widgets that are about
	// to be deleted.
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
		// Without a root there is no scene lock to take. The lock ends with this block, before any
		// widget is created.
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
			// Shows as "None" with the value 100. It is bound to the material of the slot, so that
			// once stored it is found again by findSlotRecord; unbound, each further edit would
			// append another record.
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
		// The control joins emission_controls only below, so a signal sent while it loads finds no
		// slot in senderSlot and writes nothing.
		control->setEmissionScale(es, ies, false);
		layout->addWidget(control);
		emission_controls.push_back(control);
	}
}
