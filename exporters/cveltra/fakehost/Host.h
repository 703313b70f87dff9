#pragma once

// A stand-in for the 3D host application that runs the Cinema 4D plug-in: the operations the
// plug-in calls on its host, with names of our own, and a record of what the host would show
// (console lines, registrations, message boxes, menus) for the runner c4dsim and the tests.
// One host state per process, shared by the plug-in and the program that loaded it: this is a
// shared library both link.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <array>
#include <string>
#include <thread>
#include <variant>
#include <vector>

namespace fakehost
{

// The version of this host's plug-in interface; a plug-in built for another refuses to start.
constexpr int32_t API_VERSION = 20026;

// A host file name: a path, kept apart from plain text in a container.
struct Filename
{
	std::string path;
	bool operator==(const Filename& other) const = default;
};

// A host vector of three doubles; colours are vectors too (red, green, blue in x, y, z).
struct Vector
{
	double x = 0, y = 0, z = 0;
	bool operator==(const Vector& other) const = default;
};

// A host time: a rational number of seconds, numerator over denominator (denominator above 0).
struct Time
{
	int64_t numerator = 0;
	int64_t denominator = 1;
	bool operator==(const Time& other) const = default;
};

// A host matrix: an offset and three axis vectors; a point p maps to off + p.x v1 + p.y v2 + p.z v3.
struct Matrix
{
	Vector off{ 0, 0, 0 };
	Vector v1{ 1, 0, 0 };
	Vector v2{ 0, 1, 0 };
	Vector v3{ 0, 0, 1 };
};

// The host's matrix product a b: b's placement within a's (a parent's matrix on the left).
Matrix operator*(const Matrix& a, const Matrix& b);
// The inverse of the matrix; false (out unchanged) when its axes are degenerate.
bool invertMatrix(const Matrix& m, Matrix& out);

// A link to a host node, held by the node's marker (0: no node).
struct Link
{
	uint64_t marker = 0;
	bool operator==(const Link& other) const = default;
};

// Custom data of one of the host's data types, and the plug-in side of a material (Material.h).
class CustomData;
class MaterialData;
class TagData; // the plug-in side of a tag (TagPlugin.h)
class ObjectData; // the plug-in side of an object (ObjectPlugins.h)
// The plug-in side of a shader (ShaderData.h).
class ShaderData;
// The plug-in side of a video post (RenderData.h).
class VideoPostData;

// Host data container: an ordered list of entries, each an id and a value. Ids may repeat
// (menus hold several sub-menus under one id). Booleans are kept as integers (0 or 1), as the
// host keeps them.
struct Container;
typedef std::variant<std::monostate, int64_t, double, std::string, std::shared_ptr<Container>, Vector, Link, std::shared_ptr<CustomData>, Filename, Time>
	Value;

struct Container
{
	struct Entry
	{
		int32_t id;
		Value value;
	};

	// The value of the first entry with that id, or null.
	const Value* find(int32_t id) const;
	// The first entry with that id that holds a container, or null.
	Container* findContainer(int32_t id) const;
	// Text or number of the first entry with that id, or the fallback.
	std::string getString(int32_t id, const std::string& fallback = std::string()) const;
	int64_t getInt(int32_t id, int64_t fallback = 0) const;
	// A Boolean is any integer but 0.
	bool getBool(int32_t id, bool fallback = false) const;
	void setBool(int32_t id, bool value) { set(id, (int64_t)(value ? 1 : 0)); }
	// The file name of the first entry with that id, or null when it holds none (or another type).
	const Filename* getFilename(int32_t id) const;
	// The real (or integer) of the first entry with that id, or the fallback.
	double getReal(int32_t id, double fallback = 0) const;
	// The time of the first entry with that id, or the fallback.
	Time getTime(int32_t id, const Time& fallback = Time()) const;
	// Replaces the first entry with that id, or appends one.
	void set(int32_t id, const Value& value);
	void append(int32_t id, const Value& value) { entries.push_back({ id, value }); }

	// One entry a line, sub-containers indented below their entry.
	std::string describe(int depth = 0) const;
	// The same entries in the same order, sub-containers and custom data compared by content.
	bool sameContents(const Container& other) const;

