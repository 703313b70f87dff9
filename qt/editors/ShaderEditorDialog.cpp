/*
 * Runs the editing window for one shader of a material, writing edits straight into the shader
 * object and announcing them with shaderChanged. Parameter and texture rows are generated from the
 * shader's lists. Each parameter widget carries its list index and a shared flag as a dynamic
 * property, which the slots read back through sender() to find the entry to change. Adding or
 * removing an entry rebuilds the rows, because the stored indexes must match the lists. Code edits
 * take a slower path through a single-shot timer, which closing the window flushes early.
 */
#include "qt/editors/ShaderEditorDialog.h"

#include "qt/editors/ShaderTextureControl.h"
#include "qt/nodemodel/UIMaterialWindowManager.h"
#include "qt/controls/AddParameterDialog.h"
#include "qt/controls/QtUtils.h"
#include "qt/controls/RealControl.h"
#include "qt/controls/VSLSyntaxHighlighter.h"
#include "sdk/TexCoordGenerator.h"

#include <QCloseEvent>
#include <QColorDialog>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <memory>

namespace
{

// The constructor reads this key and closeEvent writes it, so both must use the same one for the
// window to reopen where it was.
const char* const geometry_key = "shadereditor/geometry";

// Code edits reach the shader this long after the last keystroke.
const int code_update_delay_ms = 1000;

// The 8-bit display value of a linear colour component.
int displayComponent(double c)
{
	// Encodes with an exponent of about 1/2.2, the inverse of the 2.2 power applied in
	// colour3ButtonClicked. A component of 0.5 gives 0.7297 * 255 = 186.08, which truncates to
	// 186.
	double d = std::pow(c, 0.454545454545) * 255;
	// Written as a negated comparison because NaN fails every comparison, so d < 0 would let it
	// through to the integer cast.
	if(!(d >= 0)) // negative components (no real root) and NaN
		d = 0;
	// The cap comes before the cast, so a component above 1 shows as full intensity: 2.0 gives
	// about 349 and becomes 255.
	return (int)std::min(d, 255.0);
}

QString colourButtonStyle(const QColor& c)
{
	return "QPushButton { border: 1px solid rgb(80, 80, 80); background-color: rgb(" + QString::number(c.red()) + ", " +
		QString::number(c.green()) + ", " + QString::number(c.blue()) + "); }";
}

void storeUserData(QWidget* w, const ShaderParameterControlUserData& data)
{
	w->setProperty(ShaderEditorDialog::user_data_property, QVariant::fromValue(data));
}

} // namespace


const char* const ShaderEditorDialog::user_data_property = "shaderParameterControlUserData";


