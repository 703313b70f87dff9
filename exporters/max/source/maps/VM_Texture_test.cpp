// The image texture and the shape every plug-in map shares: defaults, the one reference and
// sub-anim, validity, saving and loading, clones and resets; the export over a table of values
// on a material slot, written and read back; the UV and spherical generators against the host's
// transforms; the preview over a fixture image; files that are missing, relinked and
// enumerated; the dialog's coordinate rollups and the viewport handle.

#include "exporters/max/source/maps/VM_Texture.h"

#include "exporters/max/fakehost/Affine.h"
#include "exporters/max/fakehost/Core.h"
#include "exporters/max/fakehost/MapTransforms.h"
#include "exporters/max/fakehost/SceneFile.h"
#include "exporters/max/source/plugin/ClassRegistry.h"
#include "exporters/max/source/export/Scene.h"
#include "exporters/max/source/renderer/VM_LogWindow.h"
#include "exporters/max/source/materials/VM_Material.h"
#include "exporters/max/source/testsupport/MaterialTestSupport.h"

#include "core/TestUtils.h"
#include "graphics/PNGCodec.h"
#include "scene_io/SceneParser.h"
#include "sdk/Material.h"
#include "sdk/MaterialParams.h"
#include "sdk/Rotation.h"
#include "sdk/Spectrum.h"
#include "sdk/TexCoordGenerator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <random>

using namespace VeltraMax;
using namespace MaxSDK;

namespace
{

struct MapDeleter
{
	void operator()(VM_Texture* m) const { m->DeleteThis(); }
};
typedef std::unique_ptr<VM_Texture, MapDeleter> TexturePtr;

VM_Texture* newTexture() { return static_cast<VM_Texture*>(static_cast<ReferenceTarget*>(classDescriptor(TEXTURE_CLASS_INDEX)->Create(FALSE))); }

const Veltra::Texture* textureOf(const Veltra::WavelengthDependentParamRef& p)
{
	const auto* t = dynamic_cast<const Veltra::TextureWavelengthDependentParam*>(p.getPointer());
	return t ? &t->texture : nullptr;
}

// Records what an enumeration hands over; relinks every declared asset to relinkTo when set.
class RecordingCallback : public IEnumAuxAssetsCallback
{
public:
	void RecordAsset(const AssetManagement::AssetUser& asset) override { recorded.push_back(asset.GetFileName().str()); }
	void DeclareAsset(IAssetAccessor& accessor) override
	{
		declared.push_back(accessor.GetAsset().GetFileName().str());
		inputs.push_back(accessor.IsInputAsset());
		if(!relinkTo.empty())
			relinked.push_back(accessor.SetAsset(AssetManagement::AssetUser(MSTR(relinkTo), AssetManagement::kBitmapAsset)));
	}
	std::vector<std::string> recorded, declared, relinkTo_unused;
	std::vector<bool> inputs, relinked;
	std::string relinkTo;
};

class TextureTest : public MaterialTesting::MapSlotTest
{
protected:
	void SetUp() override
	{
		MapSlotTest::SetUp();
		VM_LogWindow::close();
		bitmapSearchPaths().clear();
		fileInputGamma() = 2.2f;
	}

	// A 4 x 1 RGB image of the given bytes, left to right.
	std::string writeImage(const std::string& name, const std::vector<uint8_t>& rgb)
	{
		const std::string path = tmp.file(name);
		PNGCodec::writePixels(rgb.data(), (uint32_t)(rgb.size() / 3), 1, 3, path);
		return path;
	}

	TestUtils::TempDir tmp{ "veltramax_texture" };
};

} // namespace