	std::vector<Entry> entries;
};

// The ids of menu containers: sub-menus under 1 and 5, command texts under 3, titles under 4.
enum MenuEntryId : int32_t
{
	MENU_SUBMENU = 1,
	MENU_COMMAND = 3,
	MENU_TITLE = 4,
	MENU_SUBMENU_ALT = 5
};

// The host's plug-in type numbers.
enum PluginKind : int32_t
{
	KIND_SHADER = 1,
	KIND_MATERIAL = 2,
	KIND_COMMAND = 4,
	KIND_OBJECT = 5,
	KIND_TAG = 6,
	KIND_VIDEO_POST = 8,
	KIND_SCENE_SAVER = 16,
	KIND_MESSAGE = 17,
	KIND_CUSTOM_GUI = 18,
	KIND_PREFERENCES = 35
};

// The host's description data types.
enum DataType : int32_t
{
	DTYPE_GROUP = 1,
	DTYPE_COLOR = 3,
	DTYPE_SEPARATOR = 11,
	DTYPE_LONG = 15,
	DTYPE_REAL = 19,
	DTYPE_VECTOR = 23,
	DTYPE_STRING = 130,
	DTYPE_LINK = 133,
	DTYPE_BUTTON = 8,
	DTYPE_BITMAPBUTTON = 1001053,
	DTYPE_FILENAME = 402,
	DTYPE_BOOL = 400006001
};

// The settings of a description element, in its settings container.
enum DescriptionSetting : int32_t
{
	DESC_NAME = 1, // text
	DESC_MIN = 5,
	DESC_MAX = 6,
	DESC_STEP = 9,
	DESC_UNIT = 12, // a four-character code, its first letter in the high byte
	DESC_CYCLE = 14, // a container of choice number -> label
	DESC_DEFAULT = 16, // the default value, of the element's type
	DESC_SEPARATORLINE = 18,
	DESC_CUSTOMGUI = 21,
	DESC_GUIOPEN = 25,
	DESC_MINSLIDER = 27,
	DESC_MAXSLIDER = 28,
	DESC_DIRECTORY = 1000 // a file name element that names a directory (1)
};

// Units and custom interfaces of description elements.
constexpr int64_t fourCharCode(char a, char b, char c, char d)
{
	return ((int64_t)(unsigned char)a << 24) | ((int64_t)(unsigned char)b << 16) | ((int64_t)(unsigned char)c << 8) | (unsigned char)d;
}
constexpr int64_t DESC_UNIT_REAL = fourCharCode('f', 'r', 'e', 'a');
constexpr int64_t DESC_UNIT_PERCENT = fourCharCode('p', 'e', 'r', 'c');
constexpr int64_t CUSTOMGUI_REALSLIDER = 1000489;
constexpr int64_t CUSTOMGUI_TEXBOX = 1001066;
constexpr int64_t CUSTOMGUI_MULTISTRING = 200000007;

// The host's settings container that a new element of the data type starts from.
Container defaultDescriptionSettings(int32_t data_type);

// A description: the elements of an object's or page's parameters, each a number, a data type,
// the group it sits in and its settings.
struct Description
{
	struct Element
	{
		int32_t id;
		int32_t dataType;
		int32_t parent; // the group's number (0: none)
		Container settings;
	};

	// The element of that number, or null.
	Element* find(int32_t id);
	// Sets the default value of an element; false when there is no such element.
	bool setDefault(int32_t id, const Value& value);
	// Adds an element, replacing one of the same number where it stands. False (nothing added)
	// when the description refuses additions.
	bool addElement(int32_t id, int32_t data_type, const Container& settings, int32_t parent);

