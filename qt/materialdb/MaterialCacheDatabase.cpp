// The local material cache of UIMaterialWindowManager: the folders of cached materials in the
// materials directory and the SQLite file "cache.db" that lists them.

#include "qt/nodemodel/UIMaterialWindowManager.h"

#include "qt/controls/QtUtils.h"
#include "scene_io/MaterialIO.h"
#include "scene_io/VeltraScenePacker.h"
#include "sdk/SceneNodeMetaData.h"
#include "core/ConPrint.h"
#include "core/Exception.h"
#include "core/FileUtils.h"
#include "core/PlatformUtils.h"
#include "core/StringUtils.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QVariant>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

using namespace Veltra;

namespace
{

const char* const connection_name = "cache";
const char* const table_name = "materials";
const char* const database_filename = "cache.db";

// Kept in SQLite's user_version: 0 in files written before it was kept (the table, perhaps
// without user_name), 1 for the table below.
const int schema_version = 1;

const char* const create_table_statement =
	"CREATE TABLE materials\t\t\t("
	"\t\t\tmId INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT,"
	"\t\t\tname TEXT NOT NULL,"
	"\t\t\tdescription TEXT,"
	"\t\t\tmaterial_path TEXT,"
	"\t\t\tpreview_path TEXT,"
	"\t\t\tuser_name TEXT"
	"\t\t\t)";

// The file that was last opened and checked under the connection "cache"; empty when none was.
std::string initialised_db_path;

std::string toStd(const QString& s)
{
	return QtUtils::toStdString(s);
}

// A bound text that is never NULL: Qt binds a null QString as NULL, and "" must stay "".
QString boundText(const std::string& s)
{
	QString q = QtUtils::toQString(s);
	return q.isNull() ? QString(QLatin1String("")) : q;
}

// Closes and forgets the connection "cache". No handle on it may be alive in the caller.
void removeConnection()
{
	if(!QSqlDatabase::contains(connection_name))
		return;
	{
		QSqlDatabase db = QSqlDatabase::database(connection_name, /*open=*/false);
		db.close();
	}
	QSqlDatabase::removeDatabase(connection_name);
}

QSqlDatabase registerConnection(const std::string& db_path)
{
	removeConnection();
	QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", connection_name);
	db.setDatabaseName(QtUtils::toQString(db_path));
	return db;
}

void openOrThrow(QSqlDatabase& db)
{
	if(!db.open())
		throw Veltra::Exception("Unable to establish a database connection.");
}

// Runs statements in one transaction; any failure rolls all of them back.
void execInTransaction(QSqlDatabase& db, const QStringList& statements)
{
	if(!db.transaction())
		throw Veltra::Exception("Invalid database query: " + toStd(db.lastError().text()));
	QSqlQuery query(db);
	for(const QString& statement : statements)
	{
		if(!query.exec(statement))
		{
			const std::string error = toStd(query.lastError().text());
			query.finish();
			db.rollback();
			throw Veltra::Exception("Invalid database query: " + error);
		}
	}
	query.finish();
	if(!db.commit())
	{
		const std::string error = toStd(db.lastError().text());
		db.rollback();
		throw Veltra::Exception("Invalid database query: " + error);
	}
}

// Checks an existing file and brings a schema-0 file to the current schema, keeping its rows.
// Reads only until it knows the file is one this version can use.
void checkAndUpgrade(QSqlDatabase& db, const std::string& db_path)
{
	const std::string unreadable = "The material cache '" + db_path + "' cannot be read: ";
	QSqlQuery query(db);
	if(!query.exec("PRAGMA user_version") || !query.next())
		throw Veltra::Exception(unreadable + toStd(query.lastError().text()));
	const int version = query.value(0).toInt();
	if(version > schema_version)
		throw Veltra::Exception("The material cache '" + db_path + "' was written by a newer version of Veltra (schema " +
			std::to_string(version) + "); this version reads schema " + std::to_string(schema_version) + ".");

	if(!query.exec("PRAGMA quick_check"))
		throw Veltra::Exception(unreadable + toStd(query.lastError().text()));
	QStringList problems;
	while(query.next())
		if(query.value(0).toString() != "ok")
			problems << query.value(0).toString();
	if(!problems.isEmpty())
		throw Veltra::Exception(unreadable + toStd(problems.join("; ")));

	if(!query.exec(QString("SELECT * FROM ") + table_name + " LIMIT 0"))
		throw Veltra::Exception(unreadable + toStd(query.lastError().text()));
	const bool has_user_name = query.record().indexOf("user_name") != -1;
	query.finish();

	if(version == schema_version && has_user_name)
		return;
	QStringList upgrade;
	if(!has_user_name)
		upgrade << QString("ALTER TABLE ") + table_name + " ADD COLUMN user_name TEXT";
	upgrade << "PRAGMA user_version = " + QString::number(schema_version);
	execInTransaction(db, upgrade);
}

// Removes a path on every way out unless released; what it names is ours alone.
class RemoveOnExit
{
public:
	RemoveOnExit() {}
	~RemoveOnExit()
	{
		if(path.empty())
			return;
		try
		{
			if(directory)
				FileUtils::deleteDirectoryRecursive(path);
			else
				FileUtils::deleteFile(path);
		}
		catch(FileUtils::FileUtilsExcep& e)
		{
			conPrint("Warning: " + std::string(e.what()));
		}
		catch(...) // may run while another exception unwinds
		{
		}
	}
	RemoveOnExit(const RemoveOnExit&) = delete;
	RemoveOnExit& operator=(const RemoveOnExit&) = delete;

