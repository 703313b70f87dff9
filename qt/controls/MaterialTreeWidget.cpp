/*
 * Fills a two-column tree from a scene: updateTree clears it, addNode recurses from top_node
 * through material dependencies, and the materials and media not reached go under a separate
 * group. An item stores its node's UID instead of a pointer, so activating it or opening its menu
 * looks the node up again in root. shown_uids, refilled on each rebuild, decides both what is
 * listed as unused and what may be deleted, so it must be current before a menu is offered.
 * Deletion runs from prepareMenu through makeDeleteAction to deleteNode, which rebuilds the tree
 * afterwards.
 */
#include "qt/controls/MaterialTreeWidget.h"

#include "qt/controls/SceneNodeMetaType.h"
#include "sdk/Material.h"
#include "sdk/Medium.h"
#include "sdk/SceneNodeBackgroundSettings.h"
#include "sdk/SceneNodeMaterial.h"
#include "sdk/SceneNodeMedium.h"
#include "core/Mutex.h"

#include <QAction>
#include <QHeaderView>
#include <QMenu>

#include <memory>

namespace
{

// Indexed directly by the material's getType(), so the entries must keep the order of those type
// values.
const char* const MATERIAL_KINDS[] = { "Blend", "Diffuse", "Diffuse Transmitter", "Null", "Oren Nayar", "Fabric", "Phong", "Specular",
	"Glossy Transparent", "Exit Portal", "Sum", "Sun Sky", "Coating", "Double-Sided Thin", "Measured", "Fast SSS" };
const char* const MEDIUM_KINDS[] = { "Basic Medium", "Dermis Medium", "Epidermis Medium", "Atmosphere Medium", "Mixture Medium" };

bool isMaterialOrMedium(const Veltra::SceneNode& node)
{
	return node.getNodeType() == Veltra::SceneNodeType_Material || node.getNodeType() == Veltra::SceneNodeType_Medium;
}

} // namespace


MaterialTreeWidget::MaterialTreeWidget(QWidget* parent)
:	QTreeWidget(parent), list_unreferenced(false)
{
	setColumnCount(2);
	setHeaderLabels({ "Material", "Type" });
	setDragEnabled(true);
	setItemsExpandable(false);
	header()->setStretchLastSection(false);
	header()->setSectionResizeMode(0, QHeaderView::Stretch);
	setContextMenuPolicy(Qt::CustomContextMenu);
	connect(this, &QTreeWidget::itemActivated, this, &MaterialTreeWidget::onItemActivated);
	connect(this, &QWidget::customContextMenuRequested, this, &MaterialTreeWidget::prepareMenu);
}

MaterialTreeWidget::~MaterialTreeWidget() {}

QString MaterialTreeWidget::kindName(const Veltra::SceneNode& node)
{
	if(node.getNodeType() == Veltra::SceneNodeType_Material)
	{
		const Veltra::MaterialRef& material = static_cast<const Veltra::SceneNodeMaterial&>(node).material;
		// A node without a material gives -1, which fails the range check like an index past the
		// table, and the name stays empty.
		const int kind = material.nonNull() ? material->getType() : -1;
		if(kind >= 0 && kind < (int)(sizeof(MATERIAL_KINDS) / sizeof(MATERIAL_KINDS[0])))
			return MATERIAL_KINDS[kind];
	}
	else if(node.getNodeType() == Veltra::SceneNodeType_Medium)
	{
		const Reference<Veltra::Medium>& medium = static_cast<const Veltra::SceneNodeMedium&>(node).medium;
		const int kind = medium.nonNull() ? medium->getType() : -1;
		if(kind >= 0 && kind < (int)(sizeof(MEDIUM_KINDS) / sizeof(MEDIUM_KINDS[0])))
			return MEDIUM_KINDS[kind];
	}
	return QString();
}

// Tries the ways a link can be held: dependsOnNode, a direct reference, or a bare UID that has to
// be compared by value. One match ends the scan; the node itself is skipped, so a link to itself
// doesn't count as use.
bool MaterialTreeWidget::isUsedInScene(Veltra::SceneNodeRoot& root, const Veltra::SceneNode& node)
{
	const Veltra::SceneNodeUID uid = node.getUID();
	for(Veltra::SceneNodeUIDTable::iterator it = root.getUIDTable().begin(); it != root.getUIDTable().end(); ++it)
	{
		const Veltra::SceneNode* other = it->second.getPointer();
		if(!other || other == &node)
			continue;
		if(other->dependsOnNode(&node))
			return true;
		for(const Veltra::SceneNodeRef& d : other->getDependencies())
			if(d.getPointer() == &node)
				return true;
		for(const Veltra::SceneNodeUID& d : other->getDependencyUIDs())
			if(d.value() == uid.value())
				return true;
		// The background holds its material itself; the nodes that material refers to are used.
		if(other->getNodeType() == Veltra::SceneNodeType_BackgroundSettings)
		{
			const Veltra::MaterialRef& background = static_cast<const Veltra::SceneNodeBackgroundSettings*>(other)->background_material;
			if(background.nonNull())
			{
				if(background->dependsOnNode(&node))
					return true;
				for(const Veltra::SceneNodeUID& d : background->getDependencyUIDs(false))
					if(d.value() == uid.value())
						return true;
			}
		}
	}
	return false;
}

