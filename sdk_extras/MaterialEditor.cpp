#include "sdk_extras/MaterialEditor.h"

#include "qt/materialdb/MaterialPreviewManager.h"
#include "qt/nodemodel/UIMaterial.h"
#include "qt/nodemodel/UIMaterialWindowManager.h"
#include "qt/nodemodel/UIMedium.h"
#include "scene_io/SceneParser.h"
#include "sdk/OStream.h"
#include "sdk/SceneNodeBackgroundSettings.h"
#include "sdk/SceneNodeMaterial.h"
#include "sdk/SceneNodeMedium.h"
#include "sdk/XMLWriteUtils.h"
#include "core/ConPrint.h"
#include "core/Exception.h"
#include "core/Mutex.h"

#include <algorithm>
#include <exception>
#include <string>

namespace
{

// Nodes the fragment does not number, and nodes made in the editor, are numbered from here,
// above what a host's own fragment uses.
const uint32_t first_editor_uid = 10000;

} // namespace


MaterialEditor::MaterialEditor(MaterialPreviewManager* preview_manager, QWidget* parent)
:	QWidget(parent)
{
	setupUi(this);
	propertyEditor->setEmbedded(true);
	propertyEditor->init(&currentSceneNodes);
	previewWidget->setPreviewManager(preview_manager);
	treeWidget->list_unreferenced = true;

	connect(propertyEditor, &PropertyEditor::nodeChanged, this, &MaterialEditor::nodeChanged);
	connect(propertyEditor, &PropertyEditor::nodeChanged, treeWidget, &MaterialTreeWidget::updateTree);
	connect(propertyEditor, &PropertyEditor::selectedNodeChanged, this, &MaterialEditor::onCurrentNodeChanged);
	connect(treeWidget, &MaterialTreeWidget::selectedNodeChanged, propertyEditor, &PropertyEditor::showNodeAndAddToHistory);
}


MaterialEditor::~MaterialEditor()
{
	clear();
}


void MaterialEditor::clear()
{
	if(UIMaterialWindowManager* manager = UIMaterialWindowManager::getInstance())
	{
		manager->closeAllEditorWindows();
		manager->clearNodes();
	}
	// The panels let go of the old nodes too, and a history of old UIDs would lead into the
	// next fragment's nodes of the same numbers.
	propertyEditor->displayNode(Veltra::SceneNodeRef());
	propertyEditor->clearHistory();
	previewWidget->setNode(Veltra::SceneNodeRef());
	treeWidget->root = Reference<Veltra::SceneNodeRoot>();
	treeWidget->top_node = Veltra::SceneNodeRef();
	treeWidget->updateTree();

	root = Reference<Veltra::SceneNodeRoot>();
	currentMaterial = Veltra::SceneNodeRef();
	fragment_order.clear();
	currentSceneNodes.clear();
}


bool MaterialEditor::loadFragment(const std::string& elements)
{
	clear();

	Reference<Veltra::SceneNodeRoot> new_root;
	std::vector<Veltra::SceneNodeRef> nodes;
	try
	{
		SceneParser parser;
		parser.parseSceneDataBuffer("<scenedata>" + elements + "</scenedata>", nodes, ".");

		new_root = new Veltra::SceneNodeRoot();
		new_root->next_uid = first_editor_uid;
		for(const Veltra::SceneNodeRef& node : nodes)
		{
			new_root->addNode(node);
			// The root keeps the first node of a UID and would drop this one unsaid.
			if(new_root->getNodeForUID(node->getUID()) != node.getPointer())
				throw Veltra::Exception("Two elements have the uid " + std::to_string(node->getUID().value()) + ".");
		}
		new_root->resolvePaths(".");
	}
	catch(Veltra::Exception& e)
	{
		conPrint("The material editor could not load the scene elements: " + e.what());
		return false;
	}
	catch(std::exception& e)
	{
		conPrint(std::string("The material editor could not load the scene elements: ") + e.what());
		return false;
	}

	root = new_root;
	fragment_order = nodes;
	currentSceneNodes.setScene(root);

	for(const Veltra::SceneNodeRef& node : nodes)
		if(node->getNodeType() == Veltra::SceneNodeType_Material)
			currentMaterial = node;
	if(currentMaterial.nonNull())
		propertyEditor->showNodeAndAddToHistory(currentMaterial);
	else
		propertyEditor->displayNode(Veltra::SceneNodeRef());

	treeWidget->root = root;
	treeWidget->top_node = currentMaterial;
	treeWidget->updateTree();
	return true;
}


