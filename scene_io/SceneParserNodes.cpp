// The scene parser's readers of top-level node elements.

#include "scene_io/SceneParser.h"

#include "scene_io/InlineMeshReader.h"
#include "scene_io/SceneParserInternal.h"
#include "scene_io/XMLParseUtils.h"
#include "sdk/ApertureShape.h"
#include "sdk/EmissionScale.h"
#include "sdk/IESProfile.h"
#include "sdk/KeyFrame.h"
#include "sdk/LayerSetting.h"
#include "sdk/Material.h"
#include "sdk/Medium.h"
#include "sdk/Mesh.h"
#include "sdk/RenderFilters.h"
#include "sdk/Rotation.h"
#include "sdk/SceneNodeBackgroundSettings.h"
#include "sdk/SceneNodeCamera.h"
#include "sdk/SceneNodeCurve1D.h"
#include "sdk/SceneNodeDisplacedQuad.h"
#include "sdk/SceneNodeMaterial.h"
#include "sdk/SceneNodeMedium.h"
#include "sdk/SceneNodeMesh.h"
#include "sdk/SceneNodeMetaData.h"
#include "sdk/SceneNodeModel.h"
#include "sdk/SceneNodeParametricSurface.h"
#include "sdk/RenderSettingChecks.h"
#include "sdk/SceneNodeRenderSettings.h"
#include "sdk/SceneNodeScatter.h"
#include "sdk/SceneNodeSectionPlane.h"
#include "sdk/SceneNodeSphere.h"
#include "sdk/SceneNodeTonemapping.h"
#include "sdk/SceneParserExcep.h"
#include "sdk/ShaderInfo.h"
#include "core/Exception.h"
#include "core/StringUtils.h"

#include <cmath>

using namespace Veltra;
using namespace SceneParserInternal;
using XMLParseUtils::getElementText;




// Reads the part that node elements share. A missing "uid" or "name" leaves what the node's
// constructor set and is no error here. Most readers call this right after creating the node,
// because their later messages quote node.getName(); a reader that reports an error before this
// call can't name the node.
void SceneParser::readNodeHeader(pugi::xml_node elem, SceneNode& node)
{
	if(pugi::xml_node u = elem.child("uid"))
		node.setUID(parseUIDElem(u));
	if(pugi::xml_node n = elem.child("name"))
		node.setName(getElementText(n));
}


// Turns one top-level element into a node by picking a reader from the element's name. The
// comparison is exact, so "Camera" is not "camera" and counts as unknown. A reader that fails
// throws, while an unknown element only adds a warning and gives a null reference, so a caller
// must test the result before using it.
SceneNodeRef SceneParser::parseNodeElement(pugi::xml_node elem)
{
	const char* n = elem.name();
	if(std::strcmp(n, "camera") == 0)
		return parseCamera(elem);
	if(std::strcmp(n, "material") == 0)
		return parseMaterialNode(elem);
	if(std::strcmp(n, "mesh") == 0)
		return parseMeshNode(elem);
	// The old model element is read as its successor.
	if(std::strcmp(n, "model2") == 0 || std::strcmp(n, "model") == 0)
		return parseModel(elem);
	if(std::strcmp(n, "medium") == 0)
		return parseMediumNode(elem);
	if(std::strcmp(n, "background_settings") == 0)
		return parseBackgroundSettings(elem);
	if(std::strcmp(n, "metadata") == 0)
		return parseMetaData(elem);
	if(std::strcmp(n, "parametric_surface") == 0)
		return parseParametricSurface(elem);
	if(std::strcmp(n, "displaced_quad") == 0)
		return parseDisplacedQuad(elem);
	if(std::strcmp(n, "scatter") == 0)
		return parseScatter(elem);
	// The read form is called here, the same one parseTonemappingElement runs inside its error
	// wrapper, so both ways in read the element alike. The same holds for "renderer_settings"
	// below.
	if(std::strcmp(n, "tonemapping") == 0)
		return readTonemapping(elem);
	if(std::strcmp(n, "sphere") == 0)
		return parseSphere(elem);
	if(std::strcmp(n, "section_plane") == 0)
		return parseSectionPlane(elem);
	if(std::strcmp(n, "curve1d") == 0)
		return parseCurve1D(elem);
	if(std::strcmp(n, "renderer_settings") == 0)
		return readRenderSettings(elem);

	warnIgnoredElement("Unknown element '" + std::string(n) + "'", elem);
	// A null reference means "skipped", which lets a scene with a foreign element still load its
	// other nodes.
	return SceneNodeRef();
}


//----------------------------------------------------------------------------------------
// Camera
//----------------------------------------------------------------------------------------

