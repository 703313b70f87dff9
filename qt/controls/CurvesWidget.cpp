/*
 * Connects a channel selector and a reset button to one curve editor, working on the colour curves
 * of a render-settings node. setRenderSettings starts with the overall curve, the selector swaps
 * in another through setNode, and the editor's reports are passed on as this widget's nodeChanged.
 * The mutex is looked up from the settings node's root, so render_settings must be set before
 * setNode for editing to work.
 */
#include "qt/controls/CurvesWidget.h"

#include "sdk/SceneNodeCurve1D.h"
#include "sdk/SceneNodeRenderSettings.h"

#include <QSignalBlocker>

namespace
{

// The colour curves of a render-settings node, or null.
const Veltra::ColourCurves* colourCurves(const Veltra::SceneNodeRef& node)
{
	// The type is checked before the downcast, so nodes of other kinds yield null.
	if(node.isNull() || node->getNodeType() != Veltra::SceneNodeType_RenderSettings)
		return nullptr;
	return node.downcastToPtr<Veltra::SceneNodeRenderSettings>()->colour_curves.getPointer();
}

} // namespace

CurvesWidget::CurvesWidget(QWidget* parent)
:	BaseNodeEditor(parent)
{
	setupUi(this);
	connect(curve_editor, SIGNAL(nodeChanged(Veltra::SceneNodeRef)), this, SLOT(nodeChangedSlot(Veltra::SceneNodeRef)));
	curve_editor->update();
}

int CurvesWidget::getNodeType()
{
	return Veltra::SceneNodeType_Curve1D;
}

Mutex* CurvesWidget::sceneMutex() const
{
	if(render_settings.isNull())
		return nullptr;
	Veltra::SceneNodeRoot* root = render_settings->getRoot();
	return root ? &root->mutex : nullptr;
}

void CurvesWidget::setRenderSettings(Veltra::SceneNodeRef render_settings_)
{
	render_settings = render_settings_;
	{
		// Unblocked, a change of index would run the selector's slot and set the node a second
		// time.
		const QSignalBlocker blocker(channelComboBox);
		channelComboBox->setCurrentIndex(0);
	}
	if(const Veltra::ColourCurves* curves = colourCurves(render_settings))
		setNode(curves->overall);
	else
	{
		curve_node = Veltra::SceneNodeRef();
		curve_editor->setCurveNode(Veltra::SceneNodeRef(), nullptr);
	}
}

void CurvesWidget::setNode(Veltra::SceneNodeRef node)
{
	curve_node = node;
	curve_editor->setCurveNode(curve_node, sceneMutex());
}

void CurvesWidget::on_resetButton_clicked()
{
	Mutex* mutex = sceneMutex();
	if(curve_node.isNull() || render_settings.isNull() || !mutex || curve_node->getNodeType() != Veltra::SceneNodeType_Curve1D)
		return;
	{
		// The lock covers only the data change; it is released before the editor is refreshed and
		// listeners are told.
		Lock lock(*mutex);
		Veltra::SceneNodeCurve1D* curve = curve_node.downcastToPtr<Veltra::SceneNodeCurve1D>();
		curve->knots = Veltra::Vector<float>{ 0.f, 0.25f, 0.5f, 0.75f, 1.f };
		// Values equal to the knots put all five points on y = x.
		curve->values = curve->knots;
		// Marked as the editor's own changes are, so that a running render applies it.
		curve->setDirtyFlags(curve->getDirtyFlags() | 1);
	}
	// Setting the same node again makes the editor take up the replaced points.
	curve_editor->setCurveNode(curve_node, mutex);
	curve_editor->offset_x = -0.5f;
	curve_editor->offset_y = -0.5f;
	curve_editor->zoom = 0.85f;
	curve_editor->update();
	emit nodeChanged(curve_node);
}

void CurvesWidget::on_channelComboBox_currentIndexChanged(int index)
{
	const Veltra::ColourCurves* curves = colourCurves(render_settings);
	if(!curves)
		return;
	switch(index)
	{
	case 0: setNode(curves->overall); break;
	case 1: setNode(curves->red); break;
	case 2: setNode(curves->green); break;
	case 3: setNode(curves->blue); break;
	default: break;
	}
}

void CurvesWidget::nodeChangedSlot(Veltra::SceneNodeRef node)
{
	emit nodeChanged(node);
}

void CurvesWidget::resizeEvent(QResizeEvent* event)
{
	BaseNodeEditor::resizeEvent(event);
	curve_editor->update();
}
