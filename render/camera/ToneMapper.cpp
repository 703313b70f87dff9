/*
 * Copies matrix entries in storage order, so Matrix3d::e must be row-major too.
 */
#include "render/camera/ToneMapper.h"

#include "core/Matrix3d.h"


ToneMapParams::ToneMapParams(const Matrix3d& combined)
{
	for(int i = 0; i < 9; ++i)
		colour_matrix[i] = (float)combined.e[i];
}
