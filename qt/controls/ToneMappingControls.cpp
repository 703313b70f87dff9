/*
 * Fills the editor's controls from a tone-mapping node and writes each change of a control back
 * into that node. A value handler goes through storeValue to editNode, which picks the locked or
 * the unlocked write, and then nodeChanged is emitted. Showing a node runs the other way with
 * signals blocked, so that it does not come back as an edit. Page number, selector index and
 * method code keep one common order, which the selector's handler and pageOfMethod both rely on.
 */
#include "qt/controls/ToneMappingControls.h"

#include "qt/controls/QtUtils.h"
#include "core/FileUtils.h"

#include <QSignalBlocker>

using Veltra::SceneNodeTonemapping;

namespace
{

// The scale controls' sliders keep this many steps whatever range a shown scale gives them.
const int scale_slider_steps = 100;

// The selector's page for a method code; codes the editor does not know show the Reinhard page.
int pageOfMethod(int32_t tonemap_type)
{
	switch(tonemap_type)
	{
	// Page numbers follow the order of the selector's entries and of the page widgets: linear 0,
	// Reinhard 1, camera 2, filmic 3.
	case SceneNodeTonemapping::TonemapType_Linear: return 0;
	case SceneNodeTonemapping::TonemapType_Camera: return 2;
	case SceneNodeTonemapping::TonemapType_Filmic: return 3;
	default: return 1;
	}
}

// Shows x in the control without any signal of the control.
void showValue(RealControl* control, double x)
{
	const QSignalBlocker blocker(control);
	control->setValue(x);
}

} // namespace

ToneMappingControls::ToneMappingControls(QWidget* parent)
:	BaseNodeEditor(parent)
{
	setupUi(this);

	{
		// The first entry added to an empty combo box becomes current and is signalled, and
		// setupUi has already connected the handlers by their names.
		const QSignalBlocker blocker(tonemappingSelector);
		tonemappingSelector->addItem(tr("Linear"));
		tonemappingSelector->addItem(tr("Reinhard"));
		tonemappingSelector->addItem(tr("Camera"));
		tonemappingSelector->addItem(tr("Filmic"));
	}

	struct Setup
	{
		RealControl* control;
		double minimum, maximum, step, value; // the spin box
		// The slider may span less than the box: evAdjust takes -20 to 20 in the box, while its
		// slider covers -10 to 10 in 200 steps of 0.1.
		double slider_minimum, slider_maximum;
		int slider_steps;
	};
	const Setup setups[] = {
		{ linearScale, 0, 1000000, 0.1, 1, 0, 10, scale_slider_steps },
		{ preScale, 0.1, 100, 0.25, 7, 0, 10, 100 },
		{ postScale, 0.1, 100, 0.25, 1, 0, 10, 100 },
		{ reinhardBurn, 0.1, 100, 0.25, 6, 0, 10, 100 },
		{ evAdjust, -20, 20, 0.5, 0, -10, 10, 200 },
		{ filmIso, 0.001, 10000000, 50, 200, 1, 600, 599 },
		{ filmicScale, 0, 1000000, 1, 1, 0, 10, scale_slider_steps },
	};
	for(const Setup& s : setups)
		s.control->setUp(s.minimum, s.maximum, s.step, s.value, s.slider_minimum, s.slider_maximum, s.slider_steps);
}

int ToneMappingControls::getNodeType()
{
	return Veltra::SceneNodeType_Tonemapping;
}

void ToneMappingControls::setNode(Veltra::SceneNodeRef node)
{
	Veltra::SceneNodeTonemappingRef tonemapping;
	if(node.nonNull() && node->getNodeType() == Veltra::SceneNodeType_Tonemapping)
		tonemapping = node.downcast<SceneNodeTonemapping>();
	showToneMapping(tonemapping, QStringList());
}

std::string ToneMappingControls::getCameraResponseFunctionsDir()
{
	return "data/camera_response_functions";
}

