/*
 * Turns a table of settings into grid rows for a render-settings node and writes the user's edits
 * back into it. setNode clears the grid, lays the node over the defaults to get the values to
 * show, and adds the rows through placeRow, which connects each row's changed() to
 * settingControlChanged. That slot recognises the sending row by its class, finds the setting by
 * key, and either stores the value or clears the is_set flag. Widgets get their values before they
 * are connected, so building rows writes nothing. A row's kind must agree with the setting's type,
 * both when it is read and when it is stored.
 */
#include "qt/controls/RenderSettingsControl.h"

#include "core/ConPrint.h"
#include "core/Exception.h"
#include "sdk/SceneNodeRenderSettings.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QSpinBox>

#include <functional>

namespace
{

// The order here is the order on screen. Entries of a group must stand together, since setNode
// draws a line wherever two neighbours differ in group. Bool rows ignore both limits and Double
// rows ignore the upper one. A key that the node cannot read as the given kind ends the build at
// that row.
const std::vector<RenderSettingRow> setting_rows = {
	{ 1, "Width", "width", RenderSettingRow::Int, 1, 1000000 },
	{ 1, "Height", "height", RenderSettingRow::Int, 1, 1000000 },
	{ 1, "Supersampling factor", "super_sample_factor", RenderSettingRow::Int, 1, 10 },
	{ 2, "Save tonemapped EXR", "save_tonemapped_exr", RenderSettingRow::Bool, 0, 0 },
	{ 2, "Save untonemapped EXR", "save_untonemapped_exr", RenderSettingRow::Bool, 0, 0 },
	{ 2, "Save render channels EXR", "save_render_channels_exr", RenderSettingRow::Bool, 0, 0 },
	{ 2, "Save VLI (Veltra image)", "save_vli", RenderSettingRow::Bool, 0, 0 },
	{ 2, "Save tonemapped PNG", "save_png", RenderSettingRow::Bool, 0, 0 },
	{ 3, "Render beauty channels", "main_beauty_channel", RenderSettingRow::Bool, 0, 0 },
	{ 3, "Render normals channel", "normals_channel", RenderSettingRow::Bool, 0, 0 },
	{ 3, "Render pre-bump normals channel", "normals_pre_bump_channel", RenderSettingRow::Bool, 0, 0 },
	{ 3, "Render position channel", "position_channel", RenderSettingRow::Bool, 0, 0 },
	{ 3, "Render depth channel", "depth_channel", RenderSettingRow::Bool, 0, 0 },
	{ 3, "Render material id channel", "material_id_channel", RenderSettingRow::Bool, 0, 0 },
	{ 3, "Render object id channel", "object_id_channel", RenderSettingRow::Bool, 0, 0 },
	{ 3, "Render albedo channel", "albedo_channel", RenderSettingRow::Bool, 0, 0 },
	{ 3, "Render foreground channel", "foreground_channel", RenderSettingRow::Bool, 0, 0 },
	{ 3, "Render material masks", "material_masks", RenderSettingRow::Bool, 0, 0 },
	{ 3, "Render object masks", "object_masks", RenderSettingRow::Bool, 0, 0 },
	{ 3, "Render direct lighting channel", "direct_lighting_channel", RenderSettingRow::Bool, 0, 0 },
	{ 3, "Render indirect lighting channel", "indirect_lighting_channel", RenderSettingRow::Bool, 0, 0 },
	{ 3, "Render specular reflection channel", "specular_reflection_lighting_channel", RenderSettingRow::Bool, 0, 0 },
	{ 3, "Render refraction lighting channel", "refraction_lighting_channel", RenderSettingRow::Bool, 0, 0 },
	{ 3, "Render transmission lighting channel", "transmission_lighting_channel", RenderSettingRow::Bool, 0, 0 },
	{ 3, "Render emission lighting channel", "emission_lighting_channel", RenderSettingRow::Bool, 0, 0 },
	{ 3, "Render participating media channel", "participating_media_lighting_channel", RenderSettingRow::Bool, 0, 0 },
	{ 3, "Render SSS channel", "sss_lighting_channel", RenderSettingRow::Bool, 0, 0 },
	{ 4, "Bidirectional", "bidirectional", RenderSettingRow::Bool, 0, 0 },
	{ 4, "MLT", "metropolis", RenderSettingRow::Bool, 0, 0 },
	{ 4, "CPU bucketed rendering", "cpu_bucketed_rendering", RenderSettingRow::Bool, 0, 0 },
	{ 5, "Halt time", "halt_time", RenderSettingRow::Double, -1.0, 0 },
	{ 5, "Halt SPP", "halt_samples_per_pixel", RenderSettingRow::Double, -1.0, 0 },
	{ 6, "Clamp contributions", "clamp_contributions", RenderSettingRow::Bool, 0, 0 },
	{ 6, "Max contribution", "max_contribution", RenderSettingRow::Double, 1.0, 0 },
	{ 7, "Optimise for denoising", "optimise_for_denoising", RenderSettingRow::Bool, 0, 0 },
	{ 7, "Denoise", "denoise", RenderSettingRow::Bool, 0, 0 },
	{ 8, "OpenCL (GPU) Rendering", "gpu", RenderSettingRow::Bool, 0, 0 },
	{ 8, "GPU max depth", "gpu_max_depth", RenderSettingRow::Int, 4, 100 },
	{ 9, "Foreground alpha", "render_foreground_alpha", RenderSettingRow::Bool, 0, 0 },
	{ 9, "Shadows render mode", "shadow_pass", RenderSettingRow::Bool, 0, 0 },
	{ 10, "Aperture diffraction", "aperture_diffraction", RenderSettingRow::Bool, 0, 0 },
	{ 10, "Post-pro ap. diffr.", "post_process_diffraction", RenderSettingRow::Bool, 0, 0 },
	{ 11, "Compress textures", "compress_textures", RenderSettingRow::Int, 0, 2 },
	{ 12, "Vignetting", "vignetting", RenderSettingRow::Bool, 0, 0 },
	{ 12, "Dithering", "dithering", RenderSettingRow::Bool, 0, 0 },
	{ 12, "Zero alpha outside region", "zero_alpha_outside_region", RenderSettingRow::Bool, 0, 0 },
	{ 13, "Verbose", "verbose", RenderSettingRow::Bool, 0, 0 },
	{ 13, "Logging", "logging", RenderSettingRow::Bool, 0, 0 },
	{ 13, "Auto choose num threads", "auto_choose_num_threads", RenderSettingRow::Bool, 0, 0 },
	{ 13, "Num threads", "num_threads", RenderSettingRow::Int, 1, 1000 },
	{ 14, "Wait for slave frames on stop", "wait_for_slave_frames_on_stop", RenderSettingRow::Bool, 0, 0 },
	{ 14, "Close GUI on halt", "close_gui_on_halt", RenderSettingRow::Bool, 0, 0 },
	{ 14, "Save images on close", "save_images_on_close", RenderSettingRow::Bool, 0, 0 },
};

QString toQString(const char* s)
{
	return QString::fromUtf8(s);
}

QCheckBox* makeOverrideCheckBox(bool is_set)
{
	QCheckBox* box = new QCheckBox();
	box->setContentsMargins(10, 0, 10, 0);
	// Set before anything is connected, so a box that starts out ticked reports no change.
	box->setChecked(is_set);
	return box;
}

// The label, greyed while the override box is clear; the box's changes go out as changed().
QLabel* makeLabel(QWidget* row, QCheckBox* override_check_box, const QString& text, bool is_set)
{
	QLabel* label = new QLabel(text);
	label->setEnabled(is_set);
	QObject::connect(override_check_box, SIGNAL(toggled(bool)), label, SLOT(setEnabled(bool)));
	// Joins a signal to a signal by name, so the row class must declare changed(). The row
	// constructors call this from their bodies, with themselves as the row.
	QObject::connect(override_check_box, SIGNAL(stateChanged(int)), row, SIGNAL(changed()));
	return label;
}

} // namespace