	std::string path;
	bool directory = false;
};

// A new, empty file in the user's private temporary folder, made exclusively:
// "<stem>_XXXXXX.pvlm".
std::string makeTempPackedFile(const std::string& material_path)
{
	const std::string dir = PlatformUtils::getPrivateTempDir("veltra_temp_dir");
	std::string templ = dir + "/" + FileUtils::removeExtension(FileUtils::getFilename(material_path)) + "_XXXXXX.pvlm";
	const int fd = ::mkstemps(templ.data(), 5);
	if(fd < 0)
		throw Veltra::Exception("File error: Failed to create a temporary file in '" + dir + "': " + PlatformUtils::getLastErrorString());
	::close(fd);
	return templ;
}

// Limits on unpacking one downloaded material: its document, textures and a few other files.
VeltraScenePacker::ExtractLimits materialExtractLimits()
{
	VeltraScenePacker::ExtractLimits limits;
	limits.max_entries = 10000;
	limits.max_total_bytes = 8ull << 30;
	return limits;
}

} // namespace


QSqlDatabase UIMaterialWindowManager::getCacheDatabase(const std::string& app_data_dir)
{
	initCacheDatabase(app_data_dir);
	QSqlDatabase db = QSqlDatabase::database(connection_name);
	if(!db.isOpen() && !db.open())
		throw Veltra::Exception("Unable to establish a database connection.");
	return db;
}


void UIMaterialWindowManager::initCacheDatabase(const std::string& app_data_dir)
{
	const std::string db_path = FileUtils::join(getMaterialsDirectory(app_data_dir), database_filename);
	if(!initialised_db_path.empty() && initialised_db_path == db_path && QSqlDatabase::contains(connection_name) &&
		QSqlDatabase::database(connection_name, /*open=*/false).databaseName() == QtUtils::toQString(db_path) && FileUtils::fileExists(db_path))
		return;

	initialised_db_path.clear();
	if(!FileUtils::fileExists(db_path))
		createCacheDatabase(db_path);
	else
	{
		try
		{
			QSqlDatabase db = registerConnection(db_path);
			openOrThrow(db);
			checkAndUpgrade(db, db_path);
		}
		catch(Veltra::Exception&)
		{
			// Nothing of a file this version cannot use stays open.
			removeConnection();
			throw;
		}
	}
	initialised_db_path = db_path;
}


void UIMaterialWindowManager::createCacheDatabase(const std::string& db_path)
{
	const bool existed = FileUtils::fileExists(db_path);
	try
	{
		QSqlDatabase db = registerConnection(db_path);
		openOrThrow(db);
		execInTransaction(db, QStringList() << create_table_statement << "PRAGMA user_version = " + QString::number(schema_version));
	}
	catch(Veltra::Exception&)
	{
		removeConnection();
		// A file made here without its table would be taken for a damaged cache next time.
		if(!existed)
			::unlink(FileUtils::toOSPath(db_path).c_str());
		throw;
	}
}