ShaderEditorDialog::ShaderEditorDialog(QWidget*, UIChannelType channel_type_, Veltra::SceneNodeUID mat_uid_)
:	QMainWindow(nullptr),
	channel_type(channel_type_),
	mat_uid(mat_uid_),
	edit_timer(nullptr),
	highlighter(nullptr)
{
	// The material stays null unless the manager knows this UID and the node has the expected
	// type, which is tested before the downcast. A null material hides the shared parameters and
	// makes listFor(true) return null.
	if(UIMaterialWindowManager* manager = UIMaterialWindowManager::getInstance())
	{
		const auto it = manager->nodeMap.find(mat_uid);
		if(it != manager->nodeMap.end() && it->second.nonNull() && it->second->getType() == 0)
			material = it->second.downcast<UIMaterial>();
	}

	setupUi(this);

	const QSettings settings("Brusk Technologies", "Veltra Renderer");
	const QByteArray geometry = settings.value(geometry_key).toByteArray();
	// Nothing is stored until a window has been closed once; the form's own size then stands.
	// Restoring after setupUi lets the saved geometry override the form's.
	if(!geometry.isEmpty())
		restoreGeometry(geometry);

	// Until here edit_timer is null from the initialiser list, which is why
	// on_shaderEdit_textChanged tests it: a text change during setupUi must not start a timer.
	edit_timer = new QTimer(this);
	connect(edit_timer, SIGNAL(timeout()), this, SLOT(timerFired()));
	edit_timer->setSingleShot(true);

	highlighter = new VSLSyntaxHighlighter(shaderEdit->document());

	// The form's "Courier New" is not everywhere; any fixed-pitch family does. A style hint alone
	// is not enough: where fontconfig knows common proportional families it may resolve the hint
	// to one of them, so the family is checked by what the font database reports.
	QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
	font.setPointSize(10);
	// QFontInfo describes the font actually resolved, not the one requested, so it exposes a
	// substitution by a proportional family.
	if(!QFontInfo(font).fixedPitch())
	{
		const QFontDatabase database;
		for(const QString& family : database.families())
			if(database.isFixedPitch(family))
			{
				QFont candidate(family, 10);
				candidate.setStyleHint(QFont::TypeWriter);
				// The candidate is checked again after resolution, since a family listed as
				// fixed-pitch may still resolve to something else. If no family passes, the system
				// font chosen above stays.
				if(QFontInfo(candidate).fixedPitch())
				{
					font = candidate;
					break;
				}
			}
	}
	shaderEdit->setFont(font);
	// Four characters of the fixed-pitch font.
	shaderEdit->setTabStopDistance(QFontMetrics(shaderEdit->font()).horizontalAdvance("eval"));
}


ShaderEditorDialog::~ShaderEditorDialog()
{
}


// Throws away all rows and creates them anew from the current lists, so every stored index is
// right again after an insertion or removal. Without a shader it returns early and leaves the
// existing rows alone.
void ShaderEditorDialog::rebuildParameterControls()
{
	if(shader.isNull())
		return;

	for(QLayout* layout : std::initializer_list<QLayout*>{ parameter_layout, shared_parameter_layout, texture_controls_layout })
	{
		// takeAt hands the layout item to the caller, and deleting an item does not delete its
		// widget, so the two are disposed of separately.
		while(QLayoutItem* item = layout->takeAt(0))
		{
			// Deferred: the rebuild may run inside a signal of one of these widgets.
			if(QWidget* w = item->widget())
				w->deleteLater();
			delete item;
		}
		layout->invalidate();
	}

	const bool have_params = !shader->params.empty();
	parameterLabel->setVisible(have_params);
	parameterWidget->setVisible(have_params);
	if(have_params)
		addParameterControls(shader->params, parameter_layout, false);

	// The shared list belongs to the material's shared shader, so this section depends on the
	// material as well as on the list having entries.
	const bool have_shared = material.nonNull() && material->sharedShader.nonNull() && !material->sharedShader->params.empty();
	sharedParameterLabel->setVisible(have_shared);
	sharedParameterWidget->setVisible(have_shared);
	if(have_shared)
		addParameterControls(material->sharedShader->params, shared_parameter_layout, true);

	const bool have_textures = !shader->textures.empty();
	texturesLabel->setVisible(have_textures);
	textureControlsWidget->setVisible(have_textures);
	for(size_t i = 0; i < shader->textures.size(); ++i)
	{
		ShaderTextureControl* row = new ShaderTextureControl(nullptr, (int)i, shader->textures[i]);
		texture_controls_layout->addWidget(row);
		connect(row, &ShaderTextureControl::textureChanged, this, &ShaderEditorDialog::onTextureChanged);
		connect(row, &ShaderTextureControl::textureDeleted, this, &ShaderEditorDialog::onTextureDeleted);
	}
}