SceneNodeRef SceneParser::parseCamera(pugi::xml_node elem)
{
	// An element missing from this list is reported as a warning and the camera is still read,
	// whereas checkAllowedChildren throws. A child that gets a reader below must also be listed
	// here, or files using it would be warned about although the value is read.
	warnUnknownChildren(elem, {"uid", "name", "aperture_radius", "focus_distance", "sensor_width", "lens_sensor_dist", "exposure_duration",
		"lens_shift_up_distance", "lens_shift_right_distance", "world_time", "autofocus", "obstacle_map", "aperture_shape", "keyframe",
		"up", "forwards", "camera_type", "white_balance"});

	Reference<SceneNodeCamera> c = new SceneNodeCamera();
	readNodeHeader(elem, *c);
	// Each field is passed as its own fallback, so an absent element keeps the value the
	// SceneNodeCamera constructor chose. The finite readers are used because an infinite or NaN
	// camera length is an error and not a setting.
	c->aperture_radius = optionalFiniteDouble(elem, "aperture_radius", c->aperture_radius);
	c->focus_distance = optionalFiniteDouble(elem, "focus_distance", c->focus_distance);
	c->sensor_width = optionalFiniteDouble(elem, "sensor_width", c->sensor_width);
	c->lens_sensor_dist = optionalFiniteDouble(elem, "lens_sensor_dist", c->lens_sensor_dist);
	c->exposure_duration = optionalFiniteDouble(elem, "exposure_duration", c->exposure_duration);
	c->lens_shift_up_distance = optionalFiniteDouble(elem, "lens_shift_up_distance", c->lens_shift_up_distance);
	c->lens_shift_right_distance = optionalFiniteDouble(elem, "lens_shift_right_distance", c->lens_shift_right_distance);
	c->world_time = optionalFiniteDouble(elem, "world_time", c->world_time);

	// Written only when on, as an empty element; a boolean text is accepted too.
	c->autofocus = false;
	// Presence alone switches autofocus on: an empty element, or one holding just whitespace,
	// gives true. Other text goes to parseBool, so "false" switches it off although the element is
	// there. Without this test the empty element would be handed to parseBool as if it held a
	// value.
	if(pugi::xml_node a = elem.child("autofocus"))
	{
		const std::string text = getElementText(a);
		bool blank = true;
		for(char ch : text)
			if(!isSpaceChar(ch))
				blank = false;
		c->autofocus = blank ? true : XMLParseUtils::parseBool(a);
	}

	// The map's location sits in a nested "path" child, which is required once "obstacle_map" is
	// present.
	if(pugi::xml_node o = elem.child("obstacle_map"))
		c->obstacle_map = readPathChild(o, "path", true);
	if(pugi::xml_node a = elem.child("aperture_shape"))
		c->aperture_shape = readApertureShape(a);
	// Keyframes are added in document order, and a camera without any keeps an empty list. This
	// does not go through readPlacement as models and spheres do, since "pos" is not among a
	// camera's children.
	for(pugi::xml_node k = elem.child("keyframe"); k; k = k.next_sibling("keyframe"))
	{
		KeyFrame keyframe;
		readKeyFrame(k, keyframe);
		c->keyframes.push_back(keyframe);
	}
	readOptionalFiniteVec3(elem, "up", c->up);
	readOptionalFiniteVec3(elem, "forwards", c->forwards);
	// The length is compared with a tolerance of 0.001 so that rounding in the written digits
	// raises no warning. For "0 0.9995 0" the length is off by 0.0005 and passes silently; for "0
	// 0 2" it is off by 1 and is reported. The vector itself is left as read.
	const double forwards_length = std::sqrt(c->forwards[0] * c->forwards[0] + c->forwards[1] * c->forwards[1] + c->forwards[2] * c->forwards[2]);
	if(forwards_length > 0 && std::fabs(forwards_length - 1) > 1e-3)
		warnAboutValue("The camera's forwards (" + StringUtils::doubleToString(c->forwards[0]) + " " + StringUtils::doubleToString(c->forwards[1]) + " " +
			StringUtils::doubleToString(c->forwards[2]) + ") is not a unit vector", elem.child("forwards"), "it is normalised; give a vector of length 1");

	// A missing element and an empty one both give the empty string, and both mean the thin-lens
	// camera. An unrecognised name is an error positioned at the camera_type element, because
	// guessing a projection would give a quite different picture.
	const std::string type = optionalString(elem, "camera_type", "");
	if(type.empty() || type == "thin-lens-perspective")
		c->camera_type = SceneNodeCamera::CameraType_ThinLensPerspective;
	else if(type == "orthographic")
		c->camera_type = SceneNodeCamera::CameraType_Orthographic;
	else if(type == "spherical")
		c->camera_type = SceneNodeCamera::CameraType_Spherical;
	else
		failAt(elem.child("camera_type"), "Unknown camera_type '" + quoteText(type) +
			"' (expected thin-lens-perspective, orthographic or spherical).");

	// The white balance is not stored on the camera node. Its text and its offset are kept in the
	// parser's own state, the offset so that a later complaint about the text can still point at
	// this element. If a document has several cameras with this element, the one read last
	// replaces the earlier text.
	if(pugi::xml_node wb = elem.child("white_balance"))
	{
		camera_white_balance = getElementText(wb);
		camera_white_balance_pos = (int64_t)wb.offset_debug();
	}
	return c;
}


//----------------------------------------------------------------------------------------
// Materials and media
//----------------------------------------------------------------------------------------