	std::vector<Element> elements;
	// When the host asks for one element only: its id (0: all).
	int32_t singleElement = 0;
	// Scripted: the host refuses to add elements.
	bool refuseAdditions = false;
};

// Flags the host and a plug-in exchange around description calls.
enum DescriptionFlags : int64_t
{
	DESCFLAGS_LOADED = 2, // answer: the description was given / the parameter was got or set
	DESCFLAGS_NEEDDEFAULTS = 32 // request: fill in default values
};

// A preferences page's callbacks, as the host calls them on its main thread.
class PreferencePage
{
public:
	virtual ~PreferencePage() = default;
	// When the host makes the page (at its registration).
	virtual bool init() = 0;
	virtual bool getDescription(Description& description, int64_t& flags) = 0;
	virtual bool getParameter(int32_t id, Value& value_out, int64_t& flags) = 0;
	virtual bool setParameter(int32_t id, const Value& value, int64_t& flags) = 0;
	virtual bool getEnabling(int32_t id) = 0;
};

// A message plug-in's core-message handler, called on the host's main thread for each special
// event. The message holds the event's two values under CORE_MESSAGE_VALUE1 and _VALUE2.
class MessageHandler
{
public:
	virtual ~MessageHandler() = default;
	virtual bool coreMessage(int32_t id, const Container& message) = 0;
};

enum CoreMessageValue : int32_t
{
	CORE_MESSAGE_VALUE1 = 1,
	CORE_MESSAGE_VALUE2 = 2
};

// Kinds of the host's file selection dialog.
enum FileSelectMode : int32_t
{
	SELECT_LOAD = 0,
	SELECT_SAVE = 1,
	SELECT_DIRECTORY = 2
};
enum FileSelectType : int32_t
{
	FILESELECTTYPE_ANYTHING = 0,
	FILESELECTTYPE_IMAGES = 1,
	FILESELECTTYPE_SCENES = 2
};

// Icons of a message box.
enum MessageBoxIcon : int32_t
{
	BOX_PLAIN = 0,
	BOX_EXCLAMATION = 1
};

// A file selection dialog as shown: its mode, type and title.
struct FileDialogRecord
{
	int32_t mode;
	int32_t type;
	std::string title;
};

// The host's pseudo-random generator: a 32-bit linear congruential sequence.
class Random
{
public:
	void init(uint32_t seed) { state = seed; }
	// The next value in [0, 1).
	double get01();

private:
	uint32_t state = 0;
};

// One plug-in registration, as the plug-in hands it over. Arguments a kind does not take keep
// their "none" values.
struct Registration
{
	int32_t kind = 0;
	int32_t id = 0;
	std::string name;
	std::string description; // description resource name, or a command's help text
	std::string icon; // image file of the plug-in's "res" folder; empty: none
	int64_t info = 0; // the plug-in's flag word, unchanged
	int32_t diskLevel = -1;
	MaterialData* (*allocMaterial)() = nullptr; // a material plug-in's allocation function
	TagData* (*allocTag)() = nullptr; // a tag plug-in's allocation function
	ShaderData* (*allocShader)() = nullptr; // a shader plug-in's allocation function
	VideoPostData* (*allocVideoPost)() = nullptr; // a video post plug-in's allocation function
	int32_t priority = -1;
	int32_t parent = -1;
	int32_t sortOrder = -1;
	std::string suffix; // file suffix of a scene saver
	// The plug-in's objects the host calls (not owned; the plug-in keeps them while it is loaded).
	PreferencePage* preferencePage = nullptr;
	MessageHandler* messageHandler = nullptr;

	// One line: kind, id, name and every argument given.
	std::string describe() const;
};

// --- Documents ---

// A video-post effect of a document's render data.
struct VideoPost
{
	int32_t type = 0;
	int64_t bits = 0; // BIT_VIDEOPOST_DISABLED: switched off in the render settings
	Container data;
	std::shared_ptr<VideoPostData> plugin; // a video post plug-in's object (RenderData.h)
};
constexpr int64_t BIT_VIDEOPOST_DISABLED = 4;

// A document's render data: its settings and its list of effects, in order.
struct RenderData
{
	Container data;
	std::vector<VideoPost> videoPosts;
};

// A 24-bit RGB bitmap, rows from the top.
struct Bitmap
{
	int32_t width = 0;
	int32_t height = 0;
	std::vector<uint8_t> pixels; // 3 bytes a pixel