int UIMaterialWindowManager::rebuildCacheDatabase(const std::string& app_data_dir)
{
	const std::string dir = getMaterialsDirectory(app_data_dir);
	const std::string db_path = FileUtils::join(dir, database_filename);
	removeConnection();
	initialised_db_path.clear();
	if(FileUtils::fileExists(db_path))
		FileUtils::moveFile(db_path, db_path + ".damaged"); // kept for the user; an older one is replaced
	createCacheDatabase(db_path);
	initialised_db_path = db_path;
	QSqlDatabase db = QSqlDatabase::database(connection_name);

	std::vector<std::string> folders = FileUtils::listDirectory(dir);
	std::sort(folders.begin(), folders.end());
	int n = 0;
	for(const std::string& folder : folders)
	{
		if(folder == "." || folder == ".." || !FileUtils::isDirectory(FileUtils::join(dir, folder)))
			continue;
		std::vector<std::string> files = FileUtils::listDirectory(FileUtils::join(dir, folder));
		std::sort(files.begin(), files.end());
		std::string material, preview;
		for(const std::string& f : files)
		{
			if(material.empty() && (FileUtils::hasExtension(f, "vlm") || FileUtils::hasExtension(f, "pvlm")))
				material = f;
			if(preview.empty() && (FileUtils::hasExtension(f, "png") || FileUtils::hasExtension(f, "jpg")))
				preview = f;
		}
		if(material.empty())
			continue;
		try
		{
			insertMaterialRecord(app_data_dir, "", "", "", folder + "/" + material, preview.empty() ? std::string() : folder + "/" + preview, db);
			++n;
		}
		catch(Veltra::Exception& e)
		{
			conPrint("Warning: '" + FileUtils::join(FileUtils::join(dir, folder), material) + "' is not listed in the rebuilt material cache: " + e.what());
		}
	}
	return n;
}


QSqlError UIMaterialWindowManager::getCacheDatabaseError(const QSqlDatabase& db)
{
	return db.lastError();
}


std::string UIMaterialWindowManager::addMaterialToCache(const std::string& app_data_dir, const std::string& material_path,
	const std::string& preview_path, const std::string& name, const std::string& description, const std::string& user_name)
{
	// The cache is checked before anything is written, so a cache this version cannot use
	// gains no folder.
	const std::string materials_dir = getMaterialsDirectory(app_data_dir);
	QSqlDatabase db = getCacheDatabase(app_data_dir);

	// A plain material is packed first, taking only the files inside its own folder: a
	// downloaded document must not bring files from elsewhere on this machine into the cache.
	RemoveOnExit temp_packed;
	std::string packed_path = material_path;
	if(FileUtils::hasExtension(material_path, "vlm"))
	{
		temp_packed.path = makeTempPackedFile(material_path);
		FileUtils::ScenePathRules rules;
		rules.confined = true;
		rules.scene_dir = FileUtils::getDirectory(FileUtils::toOSPath(material_path));
		if(rules.scene_dir.empty())
			rules.scene_dir = ".";
		for(const std::string& left_out : VeltraScenePacker::packScene(material_path, temp_packed.path, nullptr, 0, rules))
			conPrint("Caching material '" + material_path + "': " + left_out);
		packed_path = temp_packed.path;
	}

	// Unpacked into a hidden folder that gets its name only once complete, so a failure leaves
	// no half-made material behind.
	RemoveOnExit folder;
	folder.directory = true;
	std::string staging = FileUtils::toOSPath(FileUtils::join(materials_dir, ".unpacking_XXXXXX"));
	if(!::mkdtemp(staging.data()))
		throw Veltra::Exception("File error: Failed to create a folder in '" + materials_dir + "': " + PlatformUtils::getLastErrorString());
	folder.path = staging;

	std::string material_filename;
	try
	{
		VeltraScenePacker::extractZip(packed_path, staging, nullptr, materialExtractLimits());

		std::vector<std::string> names = FileUtils::listDirectory(staging);
		std::sort(names.begin(), names.end());
		for(const std::string& entry : names)
			if(FileUtils::hasExtension(entry, "vlm") && !FileUtils::isDirectory(FileUtils::join(staging, entry)))
			{
				material_filename = entry;
				break;
			}
	}
	catch(VeltraScenePackerExcep& e)
	{
		throw Veltra::Exception("Unpack error: " + std::string(e.what()));
	}
	catch(FileUtils::FileUtilsExcep& e)
	{
		throw Veltra::Exception("File error: " + std::string(e.what()));
	}
	if(material_filename.empty())
		throw Veltra::Exception("Failed to find .vlm in unpacked material.");

	std::string preview_filename;
	if(!preview_path.empty() && FileUtils::fileExists(preview_path) && !FileUtils::isDirectory(preview_path))
	{
		const std::string base = FileUtils::getFilename(preview_path);
		preview_filename = base;
		for(uint64_t n = 0; FileUtils::fileExists(FileUtils::join(staging, preview_filename)); ++n)
			preview_filename = base + "_" + std::to_string(n);
		try
		{
			FileUtils::copyFile(preview_path, FileUtils::join(staging, preview_filename));
		}
		catch(FileUtils::FileUtilsExcep& e)
		{
			throw Veltra::Exception("File error: " + std::string(e.what()));
		}
	}

	// The folder's name: the safe form of the material's name, then "_0", "_1", ... A name
	// taken meanwhile by someone else is never replaced.
	const std::string base_folder = FileUtils::toSafeFilename(name);
	std::string folder_name;
	for(int64_t n = -1; folder_name.empty(); ++n)
	{
		const std::string candidate = n < 0 ? base_folder : base_folder + "_" + std::to_string(n);
		const std::string target = FileUtils::toOSPath(FileUtils::join(materials_dir, candidate));
		if(FileUtils::fileExists(target))
			continue;
		int result = ::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
		if(result != 0 && (errno == EINVAL || errno == ENOSYS)) // a file system without the flag
			result = ::rename(staging.c_str(), target.c_str());
		if(result == 0)
		{
			folder_name = candidate;
			folder.path = target;
		}
		else if(errno != EEXIST && errno != ENOTEMPTY)
			throw Veltra::Exception("File error: Failed to move '" + staging + "' to '" + target + "': " + PlatformUtils::getLastErrorString());
	}

	const std::string material_rel_path = folder_name + "/" + material_filename;
	const std::string preview_rel_path = preview_filename.empty() ? std::string() : folder_name + "/" + preview_filename;
	insertMaterialRecord(app_data_dir, name, description, user_name, material_rel_path, preview_rel_path, db);
	folder.path.clear(); // listed now: it stays

	// The material is cached; a temporary file left behind is only worth a word.
	if(!temp_packed.path.empty())
	{
		try
		{
			FileUtils::deleteFile(temp_packed.path);
		}
		catch(FileUtils::FileUtilsExcep& e)
		{
			conPrint("Warning: Failed to delete temp file: " + std::string(e.what()));
		}
		temp_packed.path.clear();
	}
	return FileUtils::join(materials_dir, material_rel_path);
}