// The label, the value box and the override box are created without a parent. placeRow puts them
// into the control's grid, which gives them one; they do not become children of the row object, so
// deleting the row does not delete them.
BoolSettingWidget::BoolSettingWidget(QWidget* parent, const Veltra::String& key_, const QString& label_text, bool value, bool is_set)
	: QWidget(parent), key(key_)
{
	override_check_box = makeOverrideCheckBox(is_set);
	label = makeLabel(this, override_check_box, label_text, is_set);
	value_check_box = new QCheckBox();
	value_check_box->setChecked(value);
	connect(value_check_box, SIGNAL(stateChanged(int)), this, SIGNAL(changed()));
}

IntSettingWidget::IntSettingWidget(QWidget* parent, const Veltra::String& key_, const QString& label_text, int value, int min, int max, bool is_set)
	: QWidget(parent), key(key_)
{
	override_check_box = makeOverrideCheckBox(is_set);
	label = makeLabel(this, override_check_box, label_text, is_set);
	spin_box = new QSpinBox();
	spin_box->setMaximumWidth(80);
	// The range must come before the value, because setValue clamps to the current range. A new
	// QSpinBox goes up to 99, so a width of 800 set first would turn into 99.
	spin_box->setRange(min, max);
	spin_box->setValue(value);
	// Typing 42 then reports once when the edit is finished, not at 4 and again at 42.
	spin_box->setKeyboardTracking(false);
	connect(spin_box, SIGNAL(valueChanged(int)), this, SIGNAL(changed()));
}