void ToneMappingControls::showToneMapping(const Veltra::SceneNodeTonemappingRef& node, const QStringList& response_function_names)
{
	// This silences the editor only. The child controls still emit, so each needs a blocker of its
	// own below.
	const QSignalBlocker self_blocker(this);
	// Held before any control changes, and every control filled with its signals blocked: a
	// control that clamps or rounds the shown value must not write it into this node or into
	// the node shown before.
	tonemapping_node = node;
	{
		const QSignalBlocker blocker(ResponseFunctionComboBox);
		ResponseFunctionComboBox->clear();
		ResponseFunctionComboBox->addItems(response_function_names);
	}
	// Without a node the value controls keep what they showed last; later edits end in
	// storeValue's null check.
	if(node.isNull())
		return;

	for(RealControl* control : { linearScale, filmicScale })
	{
		const QSignalBlocker blocker(control);
		// Four times the scale puts the handle at a quarter of the way: a scale of 2.5 gives the
		// range 0 to 10, slider position 25 of 100 and a box step of 0.5.
		control->setSliderRange(0, 4 * node->scale, scale_slider_steps);
		control->setSingleStep(0.2 * node->scale);
		control->setValue(node->scale);
	}
	showValue(preScale, node->pre_scale);
	showValue(postScale, node->post_scale);
	showValue(reinhardBurn, node->burn);
	showValue(evAdjust, node->ev_adjust);
	showValue(filmIso, node->film_iso);
	{
		const QSignalBlocker blocker(ResponseFunctionComboBox);
		selectResponseFunction(node->response_function_path.str());
	}

	const int page = pageOfMethod(node->tonemap_type);
	{
		const QSignalBlocker blocker(tonemappingSelector);
		tonemappingSelector->setCurrentIndex(page);
	}
	// The blocked selector reports no change, so the stack has to be turned here.
	stackedWidget_2->setCurrentIndex(page);
	on_tonemappingSelector_currentIndexChanged(page); // only shows the page: our signals are blocked
}

