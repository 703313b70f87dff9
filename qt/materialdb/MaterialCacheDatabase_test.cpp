// The local material cache: real cache.db files and material folders in a temporary
// application-data folder, read back through a connection of the test's own.

#include "qt/nodemodel/UIMaterialWindowManager.h"

#include "scene_io/MaterialIO.h"
#include "sdk/Material.h"
#include "sdk/MaterialParams.h"
#include "sdk/SceneNodeMaterial.h"
#include "sdk/SceneNodeMetaData.h"
#include "sdk/SceneNodeVisitContext.h"
#include "sdk/Texture.h"
#include "core/Exception.h"
#include "core/FileUtils.h"
#include "core/PlatformUtils.h"
#include "core/StringUtils.h"
#include "core/TestUtils.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QVariant>

#include <gtest/gtest.h>

#include <minizip/zip.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

using namespace Veltra;

// Test failures show a QStringList as its texts.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QStringList& list, std::ostream* os)
{
	*os << '"' << list.join("\", \"").toStdString() << '"';
}
// gtest finds PrintTo by argument-dependent lookup, so the overload has to sit in Qt's namespace,
// which is a named one when Qt is configured with it.
QT_END_NAMESPACE

namespace
{

// Gives the text of the Veltra::Exception that f throws, or TestUtils::no_exception when f returns
// normally, so one string comparison covers both outcomes.
const auto errorOf = [](auto&& f) { return TestUtils::messageOf<Veltra::Exception>(f); };

// Runs statements on the file through a connection of the test's own, closed again after;
// returns the rows of the last one, each as texts ("NULL" for a NULL).
std::vector<QStringList> runSql(const std::string& db_path, const QStringList& statements)
{
	std::vector<QStringList> rows;
	{
		// The inner block ends the life of db and query before removeDatabase below; Qt warns and
		// leaves dangling handles if a connection is removed while they are alive.
		QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "test_inspect");
		db.setDatabaseName(QString::fromStdString(db_path));
		EXPECT_TRUE(db.open());
		QSqlQuery query(db);
		for(const QString& statement : statements)
		{
			// Cleared for each statement, so a list that ends in a statement without rows, such as
			// COMMIT, returns an empty vector.
			rows.clear();
			EXPECT_TRUE(query.exec(statement)) << statement.toStdString() << ": " << query.lastError().text().toStdString();
			while(query.next())
			{
				QStringList row;
				// NULL becomes a visible text because toString() would turn both NULL and "" into
				// the same empty string. A stored text "NULL" would look the same, so tests that
				// must tell them apart also ask for typeof() or IS NULL.
				for(int i = 0; i < query.record().count(); ++i)
					row << (query.value(i).isNull() ? QString("NULL") : query.value(i).toString());
				rows.push_back(row);
			}
		}
		// Resets the last statement first, so that it no longer holds the file when the connection
		// closes.
		query.finish();
		db.close();
	}
	QSqlDatabase::removeDatabase("test_inspect");
	return rows;
}

QStringList columnNames(const std::string& db_path)
{
	QStringList names;
	for(const QStringList& row : runSql(db_path, { "PRAGMA table_info(materials)" }))
		names << row[1];
	return names;
}

int userVersion(const std::string& db_path)
{
	return runSql(db_path, { "PRAGMA user_version" }).at(0).at(0).toInt();
}

// Each row: name, typeof(description), description, material_path, preview_path, user_name.
std::vector<QStringList> materialRows(const std::string& db_path)
{
	// typeof() tells an empty text ("text") from a missing one ("null"). Ordering by the
	// autoincrement key returns rows in the order they were inserted, which the expected lists
	// rely on.
	return runSql(db_path, { "SELECT name, typeof(description), description, material_path, preview_path, user_name FROM materials ORDER BY mId" });
}

// Entries of a folder other than "." and "..", sorted.
std::vector<std::string> entriesOf(const std::string& dir)
{
	std::vector<std::string> names;
	for(const std::string& n : FileUtils::listDirectory(dir))
		if(n != "." && n != "..")
			names.push_back(n);
	// Byte order, so capital letters come before small ones; expected lists must be written in
	// that order.
	std::sort(names.begin(), names.end());
	return names;
}

