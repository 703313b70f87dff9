#pragma once

// Pictures of the in-host render tests as 8-bit RGB values, and their comparison in coarse
// blocks: two renders of one scene agree within their noise.

#include "exporters/cveltra/fakehost/VideoPostRender.h"
#include "graphics/ImageMap.h"
#include "graphics/PNGCodec.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

// 8-bit RGB values, rows from the top.
struct InHostPicture
{
	int32_t width = 0, height = 0;
	std::vector<double> rgb;
	double at(int32_t x, int32_t y, int c) const { return rgb[((size_t)y * (size_t)width + (size_t)x) * 3 + (size_t)c]; }
};

inline InHostPicture pictureOf(const fakehost::OutputBuffer& b)
{
	InHostPicture p{ b.width, b.height, {} };
	for(int32_t i = 0; i < b.width * b.height; ++i)
		for(int c = 0; c < 3; ++c)
			p.rgb.push_back(b.pixels[(size_t)i * (size_t)b.channels + (size_t)c]);
	return p;
}

// Empty when the file is no 8-bit PNG.
inline InHostPicture readPicturePNG(const std::string& path)
{
	InHostPicture p;
	Reference<Map2D> map = PNGCodec::read(path);
	const ImageMapUInt8* decoded = dynamic_cast<const ImageMapUInt8*>(map.getPointer());
	if(!decoded)
		return p;
	p.width = (int32_t)decoded->width;
	p.height = (int32_t)decoded->height;
	for(int32_t y = 0; y < p.height; ++y)
		for(int32_t x = 0; x < p.width; ++x)
			for(int c = 0; c < 3; ++c)
				p.rgb.push_back(decoded->getPixel((size_t)x, (size_t)y)[c]);
	return p;
}

// Each channel's mean over blocks of 4 x 4 pixels, block by block (rows of blocks from the top).
inline std::vector<double> blockMeans(const InHostPicture& p)
{
	std::vector<double> out;
	for(int32_t by = 0; by + 4 <= p.height; by += 4)
		for(int32_t bx = 0; bx + 4 <= p.width; bx += 4)
			for(int c = 0; c < 3; ++c)
			{
				double sum = 0;
				for(int32_t y = by; y < by + 4; ++y)
					for(int32_t x = bx; x < bx + 4; ++x)
						sum += p.at(x, y, c);
				out.push_back(sum / 16);
			}
	return out;
}

// Two pictures of the test document (the grey ball in the middle of a brighter background):
// both show the ball against an unsaturated background, every block's channel means agree
// within block_tolerance levels and the whole picture's within half of it.
inline void expectPicturesAgree(const InHostPicture& a, const InHostPicture& b, double block_tolerance)
{
	ASSERT_EQ(a.width, b.width);
	ASSERT_EQ(a.height, b.height);
	ASSERT_GE(a.width, 8);
	ASSERT_GE(a.height, 8);
	const std::vector<double> ma = blockMeans(a), mb = blockMeans(b);
	const size_t blocks_per_row = (size_t)a.width / 4;
	const size_t corner = 1, centre = (blocks_per_row + 1) * 3 + 1; // green of blocks (0, 0) and (1, 1)
	EXPECT_LT(ma[corner], 250);
	EXPECT_GT(ma[corner] - ma[centre], 10);
	EXPECT_GT(mb[corner] - mb[centre], 10);
	for(size_t i = 0; i < ma.size(); ++i)
		EXPECT_NEAR(ma[i], mb[i], block_tolerance) << "block " << i / 3 << ", channel " << i % 3;
	for(int c = 0; c < 3; ++c)
	{
		double sa = 0, sb = 0;
		for(size_t i = (size_t)c; i < ma.size(); i += 3)
		{
			sa += ma[i] / (double)(ma.size() / 3);
			sb += mb[i] / (double)(mb.size() / 3);
		}
		EXPECT_NEAR(sa, sb, block_tolerance / 2) << "channel " << c;
	}
}