// Builds one row per parameter: delete button, name, value widget. The grid row and the stored
// index are both the position in params, even when entries are skipped: for a real, an unsupported
// kind and an int, rows 0 and 2 are filled and the int keeps index 2. Numbering only the visible
// rows would make the slots edit the wrong entry.
void ShaderEditorDialog::addParameterControls(const std::vector<Veltra::ShaderParamRef>& params, QGridLayout* layout, bool shared)
{
	for(size_t i = 0; i < params.size(); ++i)
	{
		Veltra::ShaderParam* param = params[i].getPointer();
		if(!param)
			continue;

		ShaderParameterControlUserData data;
		data.index = (uint32_t)i;
		data.shared = shared;

		// Owned here until the layout takes them, so that a failure part-way leaks nothing.
		std::unique_ptr<QWidget> value_widget;
		QString name, description;
		switch(param->getType())
		{
		case Veltra::ShaderParam::RealShaderParamType:
		{
			const Veltra::RealShaderParam* p = static_cast<const Veltra::RealShaderParam*>(param);
			name = QtUtils::toQString(p->name.str());
			description = QtUtils::toQString(p->description.str());
			std::unique_ptr<RealControl> control(new RealControl());
			control->setMinimum(p->min);
			control->setMaximum(p->max);
			// One step is a twentieth of the range, so a parameter from 0 to 2 moves by 0.1. fabs
			// keeps the step non-negative if the limits are reversed.
			control->setSingleStep(std::fabs(p->min - p->max) * 0.05);
			control->realSlider->setRange(0, 200);
			control->setValue(p->value);
			// Connected only after the limits and value are set, so that filling in the control
			// does not report a shader change. The int case below follows the same order.
			connect(control.get(), &RealControl::valueChanged, this, &ShaderEditorDialog::realShaderParameterChanged);
			value_widget = std::move(control);
			break;
		}
		case Veltra::ShaderParam::IntShaderParamType:
		{
			const Veltra::IntShaderParam* p = static_cast<const Veltra::IntShaderParam*>(param);
			name = QtUtils::toQString(p->name.str());
			description = QtUtils::toQString(p->description.str());
			std::unique_ptr<QSpinBox> spin(new QSpinBox());
			// The range must precede the value: a new QSpinBox accepts 0 to 99 and would clamp a
			// value of 150 to 99.
			spin->setMinimum(p->min);
			spin->setMaximum(p->max);
			spin->setValue(p->value);
			connect(spin.get(), QOverload<int>::of(&QSpinBox::valueChanged), this, &ShaderEditorDialog::intShaderParameterChanged);
			value_widget = std::move(spin);
			break;
		}
		case Veltra::ShaderParam::Colour3ShaderParamType:
		{
			const Veltra::Colour3ShaderParam* p = static_cast<const Veltra::Colour3ShaderParam*>(param);
			name = QtUtils::toQString(p->name.str());
			description = QtUtils::toQString(p->description.str());
			std::unique_ptr<QPushButton> button(new QPushButton());
			button->setFlat(true);
			button->setMaximumWidth(25);
			// Keeps the 8-bit display colour with the button, so the colour dialog can open on it
			// without converting the parameter again.
			data.colour = QColor(displayComponent(p->value[0]), displayComponent(p->value[1]), displayComponent(p->value[2]), 255);
			button->setStyleSheet(colourButtonStyle(data.colour));
			connect(button.get(), &QPushButton::clicked, this, &ShaderEditorDialog::colour3ButtonClicked);
			value_widget = std::move(button);
			break;
		}
		default:
			continue; // no row for other kinds
		}
		value_widget->setToolTip(description);
		storeUserData(value_widget.get(), data);

		std::unique_ptr<QLabel> label(new QLabel(name));
		label->setToolTip(description);

		std::unique_ptr<QPushButton> delete_button(new QPushButton());
		delete_button->setFlat(true);
		delete_button->setMinimumSize(16, 16);
		delete_button->setMaximumSize(16, 16);
		delete_button->setIcon(QIcon(":/veltra/resources/close_x_icon.png"));
		delete_button->setIconSize(QSize(12, 12));
		// Deleting needs only the index and the shared flag, so the copy drops the colour.
		ShaderParameterControlUserData delete_data = data;
		delete_data.colour = QColor();
		storeUserData(delete_button.get(), delete_data);
		connect(delete_button.get(), &QPushButton::clicked, this, &ShaderEditorDialog::deleteParamButtonClicked);

		// From here the layout and its parent widget own the three widgets, hence release() rather
		// than get().
		layout->addWidget(delete_button.release(), (int)i, 0);
		layout->addWidget(label.release(), (int)i, 1);
		layout->addWidget(value_widget.release(), (int)i, 2);
	}
}