// Builds an archive straight from names and contents, which allows entries the project's own
// packer has no reason to write, such as one starting with "../". A failed ASSERT here leaves this
// function alone; the calling test goes on.
void writeZip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries)
{
	zipFile zf = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
	ASSERT_NE(nullptr, zf);
	for(const auto& e : entries)
	{
		zip_fileinfo zi;
		std::memset(&zi, 0, sizeof(zi));
		// The zeros for method and level store the bytes uncompressed, and the entry name is
		// written exactly as given.
		ASSERT_EQ(ZIP_OK, zipOpenNewFileInZip64(zf, e.first.c_str(), &zi, nullptr, 0, nullptr, 0, nullptr, 0, 0, 0));
		ASSERT_EQ(ZIP_OK, zipWriteInFileInZip(zf, e.second.data(), (unsigned)e.second.size()));
		ASSERT_EQ(ZIP_OK, zipCloseFileInZip(zf));
	}
	ASSERT_EQ(ZIP_OK, zipClose(zf, nullptr));
}


// Each test gets its own temporary tree, with the application data and the "downloaded" sources
// side by side in it. The code under test keeps process-wide state, the connection "cache" and the
// path it last checked, so the fixture resets the connection between tests; without it
// initCacheDatabase does not take its early return.
class MaterialCacheTest : public ::testing::Test
{
protected:
	// The application-data folder exists, as the program makes it at start-up.
	void SetUp() override { FileUtils::createDirsForPath(app_data + "/"); }

	void TearDown() override
	{
		// Each test starts without the connection, as a new process would.
		QSqlDatabase::removeDatabase("cache");
	}

	// A material file written by the project's writer: a diffuse material named material_name
	// with a texture file, and a metadata node with the description when one is given.
	std::string writeMaterial(const std::string& folder, const std::string& filename, const std::string& material_name,
		const std::string& description, const std::string& texture_path)
	{
		Reference<SceneNodeRoot> root = new SceneNodeRoot();
		Reference<DiffuseMaterial> diffuse = new DiffuseMaterial();
		diffuse->albedo = new TextureWavelengthDependentParam(Texture(String(texture_path)));
		SceneNodeMaterialRef node = new SceneNodeMaterial(diffuse);
		node->setName(material_name);
		root->addNode(node);
		std::vector<SceneNodeRef> nodes;
		if(!description.empty())
		{
			Reference<SceneNodeMetaData> meta = new SceneNodeMetaData();
			meta->description = description;
			root->addNode(meta);
			nodes.push_back(meta);
		}
		// Run once the tree is complete, after the optional metadata node has been added, and
		// before anything is written.
		SceneNodeVisitContext bind(SceneNodeVisitContext::Kind_BindReferences);
		root->traverse(bind);
		// The material goes in after the metadata node, so it is the last node of the document;
		// the tests pick it up with nodes.back().
		nodes.push_back(node);
		// The trailing slash makes the folder itself part of what is created; writeTexture passes
		// a file path instead and gets the folders above the file.
		FileUtils::createDirsForPath(folder + "/");
		const std::string path = folder + "/" + filename;
		// The extension chooses the writer: a packed archive from the material node alone, or a
		// plain document from the node list. A description reaches the plain form through that
		// list.
		if(FileUtils::hasExtension(filename, "pvlm"))
			MaterialIO::saveMaterialFile(path, node, 0);
		else
			MaterialIO::writeMaterialDocument(path, nodes, 0, false);
		return path;
	}

	std::string writeTexture(const std::string& path, const std::string& content)
	{
		FileUtils::createDirsForPath(path);
		FileUtils::writeEntireFile(path, content);
		return path;
	}

	// The casts are unchecked: the node must be a material node holding a DiffuseMaterial whose
	// albedo is a texture, as writeMaterial makes it.
	static std::string albedoPath(const SceneNodeRef& node)
	{
		const DiffuseMaterial& d = static_cast<const DiffuseMaterial&>(*static_cast<const SceneNodeMaterial&>(*node).material);
		return static_cast<const TextureWavelengthDependentParam&>(*d.albedo).texture.path.str();
	}

