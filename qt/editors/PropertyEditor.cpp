/*
 * Swaps one long-lived editor per node type in and out of a single content layout. init builds the
 * editors once and files them by type; displayNode then empties the layout, takes the old editor
 * down, loads the new one and connects its signals. showNodeAndAddToHistory records the UID before
 * displaying, while the Back and Forward steps move history_pos and display without recording. The
 * current history entry also serves as the identity of the shown node when updates arrive, and
 * nodes are looked up by UID in the scene record given to init.
 */
#include "qt/editors/PropertyEditor.h"

#include "qt/editors/BackgroundSettingsControl.h"
#include "qt/editors/CameraControls.h"
#include "qt/nodemodel/CurrentSceneNodes.h"
#include "qt/GuiResources.h"
#include "qt/editors/MaterialControl.h"
#include "qt/editors/MediumControl.h"
#include "qt/nodemodel/UIMaterialWindowManager.h"
#include "qt/controls/MeshControl.h"
#include "qt/controls/ModelControl.h"
#include "qt/controls/ScatterControl.h"
#include "qt/controls/SectionPlaneControl.h"
#include "qt/controls/SphereControl.h"

#include <QAction>
#include <QLabel>
#include <QLayoutItem>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QSpacerItem>

namespace
{

// The longest history kept; older entries are dropped first.
const int max_history_size = 64;

} // namespace


PropertyEditor::PropertyEditor(QWidget* parent, bool embedded_)
:	QWidget(parent),
	embedded(embedded_),
	current_scene_nodes(nullptr),
	current_editor(nullptr),
	history_pos(0)
{
	// Has to run before setupUi, which builds the buttons that use them.
	initGuiResources(); // the history buttons' icons
	setupUi(this);
	horizontalLayout->setAlignment(Qt::AlignLeft);

	menu_bar = new QMenuBar(this);
	file_menu = menu_bar->addMenu(tr("&File"));
	save_material_action = file_menu->addAction(tr("&Save Material"));
	connect(save_material_action, SIGNAL(triggered()), this, SLOT(saveMaterialAction_triggered()));
	verticalLayout->setMenuBar(menu_bar);

	// With an empty history the position equals the size, 0, which positionValid rejects, so both
	// buttons start disabled.
	history_pos = history.size();
	updateHistoryButtons();
	save_material_action->setEnabled(false);

	elsewhere_note = new QLabel(this);
	elsewhere_note->setObjectName("settingsElsewhereNote");
	elsewhere_note->setWordWrap(true);
	elsewhere_note->hide();
}


PropertyEditor::~PropertyEditor() {}


void PropertyEditor::init(CurrentSceneNodes* current_scene_nodes_)
{
	current_scene_nodes = current_scene_nodes_;

	// Without a manager the panel still works; it just hears nothing from the editor windows.
	if(UIMaterialWindowManager* manager = UIMaterialWindowManager::getInstance())
		connect(manager, SIGNAL(nodeChanged(Veltra::SceneNodeUID)), this, SLOT(nodeChangedFromShaderTextureEditor(Veltra::SceneNodeUID)));

	// In the order of the node types' editors: camera, material, medium, section plane, model,
	// mesh, sphere, scatter, background settings.
	CameraControls* camera_controls = new CameraControls();
	// Connected once for good, unlike the signals that displayNode connects and
	// takeDownCurrentEditor disconnects.
	connect(camera_controls, SIGNAL(pickFocusPoint()), this, SIGNAL(pickFocusPoint()));
	addEditor(camera_controls);
	addEditor(new MaterialControl());
	addEditor(new MediumControl());
	addEditor(new SectionPlaneControl()); // its 500 ms timer runs from here on
	addEditor(new ModelControl());
	addEditor(new MeshControl());
	if(!embedded)
		addEditor(new SphereControl());
	ScatterControl* scatter = new ScatterControl();
	if(embedded)
		scatter->setZOffsetVisible(false);
	addEditor(scatter);
	addEditor(new BackgroundSettingsControl());

	// addEditor has put the editors into the layout; this takes them out and hides them, so the
	// panel starts blank.
	emptyContentLayout();
}


