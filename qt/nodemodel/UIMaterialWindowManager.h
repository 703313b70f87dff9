#pragma once

#include "qt/nodemodel/UIChannelParams.h"
#include "qt/nodemodel/UINode.h"
#include "sdk/SceneNode.h"
#include "core/Singleton.h"

#include <QList>
#include <QObject>

#include <map>
#include <string>

class QSqlDatabase;
class QSqlError;
class QWidget;
class ShaderEditorDialog;
class TextureEditorDialog;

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

	// The local material cache: a folder per cached material in the materials directory, listed
	// by the table "materials" of the SQLite file "cache.db" there, reached through the Qt SQL
	// connection "cache". All throw Veltra::Exception with a message a user can act on.

	// The open connection on the cache of app_data_dir, opened and checked first (initCacheDatabase).
	static QSqlDatabase getCacheDatabase(const std::string& app_data_dir);
	// Registers the connection "cache" on app_data_dir's cache.db and creates it, or checks it and
	// brings an older file to the current schema. Done once per file and connection: again after
	// the connection was removed or for another application-data directory. A file this version
	// cannot read (no database, damaged, without the table, or of a newer schema) is left as it
	// is and the connection removed.
	static void initCacheDatabase(const std::string& app_data_dir);
	// Registers the connection "cache" on a new file at db_path and creates the table in it.
	static void createCacheDatabase(const std::string& db_path);
	// A cache.db that cannot be read is moved aside to "cache.db.damaged" and a new one made,
	// listing each folder of the materials directory that holds a material file (".vlm" or
	// ".pvlm", with its first ".png" or ".jpg" as the preview); a material that does not load
	// is left out with a warning line. Returns how many were listed.
	static int rebuildCacheDatabase(const std::string& app_data_dir);
	static QSqlError getCacheDatabaseError(const QSqlDatabase& db);
	// Copies a material file (".vlm", packed here first with only the files inside its folder, or
	// ".pvlm") and its preview image into a new folder of the cache, named by the safe form of
	// name ("_0", "_1", ... appended when taken), and lists it in the table; name and
	// description, when empty, are taken from the material file for the row. Returns the path of
	// the cached material file. On failure nothing is left: no folder, no row.
	// The cache is opened and checked before anything is unpacked.
	static std::string addMaterialToCache(const std::string& app_data_dir, const std::string& material_path, const std::string& preview_path,
		const std::string& name, const std::string& description, const std::string& user_name);
	// Inserts the row of a material already in the cache (paths relative to the materials
	// directory, written with '/'; '\' as in rows written on Windows is read too); the file is
	// loaded first, for the name and description when they are empty. Values are bound, never
	// put into the statement's text.
	static void insertMaterialRecord(const std::string& app_data_dir, const std::string& name, const std::string& description,
		const std::string& user_name, const std::string& material_rel_path, const std::string& preview_rel_path, const QSqlDatabase& db);

	// Writes the material node with the nodes it depends on to a material file: to
	// suggested_path, or, when ask_for_path is set, to the path chosen in a save dialog, whose
	// filter chooses the version-3.x compatible form. Returns the path written, or "" when the
	// dialog was cancelled or the write failed (the failure is shown to the user).
	static std::string saveMaterialToFile(QWidget* parent, const Veltra::SceneNodeRef& material_node, const std::string& suggested_path,
		bool ask_for_path);

	// Values by node UID: UIMaterial, UIMedium, and the UICamera values the camera panel keeps.
	std::map<Veltra::SceneNodeUID, UINodeRef> nodeMap;

	// An open texture editor window; the entry keeps the texture value alive while it is open.
	struct TextureEditorEntry
	{
		UITextureRef texture;
		TextureEditorDialog* window; // owned by Qt, deleted on close
	};
	struct ShaderEditorEntry
	{
		UIShaderRef shader;
		ShaderEditorDialog* window;
	};

	// The one top-level editor window of a texture or shader value (identity is the value
	// object): raised when already open, else made, titled "... Editor: material [channel]",
	// filled and shown 20 pixels right and down of any window of its kind at its position.
	// material_uid must be in the node map. parent is not used.
	TextureEditorDialog* openTextureEditor(const UITextureRef& texture, QWidget* parent, UIChannelType channel_type,
		Veltra::SceneNodeUID material_uid, const UIParamUnits& units);
	ShaderEditorDialog* openShaderEditor(const UIShaderRef& shader, QWidget* parent, UIChannelType channel_type,
		Veltra::SceneNodeUID material_uid);
	// Closes every texture and shader editor window (a scene reset); pending code edits are dropped.
	void closeAllEditorWindows();

	const QList<TextureEditorEntry*>& textureEditors() const { return texture_editors; }
	const QList<ShaderEditorEntry*>& shaderEditors() const { return shader_editors; }

signals:
	// For listeners; not emitted here.
	void materialChannelChanged(UIChannelType channelType, Veltra::SceneNodeUID uid);
	// The UI value of the node changed: the property editor rebuilds the node from it.
	void nodeChanged(Veltra::SceneNodeUID uid);
	// The file's image changed on disk: the renderer's caches drop it.
	void resourceInvalidated(const std::string& path);

public slots:
	// Refills the texture editors of tex (the same object) after a selector changed it.
	void updateEditorWindows(UITextureRef tex);

private slots:
	void textureShaderChanged(UIChannelType channelType, Veltra::SceneNodeUID uid);
	void textureShaderChanged(UIChannelType channelType, Veltra::SceneNodeUID uid, bool shared_shader_change);
	void textureEditorDestroyed(QObject* obj);
	void shaderEditorDestroyed(QObject* obj);
	void textureEditorReloadRequested(UIChannelType channel_type, Veltra::SceneNodeUID mat_uid, const std::string& tex_path);

private:
	QList<TextureEditorEntry*> texture_editors; // in opening order
	QList<ShaderEditorEntry*> shader_editors;

	friend class Singleton<UIMaterialWindowManager>;
	UIMaterialWindowManager();
	~UIMaterialWindowManager();
};