SceneNodeRef SceneParser::parseMaterialNode(pugi::xml_node elem)
{
	Reference<SceneNodeMaterial> node = new SceneNodeMaterial();
	readNodeHeader(elem, *node);
	// The name is taken after the header has been read, because parseMaterialContent receives it
	// as the owner name.
	const std::string name = node->getName().str();
	node->material = parseMaterialContent(elem, name, true);
	node->setName(name);
	// UIDs are gathered from every "scatter_uids" element into a single list, in document order
	// and with duplicates kept. Two elements holding 4, 5 and 5, 6 give 4, 5, 5, 6.
	for(pugi::xml_node s = elem.child("scatter_uids"); s; s = s.next_sibling("scatter_uids"))
		for(pugi::xml_node u = s.child("uid"); u; u = u.next_sibling("uid"))
			node->scatter_uids.push_back(parseUIDElem(u));
	return node;
}


SceneNodeRef SceneParser::parseMediumNode(pugi::xml_node elem)
{
	warnUnknownChildren(elem, {"uid", "name", "precedence", "basic", "epidermis", "dermis", "atmosphere"});
	Reference<SceneNodeMedium> node = new SceneNodeMedium();
	// The UID and the name are read separately here instead of through readNodeHeader, since the
	// name is also needed as a string for parseMediumKind. Without a "name" element both the node
	// and that call get the name the constructor gave the node.
	if(pugi::xml_node u = elem.child("uid"))
		node->setUID(parseUIDElem(u));
	const std::string name = optionalString(elem, "name", node->getName().str());
	node->medium = parseMediumKind(elem, name);
	// The result of parseMediumKind is dereferenced at once, so that method has to return a medium
	// or throw. A medium without a "precedence" element gets 10, whatever value its own
	// constructor set.
	node->medium->precedence = optionalInt(elem, "precedence", 10);
	node->setName(name);
	return node;
}


//----------------------------------------------------------------------------------------
// Mesh
//----------------------------------------------------------------------------------------

void SceneParser::readInlineMesh(pugi::xml_node mesh_elem, pugi::xml_node data, SceneNode& mesh_node, double scale)
{
	// Builds the mesh from an "embedded" element or from the compact child-by-child form, and
	// attaches it to the node only when everything was read. The cast is unchecked: the caller
	// must pass a SceneNodeMesh, as parseMeshNode does. Any failure is thrown again with the
	// mesh's name in front of its message.
	SceneNodeMesh& node = static_cast<SceneNodeMesh&>(mesh_node);
	MeshRef mesh = new Mesh();
	// Tracks the element being read, so that an exception without a position of its own can be
	// placed at the exact child, not just at the whole mesh. For the "embedded" form it stays at
	// the data element.
	pugi::xml_node current = data;
	try
	{
		if(nameIs(data, "embedded"))
			readEmbeddedMesh(data, *mesh, scale);
		else
		{
			InlineMeshReadContext context;
			// The UV sets are counted before any child is read, because the mesh's mapping count
			// and the context's arrays must have their size when the first "uvs" element arrives.
			// The count is only ever raised: if the mesh starts with 2 mappings and the data has 1
			// set, 2 remain; with 3 sets it becomes 3.
			const uint32_t num_uv_sets = countInlineUVSets(data, "uvs");
			if(num_uv_sets > mesh->num_uv_mappings)
				mesh->num_uv_mappings = num_uv_sets;
			context.uvs.resize(mesh->num_uv_mappings);
			for(pugi::xml_node c = data.first_child(); c; c = c.next_sibling())
			{
				// Comments and whitespace text are nodes too in pugixml, and they must not reach
				// the name tests, which would reject them as unexpected elements.
				if(c.type() != pugi::node_element)
					continue;
				// Set before the reader runs, so that it already names the right child if that
				// reader throws.
				current = c;
				if(nameIs(c, "v"))
					readCompactVertex(c, *mesh, scale);
				else if(nameIs(c, "uvs"))
					readCompactUVs(c, *mesh, context);
				else if(nameIs(c, "t"))
					readCompactTriangle(c, *mesh);
				else if(nameIs(c, "q"))
					readCompactQuad(c, *mesh);
				else if(nameIs(c, "used_material_name"))
					mesh->addMaterialUsed(getElementText(c));
				else if(!nameIs(c, "expose_uv_set"))
					throw Veltra::Exception("Unexpected element '" + std::string(c.name()) + "'.");
			}
			// Validation looks at the mesh as a whole, so a failure there is placed at the data
			// element and not at the last child, which may have nothing to do with it.
			current = data;
			mesh->validate();
		}
	}
	catch(...)
	{
		// Both values are copied out of the inner handler, because the converted exception ends
		// with that handler and the new one is thrown after it.
		std::string msg;
		int64_t pos = (int64_t)current.offset_debug();
		try
		{
			// Throws the exception in flight once more as a SceneParserExcep. The inner catch then
			// has one type to deal with, whatever the mesh readers raised, and a position the
			// exception already carried is preferred to the fallback pos.
			rethrowAsParserExcep(pos);
		}
		catch(SceneParserExcep& e)
		{
			msg = e.what();
			pos = e.pos;
		}
		throw SceneParserExcep("Error while reading inline mesh of mesh '" + node.getName().str() + "': " + msg, pos);
	}
	// Reached only on success, so a node never holds a half-read mesh.
	node.mesh = mesh;
}


