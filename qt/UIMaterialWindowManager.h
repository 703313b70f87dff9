#pragma once

#include "qt/UINode.h"
#include "sdk/SceneNode.h"
#include "core/Singleton.h"

#include <QObject>

#include <map>
#include <string>

class QWidget;

// Keeps the editable UI value of every scene node an editor has opened, one per node UID, so
// that every editor of a node works on the same value; and saves materials to material files.
// The main window makes the one instance at start-up (createInstance) and destroys it when it
// goes (destroyInstance). GUI thread only.
class UIMaterialWindowManager : public QObject, public Singleton<UIMaterialWindowManager>
{
	Q_OBJECT
public:
	// The instance, or null before it was made and after it was destroyed.
	static UIMaterialWindowManager* getInstance();

	// The UIMaterial of a material node or a background-settings node, made from the node's
	// material on the first request and kept. Null for a null node, for nodes of other types
	// and for a UID that holds a value of another kind; nothing is stored then.
	UINodeRef getOrCreateUINode(const Veltra::SceneNodeRef& node);
	// The same for the UIMedium of a medium node.
	UINodeRef getOrCreateUIMedium(const Veltra::SceneNodeRef& node);
	// Forgets every value (on a scene reset).
	void clearNodes();

	// app_data_dir + "/materials", made when missing. Throws Veltra::Exception with the file
	// system's message when it cannot be made.
	static std::string getMaterialsDirectory(const std::string& app_data_dir);

	// Writes the material node with the nodes it depends on to a material file: to
	// suggested_path, or, when ask_for_path is set, to the path chosen in a save dialog, whose
	// filter chooses the version-3.x compatible form. Returns the path written, or "" when the
	// dialog was cancelled or the write failed (the failure is shown to the user).
	static std::string saveMaterialToFile(QWidget* parent, const Veltra::SceneNodeRef& material_node, const std::string& suggested_path,
		bool ask_for_path);

	// Values by node UID: UIMaterial, UIMedium, and the UICamera values the camera panel keeps.
	std::map<Veltra::SceneNodeUID, UINodeRef> nodeMap;

private:
	friend class Singleton<UIMaterialWindowManager>;
	UIMaterialWindowManager();
	~UIMaterialWindowManager();
};