// A new map: the documented defaults, one reference and sub-anim, the export interface, the
// preview colour, an empty validity until its update, no normal perturbation, the mean as its
// monochrome value.
TEST_F(TextureTest, NewMapsHoldTheDefaultsAndTheSharedShape)
{
	TexturePtr map(newTexture());
	ASSERT_NE(map->pblock, nullptr);
	IParamBlock2& pb = *map->pblock;
	EXPECT_EQ(pb.GetDesc()->version, 2);
	EXPECT_EQ(pb.GetDesc()->ref_no, 0);
	EXPECT_STREQ(pb.GetDesc()->int_name.data(), "Parameters");
	EXPECT_FLOAT_EQ(pb.GetFloat(tex_gamma), 2.2f);
	EXPECT_EQ(pb.GetFloat(tex_a), 0.f);
	EXPECT_EQ(pb.GetFloat(tex_b), 1.f);
	EXPECT_EQ(pb.GetFloat(tex_c), 0.f);
	EXPECT_EQ(pb.GetInt(tex_coords), TEX_COORDS_UV);
	EXPECT_EQ(pb.GetInt(tex_uv_channel), 1);
	EXPECT_EQ(pb.GetInt(tex_smooth), 0);
	for(ParamID id : { tex_uv_scale_u, tex_uv_scale_v, tex_scale_x, tex_scale_y, tex_scale_z })
		EXPECT_EQ(pb.GetFloat(id), 1.f) << id;
	for(ParamID id : { tex_uv_rotation, tex_uv_offset_u, tex_uv_offset_v, tex_angle_x, tex_angle_y, tex_angle_z })
		EXPECT_EQ(pb.GetFloat(id), 0.f) << id;
	const ParamDef* file = pb.GetDesc()->GetParamDef(tex_source_file);
	ASSERT_NE(file, nullptr);
	EXPECT_EQ(file->asset_type, (int)AssetManagement::kBitmapAsset);
	EXPECT_STREQ(file->file_types.data(), textureFileTypes);

	EXPECT_EQ(map->ClassID(), VM_TEXTURE_CLASS_ID);
	EXPECT_EQ(map->SuperClassID(), TEXMAP_CLASS_ID);
	MSTR name;
	map->GetClassName(name);
	EXPECT_EQ(name.str(), "Veltra Texture");
	EXPECT_EQ(map->GetInterface((ULONG)VM_TEXMAP_INTERFACE_ID), static_cast<VM_Texmap_Interface*>(map.get()));
	EXPECT_EQ(map->GetInterface((ULONG)VM_MATERIAL_INTERFACE_ID), nullptr);
	EXPECT_EQ(map->NumRefs(), 1);
	EXPECT_EQ(map->GetReference(0), map->pblock);
	EXPECT_EQ(map->NumSubs(), 1);
	EXPECT_EQ(map->SubAnim(0), map->pblock);
	EXPECT_EQ(map->SubAnimName(0).str(), "Parameters");
	EXPECT_EQ(map->NumSubTexmaps(), 0);

	EXPECT_TRUE(map->ivalid.Empty());
	ShadeContext sc;
	const AColor preview = map->EvalColor(sc);
	EXPECT_EQ(preview, AColor(0.6f, 0.5f, 0.4f, 1.f));
	EXPECT_FLOAT_EQ(map->EvalMono(sc), 0.5f);
	EXPECT_EQ(map->EvalNormalPerturb(sc), Point3(0.f, 0.f, 0.f));
	Interval valid = FOREVER;
	map->Update(480, valid);
	EXPECT_EQ(map->updateTime, 480);
	EXPECT_EQ(map->ivalid, FOREVER);
	EXPECT_EQ(map->Validity(0), FOREVER);
	pb.SetValue(tex_uv_offset_u, 0, 0.5f);
	EXPECT_TRUE(map->ivalid.Empty());
	// Messages from elsewhere are of no interest.
	PartID part = PART_ALL;
	EXPECT_EQ(map->NotifyRefChanged(FOREVER, nullptr, part, REFMSG_CHANGE, TRUE), REF_DONTCARE);
	EXPECT_EQ(map->NotifyRefChanged(FOREVER, map->pblock, part, REFMSG_TARGET_DELETED, TRUE), REF_DONTCARE);
}