// Cancels a pending code update, so text typed since the last one is not written to the shader.
// The editor's text is untouched, and closeEvent, finding the timer inactive, will not flush it
// either.
void ShaderEditorDialog::discardPendingCodeEdit()
{
	edit_timer->stop();
}


// Chooses the list a row's index refers to. The result is null when the owning shader is absent,
// so callers test it before checking the index.
std::vector<Veltra::ShaderParamRef>* ShaderEditorDialog::listFor(bool shared) const
{
	if(shared)
		return material.nonNull() && material->sharedShader.nonNull() ? &material->sharedShader->params : nullptr;
	return shader.nonNull() ? &shader->params : nullptr;
}


// Reads the row data from the widget whose signal is being handled. It works only inside a slot
// invoked by a signal; when the slot is called directly, sender() is null and the result is false,
// with data left unchanged.
bool ShaderEditorDialog::senderUserData(ShaderParameterControlUserData& data) const
{
	const QObject* s = sender();
	if(!s)
		return false;
	const QVariant v = s->property(user_data_property);
	// A widget without the property yields an invalid QVariant, which fails this test.
	if(!v.canConvert<ShaderParameterControlUserData>())
		return false;
	data = v.value<ShaderParameterControlUserData>();
	return true;
}


void ShaderEditorDialog::on_wavelengthDependentCheckBox_toggled(bool checked)
{
	if(shader.isNull())
		return;
	// A shader that does not allow wavelength dependence gets false whatever the box says, and the
	// change is still announced.
	shader->wavelengthDependent = shader->wavelengthDependentAllowed ? checked : false;
	emit shaderChanged(channel_type, mat_uid, false);
}


// The row data is copied before the question box opens, so nothing after it relies on sender().
// Anything but Yes leaves the list as it was, and No is the default button.
void ShaderEditorDialog::deleteParamButtonClicked()
{
	ShaderParameterControlUserData data;
	if(!qobject_cast<QPushButton*>(sender()) || !senderUserData(data) || shader.isNull())
		return;

	QMessageBox box(this);
	box.setIcon(QMessageBox::Question);
	box.setWindowTitle("Remove Parameter");
	box.setText("Remove Parameter");
	box.setInformativeText("Do you want remove this parameter?\nRemoving this parameter might stop the shader from working.");
	box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
	box.setDefaultButton(QMessageBox::No);
	if(box.exec() != QMessageBox::Yes)
		return;

	// The list is looked up and the index checked only after the box closes, because events are
	// processed while it is open and the list may have changed.
	std::vector<Veltra::ShaderParamRef>* params = listFor(data.shared);
	if(!params || data.index >= params->size())
		return;
	// Later entries move down by one: removing index 0 of three turns index 2 into 1. The rebuild
	// must follow at once, or the remaining rows would point one entry too far.
	params->erase(params->begin() + data.index);
	rebuildParameterControls();
	emit shaderChanged(channel_type, mat_uid, data.shared);
}


