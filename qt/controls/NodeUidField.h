#pragma once

#include "sdk/SceneNode.h"

#include <QLineEdit>
#include <QList>
#include <QVariant>

// A plain link to a scene node: the linked node's UID, typed as a number. It offers the
// operations and signals node editors use of a link field (setTarget, setUID, linkChanged,
// showNode), so that an editor does not depend on how the link is picked.
class NodeUidField : public QLineEdit
{
	Q_OBJECT
public:
	explicit NodeUidField(QWidget* parent = nullptr);

	// Stores the root and the accepted node types, then setUID(uid). Owners call it with the
	// field's signals blocked.
	void setTarget(const Veltra::SceneNodeUID& uid, const Veltra::SceneNodeRef& root, const QList<int>& node_types);
	// -1 unlinks and emits linkChanged; a UID the root resolves links and emits linkChanged; any
	// other UID emits nothing and shows nothing.
	void setUID(const Veltra::SceneNodeUID& uid);

	Veltra::SceneNodeUID uid;
	Veltra::SceneNodeRef root;
	QList<int> node_types;
	QVariant user_data; // the owner's, never read here
	bool empty_allowed = false;
	bool show_add_button = true;

signals:
	void linkChanged();
	void showNode();

private slots:
	void onEditingFinished();
};
