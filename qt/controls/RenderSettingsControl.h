#pragma once

#include "qt/controls/BaseNodeEditor.h"
#include "ui_RenderSettingsControl.h"

#include "sdk/VeltraString.h"

#include <QWidget>

#include <vector>

class QCheckBox;
class QDoubleSpinBox;
class QLabel;
class QSpinBox;

// One row of the override control: the render setting's key, where it is shown and its range.
struct RenderSettingRow
{
	enum Kind { Bool, Int, Double };

	int group; // rows of different groups are parted by a line
	const char* label;
	const char* key;
	Kind kind;
	double min; // integer and real rows
	double max; // integer rows; real rows go up to 1000000000
};

// The rows of a setting: an override box, a label and an editor of the value. A row object has
// no layout and shows nothing itself; the control places its cells in its own grid. changed()
// fires on every change of the override box and of the editor.
class BoolSettingWidget : public QWidget
{
	Q_OBJECT
public:
	BoolSettingWidget(QWidget* parent, const Veltra::String& key, const QString& label_text, bool value, bool is_set);

	Veltra::String key;
	QLabel* label;
	QCheckBox* value_check_box;
	QCheckBox* override_check_box;

signals:
	void changed();
};

class IntSettingWidget : public QWidget
{
	Q_OBJECT
public:
	IntSettingWidget(QWidget* parent, const Veltra::String& key, const QString& label_text, int value, int min, int max, bool is_set);

	Veltra::String key;
	QLabel* label;
	QSpinBox* spin_box;
	QCheckBox* override_check_box;

signals:
	void changed();
};

class DoubleSettingWidget : public QWidget
{
	Q_OBJECT
public:
	DoubleSettingWidget(QWidget* parent, const Veltra::String& key, const QString& label_text, double value, double min, bool is_set);

	Veltra::String key;
	QLabel* label;
	QDoubleSpinBox* spin_box;
	QCheckBox* override_check_box;

signals:
	void changed();
};

// Edits a render-settings node in which every setting is optional: one row per setting of
// settingRows(), whose ticked override box means the node sets the value shown. An unticked row
// shows the default with a greyed label. Each effective change marks the node (dirty flag 1)
// and is reported once with nodeChanged.
class RenderSettingsControl : public BaseNodeEditor, public Ui_RenderSettingsControl
{
	Q_OBJECT
public:
	explicit RenderSettingsControl(QWidget* parent = nullptr);

	int getNodeType() override; // the render-settings node type, 2
	// Rebuilds every row from the node. The old rows are deleted later, so a call from one of
	// their own signals is safe; they no longer write to the node.
	void setNode(Veltra::SceneNodeRef node) override;
	// The same, building the given rows. A key the node cannot read prints the error and stops
	// the build; the rows before it stay.
	void setNode(Veltra::SceneNodeRef node, const std::vector<RenderSettingRow>& rows);

	// The settings the control shows, in their order.
	static const std::vector<RenderSettingRow>& settingRows();

	void addBoolSetting(const Veltra::String& key, const QString& label_text, bool value, bool is_set);
	void addIntSetting(const Veltra::String& key, const QString& label_text, int value, int min, int max, bool is_set);
	void addDoubleSetting(const Veltra::String& key, const QString& label_text, double value, double min, bool is_set);
	void addSeparator();

	Veltra::SceneNodeRef node;

private slots:
	void settingControlChanged();

private:
	void clearRows();
	void placeRow(QWidget* row, QCheckBox* override_check_box, QLabel* label, QWidget* editor);
};