void ShaderEditorDialog::colour3ButtonClicked()
{
	QPushButton* button = qobject_cast<QPushButton*>(sender());
	ShaderParameterControlUserData data;
	if(!button || !senderUserData(data) || shader.isNull())
		return;
	std::vector<Veltra::ShaderParamRef>* params = listFor(data.shared);
	// The order matters: list, index, null entry, then type, each test making the next one valid
	// before the downcast.
	if(!params || data.index >= params->size() || (*params)[data.index].isNull() ||
		(*params)[data.index]->getType() != Veltra::ShaderParam::Colour3ShaderParamType)
		return;
	// Held across the dialog: the list entry could go while it is open.
	const Reference<Veltra::Colour3ShaderParam> param = (*params)[data.index].downcast<Veltra::Colour3ShaderParam>();

	const QColor chosen = QColorDialog::getColor(data.colour, this, QString(), QColorDialog::ColorDialogOptions());
	// Cancelling the dialog returns an invalid colour, which leaves parameter and button as they
	// were.
	if(!chosen.isValid())
		return;

	// Stored back on the button so that the next click opens the dialog on this colour instead of
	// the one from when the row was built.
	data.colour = chosen;
	storeUserData(button, data);
	button->setStyleSheet(colourButtonStyle(chosen));
	// The dialog's 0 to 1 components are display values and are raised to 2.2 to become linear.
	// Display value 186 is 0.7294 and becomes about 0.4995, close to the 0.5 that displayComponent
	// shows as 186.
	const double components[3] = { chosen.redF(), chosen.greenF(), chosen.blueF() };
	for(int k = 0; k < 3; ++k)
		param->value[k] = (double)(float)std::pow(components[k], 2.2);
	emit shaderChanged(channel_type, mat_uid, data.shared);
}


// Writes the value directly into the parameter and announces it on every change, without the delay
// that code edits have. The type is checked before the downcast because the index alone does not
// prove the entry is still a real parameter.
void ShaderEditorDialog::realShaderParameterChanged(double value)
{
	ShaderParameterControlUserData data;
	if(!qobject_cast<QWidget*>(sender()) || !senderUserData(data) || shader.isNull())
		return;
	std::vector<Veltra::ShaderParamRef>* params = listFor(data.shared);
	if(!params || data.index >= params->size() || (*params)[data.index].isNull() ||
		(*params)[data.index]->getType() != Veltra::ShaderParam::RealShaderParamType)
		return;
	(*params)[data.index].downcastToPtr<Veltra::RealShaderParam>()->value = value;
	emit shaderChanged(channel_type, mat_uid, data.shared);
}


// The int counterpart of realShaderParameterChanged, with the same checks before the value is
// written.
void ShaderEditorDialog::intShaderParameterChanged(int value)
{
	ShaderParameterControlUserData data;
	if(!qobject_cast<QWidget*>(sender()) || !senderUserData(data) || shader.isNull())
		return;
	std::vector<Veltra::ShaderParamRef>* params = listFor(data.shared);
	if(!params || data.index >= params->size() || (*params)[data.index].isNull() ||
		(*params)[data.index]->getType() != Veltra::ShaderParam::IntShaderParamType)
		return;
	(*params)[data.index].downcastToPtr<Veltra::IntShaderParam>()->value = value;
	emit shaderChanged(channel_type, mat_uid, data.shared);
}


void ShaderEditorDialog::on_shaderEdit_textChanged()
{
	// Restarting postpones the update while the user keeps typing.
	if(edit_timer)
		edit_timer->start(code_update_delay_ms);
}


// Asks for a new parameter and appends it to the given list; cancelling returns false with the
// list untouched. Int and real parameters start at their minimum, so a range of 2 to 10 starts at
// 2, and colours start black. Rebuilding the rows and emitting the signal are left to the caller,
// which knows whether the list is shared.
bool ShaderEditorDialog::addParameter(std::vector<Veltra::ShaderParamRef>& params)
{
	AddParameterDialog dialog(this);
	if(dialog.exec() != QDialog::Accepted)
		return false;

	const Veltra::String name(QtUtils::toStdString(dialog.nameEdit->text()));
	const Veltra::String description(QtUtils::toStdString(dialog.descriptionEdit->text()));
	if(dialog.intRadio->isChecked())
		params.push_back(new Veltra::IntShaderParam(name, description, dialog.intMin->value(), dialog.intMax->value(), dialog.intMin->value()));
	else if(dialog.realRadio->isChecked())
		params.push_back(new Veltra::RealShaderParam(name, description, dialog.realMin->value(), dialog.realMax->value(), dialog.realMin->value()));
	else
		params.push_back(new Veltra::Colour3ShaderParam(name, description, 0.0, 0.0, 0.0));
	return true;
}