	void init(int32_t w, int32_t h);
	void setPixel(int32_t x, int32_t y, uint8_t r, uint8_t g, uint8_t b);
	// Black outside the bitmap.
	void getPixel(int32_t x, int32_t y, uint8_t& r, uint8_t& g, uint8_t& b) const;
};
// Reads an image file (binary PPM, "P6" with 255 levels); false when it cannot.
bool loadBitmap(const std::string& path, Bitmap& out);
// Writes a binary PPM; false when it cannot.
bool saveBitmap(const std::string& path, const Bitmap& bitmap);

struct Shader;
struct Document;
struct Layer;
struct Material;

// A shader plug-in's callbacks, as the host calls them while it renders a shader.
class ShaderPlugin
{
public:
	virtual ~ShaderPlugin() = default;
	virtual bool initRender(Shader& shader, const Document& document) = 0;
	// The colour (components 0 to 1) at texture coordinates (u, v).
	virtual Vector sample(Shader& shader, double u, double v) = 0;
	virtual void freeRender(Shader& shader) = 0;
};

// The host's own shaders: a colour (value SHADER_COLOR_VALUE, a vector) and a bitmap (file
// name SHADER_BITMAP_FILE, sampled at the nearest pixel, v from the top).
constexpr int32_t SHADER_COLOR = 5832;
constexpr int32_t SHADER_BITMAP = 5833;
constexpr int32_t SHADER_COLOR_VALUE = 1000;
constexpr int32_t SHADER_BITMAP_FILE = 1000;

// A shader node: shaders sit in chains (siblings) and may hold shaders below them.
struct Shader
{
	int32_t type = 0;
	Container data;
	ShaderPlugin* plugin = nullptr; // a plug-in's shader
	std::vector<std::shared_ptr<Shader>> children;
	std::vector<std::shared_ptr<Shader>>* siblings = nullptr;
	// A shader plug-in's object (ShaderData.h), made by its registration; the node marker that
	// links hold (0: none given); the node owning the list the shader sits in: a material or the
	// shader it was inserted under (both null: in no list).
	std::shared_ptr<ShaderData> object;
	uint64_t marker = 0;
	Material* ownerMaterial = nullptr;
	Shader* ownerShader = nullptr;
	Bitmap loaded; // the bitmap shader's image while it renders
	bool loadedValid = false;

	Shader* next() const;
	Shader* down() const { return children.empty() ? nullptr : children.front().get(); }
	// Inserts a shader below this one, at the end, and returns it.
	Shader* insertUnder(const std::shared_ptr<Shader>& shader);
	// A deep copy, not inserted anywhere.
	std::shared_ptr<Shader> clone() const;
};
std::shared_ptr<Shader> makeShader(int32_t type);

// Before sampling: loads the bitmap shaders' images and starts the plug-in shaders, the whole
// tree below too. False when a plug-in shader refuses.
bool initShaderRender(Shader& shader, const Document& document);
// The shader's colour at (u, v); black for a bitmap that did not load.
Vector sampleShader(Shader& shader, double u, double v);
void freeShaderRender(Shader& shader);

// A material: the host's standard material (MATERIAL_STANDARD) or one of a material plug-in
// (its type the plug-in id, its plug-in's object made by the plug-in's registration; see
// Material.h), with its settings, the shaders inserted into it and its shader links by parameter.
constexpr int32_t MATERIAL_STANDARD = 5703;
constexpr int32_t MATERIAL_COLOR_SHADER = 8000;
struct Material
{
	Material();
	~Material(); // the plug-in object goes first, while the node is still whole
	Material(const Material&) = delete; // its shaders link to its list
	Material& operator=(const Material&) = delete;

	int32_t type = 0;
	std::string name;
	uint64_t marker = 0; // unique in the host; what links hold (0: none given)
	Container data;
	std::vector<std::shared_ptr<Shader>> shaders;
	std::map<int32_t, Shader*> links;
	std::unique_ptr<MaterialData> object; // a plug-in material's object
	Document* document = nullptr; // the document holding the material (set when it is created or loaded there)
	int64_t bits = 0; // the node's bits (BIT_MATERIAL_IN_USE, RenderData.h)
	std::shared_ptr<Layer> layer; // its layer (Layers.h), or none

