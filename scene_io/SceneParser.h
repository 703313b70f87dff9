#pragma once

#include "sdk/SceneNode.h"
#include "sdk/VeltraString.h"
#include "sdk/VeltraVector.h"
#include "core/Reference.h"

#include <pugixml.hpp>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace Veltra
{
class Material;
class Medium;
class Spectrum;
class RGBSpectrum;
class RegularSpectrum;
class VolumeParam;
class TabulatedSpectralData;
class ShaderInfo;
class Texture;
class TexCoordGenerator;
class Rotation;
class ApertureShape;
class EmissionScale;
class SplatFilter;
class DownsizeFilter;
class LayerScale;
class PhaseFunction;
class SceneNodeRenderSettings;
class SceneNodeTonemapping;
class SceneNodeCurve1D;
class WavelengthDependentParam;
class WavelengthIndependentParam;
class DisplacementParam;
class Vec3Param;
struct KeyFrame;
}

// Where the relative file paths of a single scene element resolve: element_dir first, then
// second_base_dir.
struct ScenePathContext
{
	std::string element_dir;
	std::string second_base_dir;
};

// Two reals separated by whitespace, whitespace around allowed; throws Veltra::SceneParserExcep
// "syntax error while parsing Vec2".
void parseVec2(const std::string& text, float* out);
void parseVec2(const std::string& text, double* out);
// Three reals; throws "Syntax error while parsing real 3-vector from '<text>'.".
void parseVec3(const std::string& text, double* out);
void parseVec3(const std::string& text, float* out);

// Reads scene files (root "scene") and scene-data documents (root "scenedata") into scene nodes.
// Every public entry throws only Veltra::SceneParserExcep. The parser neither loads external
// meshes nor binds references: callers run SceneNodeRoot::resolvePaths on the result.
// One parser object per thread.
class SceneParser
{
public:
	typedef std::vector<Veltra::SceneNodeRef> NodeList;

	SceneParser();
	~SceneParser();

	struct ParseOptions
	{
		ParseOptions() : fill_render_setting_defaults(true) {}
		// false keeps the render settings as the file gives them (sparse).
		bool fill_render_setting_defaults;
	};

	// Problems that did not stop the parse (unknown elements, missing files, ...).
	Veltra::Vector<Veltra::String> warnings;
	ParseOptions options;

	// Relative paths resolve against each search directory in turn (usually the scene's
	// directory, then the program's). settings_xml holds render-settings children that
	// override the file's; it may be empty.
	Reference<Veltra::SceneNodeRoot> parseSceneFile(const std::string& scene_path, const std::vector<std::string>& search_dirs,
		const std::string& settings_xml);
	void parseSceneFile(Reference<Veltra::SceneNodeRoot>& root_out, const std::string& scene_path,
		const std::vector<std::string>& search_dirs, const std::string& settings_xml);
	Reference<Veltra::SceneNodeRoot> parseSceneFile(const std::string& scene_path, const std::string& dir1, const std::string& dir2,
		const std::string& settings_xml);
	// Paths resolve against base_dir only.
	Reference<Veltra::SceneNodeRoot> parseSceneFile(const std::string& base_dir, const std::string& scene_path);

	// One top-level scene element as a new, unregistered node keeping the element's uid.
	Veltra::SceneNodeRef parseSceneElement(pugi::xml_node elem, const ScenePathContext& path_context);

	// A "scenedata" document: its nodes in document order, unregistered, with the file's uids.
	void parseSceneDataBuffer(const std::string& xml, NodeList& nodes_out, const std::string& base_dir);
	void parseSceneDataBuffer(const std::string& xml, Veltra::Vector<Veltra::SceneNodeRef>& nodes_out, const std::string& base_dir);
	void parseMaterialFile(const std::string& path, NodeList& nodes_out, const std::vector<std::string>& search_dirs);
	void parseMaterialFile(const std::string& path, Veltra::Vector<Veltra::SceneNodeRef>& nodes_out, const std::vector<std::string>& search_dirs);

	// Element readers for callers that read parts of documents themselves. They throw
	// Veltra::SceneParserExcep carrying the offending element's offset.
	Reference<Veltra::SceneNodeRenderSettings> parseRenderSettingsElement(pugi::xml_node elem); // sparse
	Reference<Veltra::SceneNodeTonemapping> parseTonemappingElement(pugi::xml_node elem);
	Reference<Veltra::Spectrum> parseSpectrumContainer(pugi::xml_node container);
	Reference<Veltra::RGBSpectrum> parseRGBSpectrum(pugi::xml_node rgb_elem);
	Reference<Veltra::RegularSpectrum> parseRegularTabulatedSpectrum(pugi::xml_node regular_tabulated_elem);
	// The volume parameter of an "absorption_coefficient_spectrum" element (a spectrum container).
	Reference<Veltra::VolumeParam> parseVolumeParamFromSpectrumElement(pugi::xml_node elem);
	// A volume parameter element (constant, shader or voxel); relative paths resolve against data_dir.
	Reference<Veltra::VolumeParam> parseVolumeParam(pugi::xml_node elem, const std::string& data_dir);
	static Reference<Veltra::TabulatedSpectralData> parseTabulatedCoefficients(pugi::xml_node elem);
	// Throws "Unexpected element '<name>' in '<parent>'." for any other child element.
	void checkAllowedChildren(pugi::xml_node elem, std::initializer_list<const char*> allowed);
	double parseDoubleChild(pugi::xml_node elem, const char* name);