void ShaderEditorDialog::on_addParamButton_clicked()
{
	if(shader.isNull())
		return;
	if(!addParameter(shader->params))
		return;
	rebuildParameterControls();
	emit shaderChanged(channel_type, mat_uid, false);
}


void ShaderEditorDialog::on_addSharedParamButton_clicked()
{
	// Null when there is no material or it has no shared shader; the button then does nothing and
	// no dialog opens.
	std::vector<Veltra::ShaderParamRef>* params = listFor(true);
	if(shader.isNull() || !params)
		return;
	if(!addParameter(*params))
		return;
	rebuildParameterControls();
	emit shaderChanged(channel_type, mat_uid, true);
}


void ShaderEditorDialog::on_addTextureButton_clicked()
{
	if(shader.isNull())
		return;
	Veltra::Texture texture;
	texture.tex_coord_generation = new Veltra::UVTexCoordGenerator();
	// Appending keeps the indexes of the existing textures; with two present, the new one gets
	// index 2 and the rebuild gives it a row.
	shader->textures.push_back(texture);
	// Nothing to report yet: the texture has no file until one is chosen in its row.
	rebuildParameterControls();
}


// Copies the whole editor text into the shader. Besides the timer, closeEvent calls it directly,
// so it must not depend on sender().
void ShaderEditorDialog::timerFired()
{
	if(shader.isNull())
		return;
	shader->code = QtUtils::toStdString(shaderEdit->toPlainText());
	emit shaderChanged(channel_type, mat_uid, false);
}


void ShaderEditorDialog::onTextureChanged(const Veltra::Texture& texture)
{
	const ShaderTextureControl* row = dynamic_cast<const ShaderTextureControl*>(sender());
	if(!row || shader.isNull())
		return;
	// The row keeps the index it was built with, which matches the list because each removal in
	// onTextureDeleted rebuilds the rows.
	const int i = row->texture_index;
	if(i < 0 || i >= (int)shader->textures.size())
		return;
	shader->textures[i] = texture;
	emit shaderChanged(channel_type, mat_uid, false);
}


void ShaderEditorDialog::onTextureDeleted()
{
	const ShaderTextureControl* row = dynamic_cast<const ShaderTextureControl*>(sender());
	if(!row || shader.isNull())
		return;
	// Taken before the erase and the rebuild, which replaces this row along with the others.
	const int i = row->texture_index;
	if(i >= 0 && i < (int)shader->textures.size())
		shader->textures.erase(shader->textures.begin() + i);
	rebuildParameterControls();
	emit shaderChanged(channel_type, mat_uid, false);
}


// Escape goes through close(), so it flushes pending code and saves the geometry just as closing
// the window does.
void ShaderEditorDialog::keyPressEvent(QKeyEvent* event)
{
	if(event->key() == Qt::Key_Escape)
		close();
	else
		QMainWindow::keyPressEvent(event);
}


void ShaderEditorDialog::closeEvent(QCloseEvent* event)
{
	// A close less than a second after typing would otherwise lose the last edit.
	if(edit_timer->isActive())
	{
		// Stopped before the direct call, since closing does not by itself destroy the window and
		// the timer could otherwise fire again and report the same edit twice.
		edit_timer->stop();
		timerFired();
	}

	// The organisation and application names must match those in the constructor, or the geometry
	// is stored where it is not looked up.
	QSettings settings("Brusk Technologies", "Veltra Renderer");
	settings.setValue(geometry_key, saveGeometry());
	event->accept();
}