	// Whatever a failed add may have left: folders besides cache.db, temporary files.
	void expectNothingLeft()
	{
		// Usable while no material has been cached yet, since any folder beside cache.db, finished
		// or still being unpacked, makes the comparison fail.
		EXPECT_EQ(std::vector<std::string>{ "cache.db" }, entriesOf(materials));
		// The folder in which a plain material is packed before unpacking. It may not exist when
		// nothing has been packed so far, hence the test before listing it.
		const std::string temp = PlatformUtils::getTempDirPath() + "/veltra_temp_dir";
		if(FileUtils::fileExists(temp))
		{
			EXPECT_TRUE(entriesOf(temp).empty());
		}
	}

	// Members are initialised in the order they are declared and each path is built from those
	// above it, so tmp has to stay first and db_path after materials.
	TestUtils::TempDir tmp{"veltra_material_cache"};
	const std::string app_data = tmp.path() + "/appdata";
	const std::string materials = app_data + "/materials";
	const std::string db_path = materials + "/cache.db";
	const std::string src = tmp.path() + "/download";
};


// Follows the whole path of a .vlm: packed into a temporary .pvlm, unpacked into a staging folder,
// given the preview, renamed to the material's name and then listed in the table.
TEST_F(MaterialCacheTest, AFirstAddCreatesTheCacheAndUnpacksAPlainMaterialWithItsTextures)
{
	writeTexture(src + "/textures/red.png", "red texture");
	const std::string vlm = writeMaterial(src, "paint.vlm", "red paint", "A red paint.", src + "/textures/red.png");
	writeTexture(src + "/preview.png", "preview image");

	// The description is left empty on purpose, so the one in the metadata node has to fill the
	// row.
	const std::string cached = UIMaterialWindowManager::addMaterialToCache(app_data, vlm, src + "/preview.png", "red paint", "", "painter");
	EXPECT_EQ(materials + "/red paint/paint.vlm", cached);

	// The table as created, tabs included, at schema 1.
	EXPECT_EQ(1, userVersion(db_path));
	EXPECT_EQ(QStringList({ "mId", "name", "description", "material_path", "preview_path", "user_name" }), columnNames(db_path));
	// SQLite keeps the text of the CREATE statement in sqlite_master, so this pins the exact
	// spelling, white space included, and not just the resulting columns.
	EXPECT_EQ("CREATE TABLE materials\t\t\t(\t\t\tmId INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT,\t\t\tname TEXT NOT NULL,"
		"\t\t\tdescription TEXT,\t\t\tmaterial_path TEXT,\t\t\tpreview_path TEXT,\t\t\tuser_name TEXT\t\t\t)",
		runSql(db_path, { "SELECT sql FROM sqlite_master WHERE name = 'materials'" }).at(0).at(0).toStdString());

	// The description from the file; paths relative to the materials folder.
	ASSERT_EQ(1u, materialRows(db_path).size());
	EXPECT_EQ(QStringList({ "red paint", "text", "A red paint.", "red paint/paint.vlm", "red paint/preview.png", "painter" }),
		materialRows(db_path)[0]);
	EXPECT_EQ("preview image", FileUtils::readEntireFile(materials + "/red paint/preview.png"));

	// The cached file loads, and its texture is the copy inside the folder.
	std::vector<SceneNodeRef> nodes;
	MaterialIO::loadMaterialFile(app_data, cached, nodes);
	ASSERT_FALSE(nodes.empty());
	EXPECT_EQ("red paint", nodes.back()->getName().str());
	const std::string texture = albedoPath(nodes.back());
	// A find result of 0 means the texture's path starts with the cached folder; a path still
	// pointing at the download folder would fail.
	EXPECT_EQ(0u, texture.find(materials + "/red paint/")) << texture;
	EXPECT_EQ("red texture", FileUtils::readEntireFile(texture));

	// No temporary packed file and no unpacking folder stay.
	EXPECT_EQ((std::vector<std::string>{ "cache.db", "red paint" }), entriesOf(materials));
	EXPECT_TRUE(entriesOf(PlatformUtils::getTempDirPath() + "/veltra_temp_dir").empty());
}


