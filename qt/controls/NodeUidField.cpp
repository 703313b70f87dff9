#include "qt/controls/NodeUidField.h"

#include <QSignalBlocker>

NodeUidField::NodeUidField(QWidget* parent)
:	QLineEdit(parent),
	uid(Veltra::SceneNodeUID::invalidUID())
{
	connect(this, &QLineEdit::editingFinished, this, &NodeUidField::onEditingFinished);
}

void NodeUidField::setTarget(const Veltra::SceneNodeUID& new_uid, const Veltra::SceneNodeRef& new_root, const QList<int>& types)
{
	root = new_root;
	node_types = types;
	setUID(new_uid);
}

void NodeUidField::setUID(const Veltra::SceneNodeUID& new_uid)
{
	uid = new_uid;
	bool found = false;
	if(uid.valid() && root.nonNull() && root->getNodeType() == Veltra::SceneNodeType_Root)
		found = static_cast<Veltra::SceneNodeRoot&>(*root).getNodeForUID(uid) != nullptr;
	{
		const QSignalBlocker blocker(this);
		setText(found ? QString::number(uid.value()) : QString());
	}
	if(!uid.valid() || found)
		emit linkChanged();
}

void NodeUidField::onEditingFinished()
{
	bool ok = false;
	const qlonglong n = text().trimmed().toLongLong(&ok);
	if(text().trimmed().isEmpty())
		setUID(Veltra::SceneNodeUID::invalidUID());
	else if(ok && n >= 0)
		setUID(Veltra::SceneNodeUID((uint32_t)n));
}
