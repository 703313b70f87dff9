/*
 * Edits the subdivision, smoothing and displacement settings of a mesh node and shows its element
 * counts. setNode loads the node into the widgets with their signals blocked; a user's edit
 * reaches onChanged, which writes all the settings back through writeNode, then refreshes the
 * enabled state and the counts before emitting nodeChanged. Because an edit writes every setting,
 * the widgets must already hold the node's values. With a null node or one of another type, both
 * directions do nothing beyond storing it.
 */
#include "qt/controls/MeshControl.h"

#include "qt/controls/GroupHeader.h"
#include "sdk/SceneNodeMesh.h"

#include <QLabel>
#include <QSignalBlocker>

MeshControl::MeshControl(QWidget* parent)
:	BaseNodeEditor(parent)
{
	setupUi(this);
	connect(useShadingNormalsCheck, &QCheckBox::toggled, this, &MeshControl::onChanged);
	connect(subdivSmoothingCheck, &QCheckBox::toggled, this, &MeshControl::onChanged);
	connect(viewDependentSubdivCheck, &QCheckBox::toggled, this, &MeshControl::onChanged);
	connect(maxNumSubdivsSpinBox, QOverload<int>::of(&QSpinBox::valueChanged), this, &MeshControl::onChanged);
	connect(numSmoothingsSpinBox, QOverload<int>::of(&QSpinBox::valueChanged), this, &MeshControl::onChanged);
	// The casts give the braced list one common element type, as the range loop requires.
	for(QDoubleSpinBox* spin : { static_cast<QDoubleSpinBox*>(subdivPixelThreshold), static_cast<QDoubleSpinBox*>(subdivCurvThreshold), static_cast<QDoubleSpinBox*>(displaceErrorThreshold) })
		connect(spin, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, &MeshControl::onChanged);

	meshHeader = new GroupHeader(this, tr("Mesh"));
	// Each insertion pushes later items down by one: with a, b, c in the layout, indices 0, 2 and
	// 4 put a header directly above each.
	verticalLayout->insertWidget(0, meshHeader);
	subdivHeader = new GroupHeader(this, tr("Subdivision"));
	verticalLayout->insertWidget(2, subdivHeader);
	infoHeader = new GroupHeader(this, tr("Information"));
	verticalLayout->insertWidget(4, infoHeader);
	connect(meshHeader, &GroupHeader::expandedChanged, meshGroup, &QWidget::setVisible);
	connect(subdivHeader, &GroupHeader::expandedChanged, subdivGroup, &QWidget::setVisible);
	connect(infoHeader, &GroupHeader::expandedChanged, infoGroup, &QWidget::setVisible);

	for(QCheckBox* box : { useShadingNormalsCheck, subdivSmoothingCheck, viewDependentSubdivCheck })
		box->setProperty("checkBoxToAlign", true);
}

int MeshControl::getNodeType()
{
	return Veltra::SceneNodeType_Mesh;
}

static Veltra::SceneNodeMesh* meshNode(const Veltra::SceneNodeRef& node)
{
	if(node.isNull() || node->getNodeType() != Veltra::SceneNodeType_Mesh)
		return nullptr;
	return static_cast<Veltra::SceneNodeMesh*>(node.getPointer());
}

template <class W, class V>
static void setQuietly(W* widget, const V& value)
{
	// Without the block, setting the first widget would run onChanged and write the others' old
	// values into the newly chosen node.
	const QSignalBlocker blocker(widget);
	widget->setValue(value);
}

static void showChecked(QCheckBox* box, bool checked)
{
	const QSignalBlocker blocker(box);
	box->setChecked(checked);
}

void MeshControl::setNode(Veltra::SceneNodeRef new_node)
{
	node = new_node;
	const QSignalBlocker blocker(this);
	Veltra::SceneNodeMesh* mesh = meshNode(node);
	if(!mesh)
		return;
	showChecked(useShadingNormalsCheck, mesh->normal_smoothing);
	setQuietly(maxNumSubdivsSpinBox, (int)mesh->max_num_subdivisions);
	setQuietly(numSmoothingsSpinBox, (int)mesh->num_smoothings);
	showChecked(viewDependentSubdivCheck, mesh->view_dependent_subdivision);
	showChecked(subdivSmoothingCheck, mesh->subdivision_smoothing);
	setQuietly(subdivPixelThreshold, mesh->subdivide_pixel_threshold);
	setQuietly(subdivCurvThreshold, mesh->subdivide_curvature_threshold);
	setQuietly(displaceErrorThreshold, mesh->displacement_error_threshold);
	// Both calls read the subdivision count from its spin box, so they must follow the loading
	// above.
	updateEnabledState();
	rebuildInfo();
}