TEST_F(MaterialCacheTest, PackedMaterialsGetNumberedFoldersAndNamesAreStoredAsTyped)
{
	writeTexture(src + "/tex/wood.png", "wood");
	const std::string pvlm = writeMaterial(src, "wood.pvlm", "oak", "", src + "/tex/wood.png");
	// The preview's name is taken by the archive's folder "files": it is copied as "files_0".
	writeTexture(src + "/previews/files", "preview");

	// Holds both kinds of quote and a whole SQL statement. The row must keep it unchanged because
	// values are bound and not pasted into the query; the folder gets the toSafeFilename form.
	const std::string tricky = "Bob's \"oak\"; DROP TABLE materials; --";
	const std::string safe = FileUtils::toSafeFilename(tricky);
	std::vector<std::string> cached;
	// The same file is added three times and nothing is merged. The first add takes the plain
	// folder name; the second finds it in use and takes "_0"; the third finds both in use and
	// takes "_1".
	for(int i = 0; i < 3; ++i)
		cached.push_back(UIMaterialWindowManager::addMaterialToCache(app_data, pvlm, src + "/previews/files", tricky, "it's '; --", "o'neil"));
	// The source is a .pvlm but the returned path ends in .vlm, since what is cached is the
	// document found inside the archive.
	EXPECT_EQ((std::vector<std::string>{ materials + "/" + safe + "/wood.vlm", materials + "/" + safe + "_0/wood.vlm",
		materials + "/" + safe + "_1/wood.vlm" }), cached);
	EXPECT_EQ((std::vector<std::string>{ safe, safe + "_0", safe + "_1", "cache.db" }), entriesOf(materials));

	const std::vector<QStringList> rows = materialRows(db_path);
	ASSERT_EQ(3u, rows.size());
	const char* suffixes[] = { "", "_0", "_1" };
	for(int i = 0; i < 3; ++i)
	{
		const QString folder = QString::fromStdString(safe + suffixes[i]);
		// The preview's suffix is "_0" in all three rows: it is counted inside each new staging
		// folder, where only the archive's "files" is in the way.
		EXPECT_EQ(QStringList({ QString::fromStdString(tricky), "text", "it's '; --", folder + "/wood.vlm", folder + "/files_0", "o'neil" }), rows[i]);
		EXPECT_EQ("preview", FileUtils::readEntireFile(materials + "/" + folder.toStdString() + "/files_0"));
		EXPECT_EQ("wood", FileUtils::readEntireFile(materials + "/" + folder.toStdString() + "/files/wood.png"));
	}
	// The given source stays where it was.
	EXPECT_TRUE(FileUtils::fileExists(pvlm));
}