SceneNodeRef SceneParser::parseMeshNode(pugi::xml_node elem)
{
	warnUnknownChildren(elem, {"uid", "name", "normal_smoothing", "max_num_subdivisions", "num_smoothings", "subdivide_pixel_threshold",
		"subdivision_smoothing", "subdivide_curvature_threshold", "view_dependent_subdivision", "displacement_error_threshold", "scale",
		"external", "embedded", "embedded_2"});

	Reference<SceneNodeMesh> m = new SceneNodeMesh();
	readNodeHeader(elem, *m);
	// The values a writer leaves out.
	m->normal_smoothing = optionalBool(elem, "normal_smoothing", true);
	// These fallbacks are written out instead of taken from the node's fields, as the camera does.
	// They are part of how a file is understood, so changing one changes the meaning of files that
	// leave the element out.
	m->max_num_subdivisions = optionalInt(elem, "max_num_subdivisions", 0);
	m->num_smoothings = optionalInt(elem, "num_smoothings", 2);
	m->subdivide_pixel_threshold = optionalDouble(elem, "subdivide_pixel_threshold", 0.0);
	m->subdivision_smoothing = optionalBool(elem, "subdivision_smoothing", true);
	m->subdivide_curvature_threshold = optionalDouble(elem, "subdivide_curvature_threshold", 0.0);
	m->view_dependent_subdivision = optionalBool(elem, "view_dependent_subdivision", false);
	m->displacement_error_threshold = optionalDouble(elem, "displacement_error_threshold", 0.0);

	// The scale element wins over the attribute; both come before any geometry is read.
	double scale = 1.0;
	// The attribute is checked even when a scale element will replace it, so a malformed attribute
	// fails in either case. With the attribute at 0.01 and the element at 0.001 the mesh gets
	// 0.001; with neither it gets 1.
	if(pugi::xml_attribute a = elem.attribute("scale"))
	{
		if(!XMLParseUtils::parseDoubleText(a.value(), scale) || !std::isfinite(scale))
			failAt(elem, "Failed to parse real number from '" + quoteText(a.value()) + "'." + XMLParseUtils::elementToString(elem).str());
	}
	if(elem.child("scale"))
		scale = XMLParseUtils::parseFiniteDouble(elem.child("scale"));
	// The scale is kept on the node and also handed to the inline readers below, so it must be
	// final before they run.
	m->scale = scale;

	// Exactly one source is used, tried in the order external, embedded, embedded_2. If an element
	// holds more than one, the later ones in that order are not read. A mesh with none of them is
	// an error, not an empty mesh.
	if(pugi::xml_node ext = elem.child("external"))
		m->path = readPathChild(ext, "path", true);
	else if(pugi::xml_node e = elem.child("embedded"))
		readInlineMesh(elem, e, *m, scale);
	else if(pugi::xml_node e2 = elem.child("embedded_2"))
		readInlineMesh(elem, e2, *m, scale);
	else
		failAt(elem, "Mesh '" + quoteText(m->getName().str()) + "' has no mesh data element.");
	return m;
}


//----------------------------------------------------------------------------------------
// Model
//----------------------------------------------------------------------------------------

SceneNodeRef SceneParser::parseModel(pugi::xml_node elem)
{
	warnUnknownChildren(elem, {"uid", "name", "geometry_uid", "scale", "invisible_to_camera", "rotation", "pos", "keyframe", "materials",
		"ies_profile", "emission_scale", "mask_name"});

	Reference<SceneNodeModel> m = new SceneNodeModel();
	readNodeHeader(elem, *m);
	// A model without "geometry_uid" is accepted and keeps the constructor's UID. A scatter group
	// in its geometry form, by contrast, requires the element.
	if(pugi::xml_node g = elem.child("geometry_uid"))
		m->geometry_uid = parseUIDElem(g);
	m->scale = optionalFiniteDouble(elem, "scale", 1.0);
	m->invisible_to_camera = optionalBool(elem, "invisible_to_camera", false);
	// Without a "rotation" element the model still gets a MatrixRotation object, so the reference
	// is not left unset.
	m->rotation = elem.child("rotation") ? readRotation(elem.child("rotation")) : RotationRef(new MatrixRotation());

	// Must come after the header, because the name goes into the error raised when both "pos" and
	// "keyframe" are present.
	readPlacement(elem, "Model", m->getName().str(), m->keyframes);

	if(pugi::xml_node mats = elem.child("materials"))
	{
		// The list is strict: a child other than "uid" is an error. Skipping one would shift the
		// entries after it in material_uids, which keeps document order and duplicates.
		checkAllowedChildren(mats, {"uid"});
		for(pugi::xml_node u = mats.child("uid"); u; u = u.next_sibling("uid"))
			m->material_uids.push_back(parseUIDElem(u));
	}

	for(pugi::xml_node p = elem.child("ies_profile"); p; p = p.next_sibling("ies_profile"))
	{
		checkAllowedChildren(p, {"material_uid", "material_name", "path"});
		Reference<IESProfile> profile = new IESProfile();
		// The UID wins when a profile gives both a UID and a name; the name is then not read. The
		// UID is stored as a signed number, so the unassigned UID 4294967295 becomes -1. With
		// neither child, the profile keeps its constructor's values.
		if(pugi::xml_node u = p.child("material_uid"))
			profile->material_uid = (int32_t)parseUIDElem(u).value();
		else if(pugi::xml_node n = p.child("material_name"))
			profile->material_name = getElementText(n);
		profile->path = readPathChild(p, "path", true);
		m->ies_profiles.push_back(profile);
	}

	for(pugi::xml_node e = elem.child("emission_scale"); e; e = e.next_sibling("emission_scale"))
		m->emission_scales.push_back(readEmissionScale(e));

	if(pugi::xml_node mask = elem.child("mask_name"))
		m->mask_name = getElementText(mask);
	return m;
}


