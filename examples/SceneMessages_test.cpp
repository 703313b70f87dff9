// What the console program says about small broken scenes: each message names the scene element
// (and its line where the reader keeps one) and what to do, and no vaguer line follows it.

#include "console/ConsoleTestUtils.h"

namespace
{

// A scene that renders in a moment; each case replaces one of its parts.
struct SceneParts
{
	std::string tonemapping = "<tonemapping><linear><scale>1</scale></linear></tonemapping>";
	std::string camera = "<camera><keyframe><pos>0 -3 1</pos></keyframe><forwards>0 1 0</forwards><up>0 0 1</up></camera>";
	std::string materials = "<material><uid>10</uid><name>Grey</name><diffuse><albedo><constant><uniform><value>0.5</value></uniform>"
		"</constant></albedo></diffuse></material>";
	std::string background = "<background_settings><background_material><material><diffuse><base_emission><constant><uniform>"
		"<value>1</value></uniform></constant></base_emission></diffuse></material></background_material></background_settings>";
	std::string media;
	std::string sphere = "<sphere><uid>11</uid><name>Ball</name><radius>0.5</radius><material_uid>10</material_uid><pos>0 0 0.5</pos></sphere>";

	std::string text() const
	{
		return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<scene>\n"
			"<renderer_settings><width>8</width><height>6</height><halt_samples_per_pixel>1</halt_samples_per_pixel>"
			"<metropolis>false</metropolis><bidirectional>false</bidirectional></renderer_settings>\n" +
			tonemapping + "\n" + camera + "\n" + background + "\n" +
			media + "\n" + materials + "\n" + sphere + "\n</scene>\n";
	}
};

struct Case
{
	const char* name;
	SceneParts scene;
	int status;
	std::vector<std::string> expected; // each in the standard error output
};

std::vector<Case> cases()
{
	std::vector<Case> c;
	{
		Case k{ "no tone mapping", {}, 1, { "has no tone mapping: a <tonemapping> element is needed",
			"<tonemapping><linear><scale>1</scale></linear></tonemapping>" } };
		k.scene.tonemapping = "";
		c.push_back(k);
	}
	{
		Case k{ "glass without its medium", {}, 1, { "node 'Glass'", "'specular' element has no internal_medium_uid: add one" } };
		k.scene.materials = "<material><uid>10</uid><name>Glass</name><specular><transparent>true</transparent></specular></material>";
		c.push_back(k);
	}
	{
		Case k{ "glass naming no medium", {}, 1, { "node 'Glass'", "internal_medium_uid of its 'specular' element, 7, names no node" } };
		k.scene.materials = "<material><uid>10</uid><name>Glass</name><specular><internal_medium_uid>7</internal_medium_uid></specular></material>";
		c.push_back(k);
	}
	{
		// A bump shader written with a position argument, as a colour shader takes.
		Case k{ "bump shader of the wrong signature", {}, 1, { "material 'Bumpy'", "its bump input", "Failed to find function 'eval(opaque)'",
			"takes def eval() real" } };
		k.scene.materials = "<material><uid>10</uid><name>Bumpy</name><diffuse><bump><shader><shader><![CDATA[def eval(vec3 pos) real : 0.0]]>"
			"</shader></shader></bump></diffuse></material>";
		c.push_back(k);
	}
	{
		Case k{ "colour shader of the wrong signature", {}, 1, { "material 'Striped'", "its albedo input", "takes def eval(vec3 pos) vec3" } };
		k.scene.materials = "<material><uid>10</uid><name>Striped</name><diffuse><albedo><shader><shader><![CDATA[def eval(real x) vec3 : "
			"vec3(x)]]></shader></shader></albedo></diffuse></material>";
		c.push_back(k);
	}
	{
		// A blend weight is a displacement-like real without a position.
		Case k{ "blend weight shader of the wrong signature", {}, 1, { "blend material 'Mix'", "its blend input", "takes def eval() real" } };
		k.scene.materials = "<material><uid>8</uid><name>Red</name><diffuse><albedo><constant><uniform><value>0.5</value></uniform></constant>"
			"</albedo></diffuse></material><material><uid>9</uid><name>Blue</name><diffuse><albedo><constant><uniform><value>0.2</value>"
			"</uniform></constant></albedo></diffuse></material><material><uid>10</uid><name>Mix</name><blend><a_name>Red</a_name>"
			"<b_name>Blue</b_name><blend><shader><shader><![CDATA[def eval(vec3 pos) real : 0.5]]></shader></shader></blend></blend></material>";
		c.push_back(k);
	}
	{
		// Of four materials whose tables are missing, the first object's is named (the UIDs are
		// such that a hash table of the nodes meets the third object first).
		Case k{ "four missing tables", {}, 1, { "measured material 'Table1'", "missing1.brdf" } };
		k.scene.materials.clear();
		k.scene.sphere.clear();
		for(int i = 0; i < 4; ++i)
		{
			const std::string n = std::to_string(i + 1), uid = std::to_string(30 + i);
			k.scene.materials += "<material><uid>" + uid + "</uid><name>Table" + n + "</name><measured><path>missing" + n + ".brdf</path></measured></material>";
			k.scene.sphere += "<sphere><uid>" + std::to_string(14 + i) + "</uid><name>Ball" + n + "</name><radius>0.2</radius><material_uid>" + uid +
				"</material_uid><pos>" + std::to_string(i - 2) + " 0 0.5</pos></sphere>";
		}
		c.push_back(k);
	}
	{
		// A Phong exponent is a real at a position, as other scalar inputs are.
		Case k{ "exponent shader of the wrong signature", {}, 1, { "material 'Shiny'", "its exponent input", "takes def eval(vec3 pos) real" } };
		k.scene.materials = "<material><uid>10</uid><name>Shiny</name><phong><exponent><shader><shader><![CDATA[def eval() real : 100.0]]>"
			"</shader></shader></exponent></phong></material>";
		c.push_back(k);
	}
	{
		// Nothing emits: the scene's file is named, and how to add a light.
		Case k{ "no light", {}, 1, { "Scene must contain at least one light source. Nothing in '", "scene.vls' emits light",
			"give the material of an object a <base_emission>, or add a <background_settings> element" } };
		k.scene.background.clear();
		c.push_back(k);
	}
	{
		Case k{ "sphere naming no material", {}, 1, { "Failed to find material node with UID 77: the sphere 'Ball' refers to it in its "
			"<material_uid>; give it the <uid> of a <material> of the scene" } };
		k.scene.sphere = "<sphere><uid>11</uid><name>Ball</name><radius>0.5</radius><material_uid>77</material_uid><pos>0 0 0.5</pos></sphere>";
		c.push_back(k);
	}
	{
		Case k{ "camera keyframes ending before 1", {}, 1, { "Error while building the camera: Last frame must have time >= 1.0: the last "
			"<keyframe> of the <camera> needs a <time> of 1 or more" } };
		k.scene.camera = "<camera><keyframe><time>0</time><pos>0 -3 1</pos></keyframe><keyframe><time>0.5</time><pos>0 -3 1.2</pos></keyframe>"
			"<forwards>0 1 0</forwards><up>0 0 1</up></camera>";
		c.push_back(k);
	}
	{
		// <g> is not the element's name: the phase function has no g, and the message says which element it needs.
		Case k{ "phase function without g_spectrum", {}, 1, { "Unknown element 'g'", "material 'Fog ball'",
			"its <henyey_greenstein> has no <g_spectrum>; add one" } };
		k.scene.media = "<medium><uid>5</uid><name>Fog</name><basic><ior>1</ior><subsurface_scattering><scattering_coefficient><constant><uniform>"
			"<value>1</value></uniform></constant></scattering_coefficient><phase_function><henyey_greenstein><g><uniform><value>0.5"
			"</value></uniform></g></henyey_greenstein></phase_function></subsurface_scattering></basic></medium>";
		k.scene.materials = "<material><uid>10</uid><name>Fog ball</name><specular><internal_medium_uid>5</internal_medium_uid></specular></material>";
		c.push_back(k);
	}
	{
		Case k{ "fabric without its sheen colour", {}, 1, { "fabric material 'Cloth'", "Parameter 'sheen_colour' must be non-null: add a "
			"<sheen_colour> element" } };
		k.scene.materials = "<material><uid>10</uid><name>Cloth</name><fabric><albedo><constant><uniform><value>0.5</value></uniform></constant>"
			"</albedo></fabric></material>";
		c.push_back(k);
	}
	{
		Case k{ "medium shader of the wrong signature", {}, 1, { "Medium 'Smoke': the shader of its absorption_coefficient input failed",
			"takes def eval(vec3 pos) vec3" } };
		k.scene.media = "<medium><uid>5</uid><name>Smoke</name><basic><ior>1</ior><absorption_coefficient><shader><shader><![CDATA["
			"def eval(int x) real : 1.0]]></shader><wavelength_dependent>false</wavelength_dependent></shader></absorption_coefficient></basic></medium>";
		k.scene.materials = "<material><uid>10</uid><name>Smoke ball</name><specular><internal_medium_uid>5</internal_medium_uid></specular></material>";
		c.push_back(k);
	}
	{
		Case k{ "unreadable IES profile", {}, 1, { "Error while loading IES profiles: the profile '", "nothere.ies' of model 'Lamp' could not be read" } };
		k.scene.sphere = "<mesh><uid>20</uid><name>Tri</name><embedded_2><v p=\"0 0 0\"/><v p=\"1 0 0\"/><v p=\"0 0 1\"/><t v=\"0 1 2\" m=\"0\"/>"
			"<used_material_name>a</used_material_name></embedded_2></mesh><model2><uid>21</uid><name>Lamp</name><geometry_uid>20</geometry_uid>"
			"<pos>0 0 0</pos><materials><uid>10</uid></materials><ies_profile><material_uid>10</material_uid><path>nothere.ies</path></ies_profile>"
			"</model2>";
		c.push_back(k);
	}
	{
		// A warning of the scene load, on standard error like the parser's.
		Case k{ "model keyframes ending before 1", {}, 0, { "WARNING: Ignoring model 'Mover'", "Last frame must have time >= 1.0" } };
		k.scene.sphere += "<mesh><uid>20</uid><name>Tri</name><embedded_2><v p=\"0 0 0\"/><v p=\"1 0 0\"/><v p=\"0 0 1\"/><t v=\"0 1 2\" m=\"0\"/>"
			"<used_material_name>a</used_material_name></embedded_2></mesh><model2><uid>21</uid><name>Mover</name><geometry_uid>20</geometry_uid>"
			"<keyframe><time>0</time><pos>0 0 0</pos></keyframe><keyframe><time>0.5</time><pos>1 0 0</pos></keyframe><materials><uid>10</uid>"
			"</materials></model2>";
		c.push_back(k);
	}
	{
		// Tone-mapping fields put inside the camera: each is named, then what the camera lacks.
		Case k{ "camera without a position", {}, 1, { "Unknown element 'film_iso' in 'scene/camera' at line 5",
			"Camera has no keyframes; the <camera> element needs a <keyframe> holding its position" } };
		k.scene.camera = "<camera><film_iso>100</film_iso><ev_adjust>0</ev_adjust></camera>";
		c.push_back(k);
	}
	{
		// Unknown elements warn here as anywhere else in a node; the scene renders.
		Case k{ "unknown element in a phase function", {}, 0, {
			"Unknown element 'bogus' in 'scene/medium/basic/subsurface_scattering/phase_function/henyey_greenstein' at line 7" } };
		k.scene.media = "<medium><uid>5</uid><name>Fog</name><basic><ior>1</ior><subsurface_scattering><scattering_coefficient><constant><uniform>"
			"<value>1</value></uniform></constant></scattering_coefficient><phase_function><henyey_greenstein><g_spectrum><uniform><value>0.5"
			"</value></uniform></g_spectrum><bogus>1</bogus></henyey_greenstein></phase_function></subsurface_scattering></basic></medium>";
		k.scene.materials = "<material><uid>10</uid><name>Fog ball</name><specular><internal_medium_uid>5</internal_medium_uid></specular></material>";
		c.push_back(k);
	}
	{
		// Values that are read as they stand, but are almost surely not what was meant.
		Case k{ "doubtful values", {}, 0, {
			"Unknown tone-mapping kind 'lineer' in 'scene/tonemapping' (the kinds are linear, reinhard, camera and filmic) at line 4",
			"The camera's forwards (0 2 0) is not a unit vector at line 5",
			"it is normalised; give a vector of length 1",
			"Material 'Bright' has albedo 1.5 at line 8", "give values from 0 to 1",
			"Sphere 'Ball' has the negative radius -0.5 at line 9", "give a radius above 0" } };
		k.scene.tonemapping = "<tonemapping><lineer><scale>1</scale></lineer></tonemapping>";
		k.scene.camera = "<camera><keyframe><pos>0 -3 1</pos></keyframe><forwards>0 2 0</forwards><up>0 0 1</up></camera>";
		k.scene.materials = "<material><uid>10</uid><name>Bright</name><diffuse><albedo><constant><rgb><rgb>1.5 0.5 0.5</rgb><gamma>1</gamma>"
			"</rgb></constant></albedo></diffuse></material>";
		k.scene.sphere = "<sphere><uid>11</uid><name>Ball</name><radius>-0.5</radius><material_uid>10</material_uid><pos>0 0 0.5</pos></sphere>";
		c.push_back(k);
	}
	return c;
}

} // namespace


TEST_F(ConsoleProgram, BrokenScenesAreExplainedOnce)
{
	for(const Case& c : cases())
	{
		SCOPED_TRACE(c.name);
		const std::string scene = tmp.file("scene.vls");
		writeFile(scene, c.scene.text());
		const RunResult r = run({ scene, "-o", tmp.file("out.png"), "-t", "1" });
		EXPECT_EQ(r.status, c.status) << r.out << r.err;
		for(const std::string& text : c.expected)
			EXPECT_NE(r.err.find(text), std::string::npos) << text << "\n" << r.err;
		// The cause is printed; no line that only points to the log follows it.
		EXPECT_EQ(r.err.find("check the log"), std::string::npos) << r.err;
		EXPECT_EQ(r.err.find("SceneLoaderExcep"), std::string::npos) << r.err;
		// No internal class names.
		EXPECT_EQ(r.err.find("Excep:"), std::string::npos) << r.err;
	}
}