TEST_F(MaterialCacheTest, RowsAreFilledFromTheFileAndNeverHoldNull)
{
	// A file without a metadata node gives an empty description; with no material node and no
	// name given, the name is empty. Rows written on Windows name the file with '\'.
	const std::string folder = materials + "/plain";
	// The texture none.png is not created; a missing texture does not keep the material from
	// loading and being listed.
	writeMaterial(folder, "m.vlm", "from file", "", folder + "/none.png");
	// A document without nodes still loads, so the row is added with an empty name. The name
	// column is NOT NULL, so that empty name has to be bound as "" and not as NULL.
	FileUtils::writeEntireFile(folder + "/empty.vlm", std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<scenedata>\n</scenedata>\n"));

	QSqlDatabase db = UIMaterialWindowManager::getCacheDatabase(app_data);
	EXPECT_TRUE(db.isOpen());
	UIMaterialWindowManager::insertMaterialRecord(app_data, "", "", "", "plain/m.vlm", "", db);
	// The separator is converted for loading the file, while the row keeps the text as passed in,
	// with its single backslash.
	UIMaterialWindowManager::insertMaterialRecord(app_data, "", "", "", "plain\\empty.vlm", "", db);
	// Given texts win over those in the file. The preview p.png does not exist, as
	// insertMaterialRecord stores that path without looking at it, and the same material file may
	// be listed more than once.
	UIMaterialWindowManager::insertMaterialRecord(app_data, "given", "told", "u", "plain/m.vlm", "plain/p.png", db);
	EXPECT_EQ((std::vector<QStringList>{ { "from file", "text", "", "plain/m.vlm", "", "" }, { "", "text", "", "plain\\empty.vlm", "", "" },
		{ "given", "text", "told", "plain/m.vlm", "plain/p.png", "u" } }),
		materialRows(db_path));
	EXPECT_EQ("0", runSql(db_path, { "SELECT count(*) FROM materials WHERE name IS NULL OR description IS NULL OR user_name IS NULL "
		"OR material_path IS NULL OR preview_path IS NULL" }).at(0).at(0).toStdString());

	// A file that does not load is not listed.
	EXPECT_NE(TestUtils::no_exception, errorOf([&] { UIMaterialWindowManager::insertMaterialRecord(app_data, "x", "", "", "plain/gone.vlm", "", db); }));
	// Loading comes before the INSERT, so the failed call has added no row to the three above.
	EXPECT_EQ(3u, materialRows(db_path).size());
}


TEST_F(MaterialCacheTest, AnOlderCacheGainsUserNameOnceAndKeepsItsRows)
{
	// Both files are at schema 0 but take different ways through checkAndUpgrade: the first needs
	// ALTER TABLE and the new version number, the second just the number.
	struct Case
	{
		const char* what;
		bool with_user_name;
	};
	for(const Case& c : { Case{ "five columns", false }, Case{ "six columns at schema 0", true } })
	{
		SCOPED_TRACE(c.what);
		FileUtils::deleteDirectoryRecursive(materials);
		FileUtils::createDirsForPath(materials + "/");
		// No user_version is set, so SQLite leaves it at 0. The old row's material file does not
		// exist either; the upgrade works on the table alone.
		runSql(db_path, { QString("CREATE TABLE materials (mId INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, description TEXT, "
			"material_path TEXT, preview_path TEXT") + (c.with_user_name ? ", user_name TEXT)" : ")"),
			"INSERT INTO materials (name, description, material_path, preview_path) VALUES ('old', 'kept', 'old\\old.vlm', '')" });
		ASSERT_EQ(0, userVersion(db_path));

		writeTexture(src + "/t.png", "t");
		const std::string vlm = writeMaterial(src, "new.vlm", "new", "", src + "/t.png");
		UIMaterialWindowManager::addMaterialToCache(app_data, vlm, "", "new", "", "me");
		EXPECT_EQ(1, userVersion(db_path));
		EXPECT_EQ(QStringList({ "mId", "name", "description", "material_path", "preview_path", "user_name" }), columnNames(db_path));
		// The old row reads NULL for user_name, because the added column has no default and the
		// six-column case does not insert one; the new row has the bound text.
		EXPECT_EQ((std::vector<QStringList>{ { "old", "text", "kept", "old\\old.vlm", "", "NULL" }, { "new", "text", "", "new/new.vlm", "", "me" } }),
			materialRows(db_path));

		// Checked again once the connection is gone: nothing is added twice.
		QSqlDatabase::removeDatabase("cache");
		// With version 1 and the column present the check returns before any ALTER TABLE; a second
		// one would fail on the duplicate column name.
		UIMaterialWindowManager::initCacheDatabase(app_data);
		EXPECT_EQ(6, columnNames(db_path).size());
		EXPECT_EQ(2u, materialRows(db_path).size());
		QSqlDatabase::removeDatabase("cache");
	}
}


TEST_F(MaterialCacheTest, ACacheThisVersionCannotReadIsLeftAsItWasAndNothingIsAdded)
{
	writeTexture(src + "/t.png", "t");
	const std::string vlm = writeMaterial(src, "m.vlm", "m", "", src + "/t.png");

	// A sound cache of several pages, the source of the damaged forms.
	UIMaterialWindowManager::initCacheDatabase(app_data);
	QSqlDatabase::removeDatabase("cache");
	// One transaction around all the inserts, so that the file is synced once and not 200 times.
	QStringList inserts("BEGIN");
	for(int i = 0; i < 200; ++i)
		inserts << "INSERT INTO materials (name, description) VALUES ('row " + QString::number(i) + "', '" + QString(200, 'd') + "')";
	runSql(db_path, inserts << "COMMIT");
	const std::string sound = FileUtils::readEntireFile(db_path);
	// The 200 descriptions of 200 characters alone make 40000 bytes, above the 32768 asked for
	// here. The size ensures that half the file still has a valid header and several pages.
	ASSERT_GT(sound.size(), 8u * 4096u);

	// The contents field is used by the first two cases; the other two are made with SQL from the
	// sound file. The message is compared by its start, because SQLite's own wording may follow.
	struct Case
	{
		const char* what;
		std::string contents;
		std::string message_start;
	};
	const std::string unreadable = "The material cache '" + db_path + "' cannot be read: ";
	// Half of a whole number of 4096-byte pages plus 100 bytes ends inside a page, not on a page
	// border. Schema 2 is the lowest version that counts as newer than schema 1.
	const Case cases[] = {
		{ "truncated", sound.substr(0, sound.size() / 2 + 100), unreadable },
		{ "text", "These are not the materials you are looking for.\n", unreadable + "file is not a database" },
		{ "newer", "", "The material cache '" + db_path + "' was written by a newer version of Veltra (schema 2); this version reads schema 1." },
		{ "no table", "", unreadable + "no such table: materials" },
	};
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		// Every case starts again from the sound file, so damage from the case before does not
		// carry over.
		FileUtils::writeEntireFile(db_path, sound);
		if(std::string(c.what) == "newer")
			runSql(db_path, { "PRAGMA user_version = 2" });
		else if(std::string(c.what) == "no table")
			runSql(db_path, { "DROP TABLE materials" });
		else
			FileUtils::writeEntireFile(db_path, c.contents);
		// Read after the damage is done and runSql has closed its connection, so a later
		// difference can come from the add alone.
		const std::string before = FileUtils::readEntireFile(db_path);

		// The error comes from getCacheDatabase, which addMaterialToCache calls before it packs or
		// unpacks anything; that is why no folder is left to clean up.
		const std::string message = errorOf([&] { UIMaterialWindowManager::addMaterialToCache(app_data, vlm, "", "m", "", ""); });
		EXPECT_EQ(0u, message.find(c.message_start)) << message;
		EXPECT_EQ(before, FileUtils::readEntireFile(db_path));
		expectNothingLeft();
		// The failed check closes and removes the connection, so the next round can rewrite the
		// file and is checked afresh.
		EXPECT_FALSE(QSqlDatabase::contains("cache"));
	}
}


