/*
 * Keeps the shown name, the buttons and the frame style in step with one linked UID. Within the
 * class every change of the link ends in setUID, which looks the node up through root. A picked
 * completion or a dropped node first passes through proposeUID, while the clear and add buttons go
 * to setUID directly. Typing changes no link: it fills matches and completer_model, whose rows
 * must stay in the same order, since a pick is resolved by its row.
 */
#include "qt/controls/LinkField.h"

#include "qt/controls/DefaultMaterialNode.h"
#include "qt/controls/QtUtils.h"
#include "qt/controls/SceneNodeDragData.h"
#include "qt/controls/ThemeLoader.h"
#include "sdk/Medium.h"
#include "sdk/SceneNodeMedium.h"
#include "core/Mutex.h"

#include <QCompleter>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QSignalBlocker>
#include <QStringListModel>

// The icons are compiled into this static library, whose resource object is only linked and
// registered when named (outside any namespace). Registering again does nothing.
static void initIcons()
{
	Q_INIT_RESOURCE(veltra_icons);
}

namespace
{

const QString base_background = QStringLiteral("palette(base)");

} // namespace


LinkField::LinkField(QWidget* parent)
	: QWidget(parent),
	uid(Veltra::SceneNodeUID::invalidUID()),
	empty_allowed(false),
	show_add_button(true),
	new_node_name_prefix(QStringLiteral("Node")),
	new_medium_fast_sss(false)
{
	initIcons();
	setupUi(this);

	completer_model = new QStringListModel(this);
	completer = new QCompleter(this);
	completer->setModel(completer_model);
	// The scene search has already chosen the rows, so the completer must not filter them again by
	// prefix: for "gl" it would drop "Ugly Glossy".
	completer->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
	completer->setMaxVisibleItems(14);
	lineEdit->setCompleter(completer);
	connect(completer, QOverload<const QModelIndex&>::of(&QCompleter::activated), this, &LinkField::completerActivated);

	setAcceptDrops(true);
	updateStyleSheet(base_background);
}

LinkField::~LinkField() {}

void LinkField::setTarget(const Veltra::SceneNodeUID& new_uid, const Veltra::SceneNodeRef& new_root, const QList<int>& new_node_types)
{
	// setUID looks the node up through root, so root has to be in place first.
	root = new_root;
	if(node_types != new_node_types)
		node_types = new_node_types;
	setUID(new_uid);
	labelNodeIcon->hide();

	const QString prefix = QStringLiteral(":/veltra/resources/") + QtUtils::toQString(ThemeLoader::getCurrentThemeName());
	// Material wins over medium when both are accepted. on_nodeAddButton_clicked tests in the same
	// order, so the button makes what its tool tip says.
	if(node_types.contains(Veltra::SceneNodeType_Material))
	{
		nodeAddButton->setToolTip(QStringLiteral("Add Material"));
		nodeAddButton->setIcon(QIcon(prefix + QStringLiteral("/new_mat.png")));
	}
	else if(node_types.contains(Veltra::SceneNodeType_Medium))
	{
		nodeAddButton->setToolTip(QStringLiteral("Add Medium"));
		nodeAddButton->setIcon(QIcon(prefix + QStringLiteral("/new_med.png")));
	}
	else
	{
		nodeAddButton->setToolTip(QStringLiteral("Add Node"));
		nodeAddButton->setIcon(QIcon(prefix + QStringLiteral("/add_icon.png")));
	}
}

void LinkField::setUID(const Veltra::SceneNodeUID& new_uid)
{
	uid = new_uid;
	// Cleared first, so a UID that finds no node stays stored but shows an empty name and emits
	// nothing.
	current_text.clear();
	clearButton->hide();

	if(uid == Veltra::SceneNodeUID::invalidUID())
	{
		nodeAddButton->setVisible(show_add_button);
		emit linkChanged();
	}
	else if(root.nonNull())
	{
		nodeAddButton->hide();
		Veltra::SceneNodeRoot* scene = root->getRoot();
		if(Veltra::SceneNode* node = scene ? scene->getNodeForUID(uid) : nullptr)
		{
			current_text = QString::fromStdString(node->getName().str());
			clearButton->show();
			emit linkChanged();
		}
	}

	// Needs the new uid, as the border depends on it, and also takes away the tint left by typing.
	// Slots of linkChanged have already run by now, while the line edit still held its old text.
	updateStyleSheet(base_background);
	showText(current_text);
}

void LinkField::updateStyleSheet(const QString& background_colour)
{
	const QString background = QStringLiteral("background-color: ") + background_colour + QStringLiteral(";");
	// An empty link gets the red border unless empty_allowed is set; a change of that flag shows
	// at the next call.
	const QString border = (uid != Veltra::SceneNodeUID::invalidUID() || empty_allowed) ? QStringLiteral("border: 0px;")
		: QStringLiteral("border: 2px solid rgb(200, 30, 30);");
	// The leading dot matches the exact class, so labels, which derive from QFrame, get no border.
	frame->setStyleSheet(QStringLiteral(".QFrame { ") + background + border + QStringLiteral(" }   .QLineEdit { ") + background + QStringLiteral(" }"));
}