void PropertyEditor::addEditor(BaseNodeEditor* editor)
{
	// Adding the widget makes it a child of the panel, which therefore owns it even after the
	// layout item is gone.
	verticalLayout_29->addWidget(editor);
	editors.insert(editor->getNodeType(), editor);
}


void PropertyEditor::emptyContentLayout()
{
	while(QLayoutItem* item = verticalLayout_29->takeAt(0))
	{
		// A widget taken out of a layout remains a visible child where it last stood, so it is
		// hidden. Spacers have no widget.
		if(QWidget* w = item->widget())
			w->hide();
		// Frees the layout item alone; the widget belongs to its parent and is used again.
		delete item;
	}
}


void PropertyEditor::takeDownCurrentEditor()
{
	if(!current_editor)
		return;
	BaseNodeEditor* editor = current_editor;
	// Told first, while still connected: an edit it has not reported yet is reported now.
	editor->editorDeactivated();
	// Undoes the connections made in displayNode. Left in place, they would double when the same
	// editor is shown again, and one edit would be relayed twice.
	disconnect(editor, SIGNAL(nodeChanged(Veltra::SceneNodeRef)), this, SIGNAL(nodeChanged(Veltra::SceneNodeRef)));
	disconnect(editor, SIGNAL(showNode(Veltra::SceneNodeRef)), this, SLOT(showNodeAndAddToHistory(Veltra::SceneNodeRef)));
	disconnect(editor, SIGNAL(nodeAdded(Veltra::SceneNodeRef)), this, SIGNAL(nodeAdded(Veltra::SceneNodeRef)));
	current_editor = nullptr;
}


void PropertyEditor::displayNode(Veltra::SceneNodeRef node)
{
	emptyContentLayout();
	takeDownCurrentEditor();
	if(node.isNull())
		return;

	if(BaseNodeEditor* editor = editors.value((int)node->getNodeType(), nullptr))
	{
		editor->setVisible(true);
		// Loaded before the signals are connected, so nothing the editor emits while loading is
		// relayed as an edit.
		editor->setNode(node);
		verticalLayout_29->addWidget(editor);
		connect(editor, SIGNAL(nodeChanged(Veltra::SceneNodeRef)), this, SIGNAL(nodeChanged(Veltra::SceneNodeRef)));
		connect(editor, SIGNAL(showNode(Veltra::SceneNodeRef)), this, SLOT(showNodeAndAddToHistory(Veltra::SceneNodeRef)));
		connect(editor, SIGNAL(nodeAdded(Veltra::SceneNodeRef)), this, SIGNAL(nodeAdded(Veltra::SceneNodeRef)));
		current_editor = editor;
	}
	else
	{
		// These nodes are edited in the Render Settings panel: the panel says where.
		QString where;
		if(node->getNodeType() == Veltra::SceneNodeType_Tonemapping)
			where = tr("The tone mapping is edited in the Render Settings panel, on its \"Imaging\" page.");
		else if(node->getNodeType() == Veltra::SceneNodeType_RenderSettings)
			where = tr("The render settings are edited in the Render Settings panel, on its \"Render Settings\" page.");
		if(!where.isEmpty())
		{
			elsewhere_note->setText(where);
			elsewhere_note->setVisible(true);
			verticalLayout_29->addWidget(elsewhere_note);
		}
	}
	// Keeps the editor at the top.
	verticalLayout_29->addItem(new QSpacerItem(20, 0, QSizePolicy::Minimum, QSizePolicy::MinimumExpanding));

	save_material_action->setEnabled(node->getNodeType() == Veltra::SceneNodeType_Material);
	// Sent for node types without an editor as well, and for Back and Forward steps, which also
	// come through displayNode.
	emit selectedNodeChanged(node);
}


void PropertyEditor::showNodeAndAddToHistory(Veltra::SceneNodeRef node)
{
	if(node.isNull())
	{
		// Taken down as well, so that an editor's timer cannot report a node of a closed scene.
		emptyContentLayout();
		takeDownCurrentEditor();
		return;
	}
	// Recorded first, so the current history entry already names the new node while displayNode
	// runs its callbacks.
	addToHistory(node->getUID());
	displayNode(node);
}


void PropertyEditor::clearHistory()
{
	history.clear();
	history_pos = history.size();
	updateHistoryButtons();
}