TEST_F(MaterialCacheTest, TheCheckBelongsToTheFileAndTheConnection)
{
	UIMaterialWindowManager::initCacheDatabase(app_data);
	// Changed behind the open connection. A repeated check would refuse schema 7, so the call
	// below succeeding shows that the earlier result is reused.
	runSql(db_path, { "PRAGMA user_version = 7" });
	// Still the checked connection: used as it is.
	EXPECT_EQ(TestUtils::no_exception, errorOf([&] { UIMaterialWindowManager::getCacheDatabase(app_data); }));

	// Another application-data folder gets its own cache on the same connection name.
	const std::string other = tmp.path() + "/other";
	FileUtils::createDir(other);
	// The path differs from the one last checked, so the connection "cache" is closed and
	// registered again for the other file.
	QSqlDatabase db = UIMaterialWindowManager::getCacheDatabase(other);
	EXPECT_EQ(QString::fromStdString(other + "/materials/cache.db"), db.databaseName());
	EXPECT_EQ(1, userVersion(other + "/materials/cache.db"));
	// Drops the handle before the next call removes the connection it refers to.
	db = QSqlDatabase();

	// Back to the first one, or after the connection was removed, it is checked again.
	EXPECT_NE(std::string::npos, errorOf([&] { UIMaterialWindowManager::getCacheDatabase(app_data); }).find("newer version of Veltra (schema 7)"));
	runSql(db_path, { "PRAGMA user_version = 1" });
	// Makes the first cache the checked one again. Setting version 7 afterwards would go
	// unnoticed, as above, if the connection were not removed too.
	UIMaterialWindowManager::getCacheDatabase(app_data);
	runSql(db_path, { "PRAGMA user_version = 7" });
	QSqlDatabase::removeDatabase("cache");
	EXPECT_NE(std::string::npos, errorOf([&] { UIMaterialWindowManager::getCacheDatabase(app_data); }).find("(schema 7)"));
}