// Saved and loaded, a map keeps its name (the host's map data) and its block; a clone is of the
// same class with a block of its own holding the same values; a reset brings the defaults
// back and drops the internal bitmap map.
TEST_F(TextureTest, SaveLoadCloneAndReset)
{
	const std::string image = writeImage("grey.png", { 128, 128, 128, 0, 0, 0, 255, 255, 255, 64, 64, 64 });
	TexturePtr map(newTexture());
	map->SetName("Checker");
	IParamBlock2& pb = *map->pblock;
	pb.SetValue(tex_source_file, 0, image.c_str());
	pb.SetValue(tex_a, 0, 0.25f);
	pb.SetValue(tex_coords, 0, TEX_COORDS_SPHERICAL);
	pb.SetValue(tex_uv_channel, 0, 3);

	registerClass(classDescriptor(TEXTURE_CLASS_INDEX));
	const std::string file = tmp.file("map.vmx");
	std::string error;
	ASSERT_TRUE(saveSceneFile(file, { map.get() }, error)) << error;
	std::vector<ReferenceTarget*> roots;
	ASSERT_TRUE(loadSceneFile(file, roots, error)) << error;
	ASSERT_EQ(roots.size(), 1u);
	TexturePtr loaded(dynamic_cast<VM_Texture*>(roots[0]));
	ASSERT_NE(loaded, nullptr);
	EXPECT_EQ(loaded->GetName().str(), "Checker");
	ASSERT_NE(loaded->pblock, nullptr);
	EXPECT_NE(loaded->pblock, map->pblock);
	EXPECT_EQ(MSTR(loaded->pblock->GetStr(tex_source_file)).str(), image);
	EXPECT_FLOAT_EQ(loaded->pblock->GetFloat(tex_a), 0.25f);
	EXPECT_EQ(loaded->pblock->GetInt(tex_coords), TEX_COORDS_SPHERICAL);
	EXPECT_EQ(loaded->pblock->GetInt(tex_uv_channel), 3);
	EXPECT_TRUE(loaded->ivalid.Empty());

	TexturePtr copy(dynamic_cast<VM_Texture*>(CloneRefHierarchy(map.get())));
	ASSERT_NE(copy, nullptr);
	EXPECT_EQ(copy->ClassID(), VM_TEXTURE_CLASS_ID);
	EXPECT_EQ(copy->GetName().str(), "Checker");
	ASSERT_NE(copy->pblock, nullptr);
	EXPECT_NE(copy->pblock, map->pblock);
	EXPECT_FLOAT_EQ(copy->pblock->GetFloat(tex_a), 0.25f);
	EXPECT_EQ(copy->pblock->GetInt(tex_uv_channel), 3);
	copy->pblock->SetValue(tex_a, 0, 0.75f);
	EXPECT_FLOAT_EQ(pb.GetFloat(tex_a), 0.25f);

	Interval valid = FOREVER;
	map->Update(0, valid);
	ASSERT_NE(map->bitmapTex, nullptr);
	map->Reset();
	EXPECT_EQ(map->bitmapTex, nullptr);
	EXPECT_EQ(pb.GetFloat(tex_a), 0.f);
	EXPECT_EQ(pb.GetInt(tex_coords), TEX_COORDS_UV);
	EXPECT_EQ(pb.GetStr(tex_source_file) ? std::string(pb.GetStr(tex_source_file)) : std::string(), "");
	EXPECT_TRUE(map->ivalid.Empty());
	ShadeContext sc;
	map->Update(0, valid);
	EXPECT_EQ(map->EvalColor(sc), AColor(0.6f, 0.5f, 0.4f, 1.f));
}

// On the albedo slot of a material, textures over a table of values export path, a, b, c,
// exponent, smoothing and UV set as set, and the scene file written and read back holds them,
// the defaults (which the writer leaves out) included.
TEST_F(TextureTest, ExportTableOnAMaterialSlotReadsBack)
{
	const std::string image = writeImage("slot.png", { 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120 });
	struct Case
	{
		const char* name;
		float a, b, c, exponent;
		bool smooth;
		int channel;
	};
	const Case cases[] = {
		{ "Defaults", 0.f, 1.f, 0.f, 2.2f, false, 1 },
		{ "Quadratic", 0.5f, -0.25f, 0.125f, 1.0f, true, 2 },
		{ "Linear", 0.f, 3.f, 0.f, 1.8f, false, 5 },
		{ "Constant", 0.f, 0.f, 0.75f, 0.5f, true, 100 },
		{ "Exponent", 0.f, 1.f, 0.f, 0.f, false, 3 },
	};
	std::map<std::string, const Case*> byName;
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		byName[c.name] = &c;
		VM_Material* m = material(c.name);
		VM_Texture* map = newTexture();
		IParamBlock2& pb = *map->pblock;
		pb.SetValue(tex_source_file, 0, image.c_str());
		pb.SetValue(tex_a, 0, c.a);
		pb.SetValue(tex_b, 0, c.b);
		pb.SetValue(tex_c, 0, c.c);
		pb.SetValue(tex_gamma, 0, c.exponent);
		pb.SetValue(tex_smooth, 0, c.smooth ? 1 : 0);
		pb.SetValue(tex_uv_channel, 0, c.channel);
		m->getParamBlock()->SetValue(map_diff_albedo, 0, static_cast<ReferenceTarget*>(map));
		EXPECT_EQ(scene.getTexmapFileName(map), image);
		const Veltra::Texture* t = textureOf(exportedAlbedo(m));
		ASSERT_NE(t, nullptr);
		EXPECT_EQ(t->path.str(), image);
		EXPECT_FLOAT_EQ((float)t->a, c.a);
		EXPECT_FLOAT_EQ((float)t->b, c.b);
		EXPECT_FLOAT_EQ((float)t->c, c.c);
		EXPECT_FLOAT_EQ((float)t->exponent, c.exponent);
		EXPECT_TRUE(t->has_exponent);
		EXPECT_EQ(t->smooth, c.smooth);
		EXPECT_EQ(t->uv_set_index, c.channel - 1);
	}
	const std::string path = tmp.file("textures.vls");
	scene.root->writeToXMLFile(path, false, nullptr);
	Reference<Veltra::SceneNodeRoot> back = SceneParser().parseSceneFile(tmp.path(), path);
	ASSERT_FALSE(back.isNull());
	int read = 0;
	for(const auto& entry : back->getUIDTable())
	{
		auto* node = dynamic_cast<Veltra::SceneNodeMaterial*>(entry.second.getPointer());
		if(!node || !byName.count(node->getName().str()))
			continue;
		const Case& c = *byName[node->getName().str()];
		SCOPED_TRACE(std::string("read back: ") + c.name);
		const auto* diffuse = dynamic_cast<const Veltra::DiffuseMaterial*>(node->material.getPointer());
		ASSERT_NE(diffuse, nullptr);
		const Veltra::Texture* t = textureOf(diffuse->albedo);
		ASSERT_NE(t, nullptr);
		++read;
		EXPECT_EQ(t->path.str(), image);
		EXPECT_FLOAT_EQ((float)t->a, c.a);
		EXPECT_FLOAT_EQ((float)t->b, c.b);
		EXPECT_FLOAT_EQ((float)t->c, c.c);
		EXPECT_FLOAT_EQ((float)t->exponent, c.exponent);
		EXPECT_EQ(t->smooth, c.smooth);
		EXPECT_EQ(t->uv_set_index, c.channel - 1);
	}
	EXPECT_EQ(read, (int)(sizeof(cases) / sizeof(cases[0])));
}