	// While on, messages and warnings never quote element content (decrypted data).
	void setConfidential(bool confidential);

	// Where the last scene file read each of its nodes (the element's line and column, from 1),
	// so that later passes over the graph can say where a failing node came from.
	struct NodePlace
	{
		uint64_t line;
		uint64_t column;
	};
	// Null for a node the last scene file did not give.
	const NodePlace* placeOf(const Veltra::SceneNode* node) const;
	// "\n  at line L, column C of '<path>'" for the node, as parse errors end; empty for a node
	// the last scene file did not give.
	std::string locationOf(const Veltra::SceneNode* node) const;

private:
	struct ParsedNode;
	struct NameRef;
	enum DocumentKind { Doc_Scene, Doc_SceneData, Doc_Element };

	// Document state
	void beginDocument(const std::string* text, const std::string& path, const std::vector<std::string>& search_dirs, DocumentKind kind);
	void endDocument();
	// Loads a document (the file at path, or buffer when given) and hands its root element to parse;
	// every error arrives as SceneParserExcep with its location appended.
	void parseDocument(const std::string& path, const std::string* buffer, const std::vector<std::string>& search_dirs, DocumentKind kind,
		const std::string& no_root_message, const std::function<void(pugi::xml_node)>& parse);
	void parseSceneDocument(pugi::xml_node scene_elem, Reference<Veltra::SceneNodeRoot>& root_out, const std::string& settings_xml);
	void parseSceneDataDocument(pugi::xml_node root_elem, NodeList& nodes_out);
	void resolveNameRefs(const std::vector<ParsedNode>& nodes, bool nodes_registered);
	void recordNodePlaces(const std::vector<ParsedNode>& nodes);
	std::string locationSuffix(int64_t pos) const;
	uint64_t lineOf(pugi::xml_node elem) const;
	// "line L, column C of '<path>'" (the path left out when the document has none); empty
	// when the element's place is unknown. Warnings name their element this way.
	std::string elementPlace(pugi::xml_node elem) const;
	// Adds the warning what + " at line L was ignored." for the element.
	void warnIgnoredElement(const std::string& what, pugi::xml_node elem);
	// Adds the warning what + " at line L: " + advice + "." for a value that is read as it stands.
	void warnAboutValue(const std::string& what, pugi::xml_node elem, const std::string& advice);
	// Warns about a constant albedo of a material kind element above 1 (it would create light).
	void warnAboutAlbedos(pugi::xml_node kind, const std::string& owner);
	void warnUnknownChild(pugi::xml_node child);
	void warnUnknownChildren(pugi::xml_node elem, std::initializer_list<const char*> known);

	// Paths
	std::string resolvePath(const std::string& text, pugi::xml_node elem);
	std::string readPathChild(pugi::xml_node parent, const char* name, bool required);

	// Nodes
	Veltra::SceneNodeRef parseNodeElement(pugi::xml_node elem);
	void readNodeHeader(pugi::xml_node elem, Veltra::SceneNode& node);
	Veltra::SceneNodeRef parseCamera(pugi::xml_node elem);
	Veltra::SceneNodeRef parseMaterialNode(pugi::xml_node elem);
	Veltra::SceneNodeRef parseMeshNode(pugi::xml_node elem);
	Veltra::SceneNodeRef parseModel(pugi::xml_node elem);
	Veltra::SceneNodeRef parseMediumNode(pugi::xml_node elem);
	Veltra::SceneNodeRef parseBackgroundSettings(pugi::xml_node elem);
	Veltra::SceneNodeRef parseMetaData(pugi::xml_node elem);
	Veltra::SceneNodeRef parseParametricSurface(pugi::xml_node elem);
	Veltra::SceneNodeRef parseDisplacedQuad(pugi::xml_node elem);
	Veltra::SceneNodeRef parseScatter(pugi::xml_node elem);
	Veltra::SceneNodeRef parseSphere(pugi::xml_node elem);
	Veltra::SceneNodeRef parseSectionPlane(pugi::xml_node elem);
	Reference<Veltra::SceneNodeTonemapping> readTonemapping(pugi::xml_node elem);
	Reference<Veltra::SceneNodeCurve1D> parseCurve1D(pugi::xml_node elem);
	Reference<Veltra::SceneNodeRenderSettings> readRenderSettings(pugi::xml_node elem);
	void readInlineMesh(pugi::xml_node mesh_elem, pugi::xml_node data_elem, Veltra::SceneNode& mesh_node, double scale);