	Shader* insertShader(const std::shared_ptr<Shader>& shader);
	Shader* link(int32_t id) const;
};

struct BaseObject;

// A layer of a document: objects on a layer whose render switch is off are not rendered.
struct Layer
{
	std::string name;
	bool render = true;
	// The layer tree (Layers.h): the layers below this one, first to last, the layer above, and
	// the messages the layer was sent.
	std::vector<std::shared_ptr<Layer>> children;
	Layer* parent = nullptr;
	std::vector<int32_t> messages;
};

// Texture tags: the material, its projection and placement, and the texture space's matrix
// relative to the object. UVW tags: four corners for each polygon of the object.
constexpr int32_t TAG_TEXTURE = 5616;
constexpr int32_t TAG_UVW = 5671;
constexpr int32_t TEXTURE_OFFSET_U = 1000;
constexpr int32_t TEXTURE_OFFSET_V = 1001;
constexpr int32_t TEXTURE_LENGTH_U = 1002;
constexpr int32_t TEXTURE_LENGTH_V = 1003;
constexpr int32_t TEXTURE_PROJECTION = 1004;
enum Projection : int32_t
{
	PROJECTION_SPHERICAL = 0,
	PROJECTION_CYLINDRICAL = 1,
	PROJECTION_FLAT = 2,
	PROJECTION_CUBIC = 3,
	PROJECTION_UVW = 6
};

struct Tag
{
	int32_t type = 0;
	std::string name;
	Container data;
	BaseObject* object = nullptr; // the object carrying the tag
	Material* material = nullptr; // a texture tag's material
	Matrix matrix; // a texture tag's texture space, relative to its object
	std::vector<std::array<Vector, 4>> uvw; // a UVW tag's corners, one set per polygon
	std::vector<int32_t> selected; // a selection tag's selected elements (Geometry.h)
	std::shared_ptr<TagData> plugin; // a plug-in tag's object (TagPlugin.h)
};

// An object of a document's hierarchy. Objects own their children; an object a generator
// builds lives in that generator's cache and links back to it as its cache parent.
struct BaseObject
{
	int32_t type = 0;
	std::string name;
	Container data;
	Matrix globalMatrix;
	// A polygon object's points and quads (a triangle repeats its third point).
	std::vector<Vector> points;
	std::vector<std::array<int32_t, 4>> polygons;
	BaseObject* parent = nullptr;
	BaseObject* cacheParent = nullptr;
	std::vector<std::shared_ptr<BaseObject>> children;
	std::vector<std::shared_ptr<Tag>> tags;
	std::shared_ptr<BaseObject> cache;

	// Evaluation and the hierarchy walk (Evaluation.h): the matrix relative to the parent (or,
	// for a cache root, to the object whose cache it is), which the document's evaluation turns
	// into globalMatrix; the object's path through time, applied to localMatrix when the
	// document is evaluated (seconds in, none: it does not move); the deformed copy of the
	// object or of its cache; the node marker links hold; the object bits (OBJECT_BIT_CONTROL),
	// the type's info flags (OBJECT_INFO_UNIQUE_INDEX); the index its generator gave it (0:
	// none); the enable switch; the render mode (0 on, 1 off, 2 undefined); its layer.
	Matrix localMatrix;
	std::function<Matrix(double)> motion;
	std::shared_ptr<BaseObject> deformCache;
	uint64_t marker = 0;
	int64_t bits = 0;
	int64_t info = 0;
	int32_t uniqueIndex = 0;
	bool enabled = true;
	int32_t renderMode = 2;
	std::shared_ptr<Layer> layer;
	// Object plug-ins (ObjectPlugins.h): the editor visibility (0 on, 1 off, 2 default) and a
	// plug-in object's data.
	int32_t editorMode = 2;
	std::shared_ptr<ObjectData> plugin;

	// The next object of the list this one sits in (siblings), the first child; or null.
	BaseObject* next() const;
	BaseObject* down() const { return children.empty() ? nullptr : children.front().get(); }
	// Appends a child (taking it over) and returns it.
	BaseObject* addChild(const std::shared_ptr<BaseObject>& child);
	// Makes the object this one's cache, with its cache-parent link.
	BaseObject* setCache(const std::shared_ptr<BaseObject>& object);
	// Appends a tag and returns it.
	Tag* addTag(int32_t tag_type, const std::string& tag_name = std::string());
	// The first tag of that type, or null.
	Tag* findTag(int32_t tag_type) const;

	std::vector<std::shared_ptr<BaseObject>>* siblings = nullptr; // the list holding this object
};

// A host document: its objects, render data and materials. Plug-in materials hold objects of
// the plug-ins that made them, so a document goes before those plug-ins are unloaded. Saving
// and loading (Material.h) keep its materials.
struct Document
{
	Document() = default;
	Document(const Document&) = delete; // its objects link to its lists
	Document& operator=(const Document&) = delete;

	std::string path; // the document's directory
	std::string fileName; // the document's file name in that directory (empty: never saved)
	std::vector<std::shared_ptr<BaseObject>> objects; // the top level, in order
	std::vector<RenderData> renderData;
	size_t activeRenderData = 0;
	std::vector<std::shared_ptr<Material>> materials;
	// Undo steps, messages sent to the document and the active material (HostUndo.h).
	std::shared_ptr<struct DocumentHistory> history;
	// Selected objects, tags and materials and the active object (Selection.h).
	std::shared_ptr<struct DocumentSelection> selection;
	// The root of the document's layer tree (Layers.h).
	std::shared_ptr<Layer> layerRoot = std::make_shared<Layer>();
	// Document parameters written by plug-ins beyond the time ones (1018: the hierarchy changed).
	Container parameters;