// UV coordinates: for random rotations, scales and offsets the exported matrix and translation
// carry points where the host's 2x2 transform with the offsets carries them. Spherical: the
// exported rotation is the transpose of the host's three-angle matrix pre-scaled; the two
// spherical kinds differ only in their generator class.
TEST_F(TextureTest, GeneratorsFollowTheHostTransforms)
{
	const std::string image = writeImage("gen.png", { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 });
	TexturePtr map(newTexture());
	IParamBlock2& pb = *map->pblock;
	pb.SetValue(tex_source_file, 0, image.c_str());
	std::mt19937 rng(232);
	std::uniform_real_distribution<float> angle(-360.f, 360.f), scale(-4.f, 4.f), offset(-3.f, 3.f), point(-5.f, 5.f);

	// The edge case first: 90 degrees with scales (2, 1) is the rotation pre-scaled, element
	// for element.
	pb.SetValue(tex_uv_rotation, 0, 90.f);
	pb.SetValue(tex_uv_scale_u, 0, 2.f);
	pb.SetValue(tex_uv_scale_v, 0, 1.f);
	Veltra::Texture t;
	ASSERT_TRUE(map->describe(scene, t));
	const auto* uv = dynamic_cast<const Veltra::UVTexCoordGenerator*>(t.tex_coord_generation.getPointer());
	ASSERT_NE(uv, nullptr);
	const double expected90[4] = { 0.0, -1.0, 2.0, 0.0 };
	for(int i = 0; i < 4; ++i)
		EXPECT_NEAR(uv->matrix[i], expected90[i], 1e-6) << i;

	for(int trial = 0; trial < 50; ++trial)
	{
		const float rot = angle(rng), su = scale(rng), sv = scale(rng), ou = offset(rng), ov = offset(rng);
		pb.SetValue(tex_uv_rotation, 0, rot);
		pb.SetValue(tex_uv_scale_u, 0, su);
		pb.SetValue(tex_uv_scale_v, 0, sv);
		pb.SetValue(tex_uv_offset_u, 0, ou);
		pb.SetValue(tex_uv_offset_v, 0, ov);
		ASSERT_TRUE(map->describe(scene, t));
		uv = dynamic_cast<const Veltra::UVTexCoordGenerator*>(t.tex_coord_generation.getPointer());
		ASSERT_NE(uv, nullptr);
		EXPECT_EQ(uv->translation[0], (double)ou);
		EXPECT_EQ(uv->translation[1], (double)ov);
		Matrix2 host;
		host.SetRotate(rot * TEX_DEG_TO_RAD);
		host.PreScale(Point2(su, sv), FALSE);
		host.SetTrans(Point2(ou, ov));
		for(int k = 0; k < 4; ++k)
		{
			const Point2 p(point(rng), point(rng));
			const Point2 q = host.PointTransform(p);
			const double x = uv->matrix[0] * p.x + uv->matrix[1] * p.y + uv->translation[0];
			const double y = uv->matrix[2] * p.x + uv->matrix[3] * p.y + uv->translation[1];
			EXPECT_NEAR(x, q.x, 1e-4 * (1 + std::fabs(q.x))) << trial;
			EXPECT_NEAR(y, q.y, 1e-4 * (1 + std::fabs(q.y))) << trial;
		}
	}

	// Spherical angles (0, 0, 90): 90 degrees about z, the first of the host's three angles.
	pb.SetValue(tex_angle_z, 0, 90.f);
	for(int kind : { TEX_COORDS_SPHERICAL_ENV, TEX_COORDS_SPHERICAL })
	{
		pb.SetValue(tex_coords, 0, kind);
		ASSERT_TRUE(map->describe(scene, t));
		const Veltra::TexCoordGenerator* g = t.tex_coord_generation.getPointer();
		const Veltra::RotationRef* rotation = nullptr;
		if(kind == TEX_COORDS_SPHERICAL_ENV)
		{
			const auto* env = dynamic_cast<const Veltra::SphericalEnvTexCoordGenerator*>(g);
			ASSERT_NE(env, nullptr);
			EXPECT_EQ(dynamic_cast<const Veltra::SphericalTexCoordGenerator*>(g), nullptr);
			rotation = &env->rotation;
		}
		else
		{
			const auto* sph = dynamic_cast<const Veltra::SphericalTexCoordGenerator*>(g);
			ASSERT_NE(sph, nullptr);
			EXPECT_EQ(dynamic_cast<const Veltra::SphericalEnvTexCoordGenerator*>(g), nullptr);
			rotation = &sph->rotation;
		}
		const auto* m = dynamic_cast<const Veltra::MatrixRotation*>(rotation->getPointer());
		ASSERT_NE(m, nullptr);
		// Host rows (0, 1, 0), (-1, 0, 0), (0, 0, 1), transposed.
		const double expected[9] = { 0, -1, 0, 1, 0, 0, 0, 0, 1 };
		for(int i = 0; i < 9; ++i)
			EXPECT_NEAR(m->matrix[i], expected[i], 1e-6) << kind << " " << i;
	}

	std::map<int, std::vector<double>> byKind;
	for(int trial = 0; trial < 30; ++trial)
	{
		const float ax = angle(rng), ay = angle(rng), az = angle(rng), sx = scale(rng), sy = scale(rng), sz = scale(rng);
		pb.SetValue(tex_angle_x, 0, ax);
		pb.SetValue(tex_angle_y, 0, ay);
		pb.SetValue(tex_angle_z, 0, az);
		pb.SetValue(tex_scale_x, 0, sx);
		pb.SetValue(tex_scale_y, 0, sy);
		pb.SetValue(tex_scale_z, 0, sz);
		Matrix3 host;
		host.SetRotate(az * TEX_DEG_TO_RAD, ax * TEX_DEG_TO_RAD, ay * TEX_DEG_TO_RAD);
		host.PreScale(Point3(sx, sy, sz));
		for(int kind : { TEX_COORDS_SPHERICAL_ENV, TEX_COORDS_SPHERICAL })
		{
			pb.SetValue(tex_coords, 0, kind);
			ASSERT_TRUE(map->describe(scene, t));
			const Veltra::RotationRef rotation = kind == TEX_COORDS_SPHERICAL_ENV
				? static_cast<const Veltra::SphericalEnvTexCoordGenerator*>(t.tex_coord_generation.getPointer())->rotation
				: static_cast<const Veltra::SphericalTexCoordGenerator*>(t.tex_coord_generation.getPointer())->rotation;
			const auto* m = dynamic_cast<const Veltra::MatrixRotation*>(rotation.getPointer());
			ASSERT_NE(m, nullptr);
			byKind[kind].assign(m->matrix, m->matrix + 9);
			for(int i = 0; i < 3; ++i)
				for(int j = 0; j < 3; ++j)
					EXPECT_EQ(m->matrix[i * 3 + j], (double)host.GetRow(j)[i]) << trial << " " << i << j;
		}
		EXPECT_EQ(byKind[TEX_COORDS_SPHERICAL_ENV], byKind[TEX_COORDS_SPHERICAL]);
	}
	// Outside 0 to 2: no generator.
	pb.SetValue(tex_coords, 0, 3);
	ASSERT_TRUE(map->describe(scene, t));
	EXPECT_TRUE(t.tex_coord_generation.isNull());
}

