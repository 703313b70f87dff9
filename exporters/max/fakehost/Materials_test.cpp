// Materials, maps and rotations of the stand-in host: Multi/Sub-Object slots as references,
// bitmap asset resolution, and the affine decomposition with its sign.

#include "exporters/max/fakehost/Affine.h"
#include "exporters/max/fakehost/Materials.h"

#include "core/PCG32.h"
#include "core/TestUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

using namespace MaxSDK;

namespace
{

class KeptMtl : public Mtl
{
public:
	RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage, BOOL) override { return REF_SUCCEED; }
	void MaybeAutoDelete() override {}
};

Matrix3 matrixOf(const Quat& q)
{
	Matrix3 m;
	q.MakeMatrix(m);
	return m;
}

void expectNear(const Matrix3& a, const Matrix3& b, float tolerance)
{
	for(int r = 0; r < 4; ++r)
		for(int c = 0; c < 3; ++c)
			EXPECT_NEAR(a.GetRow(r)[c], b.GetRow(r)[c], tolerance) << r << "," << c;
}

} // namespace

// Slots hold references: a deleted sub-material leaves its slot empty, a slot's material is
// referenced once per slot, shrinking lets go of the dropped slots.
TEST(HostMaterials, MultiMaterialSlotsAreReferences)
{
	MultiMtl* multi = new MultiMtl();
	KeptMtl a;
	Mtl* b = new KeptMtl();
	multi->SetSubMtl(2, &a);
	EXPECT_EQ(multi->NumSubMtls(), 3);
	EXPECT_EQ(multi->GetSubMtl(0), nullptr);
	EXPECT_EQ(multi->GetSubMtl(2), &a);
	multi->SetSubMtl(0, &a);
	multi->SetSubMtl(1, b);
	EXPECT_EQ(a.Dependents().size(), 2u);
	delete b;
	EXPECT_EQ(multi->GetSubMtl(1), nullptr);
	multi->SetNumSubMtls(1);
	EXPECT_EQ(a.Dependents().size(), 1u);
	EXPECT_EQ(multi->GetSubMtl(2), nullptr);
	delete multi;
	EXPECT_TRUE(a.Dependents().empty());

	// Update counts and narrows to the validity.
	a.validity = Interval(10, 20);
	Interval valid = FOREVER;
	a.Update(15, valid);
	EXPECT_EQ(a.updates, 1);
	EXPECT_EQ(valid, Interval(10, 20));
}

// A bitmap's file resolves as given when it exists, else in the search directories by its
// name or its file name; otherwise to nothing.
TEST(HostMaterials, BitmapAssetsResolveThroughTheSearchPaths)
{
	TestUtils::TempDir tmp("maxhost_assets");
	std::filesystem::create_directories(tmp.file("maps"));
	std::ofstream(tmp.file("maps/wood.png")) << "png";
	bitmapSearchPaths() = { tmp.file("none"), tmp.file("maps") };
	EXPECT_EQ(IFileResolutionManager::GetInstance()->GetFullFilePath(MSTR(tmp.file("maps/wood.png")), AssetManagement::kBitmapAsset).str(), tmp.file("maps/wood.png"));
	EXPECT_EQ(IFileResolutionManager::GetInstance()->GetFullFilePath(MSTR("wood.png"), AssetManagement::kBitmapAsset).str(), tmp.file("maps/wood.png"));
	// A path from another machine is found by its file name.
	EXPECT_EQ(IFileResolutionManager::GetInstance()->GetFullFilePath(MSTR("/elsewhere/textures/wood.png"), AssetManagement::kBitmapAsset).str(), tmp.file("maps/wood.png"));
	EXPECT_EQ(IFileResolutionManager::GetInstance()->GetFullFilePath(MSTR("textures/wood.png"), AssetManagement::kBitmapAsset).str(), tmp.file("maps/wood.png"));
	EXPECT_TRUE(IFileResolutionManager::GetInstance()->GetFullFilePath(MSTR("stone.png"), AssetManagement::kBitmapAsset).isNull());
	EXPECT_TRUE(IFileResolutionManager::GetInstance()->GetFullFilePath(MSTR("wood.png"), AssetManagement::kOtherAsset).isNull());
	EXPECT_TRUE(IFileResolutionManager::GetInstance()->GetFullFilePath(MSTR(), AssetManagement::kBitmapAsset).isNull());
	bitmapSearchPaths().clear();

	BitmapTex map;
	EXPECT_EQ(map.ClassID(), BMTEX_CLASS_ID);
	EXPECT_EQ(map.GetMapChannel(), 1);
	ASSERT_NE(map.GetTheUVGen(), nullptr);
	EXPECT_EQ(map.GetTheUVGen()->GetSlotType(), MAPSLOT_TEXTURE);
}

// Random transforms with stretch, shear and mirroring: the parts compose back to the matrix,
// the rotations are proper, the sign is the determinant's.
TEST(HostMaterials, AffineDecompositionComposesBack)
{
	PCG32 rng(17);
	const auto uniform = [&](float lo, float hi) { return lo + (hi - lo) * rng.unitRandom(); };
	for(int trial = 0; trial < 50; ++trial)
	{
		SCOPED_TRACE(trial);
		Matrix3 m(Point3(uniform(-2, 2), uniform(-2, 2), uniform(-2, 2)), Point3(uniform(-2, 2), uniform(-2, 2), uniform(-2, 2)),
			Point3(uniform(-2, 2), uniform(-2, 2), uniform(-2, 2)), Point3(uniform(-9, 9), uniform(-9, 9), uniform(-9, 9)));
		const float det = m.GetRow(0) % (m.GetRow(1) ^ m.GetRow(2));
		if(std::fabs(det) < 0.05f)
			continue;
		AffineParts parts;
		decomp_affine(m, &parts);
		EXPECT_EQ(parts.f, det < 0 ? -1.f : 1.f);
		EXPECT_TRUE(parts.t == m.GetTrans());
		const Matrix3 q = matrixOf(parts.q), u = matrixOf(parts.u);
		EXPECT_NEAR(q.GetRow(0) % (q.GetRow(1) ^ q.GetRow(2)), 1.f, 1e-4);
		// f * U^T K U * Q, then the translation.
		const Matrix3 k(Point3(parts.k.x, 0.f, 0.f), Point3(0.f, parts.k.y, 0.f), Point3(0.f, 0.f, parts.k.z), Point3());
		Matrix3 ut(Point3(u.GetRow(0).x, u.GetRow(1).x, u.GetRow(2).x), Point3(u.GetRow(0).y, u.GetRow(1).y, u.GetRow(2).y),
			Point3(u.GetRow(0).z, u.GetRow(1).z, u.GetRow(2).z), Point3());
		Matrix3 back = ut * k * u * q;
		for(int r = 0; r < 3; ++r)
			back.SetRow(r, back.GetRow(r) * parts.f);
		back.SetTrans(parts.t);
		expectNear(back, m, 2e-4f);
		for(int i = 0; i < 3; ++i)
			EXPECT_GT(parts.k[i], 0.f);
	}

	// The angle-axis form of a rotation about +Z by a quarter turn, and of the identity.
	const float h = std::sqrt(0.5f);
	const AngAxis quarter(matrixOf(Quat(0.f, 0.f, h, h)));
	EXPECT_NEAR(quarter.angle, (float)M_PI / 2, 1e-6);
	EXPECT_NEAR(quarter.axis.z, 1.f, 1e-6);
	const AngAxis none{ Matrix3() };
	EXPECT_EQ(none.angle, 0.f);
	EXPECT_EQ(none.axis.Length(), 0.f);
}