DoubleSettingWidget::DoubleSettingWidget(QWidget* parent, const Veltra::String& key_, const QString& label_text, double value, double min, bool is_set)
	: QWidget(parent), key(key_)
{
	override_check_box = makeOverrideCheckBox(is_set);
	label = makeLabel(this, override_check_box, label_text, is_set);
	spin_box = new QDoubleSpinBox();
	spin_box->setMaximumWidth(80);
	// A new QDoubleSpinBox starts at 0, so the range has to be widened first for the halt settings
	// to show their -1. The box keeps its default two decimals, to which setValue rounds.
	spin_box->setRange(min, 1000000000.0);
	spin_box->setValue(value);
	spin_box->setKeyboardTracking(false);
	connect(spin_box, SIGNAL(valueChanged(double)), this, SIGNAL(changed()));
}

RenderSettingsControl::RenderSettingsControl(QWidget* parent) : BaseNodeEditor(parent)
{
	// Creates gridLayout, which the row methods rely on.
	setupUi(this);
}

int RenderSettingsControl::getNodeType()
{
	return Veltra::SceneNodeType_RenderSettings;
}

const std::vector<RenderSettingRow>& RenderSettingsControl::settingRows()
{
	return setting_rows;
}

void RenderSettingsControl::setNode(Veltra::SceneNodeRef new_node)
{
	setNode(new_node, setting_rows);
}