// With a fixture image, each channel of the preview is the powered quadratic of the bitmap's
// value: with the host's effective gamma g and the exponent e, the bitmap map's linear value
// (p / 255)^g is raised to e / g, so the powered value is (p / 255)^e.
TEST_F(TextureTest, PreviewIsThePoweredQuadraticOfTheBitmap)
{
	const std::vector<uint8_t> bytes = { 0, 51, 102, 153, 204, 255, 30, 90, 250, 128, 64, 32 };
	const std::string image = writeImage("preview.png", bytes);
	TexturePtr map(newTexture());
	IParamBlock2& pb = *map->pblock;
	pb.SetValue(tex_source_file, 0, image.c_str());
	struct Case
	{
		float a, b, c, exponent, inputGamma;
	};
	const Case cases[] = {
		{ 0.f, 1.f, 0.f, 2.2f, 2.2f }, // the bitmap map's own colour
		{ 1.f, 0.f, 0.f, 2.2f, 2.2f }, // its square
		{ 0.5f, -0.25f, 0.125f, 1.0f, 2.2f },
		{ -1.f, 2.f, 0.1f, 3.5f, 1.8f },
		{ 0.f, 0.5f, 0.25f, 0.f, 2.2f },
	};
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.exponent);
		fileInputGamma() = c.inputGamma;
		pb.SetValue(tex_a, 0, c.a);
		pb.SetValue(tex_b, 0, c.b);
		pb.SetValue(tex_c, 0, c.c);
		pb.SetValue(tex_gamma, 0, c.exponent);
		Interval valid = FOREVER;
		map->Update(0, valid);
		ASSERT_NE(map->bitmapTex, nullptr);
		EXPECT_FLOAT_EQ(map->power, c.exponent / c.inputGamma);
		for(int x = 0; x < 4; ++x)
		{
			ShadeContext sc;
			sc.uvw[1] = Point3((x + 0.5f) / 4.f, 0.5f, 0.f);
			const AColor got = map->EvalColor(sc);
			const AColor bitmap = map->bitmapTex->EvalColor(sc);
			const float values[3] = { got.r, got.g, got.b };
			const float host[3] = { bitmap.r, bitmap.g, bitmap.b };
			for(int k = 0; k < 3; ++k)
			{
				const double d = std::pow(bytes[x * 3 + k] / 255.0, (double)c.exponent);
				const double expected = (c.a * d + c.b) * d + c.c;
				EXPECT_NEAR(values[k], expected, 1e-4) << x << " " << k;
				if(c.a == 0.f && c.b == 1.f && c.c == 0.f && c.exponent == c.inputGamma)
				{
					EXPECT_NEAR(values[k], host[k], 1e-5);
				}
			}
			EXPECT_EQ(got.a, bitmap.a);
		}
	}
	// Cleared, the file's bitmap map goes and the preview colour is back.
	pb.SetValue(tex_source_file, 0, "");
	Interval valid = FOREVER;
	map->Update(0, valid);
	EXPECT_EQ(map->bitmapTex, nullptr);
	ShadeContext sc;
	EXPECT_EQ(map->EvalColor(sc), AColor(0.6f, 0.5f, 0.4f, 1.f));
}