//----------------------------------------------------------------------------------------
// Other nodes
//----------------------------------------------------------------------------------------

SceneNodeRef SceneParser::parseBackgroundSettings(pugi::xml_node elem)
{
	warnUnknownChildren(elem, {"uid", "name", "emission_scale", "background_material"});
	Reference<SceneNodeBackgroundSettings> b = new SceneNodeBackgroundSettings();
	readNodeHeader(elem, *b);
	if(pugi::xml_node e = elem.child("emission_scale"))
		b->emission_scale = readEmissionScale(e);
	if(pugi::xml_node bg = elem.child("background_material"))
	{
		// The "background_material" element is a wrapper, and the material inside it is required.
		// The owner name passed on is that of the inner material, empty when it has none, and not
		// the name of the background node.
		pugi::xml_node mat = XMLParseUtils::getRequiredChild(bg, "material");
		b->background_material = parseMaterialContent(mat, optionalString(mat, "name", ""), false);
	}
	return b;
}


SceneNodeRef SceneParser::parseMetaData(pugi::xml_node elem)
{
	warnUnknownChildren(elem, {"uid", "name", "exporter", "author", "description", "created_date", "platform", "exporter_specific",
		"scene_name", "note"});
	Reference<SceneNodeMetaData> m = new SceneNodeMetaData();
	readNodeHeader(elem, *m);
	// An absent text element gives an empty string, so a file without a given entry can't be told
	// from one that has it empty.
	m->exporter = optionalString(elem, "exporter", "");
	m->author = optionalString(elem, "author", "");
	m->description = optionalString(elem, "description", "");
	m->created_date = optionalString(elem, "created_date", "");
	m->platform = optionalString(elem, "platform", "");
	m->exporter_specific = optionalString(elem, "exporter_specific", "");
	m->scene_name = optionalString(elem, "scene_name", "");
	m->note = optionalString(elem, "note", "");
	return m;
}


SceneNodeRef SceneParser::parseParametricSurface(pugi::xml_node elem)
{
	warnUnknownChildren(elem, {"uid", "name", "shader", "num_u", "num_v"});
	Reference<SceneNodeParametricSurface> s = new SceneNodeParametricSurface();
	readNodeHeader(elem, *s);
	// The element is nested in one of the same name: the outer "shader" wraps an inner "shader"
	// that holds the text. The outer one may be missing, but if present it is expected to hold the
	// inner one.
	if(pugi::xml_node shader = elem.child("shader"))
		s->shader = XMLParseUtils::parseStringChild(shader, "shader");
	s->num_u = XMLParseUtils::parseIntChild(elem, "num_u");
	s->num_v = XMLParseUtils::parseIntChild(elem, "num_v");
	return s;
}


SceneNodeRef SceneParser::parseDisplacedQuad(pugi::xml_node elem)
{
	warnUnknownChildren(elem, {"uid", "name", "shader", "x_span", "y_span"});
	// The shader and both spans are read first because the node's constructor takes them, which
	// puts the header last. All three elements are required.
	ShaderInfoRef shader = readShaderInfo(XMLParseUtils::getRequiredChild(elem, "shader"), {});
	const float x_span = (float)XMLParseUtils::parseFiniteDouble(XMLParseUtils::getRequiredChild(elem, "x_span"));
	const float y_span = (float)XMLParseUtils::parseFiniteDouble(XMLParseUtils::getRequiredChild(elem, "y_span"));
	Reference<SceneNodeDisplacedQuad> q = new SceneNodeDisplacedQuad(shader, x_span, y_span);
	readNodeHeader(elem, *q);
	return q;
}


