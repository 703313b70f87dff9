#pragma once

// The field through which an editor links one scene node to another by UID: the linked node's
// name in a line edit, with name completion, drops of nodes dragged from the scene tree, an add
// button that makes a new node, a clear button and a show button. The field holds only the UID
// and reports every change by signals; the owner may veto a proposed link.

#include "qt/controls/SceneNodeMetaType.h"
#include "sdk/SceneNode.h"

#include "ui_LinkField.h"

#include <QEvent>
#include <QList>
#include <QString>
#include <QVariant>
#include <QWidget>

class QCompleter;
class QLineEdit;
class QModelIndex;
class QStringListModel;

// Passed by reference with wantsToChangeUID; a receiver clears accept to veto the link.
struct UIDChangeStruct
{
	bool accept;
};

// Opens the completion popup of a line edit once the edit that emptied it is handled.
class CompleteEvent : public QEvent
{
public:
	explicit CompleteEvent(QLineEdit* line_edit_) : QEvent(QEvent::Type(QEvent::User)), line_edit(line_edit_) {}

	QLineEdit* line_edit;
};

class LinkField : public QWidget, public Ui_LinkField
{
	Q_OBJECT
public:
	explicit LinkField(QWidget* parent = nullptr);
	~LinkField() override;

	// Loads the field; owners call it with the field's signals blocked.
	void setTarget(const Veltra::SceneNodeUID& uid, const Veltra::SceneNodeRef& root, const QList<int>& node_types);
	// Shows the node of the UID in the root; emits linkChanged for -1 and for a found node,
	// never asks wantsToChangeUID.
	void setUID(const Veltra::SceneNodeUID& uid);
	void updateStyleSheet(const QString& background_colour);

	Veltra::SceneNodeUID uid;
	Veltra::SceneNodeRef root;
	QList<int> node_types;
	QString current_text;
	Veltra::Vector<Veltra::SceneNode*> matches; // the nodes behind the completion entries
	QCompleter* completer;
	QStringListModel* completer_model;

	bool empty_allowed; // no error border while nothing is linked
	bool show_add_button; // whether the add button shows while nothing is linked
	QString new_node_name_prefix;
	QString new_node_name_suffix;
	bool new_medium_fast_sss;
	QVariant user_data; // the owner's; never read here

signals:
	void linkChanged();
	void nodeAdded(const Veltra::SceneNodeRef& node);
	void showNode();
	void wantsToChangeUID(const Veltra::SceneNodeUID& uid, UIDChangeStruct& change);

private slots:
	void on_showNodeButton_clicked();
	void on_clearButton_clicked();
	void on_nodeAddButton_clicked();
	void on_lineEdit_textEdited(QString text);
	void completerActivated(const QModelIndex& index);

protected:
	void dragEnterEvent(QDragEnterEvent* event) override;
	void dragLeaveEvent(QDragLeaveEvent* event) override;
	void dropEvent(QDropEvent* event) override;
	void customEvent(QEvent* event) override;

private:
	// Asks wantsToChangeUID and links the UID unless a receiver vetoed; true when linked.
	bool proposeUID(Veltra::SceneNodeUID new_uid);
	// Puts text into the line edit without reporting an edit.
	void showText(const QString& text);
	bool acceptsType(int type) const { return node_types.contains(type); }
};