// No file, or one that does not resolve: the four operations give null and the slot falls
// back (the colour for the albedo, a failed conversion for a normal map) while getFileName
// keeps the stored name; relinking through the accessor changes the exported path; the file
// is declared once when enumerations skip what they visited.
TEST_F(TextureTest, MissingRelinkedAndEnumeratedFiles)
{
	const std::string image = writeImage("real.png", { 200, 100, 50, 1, 2, 3, 4, 5, 6, 7, 8, 9 });
	VM_Material* m = material("Fallback");
	m->getParamBlock()->SetValue(mtl_diff_albedo, 0, Color(0.25f, 0.5f, 0.75f));
	VM_Texture* map = newTexture();
	m->getParamBlock()->SetValue(map_diff_albedo, 0, static_cast<ReferenceTarget*>(map));
	IParamBlock2& pb = *map->pblock;
	Veltra::MaterialRef owner;
	for(const char* stored : { "", "nowhere/missing.png" })
	{
		SCOPED_TRACE(stored);
		pb.SetValue(tex_source_file, 0, stored);
		EXPECT_TRUE(map->makeVec3Param(owner, scene).isNull());
		EXPECT_TRUE(map->makeDisplacementParam(owner, scene).isNull());
		EXPECT_TRUE(map->makeWavelengthDependentParam(owner, scene).isNull());
		EXPECT_TRUE(map->makeWavelengthIndependentParam(owner, scene).isNull());
		EXPECT_EQ(map->getFileName(), stored);
		const Veltra::WavelengthDependentParamRef albedo = exportedAlbedo(m);
		const auto* constant = dynamic_cast<const Veltra::ConstantWavelengthDependentParam*>(albedo.getPointer());
		ASSERT_NE(constant, nullptr);
		const auto* rgb = dynamic_cast<const Veltra::RGBSpectrum*>(constant->spectrum.getPointer());
		ASSERT_NE(rgb, nullptr);
		EXPECT_NEAR(rgb->rgb[2], 0.75, 1e-6);
		Veltra::Vec3ParamRef normal;
		EXPECT_FALSE(scene.makeVec3Param(owner, normal, map, 1.f));
	}

	// A name that resolves through the bitmap search paths.
	bitmapSearchPaths().push_back(tmp.path());
	pb.SetValue(tex_source_file, 0, "real.png");
	EXPECT_EQ(map->getFileName(), "real.png");
	Veltra::Texture t;
	ASSERT_TRUE(map->describe(scene, t));
	EXPECT_EQ(t.path.str(), image);

	// Relinked through the accessor, the export follows.
	const std::string other = writeImage("other.png", { 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9 });
	RecordingCallback relink;
	relink.relinkTo = other;
	map->EnumAuxFiles(relink, FILE_ENUM_ACCESSOR_INTERFACE);
	ASSERT_EQ(relink.declared, std::vector<std::string>{ "real.png" });
	EXPECT_EQ(relink.inputs, std::vector<bool>{ true });
	EXPECT_EQ(relink.relinked, std::vector<bool>{ true });
	EXPECT_TRUE(relink.recorded.empty());
	EXPECT_EQ(map->getFileName(), other);
	ASSERT_TRUE(map->describe(scene, t));
	EXPECT_EQ(t.path.str(), other);

	// Without accessors the path configuration records the asset; with skip-visited the
	// second enumeration of the marked map declares nothing.
	RecordingCallback plain;
	map->EnumAuxFiles(plain, 0);
	EXPECT_EQ(plain.recorded, std::vector<std::string>{ other });
	EXPECT_TRUE(plain.declared.empty());
	RecordingCallback once;
	map->EnumAuxFiles(once, FILE_ENUM_ACCESSOR_INTERFACE | FILE_ENUM_CHECK_AWORK1);
	map->EnumAuxFiles(once, FILE_ENUM_ACCESSOR_INTERFACE | FILE_ENUM_CHECK_AWORK1);
	EXPECT_EQ(once.declared, std::vector<std::string>{ other });
	EXPECT_TRUE(map->TestAFlag(A_WORK1));
	// A material's enumeration reaches the map in its slot.
	map->ClearAFlag(A_WORK1);
	RecordingCallback through;
	m->EnumAuxFiles(through, FILE_ENUM_ACCESSOR_INTERFACE | FILE_ENUM_CHECK_AWORK1);
	m->EnumAuxFiles(through, FILE_ENUM_ACCESSOR_INTERFACE | FILE_ENUM_CHECK_AWORK1);
	EXPECT_EQ(through.declared, std::vector<std::string>{ other });
	// An empty file declares nothing.
	pb.SetValue(tex_source_file, 0, "");
	RecordingCallback none;
	map->EnumAuxFiles(none, FILE_ENUM_ACCESSOR_INTERFACE);
	map->EnumAuxFiles(none, 0);
	EXPECT_TRUE(none.declared.empty());
	EXPECT_TRUE(none.recorded.empty());
}