	// Values
	Reference<Veltra::Material> parseMaterialContent(pugi::xml_node material_elem, const std::string& owner_name, bool allow_header);
	Reference<Veltra::Material> parseMaterialKind(pugi::xml_node kind_elem, const std::string& owner_name);
	void readMaterialRef(pugi::xml_node kind_elem, const char* uid_name, const char* name_name, bool is_medium,
		const std::string& owner_name, const Reference<Veltra::Material>& material, int32_t* target);
	Reference<Veltra::Medium> parseMediumKind(pugi::xml_node node_elem, const std::string& name);
	Reference<Veltra::Spectrum> readSpectrum(pugi::xml_node container);
	Reference<Veltra::RGBSpectrum> readRGBSpectrum(pugi::xml_node elem);
	Reference<Veltra::RegularSpectrum> readRegularSpectrum(pugi::xml_node elem);
	Reference<Veltra::VolumeParam> readVolumeParam(pugi::xml_node elem);
	Reference<Veltra::PhaseFunction> readPhaseFunction(pugi::xml_node elem);
	Reference<Veltra::ShaderInfo> readShaderInfo(pugi::xml_node elem, std::initializer_list<const char*> extra_allowed);
	void readTexture(pugi::xml_node elem, Veltra::Texture& texture_out, Reference<Veltra::RGBSpectrum>* tint_out);
	void readParamTexture(pugi::xml_node elem, Veltra::Texture& texture_out, Reference<Veltra::RGBSpectrum>* tint_out);
	Reference<Veltra::TexCoordGenerator> readTexCoordGenerator(pugi::xml_node elem);
	Reference<Veltra::WavelengthDependentParam> readSpectralParam(pugi::xml_node parent, const char* name);
	// A number parameter in its constant, texture or shader form, made with the family's classes.
	template <class Param, class Constant, class Textured, class Shaded>
	Reference<Param> readNumberParam(pugi::xml_node elem);
	Reference<Veltra::WavelengthIndependentParam> readScalarParam(pugi::xml_node parent, const char* name);
	Reference<Veltra::DisplacementParam> readDisplacementParam(pugi::xml_node parent, const char* name);
	Reference<Veltra::DisplacementParam> readDisplacementParamContent(pugi::xml_node elem);
	Reference<Veltra::Vec3Param> readNormalMapParam(pugi::xml_node parent);
	Reference<Veltra::Rotation> readRotation(pugi::xml_node elem);
	void readKeyFrame(pugi::xml_node elem, Veltra::KeyFrame& keyframe_out);
	// A node's placement: one "pos" element (a keyframe at time 0) or "keyframe" elements;
	// both is an error naming the node ("<kind> '<name>' has both ...").
	void readPlacement(pugi::xml_node node_elem, const std::string& kind, const std::string& name, Veltra::Vector<Veltra::KeyFrame>& keyframes_out);
	Reference<Veltra::ApertureShape> readApertureShape(pugi::xml_node elem);
	Reference<Veltra::EmissionScale> readEmissionScale(pugi::xml_node elem);
	Reference<Veltra::SplatFilter> readSplatFilter(pugi::xml_node elem);
	Reference<Veltra::DownsizeFilter> readDownsizeFilter(pugi::xml_node elem);
	Reference<Veltra::LayerScale> readLayerScale(pugi::xml_node elem);

	// Reports the exception in flight as SceneParserExcep, positioned at pos when it has no
	// position of its own.
	[[noreturn]] static void rethrowAsParserExcep(int64_t pos);
	// Runs read() for a public reader of elem: confidential mode applies, and every error
	// arrives as SceneParserExcep, positioned at elem unless it has a position of its own.
	template <class Read>
	auto runElementReader(pugi::xml_node elem, Read read) -> decltype(read());
	[[noreturn]] static void fail(pugi::xml_node elem, const std::string& msg);

	std::vector<std::string> search_dirs;
	const std::string* doc_text; // For line numbers; null when unknown.
	std::string doc_path;
	DocumentKind doc_kind;
	std::set<std::string> warned_missing_paths;
	std::vector<Veltra::Texture> indexed_textures; // Full textures of the version-3 form, in document order.
	std::vector<NameRef> name_refs;
	std::string camera_white_balance;
	int64_t camera_white_balance_pos;
	bool confidential;
	std::map<const Veltra::SceneNode*, NodePlace> node_places;
	std::string node_places_path;
};