void PropertyEditor::addToHistory(Veltra::SceneNodeUID uid)
{
	// Forward entries go, compared by UID: when the shown UID occurs again later, the entries up
	// to its last occurrence stay.
	if(positionValid())
	{
		// With A B C and the position on B, C goes and adding D gives A B D. With A B A C and the
		// position on the first A, removal stops at the second A, giving A B A D. The loop ends
		// because the shown UID is in the list.
		const Veltra::SceneNodeUID shown = history[history_pos];
		while(history.last() != shown)
			history.removeLast();
	}
	history.append(uid);
	// A 65th entry pushes out the first, and the position becomes 63.
	while(history.size() > max_history_size)
		history.removeFirst();
	history_pos = history.size() - 1;
	updateHistoryButtons();
}


void PropertyEditor::updateHistoryButtons()
{
	historyBack->setEnabled(false);
	historyForward->setEnabled(false);
	if(!positionValid())
		return;
	// A single entry is both first and last, so it leaves both buttons disabled.
	historyForward->setEnabled(history_pos != history.size() - 1);
	historyBack->setEnabled(history_pos != 0);
}


Veltra::SceneNodeRef PropertyEditor::findNode(Veltra::SceneNodeUID uid) const
{
	if(!current_scene_nodes || current_scene_nodes->root.isNull())
		return Veltra::SceneNodeRef();
	return Veltra::SceneNodeRef(current_scene_nodes->root->getNodeForUID(uid));
}


void PropertyEditor::nodeUpdated(const Veltra::SceneNodeRef& node)
{
	// The shown node is recognised by the UID at the history position, not by asking the editor.
	if(node.nonNull() && current_editor && positionValid() && node->getUID() == history[history_pos])
		current_editor->setNode(node);
}


void PropertyEditor::nodeChangedFromShaderTextureEditor(Veltra::SceneNodeUID node_uid)
{
	const Veltra::SceneNodeRef node = findNode(node_uid);
	if(node.isNull())
		return;
	if(current_editor && positionValid() && history[history_pos] == node->getUID())
		current_editor->setNode(node);
	// Reported whether or not the node is the one shown, after the editor has been reloaded.
	emit nodeChanged(node);
}


void PropertyEditor::visibilityChanged(bool visible)
{
	if(current_editor)
		current_editor->editorVisibilityChanged(visible);
}


void PropertyEditor::saveMaterialAction_triggered()
{
	if(!positionValid())
		return;
	// Looked up when the action fires, since the node may have left the scene after it was shown;
	// the type is tested again for the same reason.
	const Veltra::SceneNodeRef node = findNode(history[history_pos]);
	if(node.nonNull() && node->getNodeType() == Veltra::SceneNodeType_Material)
		UIMaterialWindowManager::saveMaterialToFile(this, node, "", true);
}


void PropertyEditor::on_historyBack_clicked()
{
	if(!current_scene_nodes || current_scene_nodes->root.isNull())
		return;
	if(!positionValid() || history_pos == 0)
		return;
	--history_pos;
	// A node removed meanwhile: the position has moved, nothing else changes.
	const Veltra::SceneNodeRef node = findNode(history[history_pos]);
	if(node.isNull())
		return;
	// Not showNodeAndAddToHistory, which would cut off the forward entries and append the node
	// again.
	displayNode(node);
	updateHistoryButtons();
}


void PropertyEditor::on_historyForward_clicked()
{
	if(!current_scene_nodes || current_scene_nodes->root.isNull())
		return;
	// The last entry has nothing after it; stopping here keeps the increment inside the list.
	if(!positionValid() || history_pos == history.size() - 1)
		return;
	++history_pos;
	const Veltra::SceneNodeRef node = findNode(history[history_pos]);
	if(node.isNull())
		return;
	displayNode(node);
	updateHistoryButtons();
}


void PropertyEditor::mousePressEvent(QMouseEvent* event)
{
	// The mouse buttons bypass the enabled state of the on-screen ones, so the slots' own range
	// checks stop a step past either end.
	if(event->button() == Qt::BackButton)
		on_historyBack_clicked();
	else if(event->button() == Qt::ForwardButton)
		on_historyForward_clicked();
}