void MeshControl::onChanged()
{
	Veltra::SceneNodeMesh* mesh = meshNode(node);
	if(!mesh)
		return;
	// When nothing is written, no state is refreshed and no signal goes out; otherwise nodeChanged
	// is sent last, once the display matches the node.
	const bool written = writeNode(node, 5, [&] {
		mesh->normal_smoothing = useShadingNormalsCheck->isChecked();
		mesh->max_num_subdivisions = maxNumSubdivsSpinBox->value();
		mesh->num_smoothings = numSmoothingsSpinBox->value();
		mesh->view_dependent_subdivision = viewDependentSubdivCheck->isChecked();
		mesh->subdivision_smoothing = subdivSmoothingCheck->isChecked();
		mesh->subdivide_pixel_threshold = subdivPixelThreshold->value();
		mesh->subdivide_curvature_threshold = subdivCurvThreshold->value();
		mesh->displacement_error_threshold = displaceErrorThreshold->value();
	}, EmitNever);
	if(!written)
		return;
	updateEnabledState();
	rebuildInfo();
	emit nodeChanged(node);
}

void MeshControl::updateEnabledState()
{
	// At 0 levels the five subdivision settings are disabled. At 3 levels the pixel threshold
	// still needs the view-dependent box checked.
	const bool subdivided = maxNumSubdivsSpinBox->value() != 0;
	viewDependentSubdivCheck->setEnabled(subdivided);
	subdivSmoothingCheck->setEnabled(subdivided);
	subdivCurvThreshold->setEnabled(subdivided);
	displaceErrorThreshold->setEnabled(subdivided);
	subdivPixelThreshold->setEnabled(subdivided && viewDependentSubdivCheck->isChecked());
	numSmoothingsSpinBox->setEnabled(true);
	useShadingNormalsCheck->setEnabled(true);
}

// Multiplies by four per level: 12 triangles at 3 levels give 48, 192, then 768. Zero stays zero,
// so the loop stops at once.
QString MeshControl::maxSubdivisionCount(uint64_t count, int levels)
{
	// Each level splits every element in four; a product past 64 bits would wrap.
	for(int i = 0; i < levels && count != 0; ++i)
	{
		// Shifting the limit right by 2 gives the largest count that can still be multiplied by
		// four without losing bits.
		if(count > (UINT64_MAX >> 2))
			return "more than 18446744073709551615";
		count <<= 2;
	}
	return QString::number(count);
}

void MeshControl::rebuildInfo()
{
	while(infoFormLayout->count() > 0)
	{
		QLayoutItem* item = infoFormLayout->takeAt(0);
		if(QWidget* w = item->widget())
		{
			// takeAt hands over the layout item but not its widget. deleteLater waits for the
			// event loop, so hiding stops the old row from showing over the new ones.
			w->hide();
			w->deleteLater();
		}
		delete item;
	}
	const Veltra::SceneNodeMesh* mesh_node = meshNode(node);
	// A mesh node whose data is not loaded shows zero counts.
	const Veltra::Mesh* mesh = (mesh_node && mesh_node->mesh.nonNull()) ? mesh_node->mesh.getPointer() : nullptr;
	const uint64_t triangles = mesh ? mesh->triangles.size() : 0;
	const uint64_t quads = mesh ? mesh->quads.size() : 0;
	const int levels = maxNumSubdivsSpinBox->value();
	const auto addRow = [&](const char* text, const QString& number) {
		infoFormLayout->addRow(tr(text), new QLabel(number, infoGroup));
	};
	addRow("Num triangles:", QString::number(triangles));
	addRow("Num quads:", QString::number(quads));
	addRow("Num vert positions:", QString::number(mesh ? (uint64_t)mesh->vert_positions.size() : 0));
	addRow("Num vert normals:", QString::number(mesh ? (uint64_t)mesh->vert_normals.size() : 0));
	addRow("Num UV sets:", QString::number(mesh ? mesh->num_uv_mappings : 0));
	addRow("Subdivision max num triangles:", maxSubdivisionCount(triangles, levels));
	addRow("Subdivision max num quads:", maxSubdivisionCount(quads, levels));
}