void RenderSettingsControl::setNode(Veltra::SceneNodeRef new_node, const std::vector<RenderSettingRow>& rows)
{
	// Clearing comes before the type test, so a null or foreign node leaves an empty grid. The
	// node is kept even then, which is why settingControlChanged tests its type again.
	clearRows();
	node = new_node;
	// Anything but a render-settings node has no rows to show (and would be misread as one).
	if(node.isNull() || node->getNodeType() != Veltra::SceneNodeType_RenderSettings)
		return;
	const Veltra::SceneNodeRenderSettings& settings = *node.downcastToPtr<Veltra::SceneNodeRenderSettings>();

	// Starts from the defaults and lays the node's set values over them: a node that sets only
	// width to 1024 shows 1024 there and the default height. The node itself is only read, and its
	// own is_set flags decide the ticks.
	Veltra::SceneNodeRenderSettingsRef merged = Veltra::SceneNodeRenderSettings::getDefaults();
	merged->mergeFrom(settings);

	try
	{
		for(size_t i = 0; i < rows.size(); ++i)
		{
			const RenderSettingRow& row = rows[i];
			// The line is added before the row's key is read, so a row that fails to build still
			// leaves its line in the grid.
			if(i > 0 && rows[i - 1].group != row.group)
				addSeparator();
			const Veltra::String key(row.key);
			const Veltra::RenderSettingDescriptor* d = Veltra::SceneNodeRenderSettings::findSettingDescriptor(key);
			switch(row.kind)
			{
			case RenderSettingRow::Bool:
			{
				// The getter must run before d is used: it throws for a key that is unknown or of
				// another kind, so the member access below is reached only with a matching
				// descriptor. The Int and Double cases depend on the same order.
				const bool value = merged->getBoolSetting(key);
				addBoolSetting(key, toQString(row.label), value, (settings.*d->bool_member).is_set);
				break;
			}
			case RenderSettingRow::Int:
			{
				const int value = merged->getIntSetting(key);
				addIntSetting(key, toQString(row.label), value, (int)row.min, (int)row.max, (settings.*d->int_member).is_set);
				break;
			}
			case RenderSettingRow::Double:
			{
				const double value = merged->getDoubleSetting(key);
				addDoubleSetting(key, toQString(row.label), value, row.min, (settings.*d->double_member).is_set);
				break;
			}
			}
		}
	}
	catch(Veltra::Exception& e)
	{
		conPrint(e.what());
	}
}

void RenderSettingsControl::clearRows()
{
	// takeAt hands over the layout item, which is deleted here, but not the widget in it.
	// Separators are taken out in the same way as the cells of a row.
	while(QLayoutItem* item = gridLayout->takeAt(0))
	{
		if(QWidget* w = item->widget())
		{
			// A row whose signal is still on its way must not write into the node any more.
			w->disconnect(this);
			// Deletion is put off because this can run inside a signal of the very widget being
			// removed. The override box goes with the cell that holds it.
			w->deleteLater();
		}
		delete item;
	}
	gridLayout->invalidate();
}

void RenderSettingsControl::placeRow(QWidget* row, QCheckBox* override_check_box, QLabel* label, QWidget* editor)
{
	// rowCount does not shrink when items are taken out, so after a rebuild the new rows start
	// below the emptied ones. Code that walks the grid has to expect empty rows.
	const int r = gridLayout->rowCount();
	QWidget* override_cell = new QWidget(this);
	QHBoxLayout* cell_layout = new QHBoxLayout(override_cell);
	cell_layout->setContentsMargins(11, 0, 11, 0);
	cell_layout->addWidget(override_check_box);
	gridLayout->addWidget(override_cell, r, 0);
	gridLayout->addWidget(label, r, 1);
	gridLayout->addWidget(editor, r, 2);
	// The row object carries the signal only; hidden, it takes no room in the grid.
	row->hide();
	// The row object is in the grid so that clearRows finds it there, cuts its connection to this
	// control and deletes it.
	gridLayout->addWidget(row, r, 3);
	connect(row, SIGNAL(changed()), this, SLOT(settingControlChanged()));
}

void RenderSettingsControl::addBoolSetting(const Veltra::String& key, const QString& label_text, bool value, bool is_set)
{
	BoolSettingWidget* row = new BoolSettingWidget(this, key, label_text, value, is_set);
	placeRow(row, row->override_check_box, row->label, row->value_check_box);
}

void RenderSettingsControl::addIntSetting(const Veltra::String& key, const QString& label_text, int value, int min, int max, bool is_set)
{
	IntSettingWidget* row = new IntSettingWidget(this, key, label_text, value, min, max, is_set);
	placeRow(row, row->override_check_box, row->label, row->spin_box);
}