TEST_F(MaterialCacheTest, AFailedAddLeavesNoFolderAndNoRowAndSaysWhy)
{
	UIMaterialWindowManager::initCacheDatabase(app_data);

	const std::string no_material = src + "/no_material.pvlm";
	const std::string escaping = src + "/escaping.pvlm";
	FileUtils::createDirsForPath(src + "/");
	// Unpacks without trouble but holds no .vlm, so the failure comes after the staging folder has
	// been filled.
	writeZip(no_material, { { "texture.png", "x" }, { "notes.txt", "y" } });
	// The valid m.vlm would satisfy the search for a document, so the error has to come from
	// unpacking the second entry.
	writeZip(escaping, { { "m.vlm", "<scenedata></scenedata>" }, { "../escaped.png", "x" } });

	EXPECT_EQ("Failed to find .vlm in unpacked material.",
		errorOf([&] { UIMaterialWindowManager::addMaterialToCache(app_data, no_material, "", "a", "", ""); }));
	expectNothingLeft();

	const std::string unpack_error = errorOf([&] { UIMaterialWindowManager::addMaterialToCache(app_data, escaping, "", "b", "", ""); });
	EXPECT_EQ(0u, unpack_error.find("Unpack error: ")) << unpack_error;
	EXPECT_FALSE(FileUtils::fileExists(app_data + "/escaped.png"));
	expectNothingLeft();

	// A database that refuses the row: the unpacked folder goes again.
	writeTexture(src + "/t.png", "t");
	const std::string vlm = writeMaterial(src, "m.vlm", "m", "", src + "/t.png");
	{
		// The block releases the query and the handle before the next add. The connection itself
		// stays open, and the setting stays with it.
		QSqlDatabase db = UIMaterialWindowManager::getCacheDatabase(app_data);
		QSqlQuery query(db);
		// query_only belongs to this connection and not to the file. Reading and preparing still
		// work, so the add gets as far as executing the INSERT, when the folder already has its
		// final name and must be removed under that name.
		ASSERT_TRUE(query.exec("PRAGMA query_only = ON"));
	}
	const std::string insert_error = errorOf([&] { UIMaterialWindowManager::addMaterialToCache(app_data, vlm, "", "c", "", ""); });
	EXPECT_EQ(0u, insert_error.find("Database query exec failed: attempt to write a readonly database")) << insert_error;
	expectNothingLeft();
	// Read through the test's own connection, which query_only does not affect.
	EXPECT_TRUE(materialRows(db_path).empty());
}