Veltra::SceneNode* MaterialTreeWidget::nodeOf(const QTreeWidgetItem* item) const
{
	// The item is null when a menu is requested over empty space, because itemAt finds nothing
	// there.
	if(!item || root.isNull())
		return nullptr;
	const uint32_t uid = item->data(0, Qt::UserRole).toUInt();
	if(uid == NO_NODE_UID)
		return nullptr;
	return root->getNodeForUID(Veltra::SceneNodeUID(uid));
}

// The node must not be null. A material reached along two paths gets an item under each, while
// shown_uids holds its UID once; the recursion ends at media and at materials with no material or
// medium below them.
void MaterialTreeWidget::addNode(const Veltra::SceneNodeRef& node, QTreeWidgetItem* parent_item)
{
	QTreeWidgetItem* item = new QTreeWidgetItem(QStringList{ QString::fromStdString(node->getName().str()), kindName(*node) });
	item->setData(0, Qt::UserRole, node->getUID().value());
	if(parent_item)
		parent_item->insertChild(0, item);
	else
		insertTopLevelItem(0, item);
	shown_uids.insert(node->getUID().value());

	if(node->getNodeType() != Veltra::SceneNodeType_Material || root.isNull())
		return;
	const Veltra::MaterialRef& material = static_cast<const Veltra::SceneNodeMaterial*>(node.getPointer())->material;
	if(material.isNull())
		return;
	const Veltra::Vector<Veltra::SceneNodeUID> uids = material->getDependencyUIDs(true);
	// Each child goes to the front: walking backwards leaves them in the material's order.
	for(size_t i = uids.size(); i-- > 0;)
	{
		Veltra::SceneNode* child = root->getNodeForUID(uids[i]);
		if(!child || !isMaterialOrMedium(*child))
			continue;
		addNode(Veltra::SceneNodeRef(child), item);
	}
}

void MaterialTreeWidget::updateTree()
{
	shown_uids.clear();
	clear();
	if(top_node.nonNull())
		addNode(top_node, nullptr);

	if(list_unreferenced && root.nonNull())
	{
		QList<QTreeWidgetItem*> unused;
		const QBrush disabled = palette().brush(QPalette::Disabled, QPalette::Text);
		for(Veltra::SceneNodeUIDTable::iterator it = root->getUIDTable().begin(); it != root->getUIDTable().end(); ++it)
		{
			const Veltra::SceneNode* node = it->second.getPointer();
			if(!node || !isMaterialOrMedium(*node) || shown_uids.contains(node->getUID().value()))
				continue;
			QTreeWidgetItem* item = new QTreeWidgetItem(QStringList{ QString::fromStdString(node->getName().str()), kindName(*node) });
			item->setForeground(0, disabled);
			item->setData(0, Qt::UserRole, node->getUID().value());
			unused.push_back(item);
		}
		if(!unused.isEmpty())
		{
			QTreeWidgetItem* group = new QTreeWidgetItem(QStringList{ tr("Unused") });
			group->setData(0, Qt::UserRole, NO_NODE_UID);
			group->addChildren(unused);
			// With no top_node the tree is empty and the group goes to 0; otherwise it goes to 1,
			// just below the material's own item.
			insertTopLevelItem(std::min(1, topLevelItemCount()), group);
		}
	}
	expandAll();
}

void MaterialTreeWidget::onItemActivated(QTreeWidgetItem* item, int)
{
	if(Veltra::SceneNode* node = nodeOf(item))
		emit selectedNodeChanged(Veltra::SceneNodeRef(node));
}

QAction* MaterialTreeWidget::makeDeleteAction(QTreeWidgetItem* item)
{
	Veltra::SceneNode* node = nodeOf(item);
	if(!node)
		return nullptr;
	QAction* action = new QAction(tr("&Delete"), this);
	action->setStatusTip(tr("Delete this node. Only unused nodes can be deleted."));
	// The UID travels with the action, so deleteNode can look the node up afresh rather than hold
	// a pointer across the menu.
	action->setData(node->getUID().value());
	// A node another part of the scene still refers to stays: deleting it would leave the
	// referrer with a dangling link.
	action->setEnabled(!shown_uids.contains(node->getUID().value()) && !isUsedInScene(*root, *node));
	connect(action, &QAction::triggered, this, &MaterialTreeWidget::deleteNode);
	return action;
}

void MaterialTreeWidget::prepareMenu(QPoint pos)
{
	QAction* action = makeDeleteAction(itemAt(pos));
	if(!action)
		return;
	QMenu menu(this);
	menu.addAction(action);
	// exec blocks until the menu closes, so a chosen delete has already run when the action is
	// released; QMenu doesn't own an action added this way.
	menu.exec(viewport()->mapToGlobal(pos));
	action->deleteLater();
}

void MaterialTreeWidget::deleteNode()
{
	// sender() is set only while a signal is being delivered, so this slot does nothing when
	// called directly.
	const QAction* action = qobject_cast<QAction*>(sender());
	if(!action || root.isNull())
		return;
	Veltra::SceneNode* node = root->getNodeForUID(Veltra::SceneNodeUID(action->data().toUInt()));
	// Checked again here: the scene may have changed since the menu was made.
	if(!node || node == root.getPointer() || shown_uids.contains(node->getUID().value()) || isUsedInScene(*root, *node))
		return;
	{
		// The render driver reads the graph under the same lock.
		Lock lock(root->mutex);
		root->removeNode(node);
	}
	// Runs after the lock is released, and replaces all items, not just the deleted node's, so
	// item pointers held from before are invalid.
	updateTree();
}