	// Time (Evaluation.h): the current time (document parameter 1000), the frame rate (1001),
	// the minimum and maximum time (1002, 1003); the camera of the active view (null: the
	// editor camera, which sits in no hierarchy); what each evaluation was asked for; a scene
	// step run at every evaluation after the objects' motions (generators rebuilding caches).
	Time time;
	int32_t fps = 30;
	Time minTime;
	Time maxTime{ 3, 1 };
	BaseObject* viewCamera = nullptr;
	std::shared_ptr<BaseObject> editorCamera;
	bool hasActiveView = true; // false: no view is open, so there is no active view's camera
	struct Evaluation
	{
		Time time;
		int32_t buildFlags;
		bool animation, expressions, caches;
	};
	std::vector<Evaluation> evaluations;
	std::function<void(Document&, double)> onEvaluate;

	// The active render data, or null when the document has none.
	RenderData* getActiveRenderData();
	BaseObject* firstObject() const { return objects.empty() ? nullptr : objects.front().get(); }
	// Appends an object at the top level and returns it.
	BaseObject* addObject(const std::shared_ptr<BaseObject>& object);
	// A new material of a registered material plug-in: allocated, initialised and added.
	// Null when no such plug-in is registered or its initialisation fails.
	Material* createMaterial(int32_t type, const std::string& name = "Mat");
	// The material a link names, or null.
	Material* findMaterial(const Link& link) const;
};

// A new object of that type and name.
std::shared_ptr<BaseObject> makeObject(int32_t type, const std::string& name = std::string());
// A new node marker of the host's, unique in the process: what the host gives each node it
// allocates, for a node the plug-in made itself that links must reach.
uint64_t newNodeMarker();

// The host's plane primitive (type OBJECT_PLANE), made with its default settings: a 400 x 400
// square in the XZ plane, one quad from (-200, 0, 200) over (200, 0, 200) and (200, 0, -200) to
// (-200, 0, -200), and a UVW tag giving those corners (0, 0), (1, 0), (1, 1) and (0, 1).
constexpr int32_t OBJECT_PLANE = 5168;
std::shared_ptr<BaseObject> makePlanePrimitive();

// The host's UV generation for a texture tag on an object: a new UVW tag (not attached) with
// corners for each polygon, or null when the object has no polygons or, for UVW mapping, no UVW
// tag. The texture space is the tag's matrix below the tag owner's global matrix. Placement:
// u = offset U + length U * u0, v likewise, where u0, v0 come from the projection:
//   UVW: the object's UVW tag; flat: texture-space x, y in -1...1 to u0 = (x + 1) / 2,
//   v0 = (1 - y) / 2; cubic: per polygon the face of the cube its normal points to most, its
//   other two axes as for flat; spherical: the direction d from the texture space's centre,
//   u0 = 0.5 + atan2(d.x, -d.z) / 2 pi, v0 = acos(d.y) / pi.
std::shared_ptr<Tag> generateUVW(const BaseObject& object, const Matrix& object_global, const Tag& texture_tag, const Matrix& tag_owner_global);

// The host's texture baking of a texture tag's material colour (parameter 8000) into a bitmap:
// settings 1020 and 1021 the size, 1024 to 1027 the UV window (u from, u to, v from, v to).
// Each pixel samples the colour at its centre's UV, through the tag's placement. False (the
// bitmap unchanged) when the tag has no material, the material no colour shader, the size
// does not match the bitmap or a shader refuses to render.
bool bakeTexture(Document& document, Tag& texture_tag, const Tag& uvw_source, const Tag& uvw_destination, const Container& settings,
	Bitmap& bitmap);

// Everything the host knows and records. Tests set the scripted parts before the plug-in runs.
struct HostState
{
	// Console.
	std::vector<std::string> console;
	bool echoConsole = false; // also write each line to standard output as it comes

	// Registrations the host accepted, in order; and those it is told to refuse, by position
	// (1 = the first attempt) or by plug-in id.
	std::vector<Registration> registrations;
	int registrationAttempts = 0;
	std::set<int> rejectAttempts;
	std::set<int32_t> rejectIds;
	// Function libraries installed: id, version, size.
	std::vector<std::vector<int64_t>> libraries;
	bool refuseLibraries = false;

	// Resources: the string table read from the plug-in's res/strings.txt.
	std::map<int32_t, std::string> strings;
	bool emptyStringTable = false; // the table loads without strings
	std::set<int32_t> droppedStrings; // these ids load as missing
	bool resourcesInitialised = false;