TEST_F(MaterialCacheTest, APlainMaterialIsCachedWithoutFilesFromOutsideItsFolder)
{
	writeTexture(src + "/inside.png", "inside");
	// Beside the download folder, not below it, so the document refers to it with "..".
	writeTexture(tmp.path() + "/private/secret.png", "secret");
	Reference<SceneNodeRoot> root = new SceneNodeRoot();
	std::vector<SceneNodeRef> nodes;
	for(const std::string& texture : { src + "/inside.png", tmp.path() + "/private/secret.png" })
	{
		Reference<DiffuseMaterial> diffuse = new DiffuseMaterial();
		diffuse->albedo = new TextureWavelengthDependentParam(Texture(String(texture)));
		SceneNodeMaterialRef node = new SceneNodeMaterial(diffuse);
		node->setName("m" + std::to_string(nodes.size()));
		root->addNode(node);
		nodes.push_back(node);
	}
	FileUtils::createDirsForPath(src + "/");
	MaterialIO::writeMaterialDocument(src + "/two.vlm", nodes, 0, false); // "../private/secret.png"
	// Makes sure the document really points outside its folder; otherwise the checks below would
	// pass without testing anything.
	ASSERT_NE(std::string::npos, FileUtils::readEntireFile(src + "/two.vlm").find("../private/secret.png"));

	const std::string cached = UIMaterialWindowManager::addMaterialToCache(app_data, src + "/two.vlm", "", "two", "", "");
	EXPECT_EQ(materials + "/two/two.vlm", cached);
	// Packing is confined to the document's own folder: the outside texture is left out while the
	// material itself is still cached.
	EXPECT_EQ((std::vector<std::string>{ "inside.png" }), entriesOf(materials + "/two/files"));
	EXPECT_EQ(1u, materialRows(db_path).size());
	// Nothing of the private file anywhere in the cache.
	EXPECT_EQ(std::string::npos, FileUtils::readEntireFile(cached).find("secret\""));
	// Looks at the contents of each file and not at its name, so a copy stored under another name
	// would be found too.
	for(const auto& entry : std::filesystem::recursive_directory_iterator(materials))
		if(entry.is_regular_file())
		{
			EXPECT_NE("secret", FileUtils::readEntireFile(entry.path().string())) << entry.path();
		}
}

} // namespace

// A cache.db that cannot be read is set aside and the table made again from the folders: each
// material that loads is listed with its preview; one that does not is left out.
TEST_F(MaterialCacheTest, ADamagedCacheIsRebuiltFromTheMaterialFolders)
{
	writeTexture(src + "/textures/red.png", "red texture");
	UIMaterialWindowManager::addMaterialToCache(app_data, writeMaterial(src, "paint.vlm", "red paint", "A red paint.", src + "/textures/red.png"),
		writeTexture(src + "/preview.png", "preview image"), "red paint", "", "painter");
	UIMaterialWindowManager::addMaterialToCache(app_data, writeMaterial(src, "wood.pvlm", "oak", "", src + "/textures/red.png"), "", "oak", "", "");
	// Has the right extension but does not load, so the rebuild warns and goes on. The empty
	// folder made next has no material at all and is passed over without a warning.
	writeTexture(materials + "/broken/b.vlm", "not a material");
	FileUtils::createDirsForPath(materials + "/empty/");
	// Closes the connection before the file beneath it is overwritten.
	QSqlDatabase::removeDatabase("cache");
	FileUtils::writeEntireFile(db_path, std::string(4096, 'x'));

	testing::internal::CaptureStdout();
	// Counts the rows added: "oak" and "red paint", but neither "broken" nor "empty".
	EXPECT_EQ(2, UIMaterialWindowManager::rebuildCacheDatabase(app_data));
	const std::string out = testing::internal::GetCapturedStdout();
	// The warning can be expected at the very start because folders are handled in sorted order,
	// "broken" first, and the ones that load print nothing here.
	EXPECT_EQ(0u, out.find("Warning: '" + materials + "/broken/b.vlm' is not listed in the rebuilt material cache: ")) << out;
	EXPECT_EQ(std::string(4096, 'x'), FileUtils::readEntireFile(db_path + ".damaged"));
	QSqlDatabase::removeDatabase("cache");
	std::vector<QStringList> rows = materialRows(db_path);
	ASSERT_EQ(2u, rows.size());
	// Rows follow the sorted folder names, so "oak" comes first although it was added second. Its
	// preview stays empty because the search covers the material's folder itself and not the
	// "files" folder with the texture.
	EXPECT_EQ(QStringList({ "oak", "text", "", "oak/wood.vlm", "", "" }), rows[0]);
	// Name and description come back from the material file. The user name "painter" was stored in
	// the lost table alone, so it is now empty.
	EXPECT_EQ(QStringList({ "red paint", "text", "A red paint.", "red paint/paint.vlm", "red paint/preview.png", "" }), rows[1]);
}