std::string MaterialEditor::writeFragment() const
{
	if(root.isNull())
		return std::string();

	// The fragment's nodes still in the scene, in their order, then the nodes made here.
	std::vector<Veltra::SceneNode*> order;
	for(const Veltra::SceneNodeRef& node : fragment_order)
		if(root->getNodeForUID(node->getUID()) == node.getPointer())
			order.push_back(node.getPointer());
	for(auto it = root->getUIDTable().begin(); it != root->getUIDTable().end(); ++it)
	{
		Veltra::SceneNode* node = it->second.getPointer();
		if(node && std::find(order.begin(), order.end(), node) == order.end())
			order.push_back(node);
	}
	if(currentMaterial.nonNull())
	{
		const auto at = std::find(order.begin(), order.end(), currentMaterial.getPointer());
		if(at != order.end())
			std::rotate(at, at + 1, order.end());
	}

	Veltra::BufferOStream stream;
	XMLWriteContext context;
	for(Veltra::SceneNode* node : order)
		node->writeXML(stream, 0, context);
	return stream.getString();
}


void MaterialEditor::nodeChanged(Veltra::SceneNodeRef node)
{
	if(node.isNull())
		return;
	UIMaterialWindowManager* manager = UIMaterialWindowManager::getInstance();
	const Veltra::SceneNodeType type = node->getNodeType();
	if(manager && root.nonNull())
	{
		try
		{
			if(type == Veltra::SceneNodeType_Material)
			{
				const UINodeRef ui_node = manager->getOrCreateUINode(node);
				if(const UIMaterial* ui = dynamic_cast<const UIMaterial*>(ui_node.ptr()))
				{
					Lock lock(root->mutex);
					// A UI value that makes no material keeps the node's previous one.
					const Veltra::MaterialRef built = ui->buildMaterial(Veltra::SceneNodeRef(root.ptr()));
					if(built.nonNull())
						static_cast<Veltra::SceneNodeMaterial*>(node.ptr())->material = built;
					node->setDirtyFlags(ui->dirtyFlags);
				}
			}
			else if(type == Veltra::SceneNodeType_Medium)
			{
				const UINodeRef ui_node = manager->getOrCreateUIMedium(node);
				if(const UIMedium* ui = dynamic_cast<const UIMedium*>(ui_node.ptr()))
				{
					Lock lock(root->mutex);
					static_cast<Veltra::SceneNodeMedium*>(node.ptr())->medium = ui->buildMediumNode();
					node->setDirtyFlags(ui->dirtyFlags);
				}
			}
			else if(type == Veltra::SceneNodeType_BackgroundSettings)
			{
				const UINodeRef ui_node = manager->getOrCreateUINode(node);
				if(const UIMaterial* ui = dynamic_cast<const UIMaterial*>(ui_node.ptr()))
				{
					Lock lock(root->mutex);
					static_cast<Veltra::SceneNodeBackgroundSettings*>(node.ptr())->background_material =
						ui->buildMaterial(Veltra::SceneNodeRef(root.ptr()));
					node->setDirtyFlags(1);
				}
			}
		}
		catch(Veltra::Exception& e)
		{
			// Never out of a slot: the node keeps what it had.
			conPrint("'" + node->getName().str() + "' could not be rebuilt: " + e.what());
		}
	}
	previewWidget->onSceneNodeChanged(node);
}


void MaterialEditor::onCurrentNodeChanged(Veltra::SceneNodeRef node)
{
	previewWidget->setNode(node);
}