SceneNodeRef SceneParser::parseScatter(pugi::xml_node elem)
{
	warnUnknownChildren(elem, {"uid", "name", "target_object_uid", "density", "seed", "view_culling", "orient_normal", "scale_std_dev",
		"height_std_dev", "evenness", "z_offset", "proto_object_group", "shader"});
	Reference<SceneNodeScatter> s = new SceneNodeScatter();
	readNodeHeader(elem, *s);
	if(pugi::xml_node t = elem.child("target_object_uid"))
		s->target_object_uid = parseUIDElem(t);
	// As with the camera, each field's constructor value serves as the fallback for a missing
	// element.
	s->density = optionalDouble(elem, "density", s->density);
	s->seed = optionalInt(elem, "seed", s->seed);
	s->view_culling = optionalBool(elem, "view_culling", s->view_culling);
	s->orient_normal = optionalBool(elem, "orient_normal", s->orient_normal);
	s->scale_std_dev = optionalDouble(elem, "scale_std_dev", s->scale_std_dev);
	s->height_std_dev = optionalDouble(elem, "height_std_dev", s->height_std_dev);
	s->evenness = optionalDouble(elem, "evenness", s->evenness);
	s->z_offset = optionalDouble(elem, "z_offset", s->z_offset);

	for(pugi::xml_node g = elem.child("proto_object_group"); g; g = g.next_sibling("proto_object_group"))
	{
		checkAllowedChildren(g, {"prototype_object_uid", "geometry_uid", "materials", "weight", "transform"});
		// A group places either a model or a piece of geometry with its own materials.
		const bool prototype_form = g.child("prototype_object_uid");
		// Either child marks the geometry form, so a group with "materials" alone is treated as
		// geometry and then fails on the required "geometry_uid", which names the missing element.
		const bool geometry_form = g.child("geometry_uid") || g.child("materials");
		// Equality catches both bad cases in one test. If both forms are present, the message ends
		// in ", not both."; if neither is, it ends in a plain full stop. Past this point exactly
		// one form holds, so the branches below need no further check.
		if(prototype_form == geometry_form)
			failAt(g, "proto_object_group of scatter '" + quoteText(s->getName().str()) + "' must hold either prototype_object_uid " +
				"or geometry_uid with materials" + (prototype_form ? ", not both." : "."));

		ScatterObjectGroup group;
		if(prototype_form)
			group.prototype_object_uid = parseUIDElem(g.child("prototype_object_uid"));
		else
		{
			group.geometry_uid = parseUIDElem(XMLParseUtils::getRequiredChild(g, "geometry_uid"));
			if(pugi::xml_node mats = g.child("materials"))
			{
				checkAllowedChildren(mats, {"uid"});
				for(pugi::xml_node u = mats.child("uid"); u; u = u.next_sibling("uid"))
					group.material_uids.push_back(parseUIDElem(u));
			}
		}
		// A group without a weight counts as 1, so groups that all leave it out are equally
		// weighted.
		group.weight = optionalDouble(g, "weight", 1.0);
		if(pugi::xml_node t = g.child("transform"))
			group.transform = readRotation(t);
		s->proto_object_groups.push_back(group);
	}

	if(pugi::xml_node shader = elem.child("shader"))
		s->shader = readShaderInfo(shader, {});
	return s;
}


SceneNodeRef SceneParser::parseSphere(pugi::xml_node elem)
{
	warnUnknownChildren(elem, {"uid", "name", "radius", "material_uid", "pos", "keyframe"});
	Reference<SceneNodeSphere> s = new SceneNodeSphere();
	readNodeHeader(elem, *s);
	s->radius = optionalDouble(elem, "radius", s->radius);
	// A negative radius does not stop the parse: a value such as -2 stays on the node as read, and
	// the warning points at the radius element.
	if(s->radius < 0)
		warnAboutValue("Sphere '" + s->getName().str() + "' has the negative radius " + StringUtils::doubleToString(s->radius), elem.child("radius"),
			"give a radius above 0");
	if(pugi::xml_node m = elem.child("material_uid"))
		s->material_uid = parseUIDElem(m);
	// Shares the placement rule of models: one "pos", or "keyframe" elements, but not both.
	readPlacement(elem, "Sphere", s->getName().str(), s->keyframes);
	return s;
}


SceneNodeRef SceneParser::parseSectionPlane(pugi::xml_node elem)
{
	warnUnknownChildren(elem, {"uid", "name", "point", "normal", "enabled", "cull_geometry", "object_list_type", "object_list"});
	Reference<SceneNodeSectionPlane> p = new SceneNodeSectionPlane();
	readNodeHeader(elem, *p);
	readOptionalVec3(elem, "point", p->point);
	readOptionalVec3(elem, "normal", p->normal);
	p->enabled = optionalBool(elem, "enabled", p->enabled);
	p->cull_geometry = optionalBool(elem, "cull_geometry", p->cull_geometry);

	// Without this element the list keeps the type the constructor set. Other text than the two
	// exact words is an error, since mixing up include and exclude would reverse which objects the
	// list selects.
	if(pugi::xml_node t = elem.child("object_list_type"))
	{
		const std::string type = getElementText(t);
		if(type == "exclude")
			p->object_list_type = SceneNodeSectionPlane::ObjectListType_Exclude;
		else if(type == "include")
			p->object_list_type = SceneNodeSectionPlane::ObjectListType_Include;
		else
			failAt(t, "Unknown object_list_type '" + quoteText(type) + "' (expected include or exclude).");
	}
	if(pugi::xml_node list = elem.child("object_list"))
	{
		checkAllowedChildren(list, {"uid"});
		for(pugi::xml_node u = list.child("uid"); u; u = u.next_sibling("uid"))
			p->object_list.push_back(parseUIDElem(u));
	}
	return p;
}