void UIMaterialWindowManager::insertMaterialRecord(const std::string& app_data_dir, const std::string& name, const std::string& description,
	const std::string& user_name, const std::string& material_rel_path, const std::string& preview_rel_path, const QSqlDatabase& db)
{
	// Loaded even when name and description are given: a file that does not load is not listed.
	// Rows written on Windows hold '\'.
	std::vector<SceneNodeRef> nodes;
	MaterialIO::loadMaterialFile(app_data_dir, FileUtils::join(getMaterialsDirectory(app_data_dir), FileUtils::toOSPath(material_rel_path)), nodes);

	std::string row_name = name;
	if(row_name.empty())
		for(auto it = nodes.rbegin(); it != nodes.rend(); ++it)
			if((*it)->getNodeType() == SceneNodeType_Material)
			{
				row_name = (*it)->getName().str();
				break;
			}
	std::string row_description = description;
	if(row_description.empty())
		for(const SceneNodeRef& node : nodes)
			if(node->getNodeType() == SceneNodeType_MetaData)
			{
				const std::string d = static_cast<const SceneNodeMetaData&>(*node).description.str();
				if(!d.empty())
					row_description = d;
				break;
			}

	QSqlQuery query(db);
	if(!query.prepare(QString("INSERT INTO ") + table_name + " (name, description, user_name, material_path, preview_path)\t\t"
		"VALUES(:name, :description, :user_name, :material_path, :preview_path)"))
		throw Veltra::Exception("Invalid database query: " + toStd(query.lastError().text()));
	query.bindValue(":name", boundText(row_name));
	query.bindValue(":description", boundText(row_description));
	query.bindValue(":user_name", boundText(user_name));
	query.bindValue(":material_path", boundText(material_rel_path));
	query.bindValue(":preview_path", boundText(preview_rel_path));
	if(!query.exec())
		throw Veltra::Exception("Database query exec failed: " + toStd(query.lastError().text()));
}