void RenderSettingsControl::addDoubleSetting(const Veltra::String& key, const QString& label_text, double value, double min, bool is_set)
{
	DoubleSettingWidget* row = new DoubleSettingWidget(this, key, label_text, value, min, is_set);
	placeRow(row, row->override_check_box, row->label, row->spin_box);
}

void RenderSettingsControl::addSeparator()
{
	QFrame* line = new QFrame(this);
	line->setFrameShape(QFrame::HLine);
	line->setFrameShadow(QFrame::Sunken);
	// A column span of -1 stretches the line to the last column, so a lookup at any column of that
	// row finds the line.
	gridLayout->addWidget(line, gridLayout->rowCount(), 0, 1, -1);
}

void RenderSettingsControl::settingControlChanged()
{
	if(node.isNull() || node->getNodeType() != Veltra::SceneNodeType_RenderSettings)
		return;
	Veltra::SceneNodeRenderSettings* settings = node.downcastToPtr<Veltra::SceneNodeRenderSettings>();
	typedef Veltra::RenderSettingDescriptor D;

	// What the sending row asks for: its key, whether it overrides, and how to store its value.
	const Veltra::String* key = nullptr;
	bool overridden = false;
	D::Type type = D::Type_Bool;
	// The widget's value is read now, but the store is put off, so that it runs inside whatever
	// locking writeNode provides.
	std::function<void()> store;
	// sender() is null when the slot is not run by a signal; the casts then all fail and the slot
	// returns.
	if(BoolSettingWidget* b = qobject_cast<BoolSettingWidget*>(sender()))
	{
		key = &b->key;
		overridden = b->override_check_box->isChecked();
		type = D::Type_Bool;
		const bool v = b->value_check_box->isChecked();
		store = [=] { settings->setBoolSetting(b->key, v); };
	}
	else if(IntSettingWidget* i = qobject_cast<IntSettingWidget*>(sender()))
	{
		key = &i->key;
		overridden = i->override_check_box->isChecked();
		type = D::Type_Int;
		const int v = i->spin_box->value();
		store = [=] { settings->setIntSetting(i->key, v); };
	}
	else if(DoubleSettingWidget* r = qobject_cast<DoubleSettingWidget*>(sender()))
	{
		key = &r->key;
		overridden = r->override_check_box->isChecked();
		type = D::Type_Double;
		const double v = r->spin_box->value();
		store = [=] { settings->setDoubleSetting(r->key, v); };
	}
	else
		return;

	// The type test guards the member pointers below: the one that is used must belong to the
	// descriptor's own type.
	const D* d = Veltra::SceneNodeRenderSettings::findSettingDescriptor(*key);
	if(!d || d->type != type)
		return;
	bool* is_set = nullptr;
	switch(type)
	{
	case D::Type_Bool: is_set = &(settings->*d->bool_member).is_set; break;
	case D::Type_Int: is_set = &(settings->*d->int_member).is_set; break;
	case D::Type_Double: is_set = &(settings->*d->double_member).is_set; break;
	// No row class gives this type; the case completes the switch.
	case D::Type_Vec3: return;
	}
	// Editing an unticked row whose setting is already clear leaves the node unmarked and
	// unreported. A width changed from 800 to 1234 ends here; ticking the box later stores the
	// 1234, since the slot reads the editor again.
	if(!overridden && !*is_set)
		return;

	// Holds references to locals, so it must be run before this slot returns. Storing through the
	// setter also raises is_set, so only the clearing is written out.
	const auto write = [&] {
		if(overridden)
			store();
		else
			*is_set = false; // the value stays, for the next time the box is ticked
	};
	// A node of a scene is written under the scene's lock; the queue's own node has none.
	if(!writeNode(node, 1, write))
	{
		write();
		node->setDirtyFlags(node->getDirtyFlags() | 1);
		emit nodeChanged(node);
	}
}