void LinkField::on_showNodeButton_clicked()
{
	emit showNode();
}

void LinkField::on_clearButton_clicked()
{
	setUID(Veltra::SceneNodeUID::invalidUID());
}

void LinkField::on_nodeAddButton_clicked()
{
	if(root.isNull())
		return;
	Veltra::SceneNodeRoot* scene = root->getRoot();
	if(!scene)
		return;
	const Veltra::String name = QtUtils::toStdString(new_node_name_prefix + new_node_name_suffix);

	Veltra::SceneNodeRef node;
	if(node_types.contains(Veltra::SceneNodeType_Material))
		node = createDefaultMaterialNode(name).getPointer();
	else if(node_types.contains(Veltra::SceneNodeType_Medium))
	{
		Veltra::SceneNodeMediumRef medium = new Veltra::SceneNodeMedium();
		medium->setName(name);
		// Set before the node is registered, so a render never meets it half made.
		if(new_medium_fast_sss && medium->medium.nonNull())
			medium->medium->fast_sss = true;
		node = medium.getPointer();
	}
	else
		return;

	{
		// The render driver walks the root's table under this lock.
		Lock lock(scene->mutex);
		scene->addNode(node);
		scene->added_node_count++;
		node->setDirtyFlags(1);
	}

	// The lookup needs the node in the table, and the lock is released by now, so slots may take
	// the scene's mutex. The owner is told of the new node, not asked.
	setUID(node->getUID());
	emit nodeAdded(node);
}

void LinkField::on_lineEdit_textEdited(QString text)
{
	updateStyleSheet(QStringLiteral("rgb(200, 100, 100)"));
	// Emptied before the early return, so that a late pick finds no row.
	matches.resize(0);
	if(root.isNull())
	{
		// Names left from an earlier root would be offered with nothing behind them.
		completer_model->setStringList(QStringList());
		return;
	}

	Veltra::Vector<uint32_t> types;
	for(int t : node_types)
		types.push_back((uint32_t)t);
	// The text is lowered for the search, so "GL" finds what "gl" finds.
	root->collectNodesOfTypes(QtUtils::toStdString(text.toLower()), matches, types);

	QStringList names;
	for(size_t i = 0; i < matches.size(); ++i)
		names.push_back(QString::fromStdString(matches[i]->getName().str()));
	completer_model->setStringList(names);

	// The completer opens its popup by itself for a non-empty text only.
	if(text.isEmpty())
		QCoreApplication::postEvent(this, new CompleteEvent(lineEdit));
}

void LinkField::completerActivated(const QModelIndex& index)
{
	if(!index.isValid() || index.row() < 0 || (size_t)index.row() >= matches.size())
		return;
	proposeUID(matches[(size_t)index.row()]->getUID());
}

bool LinkField::proposeUID(Veltra::SceneNodeUID new_uid)
{
	UIDChangeStruct change;
	// Stays true when nobody is connected, so the link then goes through. The answer is read right
	// after the emit, so receivers need a direct connection.
	change.accept = true;
	emit wantsToChangeUID(new_uid, change);
	if(!change.accept)
		return false;
	setUID(new_uid);
	return true;
}

void LinkField::showText(const QString& text)
{
	const QSignalBlocker blocker(lineEdit);
	lineEdit->setText(text);
}

void LinkField::dragEnterEvent(QDragEnterEvent* event)
{
	if(!event->mimeData()->hasFormat(SceneNodeDragData::mimeType()))
		return;
	event->acceptProposedAction();
	showText(event->mimeData()->text());
}

void LinkField::dragLeaveEvent(QDragLeaveEvent*)
{
	showText(current_text);
}

void LinkField::dropEvent(QDropEvent* event)
{
	if(event->mimeData()->hasFormat(SceneNodeDragData::mimeType()) && root.nonNull())
	{
		const Veltra::SceneNodeUID dropped = SceneNodeDragData::uidOf(*event->mimeData());
		Veltra::SceneNodeRoot* scene = root->getRoot();
		const Veltra::SceneNode* node = (scene && dropped != Veltra::SceneNodeUID::invalidUID()) ? scene->getNodeForUID(dropped) : nullptr;
		// The owner is asked last: a medium dropped on a material field fails the type test and
		// never raises wantsToChangeUID.
		if(node && acceptsType((int)node->getNodeType()) && proposeUID(dropped))
		{
			event->acceptProposedAction();
			return;
		}
	}
	// Reached by every refused drop, to replace the preview that dragEnterEvent put in.
	showText(current_text);
}

void LinkField::customEvent(QEvent* event)
{
	QWidget::customEvent(event);
	if(event->type() == QEvent::User)
	{
		// The cast rests on the event type alone, so no other event class may be posted to this
		// field as QEvent::User.
		QLineEdit* line_edit = static_cast<CompleteEvent*>(event)->line_edit;
		if(line_edit && line_edit->completer())
			line_edit->completer()->complete(QRect());
	}
}