void ToneMappingControls::selectResponseFunction(const std::string& path)
{
	std::string name = FileUtils::getFilename(path);
	const std::string suffix = ".txt";
	// The length test comes first because the unsigned subtraction would wrap for a name shorter
	// than the suffix. "Beta.txt" has 8 characters, matches from position 4 and is cut to "Beta".
	if(name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
		name.resize(name.size() - suffix.size());
	const int index = ResponseFunctionComboBox->findText(QtUtils::toQString(name), Qt::MatchExactly | Qt::MatchCaseSensitive);
	// On an empty list index 0 does not exist and the current index stays -1.
	ResponseFunctionComboBox->setCurrentIndex(index >= 0 ? index : 0);
}

void ToneMappingControls::editNode(const std::function<void(SceneNodeTonemapping&)>& write, bool mark_outside_scene)
{
	const Veltra::SceneNodeTonemappingRef node = tonemapping_node; // kept while written
	if(node.isNull())
		return;
	// EmitNever leaves the report to the callers, which emit nodeChanged after the lock has been
	// released.
	if(writeNode(node, 1, [&] { write(*node); }, EmitNever))
		return;
	// Outside a scene no renderer reads the node, so there is nothing to lock.
	write(*node);
	if(mark_outside_scene)
		node->setDirtyFlags(node->getDirtyFlags() | 1);
}

void ToneMappingControls::storeValue(const std::function<void(SceneNodeTonemapping&)>& write)
{
	// The local reference makes the report name the node that was written, even if the held node
	// is replaced meanwhile.
	const Veltra::SceneNodeTonemappingRef node = tonemapping_node;
	if(node.isNull())
		return;
	editNode(write, false);
	emit nodeChanged(node);
}

void ToneMappingControls::storeScale(double v, RealControl* other)
{
	// storeValue checks this too, but without this return the other scale control would still be
	// changed.
	if(tonemapping_node.isNull())
		return;
	storeValue([v](SceneNodeTonemapping& t) { t.scale = v; });
	// Unblocked, the other control's handler would store the scale a second time and report it
	// again.
	showValue(other, v);
}

void ToneMappingControls::on_linearScale_valueChanged(double v)
{
	storeScale(v, filmicScale);
}

void ToneMappingControls::on_filmicScale_valueChanged(double v)
{
	storeScale(v, linearScale);
}

void ToneMappingControls::on_preScale_valueChanged(double v)
{
	storeValue([v](SceneNodeTonemapping& t) { t.pre_scale = v; });
}

void ToneMappingControls::on_postScale_valueChanged(double v)
{
	storeValue([v](SceneNodeTonemapping& t) { t.post_scale = v; });
}

void ToneMappingControls::on_reinhardBurn_valueChanged(double v)
{
	storeValue([v](SceneNodeTonemapping& t) { t.burn = v; });
}

void ToneMappingControls::on_evAdjust_valueChanged(double v)
{
	storeValue([v](SceneNodeTonemapping& t) { t.ev_adjust = v; });
}

void ToneMappingControls::on_filmIso_valueChanged(double v)
{
	storeValue([v](SceneNodeTonemapping& t) { t.film_iso = v; });
}

void ToneMappingControls::on_tonemappingSelector_currentIndexChanged(int index)
{
	// Only the chosen page's widget stays shown, so that the stack takes that page's height.
	QWidget* const page_widgets[] = { linearWidget, reinhardWidget, cameraWidget, filmicWidget };
	for(int i = 0; i < 4; ++i)
		page_widgets[i]->setVisible(i == index);
	stackedWidget_2->updateGeometry();

	const Veltra::SceneNodeTonemappingRef node = tonemapping_node;
	// The page above is switched in any case; only the store is guarded. Blocked signals mean that
	// a node is just being shown, and index -1 means that no entry is current.
	if(signalsBlocked() || node.isNull() || index < 0 || index > 3)
		return;
	// This needs method codes that run in page order: index 2 gives the linear code plus 2, which
	// pageOfMethod maps back to page 2.
	editNode([index](SceneNodeTonemapping& t) { t.tonemap_type = SceneNodeTonemapping::TonemapType_Linear + index; }, true);
	emit nodeChanged(node);
}

void ToneMappingControls::on_ResponseFunctionComboBox_currentIndexChanged(const QString& name)
{
	// An emptied list reports an empty name, which names no function.
	if(name.isEmpty())
		return;
	// Builds the reverse of selectResponseFunction: "gamma" becomes
	// "data/camera_response_functions/gamma.txt".
	const std::string path = FileUtils::join(getCameraResponseFunctionsDir(), QtUtils::toStdString(name) + ".txt");
	storeValue([&path](SceneNodeTonemapping& t) { t.response_function_path = path; });
}

void ToneMappingControls::resetPage(const std::function<void(const SceneNodeTonemapping&)>& set_controls,
	const std::function<void(SceneNodeTonemapping&, const SceneNodeTonemapping&)>& copy_fields)
{
	const Veltra::SceneNodeTonemappingRef node = tonemapping_node;
	const Veltra::SceneNodeTonemappingRef reset = reset_node;
	if(node.isNull() || reset.isNull())
		return;
	// The controls' handlers lock the scene's mutex again on this thread (it is re-entrant);
	// their own nodeChanged is swallowed so that the reset reports once.
	editNode([&](SceneNodeTonemapping& t) {
		// Only the editor is silenced. The controls still signal, so their handlers run and keep
		// paired controls in step.
		const QSignalBlocker blocker(this);
		set_controls(*reset);
		// The copy must come last: for a reference EV adjustment of -25 the control clamps to -20
		// and its handler may store that, and the copy then puts -25 into the node.
		copy_fields(t, *reset);
	}, true);
	emit nodeChanged(node);
}

void ToneMappingControls::on_LinearToneMappingResetButton_clicked()
{
	// Setting this control also updates the filmic one, through storeScale.
	resetPage([this](const SceneNodeTonemapping& r) { linearScale->setValue(r.scale); },
		[](SceneNodeTonemapping& t, const SceneNodeTonemapping& r) { t.scale = r.scale; });
}

void ToneMappingControls::on_FilmicToneMappingResetButton_clicked()
{
	resetPage([this](const SceneNodeTonemapping& r) { filmicScale->setValue(r.scale); },
		[](SceneNodeTonemapping& t, const SceneNodeTonemapping& r) { t.scale = r.scale; });
}

void ToneMappingControls::on_ReinhardToneMappingResetButton_clicked()
{
	resetPage(
		[this](const SceneNodeTonemapping& r) {
			reinhardBurn->setValue(r.burn);
			preScale->setValue(r.pre_scale);
			postScale->setValue(r.post_scale);
		},
		[](SceneNodeTonemapping& t, const SceneNodeTonemapping& r) {
			t.burn = r.burn;
			t.pre_scale = r.pre_scale;
			t.post_scale = r.post_scale;
		});
}

void ToneMappingControls::on_CameraToneMappingResetButton_clicked()
{
	resetPage(
		[this](const SceneNodeTonemapping& r) {
			selectResponseFunction(r.response_function_path.str());
			evAdjust->setValue(r.ev_adjust);
			filmIso->setValue(r.film_iso);
		},
		[](SceneNodeTonemapping& t, const SceneNodeTonemapping& r) {
			// Replaces the joined path that the list's handler may just have stored with the
			// reference's own path, unchanged.
			t.response_function_path = r.response_function_path;
			t.ev_adjust = r.ev_adjust;
			t.film_iso = r.film_iso;
		});
}