Reference<SceneNodeTonemapping> SceneParser::readTonemapping(pugi::xml_node elem)
{
	// A misspelt method is the usual unknown element here: say which ones there are.
	for(pugi::xml_node c = elem.first_child(); c; c = c.next_sibling())
		if(c.type() == pugi::node_element && !isOneOf(c.name(), {"uid", "name", "linear", "reinhard", "camera", "filmic"}))
			warnIgnoredElement("Unknown tone-mapping kind '" + std::string(c.name()) + "' in '" + XMLParseUtils::elementPath(elem) +
				"' (the kinds are linear, reinhard, camera and filmic)", c);
	// Unknown children have been reported by now and do not count as a method. A misspelt
	// "reinhardt" therefore gives one warning and, if no valid method stands beside it, a node
	// with its default settings.
	Reference<SceneNodeTonemapping> t = new SceneNodeTonemapping();
	readNodeHeader(elem, *t);

	// The first method element counts; without one the node stays linear.
	pugi::xml_node kind;
	// The loop stops as soon as a method is found, so with "filmic" before "camera" the filmic one
	// is used and the camera element is not read.
	for(pugi::xml_node c = elem.first_child(); c && !kind; c = c.next_sibling())
		if(c.type() == pugi::node_element && isOneOf(c.name(), {"linear", "reinhard", "camera", "filmic"}))
			kind = c;
	if(!kind)
		return t;

	// These two kinds have the same single parameter and store it in the same field; only the type
	// differs.
	if(nameIs(kind, "linear") || nameIs(kind, "filmic"))
	{
		checkAllowedChildren(kind, {"scale"});
		t->tonemap_type = nameIs(kind, "linear") ? SceneNodeTonemapping::TonemapType_Linear : SceneNodeTonemapping::TonemapType_Filmic;
		t->scale = optionalDouble(kind, "scale", t->scale);
	}
	else if(nameIs(kind, "reinhard"))
	{
		checkAllowedChildren(kind, {"pre_scale", "post_scale", "burn"});
		t->tonemap_type = SceneNodeTonemapping::TonemapType_Reinhard;
		t->pre_scale = optionalDouble(kind, "pre_scale", t->pre_scale);
		t->post_scale = optionalDouble(kind, "post_scale", t->post_scale);
		t->burn = optionalDouble(kind, "burn", t->burn);
	}
	else
	{
		checkAllowedChildren(kind, {"response_function_path", "film_iso", "ev_adjust"});
		t->tonemap_type = SceneNodeTonemapping::TonemapType_Camera;
		// The path is the element's own text here, not a nested "path" child, so it goes straight
		// to resolvePath with the element as context.
		if(pugi::xml_node path = kind.child("response_function_path"))
			t->response_function_path = resolvePath(getElementText(path), path);
		t->film_iso = optionalDouble(kind, "film_iso", t->film_iso);
		t->ev_adjust = optionalDouble(kind, "ev_adjust", t->ev_adjust);
	}
	return t;
}


Reference<SceneNodeTonemapping> SceneParser::parseTonemappingElement(pugi::xml_node elem)
{
	// The public entry adds what readTonemapping leaves to its caller: confidential mode for the
	// duration of the read, and conversion of every error to SceneParserExcep. The lambda may
	// capture by reference because it runs before this call returns.
	return runElementReader(elem, [&] { return readTonemapping(elem); });
}


Reference<SceneNodeCurve1D> SceneParser::parseCurve1D(pugi::xml_node elem)
{
	// Stricter than most node readers: an unexpected child throws instead of warning. The method
	// also reads the curves inside "colour_curves", so a change here affects render settings as
	// well as top-level curves.
	checkAllowedChildren(elem, {"uid", "name", "knots", "values"});
	Vector<float> knots, values;
	if(pugi::xml_node k = elem.child("knots"))
		parseAllFloats(k, getElementText(k), knots);
	if(pugi::xml_node v = elem.child("values"))
		parseAllFloats(v, getElementText(v), values);
	// Knots and values must match in number: 3 knots with 2 values is an error. If both elements
	// are missing the counts are 0 and 0, which passes and gives an empty curve.
	if(knots.size() != values.size())
		failAt(elem, "curve1d has " + StringUtils::toString((uint64_t)knots.size()) + " knots but " +
			StringUtils::toString((uint64_t)values.size()) + " values.");
	Reference<SceneNodeCurve1D> curve = new SceneNodeCurve1D(knots, values);
	readNodeHeader(elem, *curve);
	return curve;
}


//----------------------------------------------------------------------------------------
// Render settings
//----------------------------------------------------------------------------------------