	// Material preview scenes added (material id, path); names (last path component) to refuse.
	std::vector<std::pair<int32_t, std::string>> previewScenes;
	std::set<std::string> rejectPreviewScenes;

	// Custom data types the host cannot make (Material.h), and the next node marker.
	std::set<int32_t> refuseCustomData;
	uint64_t nextMarker = 1;

	// The host application's type (0 to 4: full applications).
	int32_t applicationType = 0;
	// Menu resources by name; see resetMenus for the ones a host starts with.
	std::map<std::string, Container> menus;
	// The world preferences container: the plug-ins' sub-containers under their ids.
	Container world;

	// Message boxes shown (their texts and icons) and the scripted answers, used in order;
	// without one a box answers 1 (OK / Yes). Boxes opened off the main thread are counted.
	std::vector<std::string> messageBoxes;
	std::vector<int32_t> messageBoxIcons;
	std::deque<int32_t> boxAnswers;
	int messageBoxesOffMainThread = 0;

	// File selection dialogs shown, and the scripted answers used in order: a path, or none for
	// cancel. Without an answer left the dialog is cancelled.
	std::vector<FileDialogRecord> fileDialogs;
	std::deque<std::optional<std::string>> fileDialogAnswers;

	// The host's millisecond timer: the fixed value when set, else the milliseconds since start.
	std::optional<uint32_t> fixedTimer;
	// The host's date and time (year, month, day, hour, minute, second): the fixed value when
	// set, else the system's local time.
	std::optional<std::array<int32_t, 6>> fixedDateTime;

	// Calls of the interface refresh.
	int interfaceRefreshes = 0;

	// The texture-path search: its calls (file, document path, suggested path), the files it
	// finds (path -> answer; others give an empty answer) and whether it fails.
	std::vector<std::vector<std::string>> textureSearches;
	std::map<std::string, std::string> textureSearchAnswers;
	bool textureSearchFails = false;

	// Files (HostFiles.h): the folder the host's preset libraries ("preset://" paths) are read
	// from, and every file copy asked for (source, destination).
	std::string presetDirectory;
	std::vector<std::pair<std::string, std::string>> fileCopies;

	// The thread that made the host state: the host's main thread.
	std::thread::id mainThread = std::this_thread::get_id();

	// Host calls that throw (a std::runtime_error) instead of answering, by name: "apiVersion",
	// "applicationType", "initResources", "loadString", "registerPlugin", "addPreviewScene",
	// "menuResource", "printConsole". A host may fail in ways of its own; the plug-in must
	// still never let an exception back into it.
	std::set<std::string> throwingCalls;

	// The plug-in being run.
	std::string pluginDirectory;

	// Scripted: the host refuses to make new UVW tags for a plug-in (Geometry.h).
	bool refuseTemporaryTags = false;