// Changing "tex_coords" swaps the "UV Settings" rollup for the "Matrix" one (titled by the
// kind) and back; the file name edit follows the file; closing destroys both rollups. The
// viewport handle is rebuilt only after the parameters that change the picture.
TEST_F(TextureTest, DialogRollupsAndViewportHandle)
{
	const std::string image = writeImage("dialog.png", { 255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255 });
	TexturePtr map(newTexture());
	IParamBlock2& pb = *map->pblock;
	IMtlParams params;
	ParamDlg* dialog = map->CreateParamDlg(nullptr, &params);
	ASSERT_NE(dialog, nullptr);
	EXPECT_EQ(dialog->ClassID(), VM_TEXTURE_CLASS_ID);
	EXPECT_EQ(dialog->GetThing(), map.get());
	const auto rollups = [] {
		std::vector<std::pair<int, std::string>> list;
		for(IParamMap2* r : materialEditorRollouts())
			list.emplace_back(r->GetDialogID(), r->GetTitle());
		return list;
	};
	typedef std::vector<std::pair<int, std::string>> Rollups;
	EXPECT_EQ(rollups(), (Rollups{ { 177, "Parameters" }, { 176, "UV Coordinates Generator" } }));
	UIControl* combo = materialEditorRollouts()[0]->control(986);
	ASSERT_NE(combo, nullptr);
	EXPECT_EQ(combo->items, std::vector<std::string>(textureCoordNames, textureCoordNames + 3));
	pb.SetValue(tex_coords, 0, TEX_COORDS_SPHERICAL_ENV);
	EXPECT_EQ(rollups(), (Rollups{ { 177, "Parameters" }, { 175, "Spherical Environment" } }));
	pb.SetValue(tex_coords, 0, TEX_COORDS_SPHERICAL);
	EXPECT_EQ(rollups(), (Rollups{ { 177, "Parameters" }, { 175, "Spherical Coordinates" } }));
	pb.SetValue(tex_coords, 0, 7);
	EXPECT_EQ(rollups(), (Rollups{ { 177, "Parameters" } }));
	pb.SetValue(tex_coords, 0, TEX_COORDS_UV);
	EXPECT_EQ(rollups(), (Rollups{ { 177, "Parameters" }, { 176, "UV Coordinates Generator" } }));
	pb.SetValue(tex_source_file, 0, image.c_str());
	UIControl* edit = materialEditorRollouts()[0]->control(IDC_TEX_FILENAME);
	ASSERT_NE(edit, nullptr);
	EXPECT_EQ(edit->text, image);
	EXPECT_FALSE(edit->enabled);
	EXPECT_EQ(pb.GetDesc()->GetParamDef(tex_source_file)->init_file.str(), image);

	// Switched to another texture, the dialog edits that one; the first no longer points at it.
	TexturePtr second(newTexture());
	second->pblock->SetValue(tex_coords, 0, TEX_COORDS_SPHERICAL);
	dialog->SetThing(second.get());
	EXPECT_EQ(map->dialog, nullptr);
	EXPECT_EQ(second->dialog, dialog);
	EXPECT_EQ(rollups(), (Rollups{ { 177, "Parameters" }, { 175, "Spherical Coordinates" } }));
	EXPECT_EQ(materialEditorRollouts()[0]->GetParamBlock(), second->pblock);
	pb.SetValue(tex_coords, 0, TEX_COORDS_SPHERICAL_ENV);
	EXPECT_EQ(rollups(), (Rollups{ { 177, "Parameters" }, { 175, "Spherical Coordinates" } }));
	dialog->DeleteThis();
	EXPECT_TRUE(materialEditorRollouts().empty());
	EXPECT_EQ(second->dialog, nullptr);
	pb.SetValue(tex_coords, 0, TEX_COORDS_UV);

	// The viewport handle.
	TexHandleMaker maker;
	EXPECT_TRUE(map->SupportTexDisplay());
	TexHandle* handle = map->GetActiveTexHandle(0, maker);
	ASSERT_NE(handle, nullptr);
	EXPECT_EQ(maker.handlesMade, 1);
	const auto* dib = dynamic_cast<DIBTexHandle*>(handle);
	ASSERT_TRUE(dib && dib->bitmap);
	EXPECT_GT(dib->bitmap->width, 0);
	EXPECT_EQ(map->GetActiveTexHandle(0, maker), handle);
	EXPECT_EQ(maker.handlesMade, 1);
	struct Case
	{
		ParamID id;
		bool drops;
	};
	const Case cases[] = { { tex_source_file, true }, { tex_coords, false }, { tex_a, true }, { tex_b, true }, { tex_c, true },
		{ tex_gamma, true }, { tex_smooth, true }, { tex_uv_channel, true }, { tex_uv_scale_u, false }, { tex_uv_scale_v, false },
		{ tex_uv_rotation, false }, { tex_uv_offset_u, false }, { tex_uv_offset_v, false }, { tex_angle_x, false }, { tex_angle_y, false },
		{ tex_angle_z, false }, { tex_scale_x, false }, { tex_scale_y, false }, { tex_scale_z, false } };
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.id);
		const int before = maker.handlesMade;
		switch(baseType(pb.GetParameterType(c.id)))
		{
		case TYPE_FILENAME:
			pb.SetValue(c.id, 0, image.c_str());
			break;
		case TYPE_INT:
		case TYPE_BOOL:
			pb.SetValue(c.id, 0, c.id == tex_coords ? 0 : 1);
			break;
		default:
			pb.SetValue(c.id, 0, 0.5f);
		}
		map->GetActiveTexHandle(0, maker);
		EXPECT_EQ(maker.handlesMade, before + (c.drops ? 1 : 0));
	}
	map->ActivateTexDisplay(FALSE);
	EXPECT_EQ(map->texHandle, nullptr);
	EXPECT_TRUE(map->texHandleValid.Empty());

	// The viewports' UV transform: rotation about -z, the scale, then the offsets.
	pb.SetValue(tex_uv_rotation, 0, 90.f);
	pb.SetValue(tex_uv_scale_u, 0, 2.f);
	pb.SetValue(tex_uv_scale_v, 0, 3.f);
	pb.SetValue(tex_uv_offset_u, 0, 0.25f);
	pb.SetValue(tex_uv_offset_v, 0, -0.5f);
	Matrix3 uv;
	map->GetUVTransform(uv);
	Matrix3 expected;
	expected.SetRotate(AngAxis(Point3(0.f, 0.f, -1.f), 90.f * TEX_DEG_TO_RAD));
	const Point3 p = Point3(1.f, 0.f, 0.f) * expected;
	const Point3 q = Point3(1.f, 0.f, 0.f) * uv;
	EXPECT_NEAR(q.x, p.x * 2.f + 0.25f, 1e-5);
	EXPECT_NEAR(q.y, p.y * 3.f - 0.5f, 1e-5);
	EXPECT_NEAR(q.z, 0.f, 1e-6);
}