Reference<SceneNodeRenderSettings> SceneParser::readRenderSettings(pugi::xml_node elem)
{
	// Walks the children in document order and sets just what the file gives, so the result stays
	// sparse. Structured elements have branches of their own; everything else is looked up by name
	// in the descriptor table. Repeated regions and layers add up, while a repeated plain setting
	// takes the last value.
	Reference<SceneNodeRenderSettings> s = new SceneNodeRenderSettings();
	readNodeHeader(elem, *s);

	for(pugi::xml_node c = elem.first_child(); c; c = c.next_sibling())
	{
		if(c.type() != pugi::node_element)
			continue;
		const char* n = c.name();
		if(nameIs(c, "uid") || nameIs(c, "name"))
			continue;
		if(nameIs(c, "render_region"))
		{
			checkAllowedChildren(c, {"x1", "y1", "x2", "y2"});
			RenderRegion r;
			r.x1 = XMLParseUtils::parseIntChild(c, "x1");
			r.y1 = XMLParseUtils::parseIntChild(c, "y1");
			r.x2 = XMLParseUtils::parseIntChild(c, "x2");
			r.y2 = XMLParseUtils::parseIntChild(c, "y2");
			s->render_regions.push_back(r);
			continue;
		}
		if(nameIs(c, "splat_filter"))
		{
			s->splat_filter = readSplatFilter(c);
			continue;
		}
		if(nameIs(c, "downsize_filter"))
		{
			s->downsize_filter = readDownsizeFilter(c);
			continue;
		}
		if(nameIs(c, "white_point"))
		{
			// The two numbers share one element, and the descriptor types below have no form for a
			// pair, hence the separate branch.
			double xy[2];
			readVec2Elem(c, xy);
			s->setWhitePoint(xy[0], xy[1]);
			continue;
		}
		if(nameIs(c, "layer_setting"))
		{
			checkAllowedChildren(c, {"name", "enabled", "layer_scale"});
			const std::string name = optionalString(c, "name", "");
			// A layer is enabled unless the file says otherwise, and without a "layer_scale" child
			// it gets an XYZLayerScale with all four arguments 1, so a layer that gives just its
			// name is complete.
			const bool enabled = optionalBool(c, "enabled", true);
			LayerScaleRef scale = c.child("layer_scale") ? readLayerScale(c.child("layer_scale")) : LayerScaleRef(new XYZLayerScale(1, 1, 1, 1.0));
			s->layer_settings.push_back(new LayerSetting(name, scale, enabled));
			continue;
		}
		if(nameIs(c, "colour_curves"))
		{
			checkAllowedChildren(c, {"curve1d"});
			std::vector<SceneNodeCurve1DRef> curves;
			for(pugi::xml_node k = c.child("curve1d"); k; k = k.next_sibling("curve1d"))
				curves.push_back(parseCurve1D(k));
			// Checked before the indexing below, which needs four entries. The curves are told
			// apart by their position alone, so their order in the document decides which one goes
			// where.
			if(curves.size() != 4)
				failAt(c, "colour_curves must hold exactly four curve1d elements.");
			s->colour_curves = new ColourCurves(curves[0], curves[1], curves[2], curves[3]);
			continue;
		}

		const RenderSettingDescriptor* d = SceneNodeRenderSettings::findSettingDescriptor(n);
		// A name that is in the table but not marked as written is treated just like one that is
		// not in it.
		if(!d || !d->written)
		{
			// Plug-ins set keys of their own by name; they are not errors.
			warnUnknownChild(c);
			continue;
		}
		// The type says which member pointer of the descriptor is valid and which parser the text
		// needs. A plain setting of one of these four types therefore needs a table entry and no
		// new branch here.
		switch(d->type)
		{
		case RenderSettingDescriptor::Type_Bool:
			(s.getPointer()->*d->bool_member).set(XMLParseUtils::parseBool(c));
			break;
		case RenderSettingDescriptor::Type_Int:
			(s.getPointer()->*d->int_member).set(XMLParseUtils::parseInt(c));
			break;
		case RenderSettingDescriptor::Type_Double:
			(s.getPointer()->*d->double_member).set(XMLParseUtils::parseDouble(c));
			break;
		case RenderSettingDescriptor::Type_Vec3:
		{
			double v[3];
			readVec3Elem(c, v);
			(s.getPointer()->*d->vec3_member).set(Vec3dSetting(v[0], v[1], v[2]));
			break;
		}
		}
	}
	// The value checks every road into the renderer makes, here with the element's place.
	std::string setting;
	// Runs after the loop so that the check sees all the settings together, whatever order the
	// file had them in. An empty string means they are acceptable; otherwise the call also names
	// the setting at fault. The error is placed at that setting's element if there is one, else at
	// the whole settings element.
	const std::string error = renderSettingsError(*s, &setting);
	if(!error.empty())
		failAt(elem.child(setting.c_str()) ? elem.child(setting.c_str()) : elem, error);
	return s;
}


Reference<SceneNodeRenderSettings> SceneParser::parseRenderSettingsElement(pugi::xml_node elem)
{
	// Wraps readRenderSettings as parseTonemappingElement wraps its reader, with an error that has
	// no position placed at elem.
	return runElementReader(elem, [&] { return readRenderSettings(elem); });
}