	// The standard menus: "M_MATERIAL_MANAGER" (its first sub-menu "IDS_MM_FILE", which starts
	// with the sub-menu "IDS_MM_NEW") and "M_PV"
	// (sub-menus "IDS_PV_M_FILE", "IDS_PV_M_RAMPLAYER", "IDS_PV_M_HELP").
	void resetMenus();
	// Back to a host that has seen no plug-in (the calling thread becomes the main thread; the
	// special events not yet delivered are dropped).
	void reset();
};

HostState& state();

// --- What the plug-in calls ---

void printConsole(const std::string& line);
// The directory the running plug-in was loaded from.
std::string pluginDirectory();
int32_t apiVersion();
int32_t applicationType();

// Reads the plug-in's res/strings.txt: lines "<id> <text>", '#' lines and blank lines skipped.
// False when the file cannot be read.
bool initResources();
// The string, or empty when the table has none under that id.
std::string loadString(int32_t id);

// Accepts or refuses (as scripted) one registration; an accepted one is recorded.
bool registerPlugin(const Registration& registration);
// The accepted registration of that kind and plug-in id, or null.
const Registration* findRegistration(int32_t kind, int32_t id);
// Installs a function library; false when refused.
bool installLibrary(int32_t id, int32_t version, int32_t size);
// Adds a material preview scene file; false when refused (by its name) or the path does not exist.
bool addPreviewScene(const std::string& path, int32_t material_id, int32_t flags);

// The menu resource of that name, or null.
Container* menuResource(const std::string& name);
// Whether the container or one of its sub-menus holds the command text under MENU_COMMAND.
bool menuHoldsCommand(const Container& menu, const std::string& command);
// The sub-menu entry whose container holds that title, or null.
Container::Entry* findSubMenu(Container& menu, const std::string& title);

// A copy of the world preferences container, as the host hands it out to be read (the basic
// unit is its value 10000).
Container worldPreferences();
// The world preferences' sub-container of that id, or null.
Container* worldSubContainer(int32_t id);
// Stores a copy of the container under that id in the world preferences (replacing one there).
void storeWorldSubContainer(int32_t id, const Container& container);
// The world preferences from and to a file, kept across host runs. Loading a missing file
// leaves the preferences empty and succeeds; false when a file cannot be read or written.
bool loadWorldPreferences(const std::string& path);
bool saveWorldPreferences(const std::string& path);

// Values in the host's files of lines (world preferences, documents): a kind and a text. Kinds:
// i integer, d double, s text, f file name, v vector ("x y z"), l link (the marker), t time
// ("numerator denominator"), x custom
// data ("<type> <the data's text>"), n none; texts escape backslash, line feed and carriage
// return. A file writes its containers itself.
std::string escapeLineText(const std::string& text);
std::string unescapeLineText(const std::string& text);
// "<kind> <text>" of a value that is not a container ("n" for none).
std::string valueLineText(const Value& value);
// The value of a kind and its text; false with what is wrong in error.
bool parseValueLineText(const std::string& kind, const std::string& text, Value& value, std::string& error);
// Writes the file whole through a temporary file beside it; false when it cannot.
bool writeFileReplacing(const std::string& path, const std::string& text);

// Records the text and icon and returns the next scripted answer (1 without one).
int32_t messageBox(const std::string& text, int32_t icon = BOX_PLAIN);

// Shows a file selection dialog; false when cancelled, else the chosen path in path_out.
bool fileSelect(std::string& path_out, int32_t type, int32_t mode, const std::string& title);

// Makes one directory (its parent must exist); false when it cannot.
bool createDirectory(const std::string& path);

// The host's millisecond timer (32 bits, wrapping).
uint32_t timerMilliseconds();

// The host's refresh of its interface after a changed setting.
void refreshInterface();

// Loads the description resource of that name (res/description/<name>.res in the plug-in's
// folder); false when there is none or it is malformed. One element a line: its id, its data
// type (group, separator, long, real, vector, color, link, string, filename, bool), then its name; a
// filename element whose name ends in " (directory)" names a directory; one whose name ends in
// " (custom GUI SYMBOL)" is shown with the registered custom GUI of that resource symbol.
bool loadDescription(const std::string& name, Description& description);

// Posts a special event; from any thread. Delivered by processSpecialEvents.
void postSpecialEvent(int32_t id, int64_t value1, int64_t value2);
// On the main thread: hands every posted event, in order, to each registered message handler.
// Returns the number of events delivered.
int processSpecialEvents();

// The host's search for a texture file, given the document's path and a suggested path:
// false when the search fails (scripted), else true with the file found (empty: none). A
// scripted answer for the file comes first; else an absolute file that exists, then the file's
// name in the suggested directory, the document's directory and its "tex" folder.
bool searchTexturePath(const std::string& document_path, const std::string& file, const std::string& suggested_path, std::string& found_out);

// The registered preferences page of that plug-in id, or null.
PreferencePage* preferencePage(int32_t id);

// --- What the runner and tests call ---

// The plug-in's exported main entry: action, then two arguments (for a message: its id and data).
typedef int32_t (*PluginMainFunc)(int32_t action, void* arg1, void* arg2);
constexpr const char* PLUGIN_MAIN_NAME = "hostPluginMain";
enum PluginAction : int32_t
{
	ACTION_START = 1,
	ACTION_END = 2,
	ACTION_MESSAGE = 3
};

// A loaded plug-in. Loaded by absolute path only.
class Plugin
{
public:
	~Plugin(); // unloads

	// Null with the reason in error when the path is not absolute, the file does not load or has
	// no main entry.
	static std::unique_ptr<Plugin> load(const std::string& path, std::string& error);

	bool start();
	void end();
	// The plug-in's answer (1 handled, -1 not).
	int32_t message(int32_t id, void* data = nullptr);

	const std::string& path() const { return file; }

private:
	Plugin() = default;
	void* handle = nullptr;
	PluginMainFunc main = nullptr;
	std::string file;
};

} // namespace fakehost
